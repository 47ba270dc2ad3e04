// The knowledge updater against the loopback HTTPS server of the tests: manifests, downloads with
// the server's scripted faults, the schedule in state.json, the run state and the commands, with
// packs, facts files and minisign keys made by the test and a clock of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "assistant/knowledge/install.h"
#include "assistant/knowledge/pack_check.h"
#include "assistant/knowledge/update.h"
#include "knowledge/sign/signatures.h"
#include "knowledge/testing/knowledge_fixtures.h"
#include "models/model_download_manager/http_stream.h"
#include "models/model_download_manager/sha256.h"
#include "tests/servers/https_test_server.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t kNow = 1'800'000'000;

std::string manifest_text(const std::string& file, const std::string& sha, std::uint64_t size, const std::string& built) {
  return json{{"file", file}, {"sha256", sha}, {"size", size}, {"built", built}}.dump();
}

TEST(KnowledgeManifest, Checks) {
  const std::string sha(64, 'a');
  struct Case {
    std::string body;
    std::string kind;
    std::string error;
  };
  const Case cases[] = {
      {manifest_text("../x.db", sha, 10, "2024-02-30"), "facts", "manifest: bad built date"},
      {manifest_text("facts.db", sha, 10, "2024-02-01"), "facts", "manifest: file name for another kind"},
      {manifest_text("facts-x1.db", sha, 10, "2024-02-01"), "facts", "manifest: file name for another kind"},
      {manifest_text("factsx-1.db", sha, 10, "2024-02-01"), "facts", "manifest: file name for another kind"},
      {manifest_text("facts-2025-06-01.db", sha, 10, "2024-02-01"), "facts", "ok"},
      {manifest_text("facts-2025-06-01.db", sha, 10, "2000-02-29"), "facts", "ok"},
      {manifest_text("facts-2025-06-01.db", sha, 10, "2100-02-29"), "facts", "manifest: bad built date"},
      {manifest_text("f" + std::string(97, '1') + ".db", sha, 10, "2024-02-01"), "f", "manifest: bad file name"},
      {manifest_text("en 1.db", sha, 10, "2024-02-01"), "en", "manifest: bad file name"},
      {manifest_text(".en-1.db", sha, 10, "2024-02-01"), "en", "manifest: bad file name"},
      {manifest_text(".db", sha, 10, "2024-02-01"), "en", "manifest: bad file name"},
      {manifest_text("en-1.db", std::string(64, 'A'), 10, "2024-02-01"), "en", "manifest: bad sha256"},
      {manifest_text("en-1.db", sha, 0, "2024-02-01"), "en", "manifest: size 0"},
      {R"({"file":"en-1.db","sha256":")" + sha + R"(","size":"10","built":"2024-02-01"})", "en", "manifest: invalid type for `size`, expected u64"},
      {R"({"file":"en-1.db","sha256":")" + sha + R"(","size":10,"built":"2024-02-01","notes":"x"})", "en", "ok"},
      {R"({"file":"en-1.db","file":"en-2.db","sha256":")" + sha + R"(","size":10,"built":"2024-02-01"})", "en", "manifest: duplicate field `file`"},
      {R"({"file":"en-1.db","sha256":")" + sha + R"(","built":"2024-02-01"})", "en", "manifest: missing field `size`"},
      {"\xff", "en", "manifest: not text"},
  };
  for (const auto& c : cases) {
    const auto m = parse_knowledge_manifest(c.body, c.kind);
    EXPECT_EQ(m ? std::string("ok") : m.error(), c.error) << c.body;
  }
  const auto trailing = parse_knowledge_manifest(manifest_text("en-1.db", sha, 10, "2024-02-01") + " x", "en");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().rfind("manifest: ", 0), 0u);
}

TEST(KnowledgeState, ReadWriteAndFaults) {
  const fs::path dir = fs::path(::testing::TempDir()) / "state";
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EQ(read_knowledge_state(dir), KnowledgeState{});
  KnowledgeState state;
  state.last_facts = 5;
  state.last_packs = {{"fr", 7}, {"de", 9}};
  state.available["de"] = {"de-2025-06-01.db", std::string(64, 'b'), 123, "2025-06-01"};
  ASSERT_TRUE(save_knowledge_state(dir, state));
  EXPECT_EQ(read_knowledge_state(dir), state);
  EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
  const std::string text = testing::read_file(dir / "state.json");
  EXPECT_LT(text.find("\"lastFacts\""), text.find("\"lastPacks\""));
  EXPECT_LT(text.find("\"built\""), text.find("\"sha256\""));
  EXPECT_NE(text.find("\n  \"lastPacks\": {\n    \"de\": 9,"), std::string::npos) << text;

  const std::pair<const char*, std::string> faults[] = {
      {"text after the object", text + "x"},
      {"repeated key", R"({"lastFacts":1,"lastFacts":2})"},
      {"wrong type", R"({"lastFacts":"1"})"},
      {"manifest lacking a key", R"({"available":{"de":{"file":"de-1.db","size":1,"built":"2025-01-01"}}})"},
      {"not json", "{"},
  };
  for (const auto& [name, body] : faults) {
    testing::write_file(dir / "state.json", body);
    EXPECT_EQ(read_knowledge_state(dir), KnowledgeState{}) << name;
  }
  testing::write_file(dir / "state.json", R"( {"lastFacts":null,"lastPacks":{"en":1,"en":2},"other":[1]} )");
  const auto read = read_knowledge_state(dir);
  EXPECT_EQ(read.last_facts, std::nullopt);
  EXPECT_EQ(read.last_packs.at("en"), 2u);
}

TEST(KnowledgeFolder, InstalledLanguagesAndLeftovers) {
  const fs::path dir = fs::path(::testing::TempDir()) / "folder";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"fr.db", "de.db.prev", "facts.db", "notes.db", "EN.db", "pt-br.db.sig"}) {
    testing::write_file(dir / name, "x");
  }
  EXPECT_EQ(installed_pack_languages(dir), (std::vector<std::string>{"de", "fr"}));
  EXPECT_TRUE(installed_pack_languages(dir / "absent").empty());

  for (const char* name : {"en-2025-05-01.db.part", "en-2025-06-01.db.sig", "english-1.db.part", "en-2025-05-01.db",
                           "en-001-2025-01-01.db.part", "en-2025-05-01.db.sig"}) {
    testing::write_file(dir / name, "x");
  }
  // en-001 is installed: its partial download survives the sweep of "en".
  testing::write_file(dir / "en-001.db", "x");
  remove_stale_downloads(dir, "en", std::string("en-2025-06-01.db"));
  EXPECT_FALSE(fs::exists(dir / "en-2025-05-01.db.part"));
  EXPECT_FALSE(fs::exists(dir / "en-2025-05-01.db.sig"));
  EXPECT_TRUE(fs::exists(dir / "en-2025-06-01.db.sig"));
  EXPECT_TRUE(fs::exists(dir / "english-1.db.part"));
  EXPECT_TRUE(fs::exists(dir / "en-2025-05-01.db"));
  EXPECT_TRUE(fs::exists(dir / "en-001-2025-01-01.db.part"));
  fs::remove(dir / "en-001.db");
  remove_stale_downloads(dir, "en", std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "en-2025-06-01.db.sig"));
  EXPECT_FALSE(fs::exists(dir / "en-001-2025-01-01.db.part"));
}

// The server, a signing key, a knowledge folder and an application record with a fake clock.
class Updater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path base = fs::path(::testing::TempDir()) / "updater_suite";
    fs::remove_all(base);
    fs::create_directories(base / "server");
    server_ = new testing_server(base / "server");
    key_ = new testing::TestKey(testing::make_key(base / "keys", "trusted"));
    runtime_ = new runtime::Runtime({.workers = 2, .blocking = 2});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete runtime_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok());
    server_->reset();
    test_seam::use_knowledge_public_key(key_->public_base64);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / "updater" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto* k : {"facts", "en", "fr", "de"}) verified_files().forget(k);
    app_.data_dir = [this]() -> std::expected<fs::path, std::string> { return dir_; };
    app_.runtime = runtime_;
    app_.server = "https://localhost:" + std::to_string(server_->port());
    app_.ca_file = server_->ca_file();
    app_.now_seconds = [] { return kNow; };
    app_.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex_);
      slept_ += d;
    };
    app_.emit = [this](std::string_view event, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
    };
  }
  void TearDown() override { test_seam::use_knowledge_public_key(""); }

  fs::path folder() const { return dir_ / "knowledge"; }

  // Publishes a signed pack of `lang` built on `built` under /knowledge/<lang>.
  Manifest publish_pack(const std::string& lang, const std::string& built) {
    const std::string file = lang + "-" + built + ".db";
    const fs::path local = dir_ / file;
    testing::write_pack(local, lang, {.meta = {{"built", built}}});
    testing::sign_file(*key_, local, path_with_suffix(local, ".sig"));
    const std::string bytes = testing::read_file(local);
    const Manifest m{file, model_download::sha256_of_bytes(bytes), bytes.size(), built};
    server_->put_file("/knowledge/" + lang + "/" + file, bytes);
    server_->put_file("/knowledge/" + lang + "/" + file + ".sig", testing::read_file(path_with_suffix(local, ".sig")));
    server_->put_file("/knowledge/" + lang + "/latest.json", manifest_text(m.file, m.sha256, m.size, m.built));
    return m;
  }
  std::vector<std::string> requested_paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_->requests()) out.push_back(r["path"].get<std::string>());
    return out;
  }

  using testing_server = vireth::testing::HttpsTestServer;
  static inline testing_server* server_ = nullptr;
  static inline testing::TestKey* key_ = nullptr;
  static inline runtime::Runtime* runtime_ = nullptr;
  fs::path dir_;
  KnowledgeApp app_;
  std::mutex mutex_;
  std::chrono::milliseconds slept_{0};
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

TEST_F(Updater, SmallBodiesAreCapped) {
  server_->put_file("/cap/exact", std::string(65536, 'a'));
  server_->put_file("/cap/over", std::string(65537, 'a'));
  EXPECT_EQ(fetch_small_body(app_, server_->url("/cap/exact"))->size(), 65536u);
  EXPECT_EQ(fetch_small_body(app_, server_->url("/cap/over")).error(), "response too large");
  server_->script("/cap/exact", json::array({{{"length", "missing"}}}));
  EXPECT_EQ(fetch_small_body(app_, server_->url("/cap/exact"))->size(), 65536u);
  server_->put_file("/cap/unannounced", std::string(65537, 'a'));
  server_->script("/cap/unannounced", json::array({{{"length", "missing"}}}));
  EXPECT_EQ(fetch_small_body(app_, server_->url("/cap/unannounced")).error(), "response too large");
  EXPECT_EQ(fetch_small_body(app_, server_->url("/cap/absent")).error(), "HTTP 404 Not Found");
  app_.server = "http://localhost:1";
  EXPECT_EQ(fetch_small_body(app_, "http://localhost:1/x").error(), "client: the update server is not https");
}

TEST_F(Updater, DownloadInstallsAndResumes) {
  const Manifest m = publish_pack("en", "2024-05-01");
  const std::string base = app_.server + "/knowledge/en";
  // A partial file of the first 100 bytes is resumed from byte 100.
  fs::create_directories(folder());
  const std::string bytes = testing::read_file(dir_ / m.file);
  testing::write_file(folder() / (m.file + ".part"), bytes.substr(0, 100));
  std::vector<std::uint64_t> reported;
  const auto r = download_knowledge_file(app_, {folder() / "en.db", "en", base, m,
                                                [&](std::uint64_t d) { reported.push_back(d); }, true});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->lang, "en");
  EXPECT_TRUE(fs::exists(folder() / "en.db"));
  EXPECT_TRUE(fs::exists(folder() / "en.db.sig"));
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), 100u);
  EXPECT_EQ(reported.back(), m.size);
  const auto log = server_->requests();
  EXPECT_EQ(log[0]["range"], "bytes=100-");
}

TEST_F(Updater, DownloadFaults) {
  const Manifest m = publish_pack("en", "2024-05-01");
  const std::string base = app_.server + "/knowledge/en";
  const std::string path = "/knowledge/en/" + m.file;
  fs::create_directories(folder());
  const std::string bytes = testing::read_file(dir_ / m.file);
  const DownloadRequest request{folder() / "en.db", "en", base, m, {}, true};

  // A 206 without Content-Range, three times: 5 s and 10 s of waiting, the third message.
  testing::write_file(folder() / (m.file + ".part"), bytes.substr(0, 100));
  server_->script(path, json::array({{{"content_range", "missing"}}, {{"content_range", "missing"}},
                                     {{"content_range", "missing"}}}));
  auto r = download_knowledge_file(app_, request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "server resumed at byte None, asked 100");
  EXPECT_EQ(slept_, std::chrono::seconds(15));
  EXPECT_EQ(fs::file_size(folder() / (m.file + ".part")), 100u);

  // A body longer than the size deletes the partial file; the next attempt starts from byte 0.
  server_->reset();
  fs::remove(folder() / (m.file + ".part"));
  server_->script(path, json::array({{{"extra", 1}}}));
  r = download_knowledge_file(app_, request);
  ASSERT_TRUE(r) << r.error();
  const auto log = server_->requests();
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(log[1]["range"].is_null());

  // A dropped body keeps its part and the next attempt asks for the rest.
  server_->reset();
  fs::remove(folder() / "en.db");
  verified_files().forget("en");
  server_->script(path, json::array({{{"drop_after", 500}}}));
  r = download_knowledge_file(app_, {folder() / "en2.db", "en", base, m, {}, true});
  ASSERT_FALSE(r);  // a pack for "en" under another name
  EXPECT_EQ(r.error(), "pack is for another language");
  const auto drops = server_->requests();
  ASSERT_GE(drops.size(), 2u);
  EXPECT_EQ(drops[1]["range"], "bytes=500-");

  // A corrupted body fails its checksum and is deleted.
  server_->reset();
  server_->script(path, json::array({{{"corrupt", true}}}));
  r = download_knowledge_file(app_, request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the download does not match its checksum");
  EXPECT_FALSE(fs::exists(folder() / (m.file + ".part")));

  // Quitting stops the transfer and makes no further attempt.
  server_->reset();
  app_.is_quitting = [] { return true; };
  slept_ = {};
  r = download_knowledge_file(app_, request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "quitting");
  EXPECT_EQ(slept_, std::chrono::milliseconds(0));
  EXPECT_EQ(server_->requests().size(), 1u);
}

// A server that keeps the transfer alive with a trickle above the stall limit is given the time
// the file's size allows, over all attempts, and no more; what came stays for the user alone.
TEST_F(Updater, DripEndsAtTheDeadlineBySize) {
  const Manifest m = publish_pack("en", "2024-05-01");
  const std::string path = "/knowledge/en/" + m.file;
  server_->script(path, json::array({{{"drip", 400}}, {{"drip", 400}}, {{"drip", 400}}}));
  const auto allowed = model_download::transfer_deadline(m.size);
  ASSERT_LT(allowed, std::chrono::seconds(60)) << "the fixture pack is too large for this test";
  const auto start = std::chrono::steady_clock::now();
  const auto r = download_knowledge_file(app_, {folder() / "en.db", "en", app_.server + "/knowledge/en", m, {}, true});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the download did not finish within " + std::to_string(allowed.count()) + " seconds");
  EXPECT_LT(took, allowed + std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(folder() / "en.db"));
  const auto part = folder() / (m.file + ".part");
  ASSERT_TRUE(fs::exists(part));
  EXPECT_GT(fs::file_size(part), 0u);
  EXPECT_EQ(fs::status(part).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Updater, ScheduleIntervals) {
  publish_pack("en", "2024-05-01");
  const Manifest facts_offer{"facts-2024-05-01.db", std::string(64, 'a'), 10, "2024-05-01"};
  server_->put_file("/facts/latest.json", manifest_text(facts_offer.file, facts_offer.sha256, 10, facts_offer.built));
  struct Case {
    std::int64_t last_facts, last_en;
    bool facts, en;
  };
  const Case cases[] = {{kNow - 86399, kNow - 2591999, false, false},
                        {kNow - 86400, kNow - 2592000, true, true},
                        {kNow + 10, kNow + 10, true, true}};
  for (const auto& c : cases) {
    server_->reset();
    fs::create_directories(folder());
    KnowledgeState state;
    state.last_facts = static_cast<std::uint64_t>(c.last_facts);
    state.last_packs["en"] = static_cast<std::uint64_t>(c.last_en);
    ASSERT_TRUE(save_knowledge_state(folder(), state));
    knowledge_look(app_);
    const auto paths = requested_paths();
    const auto asked = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); };
    EXPECT_EQ(asked("/facts/latest.json"), c.facts) << c.last_facts;
    EXPECT_EQ(asked("/knowledge/en/latest.json"), c.en) << c.last_en;
  }
  // No pack installed: the English offer is recorded, nothing is downloaded.
  const auto state = read_knowledge_state(folder());
  EXPECT_EQ(state.last_packs.at("en"), static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(state.available.at("en").built, "2024-05-01");
  EXPECT_FALSE(fs::exists(folder() / "en.db"));
}

TEST_F(Updater, LookVisitsLanguagesInOrder) {
  fs::create_directories(folder());
  for (const char* name : {"fr.db", "de.db.prev", "facts.db", "notes.db"}) testing::write_file(folder() / name, "x");
  KnowledgeState state;
  state.last_facts = kNow;
  ASSERT_TRUE(save_knowledge_state(folder(), state));
  knowledge_look(app_);
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/knowledge/de/latest.json", "/knowledge/en/latest.json",
                                                         "/knowledge/fr/latest.json"}));
  EXPECT_EQ(last_knowledge_error(), "HTTP 404 Not Found");
}

TEST_F(Updater, DownloadCommandStatusAndRemove) {
  const Manifest m = publish_pack("en", "2024-05-01");
  EXPECT_EQ(knowledge_download(app_, "EN").error(), "unknown language");
  EXPECT_EQ(knowledge_download(app_, "facts").error(), "unknown language");
  ASSERT_TRUE(begin_knowledge_run());
  EXPECT_EQ(knowledge_download(app_, "en").error(), "a knowledge download is already running");
  finish_knowledge_run();

  const auto r = knowledge_download(app_, "en");
  ASSERT_TRUE(r) << r.error();
  {
    std::lock_guard lock(mutex_);
    ASSERT_GE(events_.size(), 2u);
    EXPECT_EQ(events_.front().first, "knowledge-progress");
    EXPECT_EQ(events_.front().second.dump(), R"({"lang":"en","done":0,"total":)" + std::to_string(m.size) + "}");
    EXPECT_EQ(events_.back().second["done"], m.size);
  }
  auto status = status_json(knowledge_status_snapshot(app_));
  EXPECT_EQ(status["packs"].dump(), R"([{"lang":"en","built":"2024-05-01","sizeBytes":)" + std::to_string(m.size) +
                                        R"(,"articles":3}])");
  EXPECT_TRUE(status["available"].empty());
  EXPECT_TRUE(status["downloading"].is_null());
  EXPECT_TRUE(status["factsBuilt"].is_null());

  // The same date again: nothing downloaded, the schedule still moves.
  server_->reset();
  ASSERT_TRUE(knowledge_download(app_, "en"));
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/knowledge/en/latest.json"});

  // A newer offer shows as available.
  publish_pack("en", "2024-06-01");
  ASSERT_TRUE(knowledge_update(app_).error().starts_with("HTTP 404"));  // no facts offer on the server
  // knowledge_update never adds, but replaces an installed pack with a newer one.
  EXPECT_EQ(std::get<VerifiedFile>(verified_files().lookup("en")).info.built, "2024-06-01");

  set_knowledge_progress(app_, KnowledgeProgress{"en", 1, 2});
  EXPECT_EQ(knowledge_remove(app_, "en").error(), "that pack is downloading");
  set_knowledge_progress(app_, std::nullopt);
  EXPECT_EQ(knowledge_remove(app_, "EN").error(), "unknown language");
  ASSERT_TRUE(knowledge_remove(app_, "en"));
  EXPECT_FALSE(fs::exists(folder() / "en.db"));
  EXPECT_FALSE(fs::exists(folder() / "en.db.prev"));
  EXPECT_TRUE(std::holds_alternative<NoneUsable>(verified_files().lookup("en")));
  status = status_json(knowledge_status_snapshot(app_));
  EXPECT_TRUE(status["packs"].empty());
  EXPECT_EQ(status["available"][0]["built"], "2024-06-01");
  ASSERT_TRUE(knowledge_remove(app_, "de"));
}

}  // namespace
}  // namespace vireth::knowledge

namespace vireth::knowledge {
namespace {

TEST_F(Updater, OfferLargerThanTheDiskIsRefusedBeforeAnyRequest) {
  Manifest m = publish_pack("en", "2024-05-01");
  m.size = std::uint64_t{1} << 60;
  const auto r = download_knowledge_file(app_, {folder() / "en.db", "en", app_.server + "/knowledge/en", m, {}, true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "manifest: size too large");
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(Updater, ProgressReportsAreThinned) {
  auto now = std::chrono::steady_clock::time_point{};
  app_.monotonic = [&now] { return now; };
  KnowledgeProgressReporter reporter(app_, "en", 100);
  reporter(0);
  now += std::chrono::milliseconds(100);
  reporter(50);
  now += std::chrono::milliseconds(100);
  reporter(100);
  now += std::chrono::milliseconds(300);
  reporter(60);
  std::vector<std::uint64_t> done;
  for (const auto& [name, payload] : events_) done.push_back(payload["done"].get<std::uint64_t>());
  EXPECT_EQ(done, (std::vector<std::uint64_t>{0, 100, 60}));
  EXPECT_EQ(current_download(), (KnowledgeProgress{"en", 60, 100}));
  events_.clear();
  set_knowledge_progress(app_, std::nullopt);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(current_download(), std::nullopt);
}

TEST_F(Updater, UpdateThreadLooksOnlyWhenAllowed) {
  publish_pack("en", "2024-05-01");
  fs::remove(server_->root() / "facts" / "latest.json");
  app_.first_wait_sleeps = 3;
  app_.between_looks_sleeps = 2;
  // Updates off: the thread sleeps its hours away and asks nothing; quitting ends it.
  std::atomic<int> sleeps{0};
  app_.update_checks_enabled = [] { return false; };
  app_.is_quitting = [&sleeps] { return sleeps.load() >= 9; };
  app_.sleep = [&sleeps](std::chrono::milliseconds) { ++sleeps; };
  knowledge_update_task(app_);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(sleeps.load(), 9);

  // Quitting during the first wait: no look.
  sleeps = 0;
  app_.update_checks_enabled = [] { return true; };
  app_.is_quitting = [&sleeps] { return sleeps.load() >= 2; };
  knowledge_update_task(app_);
  EXPECT_TRUE(server_->requests().empty());

  // Allowed: one look after the first wait (the facts offer and English), then quitting.
  sleeps = 0;
  app_.is_quitting = [&sleeps] { return sleeps.load() >= 4; };
  knowledge_update_task(app_);
  const auto paths = requested_paths();
  EXPECT_EQ(paths, (std::vector<std::string>{"/facts/latest.json", "/knowledge/en/latest.json"}));
}

}  // namespace
}  // namespace vireth::knowledge
