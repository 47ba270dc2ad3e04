// Tests of auto-selection, the rescan, cancel and delete commands, and Hugging Face cache
// adoption.
#include <unistd.h>

#include "models/model_manager/tests/fixture.h"
#include "models/model_download_manager/sha256.h"

namespace vireth::model {
namespace {

using testing::Env;
using testing::write_file;
using Choice = catalog::SpeechEngineChoice;

constexpr std::string_view kEnglishModel = "vireth/parakeet-unified-en-0.6b/parakeet-unified-en-0.6b-Q8_0.gguf";
constexpr std::string_view kLight = "vireth/parakeet-tdt_ctc-110m/parakeet-tdt_ctc-110m-Q8_0.gguf";
constexpr std::string_view kMany = "vireth/nemotron-3.5-asr-streaming-0.6b/nemotron-3.5-asr-streaming-0.6b-Q8_0.gguf";

std::string file_of(std::string_view id) { return std::string(id.substr(id.rfind('/') + 1)); }

TEST(AutoSelection, FollowsTheChoiceThenTheList) {
  const struct {
    std::string name;
    bool onboarded;
    std::string selected;
    Choice engine;
    std::vector<std::string> files;  // in the models folder
    std::string expected;
    std::string log;
  } cases[] = {
      {"dangling before onboarding", false, "gone/model", Choice::Automatic, {}, "",
       "Selected model 'gone/model' not found in available models, clearing selection"},
      {"chosen engine", true, "", Choice::ManyLanguages, {file_of(kMany), file_of(kEnglishModel)}, std::string(kMany),
       "Auto-selecting the chosen speech engine: " + std::string(kMany)},
      {"chosen not downloaded", true, "", Choice::ManyLanguages, {file_of(kEnglishModel)}, std::string(kEnglishModel),
       "Auto-selecting model: " + std::string(kEnglishModel) + " (Parakeet Unified EN 0.6B)"},
      {"light never automatic", true, "", Choice::Automatic, {file_of(kLight)}, "", ""},
      {"light when chosen", true, "", Choice::EnglishLight, {file_of(kLight)}, std::string(kLight), ""},
      {"custom only", true, "", Choice::Automatic, {"mine.gguf"}, "mine", "Successfully auto-selected model: mine"},
      {"valid selection stays", true, std::string(kLight), Choice::Automatic, {file_of(kLight), file_of(kEnglishModel)},
       std::string(kLight), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    env.update([&](settings::AppSettings& s) {
      s.onboarding_completed = c.onboarded;
      s.selected_model = c.selected;
      s.speech_engine = c.engine;
    });
    for (const auto& f : c.files) write_file(env.models() / f, "x");
    auto m = env.manager();
    EXPECT_EQ(env.selected(), c.expected);
    if (!c.log.empty()) {
      EXPECT_TRUE(env.logged(log::Level::info, c.log));
    }
    if (!c.onboarded) {
      EXPECT_TRUE(env.logged(log::Level::debug, "Skipping model auto-selection until onboarding is complete"));
    }
  }
}

TEST(ModelCommands, RescanAddsNewFilesAndAlwaysEmits) {
  Env env;
  auto m = env.manager();
  m->rescan_models();
  EXPECT_EQ(env.events->count("models-updated"), 1u);
  EXPECT_EQ(env.events->named("models-updated")[0].payload, nullptr);
  for (const auto& r : env.logs.records(kLogTarget)) EXPECT_FALSE(r.message.starts_with("Model rescan discovered"));
  write_file(env.models() / "new-one.bin", "x");
  m->rescan_models();
  EXPECT_TRUE(env.logged(log::Level::info, "Model rescan discovered 1 new model(s)"));
  EXPECT_TRUE(m->find_model("new-one"));
  EXPECT_EQ(env.events->count("models-updated"), 2u);
}

TEST(ModelCommands, CancelWithoutADownloadStillRefreshesAndEmits) {
  Env env;
  auto m = env.manager();
  m->cancel_download(kEnglishModel);
  EXPECT_TRUE(env.logged(log::Level::warn, "No active download found for: " + std::string(kEnglishModel)));
  ASSERT_EQ(env.events->count("model-download-cancelled"), 1u);
  EXPECT_EQ(env.events->named("model-download-cancelled")[0].payload, kEnglishModel);
  EXPECT_TRUE(env.logged(log::Level::info, "Download cancellation initiated for: " + std::string(kEnglishModel)));
}

TEST(ModelCommands, DeleteRemovesFilesAndClearsTheSelection) {
  Env env;
  env.update([](settings::AppSettings& s) { s.selected_model = std::string(kEnglishModel); });
  write_file(env.models() / (file_of(kEnglishModel) + ".part"), "half");
  write_file(env.models() / "mine.gguf", "custom");
  auto m = env.manager();
  EXPECT_EQ(env.selected(), std::string(kEnglishModel));  // onboarding not done: a valid selection stays

  ASSERT_TRUE(m->delete_model(kEnglishModel));  // only the partial download was there
  EXPECT_EQ(env.unloads, 1);
  EXPECT_EQ(env.selected(), "");
  EXPECT_FALSE(std::filesystem::exists(env.models() / (file_of(kEnglishModel) + ".part")));
  EXPECT_TRUE(m->find_model(kEnglishModel));
  EXPECT_EQ(env.events->named("model-deleted").at(0).payload, kEnglishModel);

  EXPECT_EQ(m->delete_model(kEnglishModel).error(), "No model files found to delete");
  EXPECT_EQ(m->delete_model("nope").error(), "Model not found: nope");

  ASSERT_TRUE(m->delete_model("mine"));
  EXPECT_FALSE(m->find_model("mine"));
  EXPECT_FALSE(std::filesystem::exists(env.models() / "mine.gguf"));
}

TEST(ModelCommands, DeleteNeverLeavesTheModelsFolder) {
  Env env;
  const struct {
    std::string filename;
  } cases[] = {{""}, {"/etc/passwd"}, {"../outside.gguf"}, {"sub/file.gguf"}, {".."}};
  write_file(env.data / "outside.gguf", "keep me");
  std::string catalogue = R"({"models":[)";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    catalogue += std::string(i ? "," : "") + R"({"id":"vireth/m)" + std::to_string(i) +
                 R"(","name":"M","description":"d","languages":["en"],"platforms":["macos"],)"
                 R"("capabilities":{"streaming":false,"translate":false,"lang_detect":false},)"
                 R"("files":[{"filename":)" + nlohmann::json(cases[i].filename).dump() +
                 R"(,"quant":"Q8_0","size_bytes":10,"sha256":"ab","url":"https://models.vireth.app/x"}]})";
  }
  env.catalog = catalog::parse_catalog(catalogue + "]}").value();
  auto m = env.manager();
  for (const auto& e : env.catalog) {
    SCOPED_TRACE(e.id);
    EXPECT_FALSE(m->find_model(e.id)->is_downloaded);
    EXPECT_FALSE(m->delete_model(e.id));
    EXPECT_TRUE(m->download_model_files(e.id).error().starts_with("Refusing to download to the file name"));
  }
  EXPECT_TRUE(std::filesystem::is_directory(env.models()));
  EXPECT_EQ(testing::read_file(env.data / "outside.gguf"), "keep me");
}

// Without the deployment's addresses a catalogue model has no download source, and says so.
TEST(ModelCommands, TheShippedCatalogueNamesNoAddressesOfItsOwn) {
  Env env;
  auto m = env.manager();
  const auto result = m->download_model_files(kEnglishModel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No download source for model");
  EXPECT_FALSE(m->find_model(kEnglishModel)->is_downloading);
}

// The hub cache of one repository with its snapshots; blobs are named by their digest.
struct HubCache {
  std::filesystem::path hub;
  explicit HubCache(const std::filesystem::path& hf_home) : hub(hf_home / "hub") {}
  std::filesystem::path snapshot(std::string_view repo, std::string_view revision) const {
    std::string folder = "models--" + std::string(repo);
    folder.replace(folder.find('/'), 1, "--");
    return hub / folder / "snapshots" / std::string(revision);
  }
  void link(std::string_view repo, std::string_view revision, std::string_view file, const std::filesystem::path& target) const {
    const auto p = snapshot(repo, revision) / std::string(file);
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
  }
};

TEST(HfCacheAdoption, LinksThePinnedBlobAndRefusesOthers) {
  Env env;
  const std::string content = "pinned model bytes";
  const std::string digest = sha256_file([&] {
                               write_file(env.dir / "probe", content);
                               return env.dir / "probe";
                             }()).value();
  const std::string repo = "velto-computer/tiny-gguf";
  env.catalog = catalog::parse_catalog(
                    R"({"models":[{"id":"vireth/tiny","name":"Tiny","description":"d","languages":["en"],"platforms":["macos"],)"
                    R"("capabilities":{"streaming":false,"translate":false,"lang_detect":false},"legacy_repo":")" + repo +
                    R"(","files":[{"filename":"tiny.gguf","quant":"Q8_0","size_bytes":)" + std::to_string(content.size()) +
                    R"(,"sha256":")" + digest + R"("}]}]})")
                    .value();
  env.hf_home = (env.dir / "hf").string();
  HubCache cache(env.dir / "hf");
  const auto blobs = cache.hub / "models--velto-computer--tiny-gguf" / "blobs";
  write_file(blobs / "aaaa", std::string(content.size(), 'w'));  // right length, another digest
  write_file(blobs / "bbbb", "short");                             // another length
  write_file(blobs / digest, content);
  write_file(env.dir / "elsewhere" / digest, content);             // outside the cache
  cache.link(repo, "1-old", "tiny.gguf", blobs / "aaaa");
  cache.link(repo, "2-short", "tiny.gguf", blobs / "bbbb");
  cache.link(repo, "3-outside", "tiny.gguf", env.dir / "elsewhere" / digest);
  cache.link(repo, "4-pinned", "tiny.gguf", blobs / digest);
  auto m = env.manager();
  const std::string id = "vireth/tiny/tiny.gguf";
  EXPECT_TRUE(m->find_model(id)->is_downloaded);
  EXPECT_EQ(testing::read_file(env.models() / "tiny.gguf"), content);
  EXPECT_EQ(std::filesystem::hard_link_count(env.models() / "tiny.gguf"), 2u);
  EXPECT_TRUE(env.logged(log::Level::info, "Adopted " + id + " from the Hugging Face cache (hard link of tiny.gguf)"));
  EXPECT_TRUE(env.logged(log::Level::warn, "Ignoring " + (cache.snapshot(repo, "1-old") / "tiny.gguf").string() +
                                               ": not the pinned file for tiny.gguf"));
  EXPECT_TRUE(env.logged(log::Level::warn, "Ignoring " + (cache.snapshot(repo, "3-outside") / "tiny.gguf").string() +
                                               ": it links outside the Hugging Face cache"));
  std::size_t warnings = 0;
  for (const auto& r : env.logs.records(kLogTarget)) warnings += r.level == log::Level::warn;
  EXPECT_EQ(warnings, 2u);  // the short one is skipped silently

  // Deleting the adopted model removes only the link; the cache keeps its blob.
  ASSERT_TRUE(m->delete_model(id));
  EXPECT_TRUE(std::filesystem::exists(blobs / digest));
}

TEST(HfCacheAdoption, UsesTheCachedFileInPlaceWhenNoHardLinkCanBeMade) {
  Env env;
  const std::string content = "pinned model bytes";
  const std::string digest = model_download::sha256_of_bytes(content);
  env.catalog = catalog::parse_catalog(
                    R"({"models":[{"id":"vireth/tiny","name":"Tiny","description":"d","languages":["en"],"platforms":["macos"],)"
                    R"("capabilities":{"streaming":false,"translate":false,"lang_detect":false},"legacy_repo":"o/r",)"
                    R"("files":[{"filename":"tiny.gguf","quant":"Q8_0","size_bytes":18,"sha256":")" + digest + R"("}]}]})")
                    .value();
  // /dev/shm is another file system than the models folder: linking fails across it.
  const auto hf = std::filesystem::path("/dev/shm") / ("vireth-hf-" + std::to_string(::getpid()));
  std::filesystem::remove_all(hf);
  env.hf_home = hf.string();
  HubCache cache(hf);
  const auto blob = cache.hub / "models--o--r" / "blobs" / digest;
  write_file(blob, content);
  cache.link("o/r", "main", "tiny.gguf", blob);
  auto m = env.manager();
  const std::string id = "vireth/tiny/tiny.gguf";
  EXPECT_TRUE(m->find_model(id)->is_downloaded);
  EXPECT_FALSE(std::filesystem::exists(env.models() / "tiny.gguf"));
  EXPECT_EQ(m->get_model_path(id).value(), std::filesystem::canonical(blob));
  ASSERT_TRUE(m->delete_model(id));
  EXPECT_TRUE(env.logged(log::Level::info, "Stopped using " + id + " from the Hugging Face cache (the file is left there)"));
  EXPECT_TRUE(std::filesystem::exists(blob));
  EXPECT_FALSE(m->find_model(id)->is_downloaded);
  std::filesystem::remove_all(hf);
}

// The cache folder in the hub client's own order; an empty variable counts as unset.
TEST(HfCacheAdoption, TheCacheFolderIsFoundInTheHubClientsOrder) {
  struct Case {
    std::optional<std::string> hub_cache, hf_home, xdg_cache;
    bool home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/c/hub", "/h", "/x", true, "/c/hub"},
      {std::nullopt, "/h", "/x", true, "/h/hub"},
      {"", "/h", "/x", true, "/h/hub"},
      {std::nullopt, std::nullopt, "/x", true, "/x/huggingface/hub"},
      {std::nullopt, "", "", true, "/home/u/.cache/huggingface/hub"},
      {std::nullopt, std::nullopt, std::nullopt, true, "/home/u/.cache/huggingface/hub"},
      {std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ModelManagerContext context;
    context.hf_hub_cache = c.hub_cache;
    context.hf_home = c.hf_home;
    context.xdg_cache_home = c.xdg_cache;
    if (c.home) context.home = "/home/u";
    const auto got = hub_cache_dir(context);
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.expected)
        << c.hub_cache.value_or("-") << " " << c.hf_home.value_or("-") << " " << c.xdg_cache.value_or("-");
  }
}

TEST(HfCacheAdoption, NothingWithoutACacheFolder) {
  Env env;
  auto c = env.context();
  c.home.reset();
  c.hf_home.reset();
  auto m = ModelManager::create(c);
  ASSERT_TRUE(m);
  EXPECT_FALSE((*m)->hf_hub_dir());
}

}  // namespace
}  // namespace vireth::model
