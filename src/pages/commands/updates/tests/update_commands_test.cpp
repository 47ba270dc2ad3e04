// The update commands through the command table: the status and check requests with and
// without an update thread, the note given once, the notes kept for the next start, and
// "Update now" against the loopback HTTPS server.
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "startup/auto_update/tests/update_server.h"
#include "startup/updater/tests/install_folder_fixture.h"
#include "core/bridge/arguments.h"
#include "pages/commands/updates/update_commands.h"
#include "core/logging/log.h"
#include "core/settings/store.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;
using auto_update::AutoUpdateShared;
using shell_plugins::updater::Updater;

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class UpdateCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    fs::remove_all(data);
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "old";
    store = std::make_unique<settings::SettingsStore>(settings::StoreContext{data, {"en-GB"}, 4, nullptr});
    events.add_sink(recorded);
    services.add_unowned(*store);
    services.add_unowned(events);
    services.add_unowned(runtime);
    UpdateAccess access;
    access.data_dir = data;
    access.main_window_visible = [] { return std::optional<bool>(true); };
    access.build_updater = [this] {
      return Updater::build(shell_plugins::updater::configured_updater(executable, "linux", "x86_64"), runtime);
    };
    access.installed = [this](const fs::path& program) { installed = program; };
    services.add(std::make_shared<UpdateAccess>(std::move(access)));
    table.add(update_command_rows());
  }

  Answer call(const std::string& name, OrderedJson arguments = OrderedJson::object()) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(table.invoke(CommandCall{name, std::move(arguments), "main", [answer](Answer a) { answer->set_value(std::move(a)); }}));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready) << name;
    return future.get();
  }
  void with_shared(std::optional<auto_update::UpdatedNote> note = std::nullopt) {
    shared = std::make_shared<AutoUpdateShared>(std::move(note), true);
    services.add(shared);
  }
  void updates_enabled(bool enabled) {
    auto s = *store->get_settings();
    s.update_checks_enabled = enabled;
    ASSERT_TRUE(store->write_settings(s).has_value());
  }
  std::vector<int> progress() const {
    std::vector<int> out;
    for (const auto& e : recorded->named(kManualProgressEvent)) out.push_back(e.payload.get<int>());
    return out;
  }

  const fs::path root = fs::path(::testing::TempDir()) / "update-commands";
  const fs::path data = root / "data";
  const fs::path program = root / "Vireth.app" / "Contents" / "MacOS" / "vireth";
  std::optional<fs::path> executable = program;
  testing::UpdateServer server{root / "server"};
  std::unique_ptr<settings::SettingsStore> store;
  events::EventBus events;
  std::shared_ptr<events::RecordingSink> recorded = std::make_shared<events::RecordingSink>();
  runtime::Runtime runtime{runtime::Runtime::Options{2, 2}};
  Services services;
  CommandTable table{services, runtime};
  std::shared_ptr<AutoUpdateShared> shared;
  std::optional<fs::path> installed;  // what the command reported installed
};

const OrderedJson kIdle = {{"state", "idle"}, {"version", nullptr}};
const OrderedJson kOff = {{"state", "off"}, {"version", nullptr}};

TEST_F(UpdateCommandsTest, WithoutTheSharedState) {
  EXPECT_EQ(call("auto_update_check_now"), Answer(std::unexpected(std::string("updates are not running"))));
  EXPECT_EQ(call("auto_update_status"), Answer(kOff));
  EXPECT_EQ(call("take_updated_note"), Answer(OrderedJson()));
  EXPECT_EQ(call("after_update_warming"), Answer(false));
}

TEST_F(UpdateCommandsTest, StatusAndCheckRequests) {
  with_shared();
  // Portable mode: the state exists, but no update thread takes requests.
  EXPECT_EQ(call("auto_update_check_now"), Answer(std::unexpected(std::string("updates are not running"))));
  EXPECT_EQ(call("auto_update_status"), Answer(kIdle));

  auto channel = runtime::make_channel<auto_update::UpdateRequest>();
  shared->set_request_sender(channel);
  shared->store_status({auto_update::AutoUpdateState::ready, "1.2.0"});
  EXPECT_EQ(call("auto_update_check_now"), Answer(OrderedJson{{"state", "ready"}, {"version", "1.2.0"}}));
  EXPECT_TRUE(channel->try_receive().has_value());
  updates_enabled(false);
  EXPECT_EQ(call("auto_update_status"), Answer(kOff));  // whatever the stored status shows
  updates_enabled(true);
  EXPECT_EQ(call("auto_update_status"), Answer(OrderedJson{{"state", "ready"}, {"version", "1.2.0"}}));
  channel->close();  // the update thread ended
  EXPECT_EQ(call("auto_update_check_now"), Answer(std::unexpected(std::string("updates are not running"))));

  EXPECT_EQ(call("trigger_update_check"), Answer(OrderedJson()));
  EXPECT_EQ(recorded->count(kCheckForUpdatesEvent), 1u);
}

TEST_F(UpdateCommandsTest, TheNoteIsGivenOnceAndNotesAreKeptForTheNextStart) {
  with_shared(auto_update::UpdatedNote{"1.2.0", "- Faster"});
  EXPECT_EQ(call("after_update_warming"), Answer(true));
  EXPECT_EQ(call("take_updated_note"), Answer(OrderedJson{{"version", "1.2.0"}, {"notes", "- Faster"}}));
  EXPECT_EQ(call("take_updated_note"), Answer(OrderedJson()));

  EXPECT_EQ(call("remember_update_notes", {{"version", "2.0.0"}, {"notes", "- New"}}), Answer(OrderedJson()));
  EXPECT_EQ(text_of(data / "update-relaunch.json"), R"({"version":"2.0.0","notes":"- New","hidden":false})");
  EXPECT_EQ(call("remember_update_notes", {{"version", "2.0.0"}}),
            Answer(std::unexpected(invalid_args("notes", "remember_update_notes",
                                                "command remember_update_notes missing required key notes"))));
}

TEST_F(UpdateCommandsTest, UpdateNowWithNothingNewer) {
  server.publish("0.9.1", "the running version");
  EXPECT_EQ(call("install_update_now"), Answer(std::unexpected(std::string("no update"))));
  server.https().script("/latest.json", nlohmann::json::array({{{"status", 404}}}));
  EXPECT_EQ(call("install_update_now"), Answer(std::unexpected(std::string("no update"))));
  EXPECT_EQ(recorded->count(kManualProgressEvent), 0u);
  EXPECT_FALSE(fs::exists(data / "update-relaunch.json"));
}

TEST_F(UpdateCommandsTest, UpdateNowReportsProgressAndInstalls) {
  log::Capture capture;
  const std::string package(300'000, 'u');
  server.publish("1.2.0", package, std::nullopt, "- Faster");
  EXPECT_EQ(call("install_update_now"), Answer(OrderedJson()));
  const auto percents = progress();
  ASSERT_GE(percents.size(), 2u);
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]);
  EXPECT_GE(percents.front(), 0);
  EXPECT_EQ(percents.back(), 99);  // 100 is never sent
  EXPECT_EQ(text_of(program), package);
  EXPECT_FALSE(fs::exists(data / "update-now.bin.part")) << "the downloaded package is left behind";
  EXPECT_EQ(text_of(data / "update-relaunch.json"), R"({"version":"1.2.0","notes":"- Faster","hidden":false})");
  EXPECT_TRUE(capture.contains(log::Level::info, auto_update::kAutoUpdateTarget, "Auto update: installing 1.2.0 (Update now)"));

  // Without a "Content-Length": no progress at all, and the installation still goes on.
  recorded->clear();
  server.https().script("/1.2.0.bin", nlohmann::json::array({{{"length", "missing"}}}));
  EXPECT_EQ(call("install_update_now"), Answer(OrderedJson()));
  EXPECT_EQ(recorded->count(kManualProgressEvent), 0u);
}

// A user install from a release archive: the signed archive of the next release replaces the
// install folder, and the program to relaunch is the install folder's.
TEST_F(UpdateCommandsTest, UpdateNowSwapsTheInstallFolder) {
  const auto folder = root / "Applications" / "vireth";
  fs::remove_all(folder);
  fs::remove_all(root / "release");
  testing::make_install_tree(folder, "1.0.0");
  const auto top = root / "release" / "vireth-1.2.0";
  testing::make_install_tree(top, "1.2.0");
  ASSERT_TRUE(testing::make_archive(top, root / "release.tar.gz"));
  server.publish("1.2.0", text_of(root / "release.tar.gz"));
  executable = folder / "lib" / "vireth" / "vireth";
  EXPECT_EQ(call("install_update_now"), Answer(OrderedJson()));
  EXPECT_EQ(testing::started_version(folder), "1.2.0");
  EXPECT_EQ(installed, executable);
  EXPECT_FALSE(fs::exists(data / "update-now.bin.part"));

  // An archive whose signature does not hold is never unpacked.
  installed.reset();
  testing::make_install_tree(root / "release" / "vireth-1.3.0", "1.3.0");
  ASSERT_TRUE(testing::make_archive(root / "release" / "vireth-1.3.0", root / "tampered.tar.gz"));
  server.publish("1.3.0", text_of(root / "tampered.tar.gz"), server.sign(text_of(root / "release.tar.gz")));
  EXPECT_EQ(call("install_update_now"), Answer(std::unexpected(std::string("Signature"))));
  EXPECT_EQ(testing::started_version(folder), "1.2.0");
  EXPECT_EQ(installed, std::nullopt);
}

TEST_F(UpdateCommandsTest, UpdateNowFailures) {
  server.publish("1.2.0", "package");
  server.https().script("/1.2.0.bin", nlohmann::json::array({{{"corrupt", true}}}));
  EXPECT_EQ(call("install_update_now"), Answer(std::unexpected(std::string("Signature"))));
  EXPECT_FALSE(fs::exists(data / "update-relaunch.json"));

  // On Linux the program is in no bundle: the installation fails and its record goes again.
  executable = fs::path("/usr/bin/vireth");
  EXPECT_EQ(call("install_update_now"), Answer(std::unexpected(std::string("Other(\"updater\")"))));
  EXPECT_FALSE(fs::exists(data / "update-relaunch.json"));
  EXPECT_FALSE(fs::exists(data / "update-now.bin.part")) << "a package that was not installed is left behind";
  // A package install: the package manager updates it.
  executable = fs::path("/usr/lib/vireth/vireth");
  EXPECT_EQ(call("install_update_now"), Answer(std::unexpected(std::string("Other(\"update through the package manager\")"))));
  EXPECT_FALSE(fs::exists(data / "update-relaunch.json"));
  EXPECT_EQ(installed, std::nullopt);

  model_download::test_seam::point_updates_at("https://127.0.0.1:1/latest.json", server.pubkey(), server.https().ca_file());
  EXPECT_EQ(call("install_update_now"), Answer(std::unexpected(std::string("Offline"))));
}

}  // namespace
}  // namespace vireth::commands
