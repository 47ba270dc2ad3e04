// Tests of the one-time migrations: each step on its own record, and idempotence.
#include <gtest/gtest.h>

#include "core/catalog/catalog.h"
#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"
#include "core/settings/migrations.h"

namespace vireth::settings {
namespace {

// A decoded record with its raw object, as a current store would hold it.
struct Stored {
  AppSettings settings;
  wire::Json raw;
};

Stored current() {
  AppSettings s = get_default_settings();
  s.selected_model = std::string(decode_config::kEnglishModel);
  return {s, encode_stored(s)};
}

// Decodes `raw` the way the store does.
AppSettings decoded(const wire::Json& raw) {
  auto r = decode_app_settings(raw);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or(AppSettings{});
}

TEST(Migrations, ACurrentRecordIsLeftAlone) {
  auto [s, raw] = current();
  const auto before = s;
  EXPECT_FALSE(apply_settings_migrations(s, raw, 4));
  EXPECT_EQ(s, before);
}

TEST(Migrations, SchemaMarker) {
  const struct {
    wire::Json version;  // discarded: key absent
    bool schema_zero;
  } cases[] = {{wire::Json(wire::Json::value_t::discarded), true}, {0, true}, {-1, true}, {1.0, true},
               {"1", true}, {nullptr, true}, {1, false}, {7, false}};
  for (const auto& c : cases) {
    auto raw = current().raw;
    if (c.version.is_discarded()) raw.erase("settings_schema_version");
    else raw["settings_schema_version"] = c.version;
    EXPECT_EQ(is_schema_zero(raw), c.schema_zero) << c.version.dump();
  }
  EXPECT_TRUE(is_schema_zero(wire::Json::array()));

  auto raw = current().raw;
  raw.erase("settings_schema_version");
  raw["transcribe_gpu_device"] = 2;
  raw["transcribe_accelerator"] = "gpu";
  auto s = decoded(raw);
  EXPECT_TRUE(apply_settings_migrations(s, raw, 4));
  EXPECT_EQ(s.transcribe_gpu_device, -1);
  EXPECT_EQ(s.transcribe_accelerator, TranscribeAcceleratorSetting::Auto);
  EXPECT_EQ(s.settings_schema_version, 1u);
  raw["transcribe_gpu_device"] = 0;
  s = decoded(raw);
  apply_settings_migrations(s, raw, 4);
  EXPECT_EQ(s.transcribe_accelerator, TranscribeAcceleratorSetting::Gpu);
  EXPECT_EQ(s.transcribe_gpu_device, 0);
}

TEST(Migrations, KeysAbsentFromOlderStores) {
  auto raw = current().raw;
  for (const char* key : {"onboarding_completed", "first_run_step", "speech_engine", "whats_new_last_seen_version",
                          "overlay_style"}) {
    raw.erase(key);
  }
  raw["selected_language"] = "auto";
  raw["selected_model"] = std::string(decode_config::kExtendedModel);
  auto s = decoded(raw);
  EXPECT_TRUE(apply_settings_migrations(s, raw, 4));
  EXPECT_TRUE(s.onboarding_completed);
  EXPECT_EQ(s.first_run_step, FirstRunStep::Done);
  EXPECT_EQ(s.speech_engine, catalog::SpeechEngineChoice::ManyLanguagesExtended);
  EXPECT_EQ(s.whats_new_last_seen_version, "");
  EXPECT_EQ(s.overlay_style, OverlayStyle::Live);

  const struct {
    std::string model;
    catalog::SpeechEngineChoice engine;
  } engines[] = {{"", catalog::SpeechEngineChoice::Automatic},
                 {std::string(decode_config::kEnglishModel), catalog::SpeechEngineChoice::Automatic},
                 {std::string(decode_config::kEnglishLightModel), catalog::SpeechEngineChoice::EnglishLight},
                 {std::string(decode_config::kStreamingModel), catalog::SpeechEngineChoice::ManyLanguages},
                 {"vireth/mine/mine.gguf", catalog::SpeechEngineChoice::Custom}};
  for (const auto& e : engines) {
    raw["selected_model"] = e.model;
    s = decoded(raw);
    apply_settings_migrations(s, raw, 4);
    EXPECT_EQ(s.speech_engine, e.engine) << e.model;
    EXPECT_EQ(s.onboarding_completed, !e.model.empty());
    EXPECT_EQ(s.first_run_step, e.model.empty() ? FirstRunStep::Welcome : FirstRunStep::Done);
  }

  raw["overlay_position"] = "none";
  s = decoded(raw);
  apply_settings_migrations(s, raw, 4);
  EXPECT_EQ(s.overlay_style, OverlayStyle::None);
  EXPECT_EQ(wire_name(s.overlay_position), "bottom");
}

TEST(Migrations, RetiredAndLegacyModels) {
  const struct {
    std::string stored;
    std::string model;
    std::optional<std::string> notice;
  } cases[] = {
      {"turbo", std::string(catalog::catalog_preferred_model().id), "turbo"},
      {"someone/model-x-gguf/model-x-Q8_0.gguf", std::string(catalog::catalog_preferred_model().id), "model-x"},
      {"someone/model-x/model-x-Q8_0.gguf", std::string(catalog::catalog_preferred_model().id), ""},
      {"whisper-large-v3-turbo/ggml-large.bin", std::string(decode_config::kExtendedModel), std::nullopt},
      {"vireth/other/other.gguf", "vireth/other/other.gguf", std::nullopt},
  };
  for (const auto& c : cases) {
    auto raw = current().raw;
    raw.erase("speech_engine");
    raw["selected_model"] = c.stored;
    raw["measured_speeds"] = {{{"model_id", "whisper-large-v3-turbo/x.bin"}, {"backend", "CPU"}}};
    auto s = decoded(raw);
    EXPECT_TRUE(apply_settings_migrations(s, raw, 4));
    EXPECT_EQ(s.selected_model, c.model) << c.stored;
    EXPECT_EQ(s.model_retired_notice, c.notice) << c.stored;
    if (c.notice) {
      EXPECT_EQ(s.speech_engine, catalog::SpeechEngineChoice::Automatic);
    }
    EXPECT_EQ(s.measured_speeds[0].model_id, decode_config::kExtendedModel);
  }
}

ShortcutBinding binding(const std::string& id, const std::string& chord) { return {id, id, "", chord, chord}; }

TEST(Migrations, CommandModeShortcut) {
  const struct {
    std::string legacy_chord;
    std::string command_chord;
  } cases[] = {{"ctrl+shift+k", "ctrl+shift+k"},
               {"ctrl+shift", "option+shift+space"},
               {"Option+SPACE", "option+shift+space"},  // the transcribe binding's chord
               {"  ", "option+shift+space"}};
  for (const auto& c : cases) {
    auto [s, raw] = current();
    s.bindings.erase("command");
    s.bindings["transcribe_with_post_process"] = binding("transcribe_with_post_process", c.legacy_chord);
    EXPECT_TRUE(command_mode_change_due(s));
    EXPECT_TRUE(apply_settings_migrations(s, raw, 4));
    EXPECT_FALSE(s.bindings.contains("transcribe_with_post_process"));
    EXPECT_EQ(s.bindings.at("command").current_binding, c.command_chord) << c.legacy_chord;
    EXPECT_EQ(s.bindings.at("command").default_binding, "option+shift+space");
    EXPECT_FALSE(command_mode_change_due(s));
  }
  auto [s, raw] = current();
  s.bindings["pause"].current_binding = "Shift+Option_left+SPACE";
  s.bindings["cycle_mode"].current_binding = "ctrl+shift";
  s.bindings["mine"] = binding("mine", "alt");
  EXPECT_TRUE(apply_settings_migrations(s, raw, 4));
  EXPECT_EQ(s.bindings.at("pause").current_binding, "option+p");
  EXPECT_EQ(s.bindings.at("cycle_mode").current_binding, "option+m");
  EXPECT_EQ(s.bindings.at("mine").current_binding, "alt");  // no default to return to
  EXPECT_EQ(normalized_chord(" Control_right + ALT+x+x+"), (std::vector<std::string>{"ctrl", "option", "x"}));
}

TEST(Migrations, StoredValuesRewrittenInTheirCurrentForm) {
  for (const char* key : {"keyboard_implementation", "accuracy_first", "fix_word_chip"}) {
    auto [s, raw] = current();
    raw[key] = std::string_view(key) == "keyboard_implementation" ? wire::Json("velto_keys") : wire::Json(true);
    s = decoded(raw);
    EXPECT_TRUE(apply_settings_migrations(s, raw, 4)) << key;
    EXPECT_EQ(encode_stored(s)["keyboard_implementation"], "vireth_keys");
    EXPECT_FALSE(encode_stored(s).contains("accuracy_first"));
  }
}

TEST(Migrations, VoiceChoice) {
  const struct {
    std::string stored, expected;
  } cases[] = {{"auto", "am_michael"}, {"af_heart", "am_michael"}, {"bf_emma", "bf_emma"}, {"bm_george", "bm_george"}};
  for (const auto& c : cases) {
    auto [s, raw] = current();
    s.voice_choice = c.stored;
    s.voice_choice_migrated = false;
    EXPECT_TRUE(apply_settings_migrations(s, raw, 4));
    EXPECT_EQ(s.voice_choice, c.expected);
    EXPECT_TRUE(s.voice_choice_migrated);
  }
}

decode_config::DecodeCost cost(std::int32_t threads, double short_s) { return {"CPU", false, threads, short_s, short_s * 2}; }

TEST(Migrations, DecodeCostsKeptWithinTheThreadLimit) {
  log::Capture capture;
  auto [s, raw] = current();
  s.decode_costs = {
      {"keep", 1, 4, {cost(2, 1.0), cost(4, 0.8)}, 1, true, std::nullopt},
      {"drop", 1, 8, {cost(2, 1.0), cost(4, 0.9), cost(8, 0.5)}, 2, true, std::nullopt},
      {"remember", 1, 8, {cost(2, 1.0), cost(8, 0.5), cost(4, 0.9)}, 2, true, std::nullopt},
      {"empty", 9, 8, {cost(8, 0.5)}, 0, true, std::nullopt},
  };
  EXPECT_TRUE(apply_settings_migrations(s, raw, 4));
  EXPECT_EQ(s.decode_costs[0].chosen, 1u);
  EXPECT_TRUE(s.decode_costs[0].c_path);
  EXPECT_EQ(s.decode_costs[1].configs.size(), 2u);
  EXPECT_EQ(s.decode_costs[1].default_threads, 4);
  EXPECT_EQ(s.decode_costs[1].chosen, 1u);  // the fastest of what is left
  EXPECT_FALSE(s.decode_costs[1].c_path);
  EXPECT_EQ(s.decode_costs[2].chosen, 1u);  // the remembered configuration at its new place
  EXPECT_TRUE(s.decode_costs[3].configs.empty());
  EXPECT_EQ(s.decode_costs[3].measured_at, 0);
  EXPECT_EQ(s.decode_costs[3].chosen, 0u);
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::decode_config",
                               "Decode configuration for 'drop': kept within 4 threads: CPU 2 threads 1.00/2.00 s "
                               "(0.310 s + 0.0862 s/s), CPU 4 threads 0.90/1.80 s (0.279 s + 0.0776 s/s); chosen CPU 4 threads"));
  EXPECT_EQ(capture.records("vireth_app_lib::decode_config").size(), 3u);
}

TEST(Migrations, RunningTwiceChangesNothing) {
  wire::Json raw = wire::Json::parse(R"({"bindings":{"transcribe_with_post_process":{"id":"t","name":"n",
    "description":"d","default_binding":"ctrl+k","current_binding":"ctrl+k"}},"push_to_talk":true,
    "audio_feedback":true,"selected_model":"turbo","overlay_position":"none","keyboard_implementation":"velto_keys"})");
  auto s = decoded(raw);
  EXPECT_TRUE(apply_settings_migrations(s, raw, 4));
  const auto once = s;
  const auto stored = encode_stored(s);
  auto again = decoded(stored);
  EXPECT_EQ(again, once);
  EXPECT_FALSE(apply_settings_migrations(again, stored, 4));
  EXPECT_EQ(again, once);
}

}  // namespace
}  // namespace vireth::settings
