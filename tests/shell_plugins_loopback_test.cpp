// Shell plugin commands made to the program itself on the loopback page host: the restart as a
// page asks for it (the orderly quit, then the program's own file again with its arguments, which
// comes back with the settings the first run stored while the first run's page server is gone),
// and the page's own update check against the self-update's test server; and, on the Linux
// platform, the Support page's log folder after a start that moved an older build's logs into it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "loopback_program.h"
#include "pages/app_config/app_config.h"
#include "startup/auto_update/tests/update_server.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using JsonValue = testing::LoopbackProgram::Json;

TEST(ShellPluginsLoopback, ARestartComesBackWithTheSameSettings) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  testing::LoopbackProgram program(fs::path(::testing::TempDir()) / "spr");
  ASSERT_TRUE(program.start());
  const auto pid = program.vireth.pid();
  ASSERT_EQ(program.invoke("change_ptt_setting", R"({"enabled":true})").first, 200);
  const auto before = program.invoke("get_app_settings", "{}");
  ASSERT_EQ(before.first, 200);
  ASSERT_EQ(before.second.value("push_to_talk", false), true) << before.second.dump();
  const auto old_port = program.port;
  const auto old_token = program.token("main");

  EXPECT_EQ(program.invoke("plugin:process|restart", "{}"), (std::pair{200, JsonValue()}));
  ASSERT_TRUE(program.read_addresses()) << "the program did not come back";
  // The same process runs the program anew: the first run's server and its tokens are gone.
  EXPECT_EQ(program.vireth.pid(), pid);
  EXPECT_NE(program.token("main"), old_token);
  if (program.port != old_port) {
    httplib::Client old("127.0.0.1", old_port);
    old.set_connection_timeout(std::chrono::seconds(2));
    EXPECT_FALSE(old.Post("/invoke/get_app_settings", {{"Authorization", "Bearer " + old_token}}, "{}", "application/json"))
        << "the first run's page server still answers";
  }
  const auto after = program.invoke("get_app_settings", "{}");
  ASSERT_EQ(after.first, 200);
  EXPECT_EQ(after.second, before.second);
}

// The page's own check: the release the server offers, in the form the page takes, and nothing
// once the running version is the newest; with the tests' switch "off" it asks no server at all.
TEST(ShellPluginsLoopback, ThePagesOwnUpdateCheckAsksTheUpdateServer) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  const auto home = fs::path(::testing::TempDir()) / "spu";
  testing::UpdateServer server(fs::path(::testing::TempDir()) / "spu-server");
  ASSERT_TRUE(server.ok());
  server.publish("99.0.0", "package", std::nullopt, "- Faster start");
  testing::LoopbackProgram program(home);
  unsetenv("VIRETH_UPDATE_CHECKS");  // the program asks the test's server
  setenv("VIRETH_TEST_SERVER", server.https().url("").c_str(), 1);
  setenv("VIRETH_TEST_SERVER_CA", server.https().ca_file().c_str(), 1);
  setenv("VIRETH_TEST_KNOWLEDGE_KEY", server.pubkey().c_str(), 1);
  program.program = "vireth-seamed";
  const bool started = program.start();
  for (const char* name : {"VIRETH_TEST_SERVER", "VIRETH_TEST_SERVER_CA", "VIRETH_TEST_KNOWLEDGE_KEY"}) unsetenv(name);
  setenv("VIRETH_UPDATE_CHECKS", "off", 1);
  ASSERT_TRUE(started) << program.vireth.error_output();

  EXPECT_EQ(program.invoke("plugin:updater|check", "{}"),
            (std::pair{200, JsonValue{{"currentVersion", shell::configuration().version},
                                      {"version", "99.0.0"},
                                      {"date", "2026-12-01T09:00:00Z"},
                                      {"body", "- Faster start"}}}));
  server.publish(std::string(shell::configuration().version), "package");
  EXPECT_EQ(program.invoke("plugin:updater|check", "{}"), (std::pair{200, JsonValue()}));

  testing::LoopbackProgram switched_off(home / "off");
  ASSERT_TRUE(switched_off.start());
  EXPECT_EQ(switched_off.invoke("plugin:updater|check", "{}"), (std::pair{400, JsonValue("plugin:updater|check: update checks are off")}));
}

// An older build kept its logs in the data folder's "logs": the first start moves them into the
// state folder, and the Support page's "Open log folder" names that folder, holding them.
TEST(ShellPluginsLoopback, TheSupportPageFindsTheLogsMovedToTheStateFolder) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  // Short, whatever the build folder: the accessibility bus's socket lives under the home.
  char pattern[] = "/tmp/vireth-slf-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const fs::path home = pattern;
  struct Remove {
    fs::path home;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(home, ignored);
    }
  } remove{home};
  testing::LoopbackProgram program(home);
  ::unsetenv("VIRETH_PLATFORM");  // the Linux platform: the XDG folders
  ::setenv("VIRETH_AUDIO", "portaudio", 1);
  const auto old_logs = home / "data" / "vireth" / "logs";
  fs::create_directories(old_logs);
  const std::string earlier = "[2026-01-02][03:04:05][vireth_app_lib][INFO] what the older build logged\n";
  std::ofstream(old_logs / "vireth.log") << earlier;
  std::ofstream(old_logs / "privacy-epoch") << "1";
  ASSERT_TRUE(program.start()) << program.vireth.error_output();

  const auto logs = home / "state" / "vireth";
  EXPECT_EQ(program.invoke("get_log_dir_path", "{}"), (std::pair{200, JsonValue(logs.string())}));
  EXPECT_FALSE(fs::exists(old_logs));
  std::ifstream in(logs / "vireth.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(text.str().starts_with(earlier)) << text.str();
  program.vireth.stop();
}

}  // namespace
}  // namespace vireth
