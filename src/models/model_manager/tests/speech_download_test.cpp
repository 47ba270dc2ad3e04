// Speech-model downloads against the loopback HTTPS server: resume by Range, two attempts,
// the digest check, cancellation, refusals, and the events with their payloads.
#include <random>
#include <thread>

#include "models/model_manager/tests/fixture.h"
#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/sha256.h"
#include "tests/servers/https_test_server.h"

namespace vireth::model {
namespace {

using testing::Env;
using testing::write_file;
using vireth::testing::HttpsTestServer;
using namespace std::chrono_literals;

const std::string kId = "vireth/tiny/tiny.gguf";

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A data folder, a loopback server serving one model file, and a catalogue that names it.
struct DownloadEnv {
  Env env;
  HttpsTestServer server{env.dir / "server"};
  std::string content = random_bytes(300'000);
  std::string digest = model_download::sha256_of_bytes(content);
  std::string path = "/models/tiny/" + digest.substr(0, 12) + "/tiny.gguf";
  std::shared_ptr<ModelManager> manager;

  explicit DownloadEnv(std::string url = "", std::string size = "") {
    EXPECT_TRUE(server.ok()) << "the loopback HTTPS server did not start";
    model_download::test_seam::point_downloads_at("localhost", server.port(), server.ca_file());
    server.put_file(path, content);
    if (url.empty()) url = server.url(path);
    if (size.empty()) size = std::to_string(content.size());
    env.catalog = catalog::parse_catalog(
                      R"({"models":[{"id":"vireth/tiny","name":"Tiny","description":"d","languages":["en"],"platforms":["macos"],)"
                      R"("capabilities":{"streaming":false,"translate":false,"lang_detect":false},)"
                      R"("files":[{"filename":"tiny.gguf","quant":"Q8_0","size_bytes":)" + size + R"(,"sha256":")" + digest +
                      R"(","url":")" + url + R"("}]},)"
                      R"({"id":"vireth/later","name":"Later","description":"d","languages":["en"],"platforms":["linux"],)"
                      R"("capabilities":{"streaming":false,"translate":false,"lang_detect":false},"files":[]}]})")
                      .value();
  }
  ~DownloadEnv() { model_download::test_seam::restore_deployment(); }

  std::filesystem::path final_path() const { return env.models() / "tiny.gguf"; }
  std::filesystem::path part_path() const { return env.models() / "tiny.gguf.part"; }
  ModelManager& m() {
    if (!manager) manager = env.manager();
    return *manager;
  }
  std::vector<nlohmann::json> ranges() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : server.requests()) out.push_back(r["range"]);
    return out;
  }
};

TEST(SpeechDownload, BehavioursAgainstTheServer) {
  const std::size_t half = 100'000;
  const struct {
    std::string name;
    std::optional<std::size_t> part;  // bytes of the right content already on disk
    bool part_too_long = false;
    nlohmann::json steps;
    std::string result;  // "" for success
    std::vector<nlohmann::json> ranges;
    std::size_t retries;
    std::string warning;  // a warning that must be logged
  } cases[] = {
      {"fresh", std::nullopt, false, nlohmann::json::array(), "", {nullptr}, 0, ""},
      {"resume", half, false, nlohmann::json::array(), "", {"bytes=100000-"}, 0, ""},
      {"range ignored", half, false, {{{"range", "ignore"}}}, "", {"bytes=100000-"}, 0, ""},
      {"wrong content-range", half, false, {{{"content_range", "bytes 7-9/10"}}}, "", {"bytes=100000-", "bytes=100000-"}, 1,
       "Download attempt 1 stopped: server resumed at byte Some(7), requested 100000"},
      {"missing content-range", half, false, {{{"content_range", "missing"}}}, "", {"bytes=100000-", "bytes=100000-"}, 1,
       "Download attempt 1 stopped: server resumed at byte None, requested 100000"},
      {"drops twice", std::nullopt, false, {{{"drop_after", 1000}}, {{"drop_after", 1000}}}, "download_interrupted",
       {nullptr, "bytes=1000-"}, 1, ""},
      {"digest wrong twice", std::nullopt, false, {{{"corrupt", true}}, {{"corrupt", true}}}, "download_failed",
       {nullptr, nullptr}, 0, ""},
      {"oversize once", std::nullopt, false, {{{"extra", 10}}}, "", {nullptr, nullptr}, 1,
       "Download attempt 1 stopped: server sent more than the expected 300000 bytes"},
      {"not found", std::nullopt, false, {{{"status", 404}}, {{"status", 404}}}, "download_interrupted", {nullptr, nullptr}, 1,
       "Download attempt 1 stopped: HTTP 404 Not Found"},
      {"redirect not followed", std::nullopt, false, {{{"status", 302}, {"location", "/elsewhere"}}, {{"status", 302}}},
       "download_interrupted", {nullptr, nullptr}, 1, "Download attempt 2 stopped: HTTP 302 Found"},
      {"stalls once", std::nullopt, false, {{{"stall_after", 1000}, {"seconds", 25}}}, "", {nullptr, "bytes=1000-"}, 1, ""},
      {"complete part", 300'000, false, nlohmann::json::array(), "", {}, 0, ""},
      {"part too long", std::nullopt, true, nlohmann::json::array(), "", {nullptr}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadEnv d;
    if (c.part) write_file(d.part_path(), d.content.substr(0, *c.part));
    if (c.part_too_long) write_file(d.part_path(), d.content + "tail");
    if (!c.steps.empty()) d.server.script(d.path, c.steps);
    const auto result = d.m().download_model_files(kId);
    EXPECT_EQ(result ? std::string() : result.error(), c.result);
    EXPECT_EQ(d.ranges(), c.ranges);
    EXPECT_EQ(d.env.events->count("model-download-retrying"), c.retries);
    if (!c.warning.empty()) {
      EXPECT_TRUE(d.env.logged(log::Level::warn, c.warning));
    }
    const auto info = d.m().find_model(kId);
    EXPECT_FALSE(info->is_downloading);
    EXPECT_FALSE(d.m().download_registered(kId));
    if (c.result.empty()) {
      EXPECT_EQ(testing::read_file(d.final_path()), d.content);
      EXPECT_FALSE(std::filesystem::exists(d.part_path()));
      EXPECT_TRUE(info->is_downloaded);
      EXPECT_EQ(d.env.events->count("model-verification-completed"), 1u);
      ASSERT_EQ(d.env.events->count("model-download-complete"), 1u);
      EXPECT_EQ(d.env.events->named("model-download-complete")[0].payload, kId);
      EXPECT_EQ(d.env.events->events().back().name, "model-download-complete");
    } else {
      EXPECT_FALSE(std::filesystem::exists(d.final_path()));
      EXPECT_EQ(d.env.events->count("model-download-complete"), 0u);
      bool failed_logged = false;
      for (const auto& r : d.env.logs.records(kLogTarget)) {
        failed_logged = failed_logged || (r.level == log::Level::warn && r.message.starts_with("Download of model " + kId + " failed: "));
      }
      EXPECT_TRUE(failed_logged);
    }
    if (c.name == "drops twice") {
      EXPECT_EQ(std::filesystem::file_size(d.part_path()), 2000u);
    }
    if (c.name == "digest wrong twice") {
      EXPECT_FALSE(std::filesystem::exists(d.part_path()));
    }
  }
}

TEST(SpeechDownload, ProgressEventsCarryTheirKeysInOrder) {
  DownloadEnv d;
  write_file(d.part_path(), d.content.substr(0, 1000));
  ASSERT_TRUE(d.m().download_model_files(kId));
  const auto progress = d.env.events->named("model-download-progress");
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().payload.dump(),
            R"({"model_id":"vireth/tiny/tiny.gguf","downloaded":1000,"total":300000,"percentage":0.33333333333333337})");
  EXPECT_EQ(progress.back().payload["downloaded"], 300000);
  EXPECT_EQ(progress.back().payload["percentage"], 100.0);
  std::vector<std::string> order;
  for (const auto& e : d.env.events->events()) {
    if (e.name != "model-download-progress") order.push_back(e.name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"model-verification-started", "model-verification-completed",
                                             "model-download-complete"}));
  EXPECT_EQ(d.env.events->named("model-verification-started")[0].payload, kId);
}

TEST(SpeechDownload, RefusalsBeforeAnythingIsWritten) {
  const struct {
    std::string url;
    std::string size;
    std::string id;
    std::string error;
  } cases[] = {
      {"http://localhost/models/tiny.gguf", "", kId, "Refusing to download a model from localhost (only localhost is allowed)"},
      {"https://elsewhere.example/tiny.gguf", "", kId,
       "Refusing to download a model from elsewhere.example (only localhost is allowed)"},
      {"file:///tmp/tiny.gguf", "", kId, "Refusing to download a model from ? (only localhost is allowed)"},
      {"", "0", kId, "No size for model " + kId},
      {"", "", "vireth/later/", "Later is not available on this computer yet"},
      {"", "", "nope", "Model not found: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + c.id);
    DownloadEnv d(c.url, c.size);
    EXPECT_EQ(d.m().download_model_files(c.id).error(), c.error);
    EXPECT_TRUE(d.server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(d.part_path()));
    EXPECT_FALSE(d.m().find_model(kId)->is_downloading);
  }
}

TEST(SpeechDownload, AnInstalledModelSucceedsAtOnceAndDropsAStalePart) {
  DownloadEnv d;
  write_file(d.final_path(), d.content);
  write_file(d.part_path(), "stale");
  ASSERT_TRUE(d.m().download_model_files(kId));
  EXPECT_FALSE(std::filesystem::exists(d.part_path()));
  EXPECT_TRUE(d.server.requests().empty());
  EXPECT_TRUE(d.env.events->events().empty());
}

TEST(SpeechDownload, CancelStopsSoonKeepsThePartAndRefusesASecondDownload) {
  DownloadEnv d;
  d.server.script(d.path, {{{"slow", 40}}});
  auto& m = d.m();
  std::optional<std::expected<void, std::string>> result;
  std::jthread download([&] { result = m.download_model_files(kId); });
  ASSERT_TRUE(d.env.events->wait_for("model-download-progress", 3, 10s));
  // While it runs: a status refresh keeps the downloading flag and a second download is refused.
  m.update_download_status();
  EXPECT_TRUE(m.find_model(kId)->is_downloading);
  const auto progress = m.download_progress();
  EXPECT_TRUE(progress.downloading);
  EXPECT_LT(progress.percent, 100u);
  EXPECT_EQ(m.download_model_files(kId).error(), "Model is currently downloading: " + kId);
  const auto asked = std::chrono::steady_clock::now();
  m.cancel_download(kId);
  download.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE(d.env.logged(log::Level::info, "Download cancelled for: " + kId));
  EXPECT_GT(std::filesystem::file_size(d.part_path()), 0u);
  EXPECT_FALSE(std::filesystem::exists(d.final_path()));
  EXPECT_EQ(d.env.events->count("model-download-complete"), 0u);
  EXPECT_EQ(d.env.events->count("model-download-cancelled"), 1u);
  EXPECT_FALSE(m.find_model(kId)->is_downloading);
  EXPECT_FALSE(m.download_registered(kId));

  // The next download resumes from the part file.
  const auto kept = std::filesystem::file_size(d.part_path());
  d.server.reset();
  ASSERT_TRUE(m.download_model_files(kId));
  EXPECT_EQ(testing::read_file(d.final_path()), d.content);
  EXPECT_EQ(d.ranges(), std::vector<nlohmann::json>{"bytes=" + std::to_string(kept) + "-"});
}

}  // namespace
}  // namespace vireth::model
