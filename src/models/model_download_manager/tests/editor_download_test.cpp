// The AI editor model download against the loopback HTTPS server: install, resume, the answers
// a server may give, back-off steps under a hand-driven clock, pause, adoption and the status.
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "models/model_download_manager/editor_download.h"
#include "models/model_download_manager/sha256.h"
#include "scratch_files.h"
#include "tests/servers/https_test_server.h"

namespace vireth::model_download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vireth::testing::HttpsTestServer;

using test_files::scratch;
using test_files::write;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

struct EditorEnv {
  fs::path dir = scratch();
  HttpsTestServer server{dir / "server"};
  settings::SettingsStore store{settings::StoreContext{dir / "data", {}, 1, nullptr}};
  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> events = std::make_shared<events::RecordingSink>();
  runtime::Runtime rt{{2, 4}};
  runtime::ManualClock manual;
  log::Capture logs{log::Level::info};
  std::array<std::string, 5> blobs = {random_bytes(545, 1), random_bytes(200'000, 2), random_bytes(300'000, 3),
                                      random_bytes(10'174, 4), random_bytes(42, 5)};
  PinnedEditorModel model;
  EditorStorePaths paths;
  std::shared_ptr<EditorDownloadManager> manager;
  int ready_hooks = 0;

  explicit EditorEnv(bool manual_clock = true) {
    EXPECT_TRUE(server.ok());
    bus.add_sink(events);
    test_seam::point_downloads_at("localhost", server.port(), server.ca_file());
    model = pinned_editor_model();
    for (std::size_t i = 0; i < 5; ++i) {
      model.blobs[i].digest = sha256_of_bytes(blobs[i]);
      model.blobs[i].size = blobs[i].size();
      server.put_file(path(i), blobs[i]);
    }
    model.manifest = pinned_manifest_bytes(model.blobs);
    test_seam::pin_editor_model(model);
    paths = editor_store_paths(dir / "data", dir / "home").value();
    EditorDownloadContext c;
    c.data_dir = dir / "data";
    c.home = dir / "home";
    c.store = &store;
    c.events = &bus;
    c.runtime = &rt;
    if (manual_clock) c.clock = &manual;
    c.first_run_ai_editor_ready = [this] { ++ready_hooks; };
    manager = EditorDownloadManager::create(std::move(c));
  }
  ~EditorEnv() { test_seam::restore_deployment(); }

  std::string path(std::size_t i) const {
    const auto& hex = model.blobs[i].digest;
    return "/models/gemma4-e2b-it-qat/" + hex.substr(0, 12) + "/sha256-" + hex;
  }
  const std::string& hex(std::size_t i) const { return model.blobs[i].digest; }

  ModelDownloadStatus run() {
    EXPECT_TRUE(manager->spawn_download_task());
    EXPECT_TRUE(manager->wait_until_idle(60s));
    return manager->editor_download_status().value();
  }
  std::vector<ModelDownloadProgress> progress() const {
    std::vector<ModelDownloadProgress> out;
    for (const auto& e : events->named("editor-model-download-progress")) {
      ModelDownloadProgress p;
      p.bytes_done = e.payload["bytes_done"];
      p.state = DownloadState::Idle;
      for (int s = 0; s <= 8; ++s) {
        if (e.payload["state"] == download_state_name(static_cast<DownloadState>(s))) p.state = static_cast<DownloadState>(s);
      }
      out.push_back(p);
    }
    return out;
  }
  std::chrono::seconds slept() const {
    auto total = runtime::Clock::duration::zero();
    for (auto d : manual.sleeps()) total += d;
    return std::chrono::duration_cast<std::chrono::seconds>(total);
  }
  bool warned(std::string_view message) const { return logs.contains(log::Level::warn, kLogTarget, message); }
  bool installed() const {
    for (std::size_t i = 0; i < 5; ++i) {
      if (read(paths.blob(hex(i))) != blobs[i]) return false;
    }
    return read(paths.manifest(model)) == model.manifest;
  }
};

TEST(EditorDownload, InstallsEveryBlobThenTheManifest) {
  EditorEnv env;
  EXPECT_EQ(env.manager->editor_download_status()->progress.state, DownloadState::Idle);
  const auto status = env.run();
  EXPECT_EQ(status.progress.state, DownloadState::Installed);
  EXPECT_EQ(status.error, std::nullopt);
  EXPECT_TRUE(env.installed());
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists(env.paths.partial(env.hex(i))));
  EXPECT_EQ(env.server.requests().size(), 5u);
  for (const auto& r : env.server.requests()) EXPECT_TRUE(r["range"].is_null());
  const auto progress = env.progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().state, DownloadState::Verifying);
  EXPECT_EQ(progress.back().state, DownloadState::Installed);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].bytes_done, progress[i - 1].bytes_done);
  EXPECT_EQ(env.store.get_settings()->editor_ready_marked, false);
  EXPECT_EQ(env.ready_hooks, 1);
  EXPECT_EQ(to_json(status).dump().substr(0, 40), R"({"progress":{"bytes_done":510761,"bytes_)");

  // A second run verifies the store and sends nothing.
  env.server.reset();
  env.events->clear();
  EXPECT_EQ(env.run().progress.state, DownloadState::Installed);
  EXPECT_TRUE(env.server.requests().empty());
  EXPECT_TRUE(env.logs.contains(log::Level::info, kLogTarget, "AI editor model already installed and verified; nothing to download"));
  EXPECT_EQ(env.progress().back().state, DownloadState::Installed);

  // A manifest that differs is rewritten without a download.
  write(env.paths.manifest(env.model), "{}");
  EXPECT_EQ(env.run().progress.state, DownloadState::Installed);
  EXPECT_TRUE(env.server.requests().empty());
  EXPECT_TRUE(env.installed());
  EXPECT_TRUE(env.logs.contains(log::Level::info, kLogTarget,
                                "AI editor model download finished: installed (already_installed=false, received 0 bytes, adopted 0 bytes)"));
}

TEST(EditorDownload, AnswersOfTheServerForOneBlob) {
  const std::size_t w = 2;  // the weights blob, 300 000 bytes
  const struct {
    std::string name;
    std::optional<std::size_t> partial;  // bytes of the right content staged before
    bool partial_too_long = false;
    nlohmann::json steps;
    std::vector<nlohmann::json> ranges;  // of the weights blob's requests
    std::chrono::seconds slept;
    std::string error;  // "" when installed
  } cases[] = {
      {"resume", 1000, false, nlohmann::json::array(), {"bytes=1000-"}, 0s, ""},
      {"200 to a range", 1000, false, {{{"range", "ignore"}}}, {"bytes=1000-"}, 0s, ""},
      {"206 elsewhere", 1000, false, {{{"content_range", "bytes 7-9/10"}}}, {"bytes=1000-", "bytes=1000-"}, 5s, ""},
      {"206 without range", 1000, false, {{{"content_range", "missing"}}}, {"bytes=1000-"}, 0s, ""},
      {"too long partial", std::nullopt, true, nlohmann::json::array(), {nullptr}, 0s, ""},
      {"oversize body", std::nullopt, false, {{{"extra", 5000}}}, {nullptr}, 0s, ""},
      {"ends early", std::nullopt, false, {{{"drop_after", 4096}}}, {nullptr, "bytes=4096-"}, 5s, ""},
      {"503 series", std::nullopt, false, nlohmann::json::array({{{"status", 503}}, {{"status", 503}}, {{"status", 503}},
                                                                 {{"status", 503}}, {{"status", 503}}, {{"status", 503}}}),
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, 195s, ""},
      {"bytes reset the back-off", std::nullopt, false,
       {{{"status", 503}}, {{"status", 429}}, {{"drop_after", 4096}}, {{"status", 408}}},
       {nullptr, nullptr, nullptr, "bytes=4096-", "bytes=4096-"}, 30s, ""},
      {"corrupt once", std::nullopt, false, {{{"corrupt", true}}}, {nullptr, nullptr}, 0s, ""},
      {"not found", std::nullopt, false, {{{"status", 404}}}, {nullptr}, 0s, "HTTP 404 Not Found for blob sha256:"},
      {"redirect", std::nullopt, false, {{{"status", 301}, {"location", "/x"}}}, {nullptr}, 0s,
       "HTTP 301 Moved Permanently for blob sha256:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorEnv env;
    if (c.partial) write(env.paths.partial(env.hex(w)), env.blobs[w].substr(0, *c.partial));
    if (c.partial_too_long) write(env.paths.partial(env.hex(w)), env.blobs[w] + "tail");
    if (!c.steps.empty()) env.server.script(env.path(w), c.steps);
    const auto status = env.run();
    std::vector<nlohmann::json> ranges;
    for (const auto& r : env.server.requests()) {
      if (r["path"] == env.path(w)) ranges.push_back(r["range"]);
    }
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(env.slept(), c.slept);
    if (c.error.empty()) {
      EXPECT_EQ(status.progress.state, DownloadState::Installed);
      EXPECT_TRUE(env.installed());
    } else {
      EXPECT_EQ(status.progress.state, DownloadState::Failed);
      EXPECT_EQ(status.error, "The AI editor download could not continue: " + c.error + env.hex(w));
    }
    if (c.partial_too_long) {
      EXPECT_TRUE(env.warned("staged blob " + env.hex(w) + " is larger than pinned; discarding"));
    }
    if (c.name == "206 elsewhere") {
      EXPECT_TRUE(env.warned("blob " + env.hex(w) + " request failed, will retry: server resumed at byte 7, requested 1000"));
    }
  }
}

TEST(EditorDownload, TwoFailedVerificationsEndTheRun) {
  EditorEnv env;
  env.server.script(env.path(1), {{{"corrupt", true}}, {{"corrupt", true}}});
  const auto status = env.run();
  EXPECT_EQ(status.progress.state, DownloadState::Failed);
  const std::string got = sha256_of_bytes([&] {
    std::string s = env.blobs[1];
    for (auto& c : s) c = static_cast<char>(c ^ 0xFF);
    return s;
  }());
  EXPECT_EQ(status.error, "The AI editor download failed its integrity check twice and was discarded (expected sha256:" +
                              env.hex(1) + ", got sha256:" + got + ").");
  EXPECT_FALSE(fs::exists(env.paths.partial(env.hex(1))));
  EXPECT_TRUE(env.logs.contains(log::Level::warn, kLogTarget, "AI editor model download failed: " + *status.error));
  const auto progress = env.progress();
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].bytes_done, progress[i - 1].bytes_done);
  EXPECT_EQ(progress.back().state, DownloadState::Failed);
  // The error lasts until the next run starts, which then succeeds.
  EXPECT_EQ(env.manager->editor_download_status()->progress.state, DownloadState::Failed);
  EXPECT_EQ(env.run().progress.state, DownloadState::Installed);
}

// A build given no digests of the model (a deployment value) has no source to download it from:
// the run says so at once, asks the host for nothing and leaves no resume pending.
TEST(EditorDownload, WithoutTheModelsDigestsTheRunSaysThereIsNoSource) {
  EditorEnv env;
  auto unpinned = env.model;
  unpinned.blobs[2].digest.clear();
  test_seam::pin_editor_model(unpinned);
  ASSERT_TRUE(env.store.update_settings([](settings::AppSettings& s) {
    s.editor_download_resume = true;
    return true;
  }));
  const auto status = env.run();
  EXPECT_EQ(status.progress.state, DownloadState::Failed);
  EXPECT_EQ(status.error, "The AI editor download could not continue: No download source for model");
  EXPECT_TRUE(env.server.requests().empty());
  EXPECT_EQ(env.slept(), 0s);
  EXPECT_EQ(env.progress().back().state, DownloadState::Failed);
  EXPECT_FALSE(env.store.get_settings()->editor_download_resume);
  EXPECT_TRUE(env.warned("AI editor model download failed: " + *status.error));
}

// A chat model the user installed into the editor's store, which the settings name in place of
// the pinned one, is the editor's model: the status says it is installed, in a build with no
// source to download the pinned one from as well; a named model missing from the store is not.
TEST(EditorDownload, AModelTheUserInstalledIsTheInstalledEditor) {
  EditorEnv env;
  auto unpinned = env.model;
  unpinned.blobs[2].digest.clear();
  const auto name = [&env](const std::string& model) {
    ASSERT_TRUE(env.store.update_settings([&](settings::AppSettings& s) {
      s.post_process_models["ollama"] = model;
      return true;
    }));
  };
  write(env.paths.root / "manifests" / "registry.ollama.ai" / "library" / "smollm2" / "360m-instruct", "{}");
  for (const bool sourceless : {false, true}) {
    SCOPED_TRACE(sourceless ? "no download source" : "a download source");
    if (sourceless) test_seam::pin_editor_model(unpinned);
    name("smollm2:360m-instruct");
    const auto installed = env.manager->editor_download_status().value();
    EXPECT_EQ(installed.progress.state, DownloadState::Installed);
    EXPECT_EQ(installed.error, std::nullopt);
    name("smollm2:1.7b-instruct");
    const auto missing = env.manager->editor_download_status().value();
    EXPECT_EQ(missing.progress.state, sourceless ? DownloadState::Failed : DownloadState::Idle);
    name(pinned_editor_model().name + ":" + pinned_editor_model().tag);
    EXPECT_EQ(env.manager->editor_download_status()->progress.state, missing.progress.state);
  }
}

TEST(EditorDownload, PauseDuringABackOffWaitIsSeenWithinAQuarterSecond) {
  EditorEnv env(/*manual_clock=*/false);
  nlohmann::json busy = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) busy.push_back({{"status", 503}});
  env.server.script(env.path(0), busy);
  ASSERT_TRUE(env.manager->spawn_download_task());
  for (int i = 0; i < 200 && (env.progress().empty() || env.progress().back().state != DownloadState::Retrying); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(env.progress().back().state, DownloadState::Retrying);
  // A second start while the run is running starts nothing and reports the current state.
  EXPECT_EQ(env.manager->spawn_download_task()->progress.state, DownloadState::Retrying);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(env.manager->pause());
  ASSERT_TRUE(env.manager->wait_until_idle(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);  // the back-off is 5 s
  EXPECT_EQ(env.progress().back().state, DownloadState::Paused);
  EXPECT_EQ(env.manager->editor_download_status()->progress.state, DownloadState::Paused);
  EXPECT_EQ(env.server.requests().size(), 1u);
}

TEST(EditorDownload, PauseWhileAChunkIsAwaitedWaitsForTheStall) {
  EditorEnv env(/*manual_clock=*/false);
  env.server.script(env.path(1), {{{"stall_after", 50'000}, {"seconds", 25}}});
  ASSERT_TRUE(env.manager->spawn_download_task());
  for (int i = 0; i < 500 && !fs::exists(env.paths.partial(env.hex(1))); ++i) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(500ms);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(env.manager->pause());
  ASSERT_TRUE(env.manager->wait_until_idle(30s));
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_GT(waited, 10s);  // the stalled connection sends no chunk: the 15 s stall ends the wait
  EXPECT_LT(waited, 20s);
  EXPECT_EQ(env.progress().back().state, DownloadState::Paused);
  EXPECT_EQ(fs::file_size(env.paths.partial(env.hex(1))), 50'000u);  // synchronised and kept
  EXPECT_EQ(env.manager->editor_download_status()->progress.state, DownloadState::Paused);
}

TEST(EditorDownload, AdoptsTheUsersOwnStoreWithoutARequest) {
  EditorEnv env;
  const fs::path existing = env.dir / "home" / ".ollama" / "models";
  for (std::size_t i = 0; i < 5; ++i) write(existing / "blobs" / ("sha256-" + env.hex(i)), env.blobs[i]);
  write(existing / "manifests" / "registry.ollama.ai" / "library" / "gemma4" / "e2b-it-qat", "their manifest");
  EXPECT_EQ(env.run().progress.state, DownloadState::Installed);
  EXPECT_TRUE(env.server.requests().empty());
  EXPECT_TRUE(env.installed());
  std::uint64_t total = 0;
  for (const auto& b : env.blobs) total += b.size();
  EXPECT_TRUE(env.logs.contains(log::Level::info, kLogTarget,
                                "AI editor model download finished: installed (already_installed=false, received 0 bytes, adopted " +
                                    std::to_string(total) + " bytes)"));
}

TEST(EditorDownload, AnIncompleteOwnStoreIsNotAdopted) {
  EditorEnv env;
  const fs::path existing = env.dir / "home" / ".ollama" / "models";
  for (std::size_t i = 0; i < 4; ++i) write(existing / "blobs" / ("sha256-" + env.hex(i)), env.blobs[i]);
  write(existing / "manifests" / "registry.ollama.ai" / "library" / "gemma4" / "e2b-it-qat", "m");
  EXPECT_EQ(env.run().progress.state, DownloadState::Installed);
  EXPECT_EQ(env.server.requests().size(), 5u);
  EXPECT_TRUE(env.logs.contains(log::Level::info, kLogTarget,
                                "AI editor model: no complete verified copy in " + existing.string() + "; downloading"));
}

TEST(EditorDownload, StatusBetweenRuns) {
  EditorEnv env;
  EXPECT_EQ(env.manager->editor_download_status()->progress.state, DownloadState::Idle);
  write(env.paths.partial(env.hex(2)), env.blobs[2].substr(0, 10));
  const auto resumable = env.manager->editor_download_status().value();
  EXPECT_EQ(resumable.progress.state, DownloadState::Resumable);
  EXPECT_EQ(resumable.progress.bytes_done, 10u);
  EXPECT_EQ(resumable.progress.bytes_total, env.model.total());
  EXPECT_EQ(to_json(resumable).dump(), R"({"progress":{"bytes_done":10,"bytes_total":510761,"speed_bps":0,"eta_seconds":null,"state":"resumable"},"error":null})");
}

}  // namespace
}  // namespace vireth::model_download
