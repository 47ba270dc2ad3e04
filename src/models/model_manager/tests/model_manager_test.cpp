// Tests of the registry: a fresh data folder, listing order, path resolution, status refresh,
// download progress, look-ups, custom models and their GGUF metadata, start-up migrations.
#include <cstring>

#include "models/model_manager/custom_models.h"
#include "models/model_manager/gguf_meta.h"
#include "models/model_manager/tests/fixture.h"

namespace vireth::model {
namespace {

using testing::Env;
using testing::write_file;

constexpr std::string_view kEnglish = "vireth/parakeet-unified-en-0.6b/parakeet-unified-en-0.6b-Q8_0.gguf";
constexpr std::string_view kEnglishFile = "parakeet-unified-en-0.6b-Q8_0.gguf";

// A GGUF head with the given pairs; values are written by the caller's lambda.
struct Gguf {
  std::string bytes;
  std::uint64_t pairs = 0;
  explicit Gguf(std::uint32_t version = 3) {
    bytes = "GGUF";
    put<std::uint32_t>(version);
    put<std::uint64_t>(0);
    put<std::uint64_t>(0);
  }
  template <class T>
  void put(T v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void str(std::string_view s) {
    put<std::uint64_t>(s.size());
    bytes.append(s);
  }
  Gguf& key(std::string_view k, std::uint32_t type) {
    ++pairs;
    std::memcpy(bytes.data() + 16, &pairs, 8);
    str(k);
    put<std::uint32_t>(type);
    return *this;
  }
  Gguf& string(std::string_view k, std::string_view v) {
    key(k, 8).str(v);
    return *this;
  }
  Gguf& strings(std::string_view k, std::initializer_list<std::string_view> v) {
    key(k, 9).put<std::uint32_t>(8);
    put<std::uint64_t>(v.size());
    for (auto s : v) str(s);
    return *this;
  }
};

TEST(ModelRegistry, FreshDataFolderListsTheCatalogueNoneDownloaded) {
  Env env;
  write_file(env.models() / "my-model_v2.gguf", "not gguf");
  auto m = env.manager();
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::filesystem::is_directory(env.models()));
  const auto list = m->list_models();
  std::vector<std::string> names;
  for (const auto& info : list) names.push_back(info.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Parakeet Unified EN 0.6B", "Nemotron Streaming 3.5", "Whisper Large v3 Turbo",
                                             "Parakeet TDT-CTC 110M", "My Model V2"}));
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(list[i].is_downloaded) << list[i].id;
    EXPECT_TRUE(list[i].source.is_url);
  }
  const auto& custom = list[4];
  EXPECT_EQ(custom.id, "my-model_v2");
  EXPECT_EQ(custom.description, "Not officially supported");
  EXPECT_TRUE(custom.is_downloaded && custom.is_custom && !custom.source.is_url);
  EXPECT_TRUE(custom.supported_languages.empty());
  EXPECT_TRUE(env.logged(log::Level::info, "Seeded 4 catalog model(s) into the registry"));
  EXPECT_TRUE(env.logged(log::Level::info,
                         "Discovered custom transcribe model: my-model_v2 (my-model_v2.gguf, 0 MB, streaming=false)"));
  EXPECT_EQ(env.selected(), "");
  const auto english = m->find_model(kEnglish);
  ASSERT_TRUE(english);
  EXPECT_EQ(english->engine, SpeechEngine::English);
  EXPECT_EQ(english->size_mb, 731357568u >> 20);
  const auto j = to_json(*english);
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_EQ(j["source"].dump(), R"({"Url":{"url":"","sha256":null}})");
  EXPECT_EQ(j["accuracy_score"].dump(), "0.9");
  EXPECT_EQ(j["engine"], "english");
  EXPECT_EQ(to_json(custom)["source"], "Local");
  EXPECT_EQ(to_json(custom)["engine"], nullptr);
  EXPECT_EQ(std::distance(j.begin(), j.end()), 23);
  EXPECT_TRUE(debug_form(custom).starts_with("ModelInfo { id: \"my-model_v2\", name: \"My Model V2\""));
  EXPECT_TRUE(debug_form(custom).ends_with("source: Local, size_mb: 0, size_bytes: 8, is_downloaded: true, is_downloading: false, "
                                           "partial_size: 0, is_directory: false, engine_type: TranscribeCpp, accuracy_score: 0, "
                                           "speed_score: 0, supports_translation: false, is_recommended: false, supported_languages: [], "
                                           "supports_language_selection: false, is_custom: true, supports_streaming: false, "
                                           "supports_language_detection: false, coming_soon: false, engine: None }"))
      << debug_form(custom);
}

TEST(ModelRegistry, PathsPartialSizesAndProgressFollowTheDisk) {
  Env env;
  auto m = env.manager();
  const auto final_path = env.models() / kEnglishFile;
  EXPECT_EQ(m->get_model_path("nope").error(), "Model not found: nope");
  EXPECT_EQ(m->get_model_path(kEnglish).error(), "Model not available: " + std::string(kEnglish));

  write_file(final_path.string() + ".part", std::string(100, 'a'));
  write_file(final_path.string() + ".partial", std::string(300, 'a'));
  m->update_download_status();
  EXPECT_EQ(m->find_model(kEnglish)->partial_size, 300u);

  write_file(final_path, "model");
  m->update_download_status();
  EXPECT_TRUE(m->find_model(kEnglish)->is_downloaded);
  EXPECT_EQ(m->get_model_path(kEnglish).error(), "Complete model file not found: " + std::string(kEnglish));
  std::filesystem::remove(final_path.string() + ".part");
  EXPECT_EQ(m->get_model_path(kEnglish).value(), final_path);
  EXPECT_EQ(m->download_progress(), DownloadProgressSummary{});
}

TEST(ModelRegistry, NormalisesLanguagesAndUpdatesCapabilities) {
  EXPECT_EQ(normalize_languages({"en", "zh-Hans", "zh-Hant", "en"}), (std::vector<std::string>{"en", "zh"}));
  Env env;
  auto m = env.manager();
  m->update_model_capabilities(kEnglish, false, true, true, {"en", "zh-Hans", "zh-Hant", "en"});
  auto info = m->find_model(kEnglish);
  EXPECT_EQ(info->supported_languages, (std::vector<std::string>{"en", "zh"}));
  EXPECT_TRUE(info->supports_language_selection && info->supports_translation && !info->supports_streaming);
  m->update_model_capabilities(kEnglish, true, false, false, {});
  EXPECT_EQ(m->find_model(kEnglish)->supported_languages.size(), 2u);
  m->update_model_capabilities("unknown", true, true, true, {"de"});
  EXPECT_FALSE(m->find_model("unknown"));
}

TEST(ModelRegistry, FindsLegacyIdsOfOneFileName) {
  Env env;
  auto m = env.manager();
  const struct {
    std::string id;
    bool found;
  } cases[] = {{"velto-computer/parakeet-unified-en-0.6b-gguf/any-file.gguf", true},
               {"velto-computer/parakeet-unified-en-0.6b-gguf/a/b.gguf", false},
               {"velto-computer/parakeet-unified-en-0.6b-gguf/", false},
               {"velto-computer/parakeet-unified-en-0.6b-gguf", false}};
  for (const auto& c : cases) {
    const auto found = m->find_model(c.id);
    EXPECT_EQ(found.has_value(), c.found) << c.id;
    if (found) {
      EXPECT_EQ(found->id, kEnglish);
    }
  }
}

TEST(CustomModels, NamesLanguagesAndFlagsFromTheFileHead) {
  EXPECT_EQ(display_name_for("my-model_v2"), "My Model V2");
  EXPECT_EQ(capitalize_word("ärger"), "Ärger");
  EXPECT_EQ(capitalize_word("ßx"), "SSx");
  Env env;
  std::string big_value(70 * 1024, 'z');
  const struct {
    std::string file;
    std::string bytes;
    std::string name;
    std::vector<std::string> languages;
    bool streaming;
  } cases[] = {
      {"my-model_v2.gguf", Gguf().string("general.name", "  Tiny EN  ").bytes, "Tiny EN", {}, false},
      {"blank.gguf", Gguf().string("general.name", "   ").bytes, "Blank", {}, false},
      {"langs.gguf", Gguf().strings("general.languages", {"en", "zh-Hans", "zh-Hant", "en"}).bytes, "Langs", {"en", "zh"}, false},
      {"int32.gguf", [] { Gguf g; g.key("stt.capability.streaming", 5).put<std::int32_t>(1); return g.bytes; }(), "Int32", {}, true},
      {"int64.gguf", [] { Gguf g; g.key("stt.capability.streaming", 11).put<std::int64_t>(1); return g.bytes; }(), "Int64", {}, false},
      {"mixed.gguf", [] { Gguf g; g.key("general.languages", 9).put<std::uint32_t>(4); g.put<std::uint64_t>(1); g.put<std::uint32_t>(7); return g.bytes; }(), "Mixed", {}, false},
      {"far.gguf", Gguf().string("other.key", big_value).string("general.name", "Far Away").bytes, "Far Away", {}, false},
      {"v1.gguf", Gguf(1).string("general.name", "Old").bytes, "V1", {}, false},
      {"legacy.bin", "ggml", "Legacy", {}, false},
  };
  for (const auto& c : cases) write_file(env.models() / c.file, c.bytes);
  for (const auto* ignored : {".hidden.gguf", "a.b", "UPPER.GGUF", "notes.txt"}) write_file(env.models() / ignored, "x");
  write_file(env.models() / std::string(kEnglishFile), "catalogue file");
  std::filesystem::create_directories(env.models() / "folder.gguf");
  write_file(env.models() / "legacy.gguf", "same id as legacy.bin");
  auto m = env.manager();
  for (const auto& c : cases) {
    const std::string id = c.file.substr(0, c.file.rfind('.'));
    const auto info = m->find_model(id);
    ASSERT_TRUE(info) << c.file;
    EXPECT_EQ(info->name, c.name) << c.file;
    EXPECT_EQ(info->supported_languages, c.languages) << c.file;
    EXPECT_EQ(info->supports_language_selection, c.languages.size() > 1) << c.file;
    EXPECT_EQ(info->supports_streaming, c.streaming) << c.file;
  }
  EXPECT_EQ(m->list_models().size(), 4u + std::size(cases));
  EXPECT_FALSE(m->find_model("parakeet-unified-en-0.6b-Q8_0"));
  EXPECT_FALSE(m->find_model("folder"));
  EXPECT_TRUE(m->find_model(kEnglish)->is_downloaded);
  Registry copy;
  EXPECT_TRUE(m->discover_custom_models(env.models(), copy));
  Registry again = copy;
  EXPECT_TRUE(m->discover_custom_models(env.models(), again));
  EXPECT_EQ(again.size(), copy.size());
}

TEST(CustomModels, GgufHeadLimits) {
  Env env;
  std::filesystem::create_directories(env.dir);
  // Pairs that end beyond 16 MiB give no metadata at all.
  Gguf huge;
  huge.string("a", std::string(17 * 1024 * 1024, 'a')).string("general.name", "Lost");
  write_file(env.dir / "huge.gguf", huge.bytes);
  EXPECT_EQ(read_gguf_model_meta(env.dir / "huge.gguf"), GgufModelMeta{});
  Gguf nested;
  nested.key("x", 9).put<std::uint32_t>(9);
  nested.put<std::uint64_t>(0);
  nested.string("general.name", "N");
  write_file(env.dir / "nested.gguf", nested.bytes);
  EXPECT_EQ(read_gguf_model_meta(env.dir / "nested.gguf"), GgufModelMeta{});
  EXPECT_EQ(read_gguf_model_meta(env.dir / "missing.gguf"), GgufModelMeta{});
}

TEST(StartUpMigrations, BundledModelAndGigaamFolder) {
  Env env;
  write_file(env.dir / "resources" / "models" / "ggml-small.bin", "bundled");
  write_file(env.dir / "resources" / "models" / "gigaam_vocab.txt", "vocab");
  write_file(env.models() / "giga-am-v3.int8.onnx", "onnx");
  write_file(env.models() / "giga-am-v3.int8.onnx.partial", "old partial");
  auto m = env.manager();
  EXPECT_EQ(testing::read_file(env.models() / "ggml-small.bin"), "bundled");
  EXPECT_FALSE(m->find_model("ggml-small"));  // discovery ran before the copy
  EXPECT_EQ(testing::read_file(env.models() / "giga-am-v3-int8" / "model.int8.onnx"), "onnx");
  EXPECT_EQ(testing::read_file(env.models() / "giga-am-v3-int8" / "vocab.txt"), "vocab");
  EXPECT_FALSE(std::filesystem::exists(env.models() / "giga-am-v3.int8.onnx.partial"));
  m->rescan_models();
  EXPECT_TRUE(m->find_model("ggml-small"));
}

TEST(StartUpMigrations, AFailedGigaamMigrationIsLoggedAndSkipped) {
  Env env;
  write_file(env.models() / "giga-am-v3.int8.onnx", "onnx");  // no vocabulary among the resources
  auto m = env.manager();
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::filesystem::exists(env.models() / "giga-am-v3.int8.onnx"));
  EXPECT_FALSE(std::filesystem::exists(env.models() / "giga-am-v3-int8"));
  bool warned = false;
  for (const auto& r : env.logs.records(kLogTarget)) warned = warned || (r.level == log::Level::warn && r.message.starts_with("GigaAM migration failed"));
  EXPECT_TRUE(warned);
}

TEST(ModelRegistry, CreationFailsWithoutADataFolder) {
  Env env;
  auto c = env.context();
  c.data_dir = std::unexpected(std::string("no home"));
  EXPECT_EQ(ModelManager::create(c).error(), "Failed to get app data dir: no home");
}

}  // namespace
}  // namespace vireth::model
