// Tests of the settings store: first run, unreadable stores, write-back rules, backups,
// start-up load, atomic private files and serialised updates.
#include <atomic>
#include <cmath>
#include <limits>
#include <regex>
#include <thread>

#include "core/settings/builtin_modes.h"
#include "core/settings/english.h"
#include "store_fixture.h"

namespace vireth::settings {

wire::Json legacy_record() {
  return wire::Json{
      {"bindings",
       {{"transcribe", {{"id", "transcribe"}, {"name", "Transcribe"}, {"description", "d"},
                        {"default_binding", "alt+space"}, {"current_binding", "alt+space"}}},
        {"transcribe_with_post_process",
         {{"id", "transcribe_with_post_process"}, {"name", "AI"}, {"description", "d"},
          {"default_binding", "ctrl+shift+k"}, {"current_binding", " ctrl+shift+k "}}}}},
      {"push_to_talk", true},
      {"audio_feedback", false},
      {"selected_model", "turbo"},
      {"history_limit", 5},
      {"transcribe_gpu_device", 2},
      {"keyboard_implementation", "velto_keys"},
      {"overlay_position", "none"},
      {"accuracy_first", true},
      {"post_process_provider_id", "openai"},
      {"post_process_providers",
       {{{"id", "openai"}, {"label", "OpenAI"}, {"base_url", "https://api.example.com/v1"}}}},
      {"post_process_api_keys", {{"openai", "sk-secret"}}},
      {"post_process_prompts",
       {{{"id", "default_improve_transcriptions"}, {"name", "Improve"}, {"prompt", old_clean_prompt_text()}}}},
  };
}

namespace {

TEST_F(StoreTest, FirstReadStoresTheSeededDefaultsPrivately) {
  SettingsStore store(context());
  auto s = store.get_settings();
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->post_process_selected_prompt_id, "mode_raw");
  EXPECT_TRUE(s->history_limit_migrated);
  ASSERT_EQ(s->post_process_prompts.size(), 8u);
  EXPECT_EQ(s->post_process_prompts[0].id, "mode_raw");
  EXPECT_EQ(s->post_process_prompts[7].id, "mode_braindump");
  EXPECT_EQ(s->app_language, "en-GB");
  EXPECT_EQ(stored(), encode_stored(*s));
  EXPECT_LT(read_file().find("\"ai_editing_on_slow_computers\""), read_file().find("\"word_correction_threshold\""));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "settings_store.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(dir / "settings_store.json.tmp"));
  EXPECT_TRUE(backups().empty());
}

// A run killed while it wrote the store leaves its temporary copy: the next start removes it, and
// nothing else beside the store.
TEST_F(StoreTest, UnfinishedCopiesOfEarlierRunsAreRemovedAtStart) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::ofstream(dir / "settings_store.json") << R"({"settings": {}})";
  const std::vector<std::string> unfinished = {"settings_store.json.Q1w2E3", "settings_store.json.zzzzzz"};
  const std::vector<std::string> kept = {"settings_store.json.bak-20261201-090000", "settings_store.json.abc12",
                                         "settings_store.json.tmp", "history.db.Q1w2E3", "settings_store.json.dir123"};
  for (const auto& name : unfinished) std::ofstream(dir / name) << std::string(1000, 'x');
  for (const auto& name : kept) {
    if (name.ends_with("dir123")) fs::create_directory(dir / name);
    else std::ofstream(dir / name) << "x";
  }
  fs::create_symlink(dir / "history.db.Q1w2E3", dir / "settings_store.json.Link01");

  SettingsStore store(context());
  ASSERT_TRUE(store.load_settings_at_start().has_value());
  for (const auto& name : unfinished) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_symlink(dir / "settings_store.json.Link01"));
}

TEST_F(StoreTest, OtherStoreKeysAreLeftAlone) {
  write_file(R"({"other":{"x":1}})");
  SettingsStore store(context());
  ASSERT_TRUE(store.get_settings().has_value());
  EXPECT_EQ(wire::Json::parse(read_file())["other"], wire::Json::parse(R"({"x":1})"));
}

// A whole stored record with a history limit of 42 and one value of the wrong type.
std::string record_with(const std::string& key, wire::Json value) {
  auto record = wire::Json(encode_stored(get_default_settings()));
  record["history_limit"] = 42;
  record[key] = std::move(value);
  return wire::Json{{"settings", record}}.dump();
}

// One value its field rejects fails the whole record: nothing of it is kept but the copy.
TEST_F(StoreTest, UnreadableRecordsAreCopiedAsideAndReplaced) {
  const struct {
    std::string file;
    std::string warning;
  } cases[] = {
      {record_with("audio_feedback_volume", "loud"),
       "Failed to parse settings: invalid type: string \"loud\", expected f32"},
      {record_with("overlay_style", "huge"),
       "Failed to parse settings: unknown variant `huge`, expected one of `none`, `minimal`, `live`"},
      {record_with("start_hidden", 1), "Failed to parse settings: invalid type: integer `1`, expected a boolean"},
      {record_with("docs_reader", "all"),
       "Failed to parse settings: invalid type: string \"all\", expected struct DocsReaderState"},
      {R"({"settings":"text"})", "Failed to parse settings: invalid type: string \"text\", expected struct AppSettings"},
      {R"({"settings":{"bindings":{},"push_to_talk":true}})", "Failed to parse settings: missing field `audio_feedback`"},
      {R"({"settings": )", "Failed to parse settings: the store file is not valid JSON"},
      {R"([1,2])", "Failed to parse settings: invalid type: sequence, expected a map"},
      {R"({"settings":)" + std::string(300000, '[') + std::string(300000, ']') + "}",
       "Failed to parse settings: the store file nests deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    write_file(c.file);
    capture.clear();
    SettingsStore store(context());
    auto s = store.get_settings();
    ASSERT_TRUE(s.has_value()) << c.file;
    EXPECT_TRUE(capture.contains(log::Level::warn, "vireth_app_lib::settings", c.warning)) << c.file;
    const auto copies = backups();
    ASSERT_EQ(copies.size(), 1u) << c.file;
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(),
                                 std::regex(R"(settings_store\.json\.bak-\d{8}-\d{6})")));
    EXPECT_TRUE(capture.contains(log::Level::warn, "vireth_app_lib::settings",
                                 "Settings store could not be read; kept a copy at " + copies[0].string()));
    std::ifstream copy(copies[0]);
    std::stringstream text;
    text << copy.rdbuf();
    EXPECT_EQ(text.str(), c.file);
    EXPECT_EQ(s->post_process_selected_prompt_id, "mode_raw");
    EXPECT_EQ(s->history_limit, 500u);
    EXPECT_EQ(stored(), encode_stored(*s));
  }
}

std::string fixed_stamp() { return "20260102-030405"; }

TEST_F(StoreTest, AnUnreadableStoreThatCannotBeCopiedIsNeverOverwritten) {
  const std::string original = R"({"settings": [)";
  write_file(original);
  std::filesystem::create_directories(dir / "settings_store.json.bak-20260102-030405");  // blocks the copy
  auto ctx = context();
  ctx.time_stamp = &fixed_stamp;
  SettingsStore store(ctx);
  auto s = store.get_settings();
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(store.persisting());
  ASSERT_EQ(capture.records().size() >= 2, true);
  bool logged = false;
  for (const auto& r : capture.records()) {
    logged |= r.level == log::Level::error && r.message.starts_with("Failed to back up the unreadable settings store: ");
  }
  EXPECT_TRUE(logged);
  s->history_limit = 42;
  ASSERT_TRUE(store.write_settings(*s).has_value());
  EXPECT_EQ(store.get_settings()->history_limit, 42u);  // kept in memory for this run
  EXPECT_EQ(read_file(), original);
}

TEST_F(StoreTest, LegacyHistoryLimit) {
  const struct {
    wire::Json limit, migrated;
    std::uint64_t expected;
  } cases[] = {{5, nullptr, 500}, {5, true, 5}, {200, false, 200}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    auto record = wire::Json(encode_stored(get_default_settings()));
    record["history_limit"] = c.limit;
    if (c.migrated.is_null()) record.erase("history_limit_migrated");
    else record["history_limit_migrated"] = c.migrated;
    write_record(record);
    SettingsStore store(context());
    auto s = store.get_settings();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->history_limit, c.expected) << c.limit;
    EXPECT_TRUE(s->history_limit_migrated);
    EXPECT_EQ(stored()["history_limit"], c.expected);
    EXPECT_EQ(stored()["history_limit_migrated"], true);
  }
}

TEST_F(StoreTest, AnUpToDateStoreIsNotWrittenAgain) {
  {
    SettingsStore store(context());
    ASSERT_TRUE(store.get_settings().has_value());
  }
  const auto before = inode();
  const auto text = read_file();
  SettingsStore store(context());
  capture.clear();
  ASSERT_TRUE(store.get_settings().has_value());
  ASSERT_TRUE(store.get_settings().has_value());
  EXPECT_EQ(inode(), before);
  EXPECT_EQ(read_file(), text);
  EXPECT_TRUE(capture.records("vireth_app_lib::settings").empty());
}

TEST_F(StoreTest, WrittenValuesComeBackAfterTheRepairs) {
  SettingsStore store(context());
  auto s = *store.get_settings();
  s.selected_language = "de";
  s.post_process_selected_prompt_id = std::nullopt;
  s.post_process_api_keys.entries["ollama"] = "sk-1";
  ASSERT_TRUE(store.write_settings(s).has_value());
  EXPECT_EQ(stored()["selected_language"], "de");
  const auto back = *store.get_settings();
  EXPECT_EQ(back.selected_language, "de");
  EXPECT_EQ(back.post_process_selected_prompt_id, "mode_raw");
  EXPECT_EQ(back.post_process_api_keys.entries.at("ollama"), "");
  EXPECT_EQ(stored()["post_process_api_keys"]["ollama"], "");
}

TEST_F(StoreTest, EnglishFlagFollowsEveryReadAndWrite) {
  SettingsStore store(context());
  auto s = *store.get_settings();
  s.selected_model = "not-in-the-catalogue";
  s.selected_language = "de";
  ASSERT_TRUE(store.write_settings(s).has_value());
  EXPECT_FALSE(english_dictation());
  s.selected_language = "en";
  write_record(encode_stored(s));
  SettingsStore fresh(context());
  ASSERT_TRUE(fresh.get_settings().has_value());
  EXPECT_TRUE(english_dictation());
}

TEST_F(StoreTest, StartUpLoadReportsAndAddsMissingBindings) {
  write_record(wire::Json::parse(R"({"bindings":{},"push_to_talk":false,"audio_feedback":true,
    "settings_schema_version":1,"speech_engine":"automatic","onboarding_completed":false,"first_run_step":"welcome",
    "whats_new_last_seen_version":"","overlay_style":"minimal","voice_choice_migrated":true})"));
  SettingsStore store(context());
  auto s = store.load_settings_at_start();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->bindings, default_bindings());
  const std::string target = "vireth_app_lib::settings";
  EXPECT_TRUE(capture.contains(log::Level::debug, target,
                               "Found existing settings: schema 1, model '', 0 bindings, 1 prompts, log level Info"));
  // "command" is added by the Command Mode migration before the completion runs.
  for (const auto* id : {"transcribe", "cancel", "pause", "cycle_mode"}) {
    EXPECT_TRUE(capture.contains(log::Level::debug, target, std::string("Adding missing binding: ") + id)) << id;
  }
  EXPECT_TRUE(capture.contains(log::Level::debug, target, "Settings updated with defaults/migrations"));
  EXPECT_EQ(stored()["bindings"].size(), 5u);
}

TEST_F(StoreTest, LegacyStoreIsMigratedOnceWithACopy) {
  write_record(legacy_record());
  const auto original = read_file();
  {
    SettingsStore store(context());
    auto s = store.load_settings_at_start();
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->settings_schema_version, 1u);
    EXPECT_EQ(s->transcribe_gpu_device, -1);
    EXPECT_EQ(s->bindings.at("command").current_binding, "ctrl+shift+k");
    EXPECT_FALSE(s->bindings.contains("transcribe_with_post_process"));
    EXPECT_EQ(s->model_retired_notice, "turbo");
    EXPECT_EQ(s->speech_engine, catalog::SpeechEngineChoice::Automatic);
    EXPECT_EQ(s->history_limit, 500u);
    EXPECT_EQ(s->overlay_style, OverlayStyle::None);
    EXPECT_EQ(s->post_process_provider_id, "ollama");
    EXPECT_EQ(s->post_process_providers, default_providers());
    EXPECT_EQ(s->post_process_api_keys, default_api_keys());
    EXPECT_EQ(s->post_process_prompts[1].prompt, clean_prompt_text());
    EXPECT_EQ(s->post_process_prompts[1].name, "Clean");
    EXPECT_EQ(stored()["keyboard_implementation"], "vireth_keys");
    EXPECT_FALSE(stored().contains("accuracy_first"));
    EXPECT_EQ(read_file().find("sk-secret"), std::string::npos);
  }
  const auto copies = backups();
  ASSERT_FALSE(copies.empty());
  std::ifstream copy(copies[0]);
  std::stringstream text;
  text << copy.rdbuf();
  // The copy is the old store byte for byte, with its API key blanked.
  auto blanked = original;
  blanked.replace(blanked.find("\"sk-secret\""), 11, "\"\"");
  EXPECT_EQ(text.str(), blanked);
  struct stat st{};
  ASSERT_EQ(::stat(copies[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string target = "vireth_app_lib::settings";
  EXPECT_TRUE(capture.contains(log::Level::warn, target,
                               "Old AI editor settings are cleared (the bundled editor is always used); kept a copy of "
                               "the settings store at " + copies[0].string()));

  const auto text_before = read_file();
  const auto inode_before = inode();
  capture.clear();
  SettingsStore again(context());
  ASSERT_TRUE(again.load_settings_at_start().has_value());
  EXPECT_EQ(read_file(), text_before);
  EXPECT_EQ(inode(), inode_before);
  const auto lines = capture.records(target);
  ASSERT_EQ(lines.size(), 1u) << lines.back().message;  // only the start-up report
  EXPECT_TRUE(lines[0].message.starts_with("Found existing settings: schema 1, model "));
  EXPECT_EQ(backups().size(), copies.size());
}

// A record of the old form that only the migrations change (no repair applies to it) is written
// back in its migrated form: the file is read after the load, and a second load finds it current.
TEST_F(StoreTest, AMigratedRecordIsWrittenBack) {
  {
    SettingsStore store(context());
    ASSERT_TRUE(store.get_settings().has_value());
  }
  auto old = stored();
  old.erase("settings_schema_version");
  old["transcribe_gpu_device"] = 2;
  old["transcribe_accelerator"] = "gpu";
  write_record(old);
  {
    SettingsStore store(context());
    const auto s = store.load_settings_at_start();
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->transcribe_gpu_device, -1);
  }
  const auto file = stored();
  EXPECT_EQ(file["settings_schema_version"], 1);
  EXPECT_EQ(file["transcribe_gpu_device"], -1);
  EXPECT_EQ(file["transcribe_accelerator"], "auto");
  const auto text = read_file();
  SettingsStore again(context());
  ASSERT_TRUE(again.load_settings_at_start().has_value());
  EXPECT_EQ(read_file(), text);
}

TEST_F(StoreTest, UpdatesFromTwoThreadsBothSurvive) {
  SettingsStore store(context());
  ASSERT_TRUE(store.get_settings().has_value());
  constexpr int kRounds = 10;
  // Each change takes long enough that, were the store not held across read, change and write,
  // the other thread's update would land in between and be lost every time.
  auto slowly = [](std::uint32_t& counter) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ++counter > 0;
  };
  std::jthread a([&] {
    for (int i = 0; i < kRounds; ++i) store.update_settings([&](AppSettings& s) { return slowly(s.editor_notice_shown); });
  });
  std::jthread b([&] {
    for (int i = 0; i < kRounds; ++i) store.update_settings([&](AppSettings& s) { return slowly(s.editor_reminder_not_now); });
  });
  a.join();
  b.join();
  const auto s = *store.get_settings();
  EXPECT_EQ(s.editor_notice_shown, static_cast<std::uint32_t>(kRounds));
  EXPECT_EQ(s.editor_reminder_not_now, static_cast<std::uint32_t>(kRounds));
  EXPECT_EQ(stored()["editor_notice_shown"], kRounds);
}

TEST_F(StoreTest, TextThatIsNotUtf8IsStoredWithReplacementCharacters) {
  SettingsStore store(context());
  auto s = *store.get_settings();
  s.selected_microphone = std::string("Mic \xff");
  ASSERT_TRUE(store.write_settings(s).has_value());
  EXPECT_EQ(stored()["selected_microphone"], "Mic \xEF\xBF\xBD");
}

TEST_F(StoreTest, AStoreThatCannotBeReadFailsToOpenAndLogsWhy) {
  const auto file = dir / "settings_store.json";
  const struct {
    void (*make)(const std::filesystem::path& file);
    std::string reason;
  } cases[] = {
      {[](const std::filesystem::path& f) { std::filesystem::create_directories(f); }, "it is not a regular file"},
      {[](const std::filesystem::path& f) { std::filesystem::create_symlink(f.filename(), f); },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    c.make(file);
    capture.clear();
    SettingsStore store(context());
    EXPECT_EQ(store.get_settings().error(), "Failed to initialize store");
    EXPECT_EQ(store.write_settings(get_default_settings()).error(), "Failed to initialize store");
    EXPECT_TRUE(capture.contains(log::Level::error, "vireth_app_lib::settings",
                                 "Cannot read the settings store " + file.string() + ": " + c.reason))
        << c.reason;
  }
}

TEST_F(StoreTest, NumbersOutOfRangeReadAsTheFieldsDefaultAlone) {
  const struct {
    std::string key, stored;
  } cases[] = {
      // Too large for a float32; a float64 this large is no JSON number the parser accepts.
      {"audio_feedback_volume", "1e300"},
      {"audio_feedback_volume", "-3.5e38"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    auto record = wire::Json(encode_stored(get_default_settings()));
    record["history_limit"] = 42;
    record[c.key] = "@";
    auto text = wire::Json{{"settings", record}}.dump();
    text.replace(text.find("\"@\""), 3, c.stored);
    write_file(text);
    SettingsStore store(context());
    auto s = store.get_settings();
    ASSERT_TRUE(s.has_value()) << c.key;
    EXPECT_EQ(s->history_limit, 42u) << c.key;
    EXPECT_EQ(s->audio_feedback_volume, 1.0f);
    EXPECT_EQ(s->word_correction_threshold, 0.18);
    EXPECT_TRUE(s->recent_dictations.empty());
    EXPECT_TRUE(capture.contains(log::Level::warn, "vireth_app_lib::settings",
                                 "Setting `" + c.key + "` holds a number out of range; it reads as its default"));
    EXPECT_EQ(stored(), encode_stored(*s)) << c.key;
    EXPECT_TRUE(backups().empty());
  }
}

// A number no record may hold keeps its stored value: a non-finite float, and a duration beyond
// its bound.
TEST_F(StoreTest, ANonFiniteNumberIsNeverWritten) {
  SettingsStore store(context());
  auto s = *store.get_settings();
  s.audio_feedback_volume = 0.5f;
  s.paste_delay_ms = 250;
  s.extra_recording_buffer_ms = 5000;
  ASSERT_TRUE(store.write_settings(s).has_value());
  s.audio_feedback_volume = std::nanf("");
  s.word_correction_threshold = std::numeric_limits<double>::infinity();
  s.paste_delay_ms = 100000000000;
  s.extra_recording_buffer_ms = 5001;
  s.history_limit = 7;
  ASSERT_TRUE(store.write_settings(s).has_value());
  const struct {
    const char* key;
    wire::Json kept;
    const char* why;
  } cases[] = {
      {"audio_feedback_volume", 0.5, "is not a finite number"},
      {"word_correction_threshold", 0.18, "is not a finite number"},
      {"paste_delay_ms", 250, "is beyond its bound"},
      {"extra_recording_buffer_ms", 5000, "is beyond its bound"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stored()[c.key], c.kept) << c.key;
    EXPECT_TRUE(capture.contains(log::Level::warn, "vireth_app_lib::settings",
                                 std::string("Setting `") + c.key + "` " + c.why + "; keeping its stored value"));
  }
  EXPECT_EQ(stored()["history_limit"], 7);
  SettingsStore again(context());
  const auto back = again.get_settings();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->audio_feedback_volume, 0.5f);
  EXPECT_EQ(back->paste_delay_ms, 250u);
  EXPECT_EQ(back->history_limit, 7u);
  EXPECT_TRUE(backups().empty());
}

TEST_F(StoreTest, DurationsAndCountsKeepToTheirBounds) {
  // A stored value outside its bound reads as the field's default (and is written back so); a
  // value outside its type's range fails the record like any ill-typed value.
  const struct {
    std::string key, stored;
    std::optional<std::uint64_t> reads;  // none: the record does not decode
  } cases[] = {
      {"paste_delay_ms", "0", 0},
      {"paste_delay_ms", "5000", 5000},
      {"paste_delay_ms", "5001", 60},
      {"paste_delay_ms", "100000000000", 60},
      {"paste_delay_ms", "18446744073709551615", 60},
      {"paste_delay_ms", "-1", std::nullopt},
      {"extra_recording_buffer_ms", "0", 0},
      {"extra_recording_buffer_ms", "5000", 5000},
      {"extra_recording_buffer_ms", "5001", 0},
      {"extra_recording_buffer_ms", "100000000000", 0},
      {"extra_recording_buffer_ms", "-1", std::nullopt},
      {"history_limit", "0", 0},
      {"history_limit", "100000000000", 100000000000},
      {"history_limit", "18446744073709551615", 18446744073709551615u},
      {"history_limit", "-1", std::nullopt},
      {"editor_notice_shown", "4294967295", 4294967295},
      {"editor_notice_shown", "100000000000", std::nullopt},
      {"talk_question_hints", "255", 255},
      {"talk_question_hints", "100000000000", std::nullopt},
      {"talk_question_hints", "-1", std::nullopt},
  };
  const auto read_number = [](const AppSettings& s, const std::string& key) -> std::uint64_t {
    if (key == "paste_delay_ms") return s.paste_delay_ms;
    if (key == "extra_recording_buffer_ms") return s.extra_recording_buffer_ms;
    if (key == "history_limit") return s.history_limit;
    if (key == "editor_notice_shown") return s.editor_notice_shown;
    return s.talk_question_hints;
  };
  for (const auto& c : cases) {
    const auto label = c.key + " = " + c.stored;
    std::filesystem::remove_all(dir);
    auto record = wire::Json(encode_stored(get_default_settings()));
    record["selected_language"] = "de";
    record[c.key] = "@";
    auto text = wire::Json{{"settings", record}}.dump();
    text.replace(text.find("\"@\""), 3, c.stored);
    write_file(text);
    capture.clear();
    SettingsStore store(context());
    const auto s = store.get_settings();
    ASSERT_TRUE(s.has_value()) << label;
    if (!c.reads) {
      EXPECT_EQ(s->selected_language, "auto") << label;  // the defaults, with a copy of the store kept
      EXPECT_EQ(backups().size(), 1u) << label;
      continue;
    }
    EXPECT_EQ(s->selected_language, "de") << label;
    EXPECT_EQ(read_number(*s, c.key), *c.reads) << label;
    EXPECT_EQ(stored(), encode_stored(*s)) << label;
    const bool repaired = std::to_string(*c.reads) != c.stored;
    EXPECT_EQ(capture.contains(log::Level::warn, "vireth_app_lib::settings",
                               "Setting `" + c.key + "` holds a number out of range; it reads as its default"),
              repaired)
        << label;
  }
}

TEST_F(StoreTest, ALinkedStoreStaysALinkAndItsTargetIsWritten) {
  const auto elsewhere = dir.parent_path() / "dotfiles" / "vireth.json";
  std::filesystem::create_directories(elsewhere.parent_path());
  std::filesystem::create_directories(dir);
  std::ofstream(elsewhere) << wire::Json{{"settings", encode_stored(get_default_settings())}}.dump();
  std::filesystem::create_symlink(elsewhere, dir / "settings_store.json");
  SettingsStore store(context());
  auto s = *store.get_settings();
  s.history_limit = 9;
  ASSERT_TRUE(store.write_settings(s).has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "settings_store.json"));
  EXPECT_EQ(stored()["history_limit"], 9);
  EXPECT_EQ(wire::Json::parse(std::ifstream(elsewhere))["settings"]["history_limit"], 9);

  // A link to nowhere is left alone, and the write says why it failed.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(dir / "missing" / "store.json", dir / "settings_store.json");
  SettingsStore dangling(context());
  const auto written = dangling.write_settings(get_default_settings());
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().find("is a link whose target cannot be reached"), std::string::npos) << written.error();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "settings_store.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(StoreTest, TwoProcessesWritingAtOnceBothSucceed) {
  // Two stores on one file stand for two processes: neither may trip over the other's temporary file.
  SettingsStore first(context());
  SettingsStore second(context());
  ASSERT_TRUE(first.get_settings().has_value());
  ASSERT_TRUE(second.get_settings().has_value());
  std::atomic<int> failures{0};
  auto writer = [&](SettingsStore& store, std::uint64_t limit) {
    auto s = get_default_settings({"en-GB"});
    s.history_limit = limit;
    for (int i = 0; i < 100; ++i) failures += store.write_settings(s).has_value() ? 0 : 1;
  };
  {
    std::jthread a(writer, std::ref(first), 111);
    std::jthread b(writer, std::ref(second), 222);
  }
  EXPECT_EQ(failures.load(), 0);
  const auto limit = stored()["history_limit"];
  EXPECT_TRUE(limit == 111 || limit == 222) << limit;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

// The platform's chords are defaults: a fresh store, a missing binding and a binding reset by a
// migration take them; a stored binding is left as it is.
TEST_F(StoreTest, PlatformChordsAreDefaultsAndStoredBindingsStay) {
  auto linux_context = [this] {
    auto c = context();
    c.system.binding_chords = platform_binding_chords(platform::OsFamily::Linux);
    return c;
  };
  const auto linux_chord = platform_binding_chords(platform::OsFamily::Linux).at("transcribe");
  {
    SettingsStore store(linux_context());
    const auto fresh = store.get_settings();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->bindings.at("transcribe").current_binding, linux_chord);
    EXPECT_EQ(fresh->bindings.at("transcribe").default_binding, linux_chord);
    EXPECT_EQ(fresh->bindings.at("command").current_binding, "alt+shift+space");
    EXPECT_EQ(store.default_binding("transcribe")->current_binding, linux_chord);
    // The answer card's copy keys are Ctrl+C there, and no setting of their own.
    EXPECT_EQ(store.system_chord("answer_card_copy", "command+c"), "ctrl+c");
    EXPECT_FALSE(fresh->bindings.contains("answer_card_copy"));
    EXPECT_EQ(SettingsStore(context()).system_chord("answer_card_copy", "command+c"), "command+c");
  }
  const struct {
    const char* name;
    const char* bindings;
    const char* expected;
  } cases[] = {
      {"stored", R"({"transcribe":{"id":"transcribe","name":"Transcribe","description":"d",
         "default_binding":"option+space","current_binding":"option+space"}})", "option+space"},
      {"missing", "{}", nullptr},
      {"reset (the Command Mode chord)", R"({"transcribe":{"id":"transcribe","name":"Transcribe","description":"d",
         "default_binding":"option+space","current_binding":"alt+shift+space"}})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    write_record(wire::Json::parse(std::string(R"({"bindings":)") + c.bindings + R"(,"push_to_talk":false,"audio_feedback":true,
      "settings_schema_version":1,"speech_engine":"automatic","onboarding_completed":false,"first_run_step":"welcome",
      "whats_new_last_seen_version":"","overlay_style":"minimal","voice_choice_migrated":true})"));
    SettingsStore store(linux_context());
    const auto s = store.load_settings_at_start();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bindings.at("transcribe").current_binding, c.expected ? c.expected : linux_chord);
    EXPECT_EQ(stored()["bindings"]["transcribe"]["current_binding"], c.expected ? c.expected : linux_chord);
  }
}

}  // namespace
}  // namespace vireth::settings

namespace vireth::settings {
namespace {

// The local editor keeps a model the user installed into its store; any other model name goes
// back to the pinned one, as do names that would reach outside the store.
TEST_F(StoreTest, TheLocalEditorKeepsAModelInstalledInItsStore) {
  const struct {
    const char* model;
    const char* manifest;  // under manifests/registry.ollama.ai/library, or none
    bool kept;
  } cases[] = {
      {"smollm2:135m-instruct", "smollm2/135m-instruct", true},
      {"smollm2", "smollm2/latest", true},
      {"smollm2:135m-instruct", nullptr, false},
      {"smollm2:360m-instruct", "smollm2/135m-instruct", false},
      {"../library/smollm2:135m-instruct", "smollm2/135m-instruct", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    std::filesystem::remove_all(dir);
    const auto library = dir / "ollama" / "models" / "manifests" / "registry.ollama.ai" / "library";
    if (c.manifest != nullptr) {
      std::filesystem::create_directories((library / c.manifest).parent_path());
      std::ofstream(library / c.manifest) << "{}";
    }
    {
      SettingsStore first(context());
      ASSERT_TRUE(first.get_settings());
    }
    wire::Json record = stored();
    record["post_process_models"]["ollama"] = c.model;
    write_record(record);
    SettingsStore store(context());
    const auto read = store.get_settings();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->post_process_models.at("ollama"), c.kept ? std::string(c.model) : "gemma4:e2b-it-qat");
    EXPECT_EQ(stored()["post_process_models"]["ollama"], c.kept ? std::string(c.model) : "gemma4:e2b-it-qat");
  }
}

}  // namespace
}  // namespace vireth::settings
