// The program itself with the loopback page host (VIRETH_PAGE_HOST=loopback) on the simulated
// platform, under an Xvfb of the test's own: it prints each window's address, and pages reach
// the real core's commands over HTTP on 127.0.0.1 with the calling window's token.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "pages/page_host/loopback/testing/event_reader.h"
#include "test_fixtures.h"
#include "vireth_child.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

TEST(PageHostLoopback, TheProgramPrintsEachWindowsAddressAndServesCommands) {
  testing::X11Session session;
  if (!session.ok) GTEST_SKIP() << "no X11 session: " << session.error;
  const fs::path home = fs::path(::testing::TempDir()) / "plh";
  fs::remove_all(home);
  for (const auto& d : {home / "tmp", home / "config", home / "run", home / "data"}) fs::create_directories(d);
  fs::permissions(home / "run", fs::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("VIRETH_PLATFORM", "sim", 1);
  setenv("VIRETH_PAGE_HOST", "loopback", 1);
  unsetenv("VIRETH_LOG");
  setenv("VIRETH_UPDATE_CHECKS", "off", 1);

  testing::Vireth vireth;
  ASSERT_TRUE(vireth.start({vireth::test_fixtures::built_program("vireth"), "--start-hidden"}, true));
  std::map<std::string, std::string> urls;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (urls.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    const auto line = vireth.line(1s);
    if (!line) continue;
    for (const char* window : {"main", "recording_overlay", "answer_card"}) {
      const std::string prefix = std::string(window) + " http://127.0.0.1:";
      if (line->starts_with(prefix)) urls[window] = line->substr(std::string(window).size() + 1);
    }
  }
  ASSERT_EQ(urls.size(), 3u);
  const auto& main = urls["main"];
  const auto port = std::stoi(main.substr(std::string("http://127.0.0.1:").size()));
  auto token = [&](const std::string& window) { return urls[window].substr(urls[window].find("token=") + 6); };
  EXPECT_NE(token("main"), token("answer_card"));

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60s);
  auto invoke = [&](const std::string& name, const std::string& body, const std::string& window) {
    auto res = client.Post("/invoke/" + name, {{"Authorization", "Bearer " + token(window)}}, body, "application/json");
    EXPECT_TRUE(res) << name;
    return res ? std::pair{res->status, Json::parse(res->body, nullptr, false)} : std::pair{0, Json()};
  };
  EXPECT_EQ(invoke("Get_app_settings", "{}", "main"), (std::pair{400, Json("Command Get_app_settings not found")}));
  EXPECT_EQ(invoke("set_log_level", "{}", "main"),
            (std::pair{400, Json("invalid args `level` for command `set_log_level`: command set_log_level missing "
                                 "required key level")}));
  EXPECT_EQ(invoke("set_log_level", R"({"level":"Debug"})", "answer_card"), (std::pair{200, Json()}));
  const auto settings = invoke("get_app_settings", "{}", "recording_overlay");
  EXPECT_EQ(settings.first, 200);
  EXPECT_EQ(settings.second.value("log_level", ""), "debug");
  // The self-update's state is there; its thread is not (the tests' switch keeps it off).
  EXPECT_EQ(invoke("auto_update_status", "{}", "main"), (std::pair{200, Json{{"state", "idle"}, {"version", nullptr}}}));
  EXPECT_EQ(invoke("auto_update_check_now", "{}", "main"), (std::pair{400, Json("updates are not running")}));
  EXPECT_EQ(invoke("take_updated_note", "{}", "main"), (std::pair{200, Json()}));
  EXPECT_EQ(invoke("plugin:autostart|enable", "{}", "recording_overlay"),
            (std::pair{400, Json("Command plugin:autostart|enable not allowed by ACL")}));
  EXPECT_EQ(invoke("plugin:autostart|enable", "{}", "main"), (std::pair{200, Json()}));
  EXPECT_TRUE(fs::exists(home / "config" / "autostart" / "vireth.desktop"));
  for (const char* folder : {"Desktop", "Documents", "Downloads"}) {
    const auto path = home / "tmp" / "vireth-sim" / "home" / folder / "letter.txt";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "private";
    EXPECT_EQ(invoke("plugin:fs|read_text_file", Json{{"path", path.string()}}.dump(), "main"),
              (std::pair{400, Json("plugin:fs|read_text_file: not allowed by the scope: " + path.string())}));
  }
  const struct {
    const char* path;
    const char* type;
    const char* part;
  } pages[] = {{"/", "text/html", "<title>Vireth</title>"},
               {"/src/overlay", "text/html", "<title>Recording Overlay</title>"},
               {"/src/answer/index.html", "text/html", "<title>Vireth Answer</title>"}};
  for (const auto& page : pages) {
    auto res = client.Get(page.path);
    ASSERT_TRUE(res) << page.path;
    EXPECT_EQ(res->status, 200) << page.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), page.type) << page.path;
    EXPECT_NE(res->body.find(page.part), std::string::npos) << page.path;
  }
  // What a subsystem sends the main window through the application handle reaches its page.
  page_host::testing::EventReader main_events(static_cast<std::uint16_t>(port), token("main"));
  ASSERT_TRUE(main_events.wait_for(": connected\n\n")) << "the main window's event stream did not open";
  EXPECT_EQ(invoke("open_support_guide", "{}", "main"), (std::pair{200, Json()}));
  EXPECT_TRUE(main_events.wait_for("event: open-support-guide\ndata: null\n\n")) << main_events.text();
  main_events.stop();
  // The main page's style sheets, and a font face they name, as the page's loads would fetch them.
  const auto index = client.Get("/");
  ASSERT_TRUE(index);
  std::smatch sheet;
  ASSERT_TRUE(std::regex_search(index->body, sheet, std::regex(R"(/assets/answer-card-[^"]+\.css)")));
  const auto css = client.Get(sheet.str());
  ASSERT_TRUE(css);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css");
  std::smatch face;
  ASSERT_TRUE(std::regex_search(css->body, face, std::regex(R"(/assets/ibm-plex-sans-latin-400-normal-[^)]+\.woff2)")));
  const auto font = client.Get(face.str());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->get_header_value("Content-Type"), "application/font-woff");
  EXPECT_TRUE(font->body.starts_with("wOF2"));
  auto test_route = client.Post("/test/emit", {{"Authorization", "Bearer " + token("main")}}, R"({"event":"mic-level"})",
                                "application/json");
  ASSERT_TRUE(test_route);
  EXPECT_NE(test_route->status, 200);  // the program has no test routes
  auto refused = client.Post("/invoke/get_app_settings", {{"Authorization", "Bearer " + std::string(64, '0')}}, "{}",
                             "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  vireth.stop();
}

}  // namespace
}  // namespace vireth
