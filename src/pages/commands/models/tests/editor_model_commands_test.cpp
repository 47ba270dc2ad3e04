// The AI editor model commands on the core over the simulated platform: the system-version check,
// and the download's start, pause, resume and status through the real download manager against
// the loopback HTTPS server, with the settings each command writes.
#include <sys/stat.h>

#include <random>

#include "core/bridge/arguments.h"
#include "core/machine_facts/os_version.h"
#include "models/model_download_manager/editor_download.h"
#include "models/model_download_manager/sha256.h"
#include "model_core.h"
#include "tests/servers/https_test_server.h"

namespace vireth::commands {
namespace {

using testing::Answer;
using testing::ModelCore;
using wire::OrderedJson;
namespace fs = std::filesystem;
namespace md = model_download;
using namespace std::chrono_literals;

constexpr const char* kDownloadCommands[] = {"start_editor_model_download", "pause_editor_model_download",
                                             "resume_editor_model_download", "get_editor_model_download_status"};

std::string seeded_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(EditorModelCommands, SupportFollowsTheSystemVersion) {
  const struct {
    platform::OsFamily family;
    std::optional<std::string> version;
    OrderedJson answer;
  } cases[] = {
      {platform::OsFamily::MacOS, "13.6.1",
       {{"supported", false}, {"reason", "AI editing needs macOS 14 or newer; this Mac runs macOS 13.6.1"}, {"os_version", "13.6.1"}}},
      {platform::OsFamily::MacOS, "14.0", {{"supported", true}, {"reason", nullptr}, {"os_version", "14.0"}}},
      {platform::OsFamily::MacOS, "fourteen",
       {{"supported", false}, {"reason", "could not read the operating system version (\"fourteen\")"}, {"os_version", "fourteen"}}},
      {platform::OsFamily::Linux, "12", {{"supported", true}, {"reason", nullptr}, {"os_version", "12"}}},
  };
  for (const auto& c : cases) {
    // The version is read once per run, so each case has a core of its own.
    testing::SimCore core(fs::path(::testing::TempDir()) / "editor-support");
    core.sim.state().os_family = c.family;
    core.sim.state().os_version = c.version;
    std::optional<Answer> answer;
    ASSERT_TRUE(core.table->invoke(CommandCall{"get_ai_editor_support", OrderedJson::object(), "main", [&](Answer a) { answer = a; }}));
    ASSERT_TRUE(answer.has_value());  // answered at once
    EXPECT_EQ(*answer, Answer(c.answer)) << c.version.value_or("-");
  }
}

TEST(EditorModelCommands, WithoutTheDownloadManagerTheBridgeNamesItsKey) {
  ModelCore m("editor-no-manager");
  for (const char* command : kDownloadCommands) {
    EXPECT_EQ(m.call(command), ModelCore::error(unregistered_service("manager", command))) << command;
  }
  EXPECT_FALSE(m.settings().editor_download_resume);  // refused before any settings step
}

// The download manager over the loopback server, whose first blob answers "busy" long enough
// that a run stays in its retries until it is paused.
class EditorDownloadCommands : public ::testing::Test {
 protected:
  EditorDownloadCommands() {
    EXPECT_TRUE(server_.ok());
    md::test_seam::point_downloads_at("localhost", server_.port(), server_.ca_file());
    auto model = md::pinned_editor_model();
    for (std::size_t i = 0; i < model.blobs.size(); ++i) {
      const auto bytes = seeded_bytes(1000 + i, static_cast<unsigned>(i) + 1);
      model.blobs[i].digest = md::sha256_of_bytes(bytes);
      model.blobs[i].size = bytes.size();
      const auto& hex = model.blobs[i].digest;
      const std::string path = "/models/gemma4-e2b-it-qat/" + hex.substr(0, 12) + "/sha256-" + hex;
      server_.put_file(path, bytes);
      if (i == 0) {
        nlohmann::json busy = nlohmann::json::array();
        for (int n = 0; n < 20; ++n) busy.push_back({{"status", 503}});
        server_.script(path, busy);
      }
    }
    model.manifest = md::pinned_manifest_bytes(model.blobs);
    md::test_seam::pin_editor_model(model);
  }
  ~EditorDownloadCommands() override { md::test_seam::restore_deployment(); }

  std::shared_ptr<md::EditorDownloadManager> register_manager(std::expected<fs::path, std::string> data_dir) {
    md::EditorDownloadContext c;
    c.data_dir = std::move(data_dir);
    c.home = m_.core.data_dir().parent_path() / "home";
    c.store = m_.core.store.get();
    c.events = &m_.core.events;
    c.runtime = &m_.core.runtime;
    auto manager = md::EditorDownloadManager::create(std::move(c));
    m_.core.services.add(manager);
    return manager;
  }
  std::string state(const Answer& answer) {
    return answer ? (*answer)["progress"]["state"].get<std::string>() : "error: " + answer.error();
  }
  bool retrying() {
    for (const auto& e : m_.core.heard->named("editor-model-download-progress"))
      if (e.payload["state"] == "retrying") return true;
    return false;
  }

  ModelCore m_{"editor-download"};
  vireth::testing::HttpsTestServer server_{m_.core.data_dir().parent_path() / "https"};
};

TEST_F(EditorDownloadCommands, StartRecordsTheWishStartsOneRunAndPauseClearsIt) {
  auto manager = register_manager(m_.core.data_dir());
  m_.change([](settings::AppSettings& s) {
    s.first_run_step = settings::FirstRunStep::AiEditor;  // the first run is not finished
    s.editor_reminder_snoozed_at = 1'700'000'000;
  });
  EXPECT_EQ(state(m_.call("get_editor_model_download_status")), "idle");

  const auto started = m_.call("start_editor_model_download");
  // The run has started: it answers in whichever of its running states it is in at the time.
  EXPECT_TRUE(state(started) == "verifying" || state(started) == "downloading" || state(started) == "retrying")
      << state(started);
  auto s = m_.settings();
  EXPECT_TRUE(s.editor_download_resume);
  EXPECT_FALSE(s.editor_reminder_snoozed_at.has_value());
  EXPECT_FALSE(s.first_run_clean_pending);

  // Again while it runs: nothing new starts and nothing in the settings changes, so nothing is written.
  for (int i = 0; i < 6000 && !retrying(); ++i) std::this_thread::sleep_for(10ms);  // up to a minute on a busy machine
  ASSERT_TRUE(retrying());
  const auto inode = inode_of(m_.core.store->file());
  EXPECT_EQ(state(m_.call("resume_editor_model_download")), "retrying");
  EXPECT_EQ(inode_of(m_.core.store->file()), inode);
  EXPECT_EQ(server_.requests().size(), 1u);

  EXPECT_EQ(m_.call("pause_editor_model_download").has_value(), true);
  EXPECT_FALSE(m_.settings().editor_download_resume);
  ASSERT_TRUE(manager->wait_until_idle(30s));
  EXPECT_EQ(state(m_.call("get_editor_model_download_status")), "paused");

  // A pause with no run changes only the wish, which is already cleared: nothing is written.
  const auto paused_inode = inode_of(m_.core.store->file());
  EXPECT_EQ(state(m_.call("pause_editor_model_download")), "paused");
  EXPECT_EQ(inode_of(m_.core.store->file()), paused_inode);

  // With the first run done and the editor not installed, the ready editor will switch to Clean once.
  m_.change([](settings::AppSettings& a) { a.first_run_step = settings::FirstRunStep::Done; });
  EXPECT_TRUE(m_.call("start_editor_model_download").has_value());
  s = m_.settings();
  EXPECT_TRUE(s.editor_download_resume);
  EXPECT_TRUE(s.first_run_clean_pending);
  EXPECT_TRUE(m_.call("pause_editor_model_download").has_value());
  ASSERT_TRUE(manager->wait_until_idle(30s));
}

// The first run's offer: the record in field order, with what the editor download still has to
// fetch from the store the download manager uses (nothing on disk yet: the whole model).
TEST_F(EditorDownloadCommands, TheOfferCountsWhatIsLeftToDownload) {
  register_manager(m_.core.data_dir());
  const auto offer = m_.call("get_ai_editor_offer");
  ASSERT_TRUE(offer.has_value()) << offer.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : offer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"os_supported", "light_tier", "speech_speed", "predicted_slow", "download_speed_bps",
                                            "editor_bytes_to_download", "check"}));
  EXPECT_EQ((*offer)["editor_bytes_to_download"].get<double>(), static_cast<double>(md::pinned_editor_model().total()));
  EXPECT_TRUE((*offer)["speech_speed"].is_null());  // never measured on this computer
  EXPECT_TRUE((*offer)["check"].is_object());
}

TEST_F(EditorDownloadCommands, AnUnknownDataFolderFailsTheStartAfterTheWishIsSaved) {
  register_manager(std::unexpected(std::string("no home folder is known")));
  EXPECT_EQ(m_.call("start_editor_model_download"), ModelCore::error("could not resolve app data dir: no home folder is known"));
  EXPECT_TRUE(m_.settings().editor_download_resume);
  EXPECT_EQ(m_.call("get_editor_model_download_status"), ModelCore::error("could not resolve app data dir: no home folder is known"));
}

}  // namespace
}  // namespace vireth::commands
