// The loopback page host over real HTTP on 127.0.0.1, against the core on the simulated
// platform: commands, their errors, the page permissions, and the checks of token, Host and
// Origin; events as server-sent events by window.
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <httplib.h>
#include <gtest/gtest.h>

#include "pages/commands/testing/sim_core.h"
#include "shell/lib/login_item.h"
#include "pages/page_assets/page_serving.h"
#include "pages/page_host/loopback/loopback_host.h"
#include "pages/page_host/loopback/testing/event_reader.h"

namespace vireth::page_host {
namespace {

using testing::EventReader;
using wire::OrderedJson;

// A thread that serves the main-thread loop, as the shell's event loop does.
class MainLoopThread {
 public:
  MainLoopThread()
      : thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) loop.run_for(std::chrono::milliseconds(20));
        }) {}
  runtime::LoopMainThread loop;

 private:
  std::jthread thread_;
};

std::string token_of(const std::string& url) { return url.substr(url.find("token=") + 6); }

struct Reply {
  int status = 0;
  std::string body;
};

class LoopbackHostTest : public ::testing::Test {
 protected:
  LoopbackHostTest() : core_(std::filesystem::path(::testing::TempDir()) / "loopback") {
    auto host = LoopbackHost::start(main_.loop, bus_,
                                    {{"main", "recording_overlay", "answer_card"},
                                     [this](commands::CommandCall call) { return core_.table->invoke(std::move(call)); },
                                     &page_assets::embedded_assets(), &plugins_});
    EXPECT_TRUE(host.has_value());
    host_ = std::move(*host);
  }

  httplib::Headers headers(const std::string& window) const {
    return {{"Authorization", "Bearer " + token_of(host_->url(window))}};
  }

  Reply invoke(const std::string& name, const std::string& body, httplib::Headers h,
               const std::string& content_type = "application/json") {
    httplib::Client client("127.0.0.1", host_->port());
    client.set_read_timeout(std::chrono::seconds(60));
    auto res = client.Post("/invoke/" + name, h, body, content_type);
    if (!res) return {};
    return {res->status, res->body};
  }
  Reply invoke(const std::string& name, const std::string& body = "{}", const std::string& window = "main") {
    return invoke(name, body, headers(window));
  }

  commands::testing::SimCore core_;
  MainLoopThread main_;
  events::EventBus bus_;
  shell_plugins::ShellPlugins plugins_{core_.sim.platform(), bus_};
  std::unique_ptr<LoopbackHost> host_;
};

TEST_F(LoopbackHostTest, UrlsCarryOneTokenPerWindow) {
  const auto main = host_->url("main");
  EXPECT_TRUE(main.starts_with("http://127.0.0.1:" + std::to_string(host_->port()) + "/?window=main&platform=linux&token="))
      << main;
  EXPECT_EQ(token_of(main).size(), 64u);
  EXPECT_NE(token_of(main), token_of(host_->url("answer_card")));
  EXPECT_NE(token_of(main), token_of(host_->url("recording_overlay")));
  EXPECT_EQ(host_->url("settings"), "");
  // The platform the pages take their branches for is the one the core runs on.
  core_.sim.state().os_name = "macos";
  EXPECT_NE(host_->url("answer_card").find("/?window=answer_card&platform=macos&token="), std::string::npos);
}

TEST_F(LoopbackHostTest, CommandsAnswerWithTheirValueOrTheirMessage) {
  const struct {
    const char* name;
    const char* body;
    int status;
    OrderedJson answer;
  } cases[] = {
      {"Get_app_settings", "{}", 400, "Command Get_app_settings not found"},
      {"set_log_level", "{}", 400,
       "invalid args `level` for command `set_log_level`: command set_log_level missing required key level"},
      {"set_log_level", R"({"level":"Debug"})", 200, nullptr},
      {"set_log_level", R"({"level":6})", 400,
       "invalid args `level` for command `set_log_level`: invalid value: integer `6`, expected 1-5"},
      {"is_laptop", "", 200, false},
      {"voice_stop", R"({"unused":1})", 200, true},
      {"set_log_level", "{not json", 400, "invalid JSON body"},
      {"start_vireth_keys_recording", R"({"binding_id":"transcribe"})", 400,
       "invalid args `bindingId` for command `start_vireth_keys_recording`: command start_vireth_keys_recording missing "
       "required key bindingId"},
      {"get_available_typing_tools", "{}", 200, OrderedJson::array({"auto"})},
      {"knowledge_remove", R"({"lang":"de"})", 400, "knowledge_remove: not available in this build"},
      {"learn_available", "{}", 200, true},
  };
  for (const auto& c : cases) {
    const auto reply = invoke(c.name, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << " " << c.body;
    EXPECT_EQ(OrderedJson::parse(reply.body, nullptr, false), c.answer) << c.name << " " << c.body;
  }
  EXPECT_EQ(core_.store->get_settings()->log_level, settings::LogLevel::Debug);
  const auto settings = invoke("get_app_settings");
  EXPECT_EQ(settings.status, 200);
  EXPECT_EQ(OrderedJson::parse(settings.body), settings::encode_page(*core_.store->get_settings()));
}

TEST_F(LoopbackHostTest, ARawByteBodyIsRefusedForEveryValueArgument) {
  const auto reply = invoke("set_log_level", std::string("\x00\x01", 2), headers("main"), "application/octet-stream");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(OrderedJson::parse(reply.body), "invalid args `level` for command `set_log_level`: command set_log_level expected a "
                                            "value for key level but the IPC call used a bytes payload");
}

TEST_F(LoopbackHostTest, PluginCommandsFollowTheCallingWindowsPermissions) {
  const auto entry = *shell::login_item_path();
  std::filesystem::remove(entry);
  const struct {
    const char* command;
    const char* window;
    int status;
    OrderedJson answer;
  } cases[] = {
      {"plugin:autostart|enable", "recording_overlay", 400, "Command plugin:autostart|enable not allowed by ACL"},
      {"plugin:autostart|enable", "answer_card", 400, "Command plugin:autostart|enable not allowed by ACL"},
      {"plugin:autostart|is_enabled", "main", 200, false},
      {"plugin:autostart|enable", "main", 200, nullptr},
      {"plugin:autostart|is_enabled", "main", 200, true},
      {"plugin:window|close", "main", 400, "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|start_dragging", "answer_card", 400, "plugin:window|start_dragging: not available in this build"},
      {"plugin:os|locale", "recording_overlay", 200, "en-US"},
  };
  for (const auto& c : cases) {
    const auto reply = invoke(c.command, "{}", c.window);
    EXPECT_EQ(reply.status, c.status) << c.command << " from " << c.window;
    EXPECT_EQ(OrderedJson::parse(reply.body, nullptr, false), c.answer) << c.command << " from " << c.window;
  }
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_EQ(invoke("plugin:autostart|disable").status, 200);
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(LoopbackHostTest, FilesOfTheUserFoldersAreRefusedAndTheDataFolderIsRead) {
  const auto home = *core_.sim.state().home_dir;
  for (const char* folder : {"Desktop", "Documents", "Downloads"}) {
    std::filesystem::create_directories(home / folder);
    const auto path = (home / folder / "letter.txt").string();
    std::ofstream(path) << "private";
    const auto reply = invoke("plugin:fs|read_text_file", OrderedJson{{"path", path}}.dump(), "main");
    EXPECT_EQ(reply.status, 400) << folder;
    EXPECT_EQ(OrderedJson::parse(reply.body), "plugin:fs|read_text_file: not allowed by the scope: " + path);
  }
  std::filesystem::create_directories(core_.data_dir());
  std::ofstream(core_.data_dir() / "note.txt") << "mine";
  const auto reply = invoke("plugin:fs|read_text_file", OrderedJson{{"path", (core_.data_dir() / "note.txt").string()}}.dump());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(OrderedJson::parse(reply.body), "mine");
}

TEST_F(LoopbackHostTest, PagesAreServedFromTheAssetTableWithTheirContentType) {
  // The fallbacks themselves are the asset table's (page_assets tests); here the transport.
  std::string font;
  for (const auto& entry : page_assets::embedded_assets().entries) {
    if (entry.key.starts_with("/assets/ibm-plex-sans-latin-400-normal-") && entry.key.ends_with(".woff2")) font = entry.key;
  }
  ASSERT_NE(font, "");
  const std::pair<std::string, const char*> cases[] = {
      {"/", "text/html"},
      {"/?window=main&token=x", "text/html"},
      {"/src/overlay", "text/html"},
      {font, "application/font-woff"},
  };
  httplib::Client client("127.0.0.1", host_->port());
  for (const auto& [path, type] : cases) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), type) << path;
    EXPECT_FALSE(res->has_header("Content-Security-Policy")) << path;
    const std::string_view plain(path);
    EXPECT_EQ(res->body, page_assets::serve_page(page_assets::embedded_assets(), plain.substr(0, plain.find('?')))->body) << path;
  }
  auto other_host = client.Get("/", {{"Host", "attacker.example:" + std::to_string(host_->port())}});
  ASSERT_TRUE(other_host);
  EXPECT_EQ(other_host->status, 403);
}

TEST_F(LoopbackHostTest, RequestsWithoutTheRightTokenHostOrOriginAreRefused) {
  const auto token = token_of(host_->url("main"));
  const std::string origin = "http://127.0.0.1:" + std::to_string(host_->port());
  const struct {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"right token", {{"Authorization", "Bearer " + token}}, 200},
      {"right token and origin", {{"Authorization", "Bearer " + token}, {"Origin", origin}}, 200},
      {"no token", {}, 403},
      {"empty token", {{"Authorization", "Bearer "}}, 403},
      {"wrong token", {{"Authorization", "Bearer " + std::string(64, '0')}}, 403},
      {"token with one character changed", {{"Authorization", "Bearer " + token.substr(0, 63) + (token[63] == 'a' ? "b" : "a")}}, 403},
      {"token without Bearer", {{"Authorization", token}}, 403},
      {"another origin", {{"Authorization", "Bearer " + token}, {"Origin", "http://evil.example"}}, 403},
      {"another port as origin", {{"Authorization", "Bearer " + token}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"another host", {{"Authorization", "Bearer " + token}, {"Host", "attacker.example:" + std::to_string(host_->port())}}, 403},
      {"localhost by name", {{"Authorization", "Bearer " + token}, {"Host", "localhost:" + std::to_string(host_->port())}}, 403},
  };
  for (const auto& c : cases) {
    const auto before = core_.main_window_shown;
    const auto reply = invoke("show_main_window_command", "{}", c.headers);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(core_.main_window_shown, before + (c.status == 200 ? 1 : 0)) << c.what << ": a refused call must not run";
  }
}

TEST_F(LoopbackHostTest, SynchronousCommandsWaitForTheMainThread) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> blocking;
  main_.loop.post([&blocking, released] {
    blocking.set_value();
    released.wait();
  });
  blocking.get_future().wait();
  auto call = std::async(std::launch::async, [this] { return invoke("show_main_window_command"); });
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(core_.main_window_shown, 0);
  release.set_value();
  EXPECT_EQ(call.get().status, 200);
  EXPECT_EQ(core_.main_window_shown, 1);
}

TEST_F(LoopbackHostTest, EventsReachTheWindowsTheyAreFor) {
  EventReader main(host_->port(), token_of(host_->url("main")));
  EventReader overlay(host_->port(), token_of(host_->url("recording_overlay")));
  ASSERT_TRUE(main.wait_for(": connected"));
  ASSERT_TRUE(overlay.wait_for(": connected"));
  ASSERT_TRUE(bus_.emit_to("recording_overlay", "mic-level", OrderedJson::array({0.5, 0.25})));
  ASSERT_TRUE(bus_.emit("settings-changed", OrderedJson{{"setting", "push_to_talk"}, {"value", true}}));
  ASSERT_TRUE(bus_.emit_to("main", "last-event", OrderedJson()));
  ASSERT_TRUE(overlay.wait_for("event: settings-changed\ndata: {\"setting\":\"push_to_talk\",\"value\":true}\n\n"));
  ASSERT_TRUE(main.wait_for("event: last-event\ndata: null\n\n"));
  EXPECT_NE(overlay.text().find("event: mic-level\ndata: [0.5,0.25]\n\n"), std::string::npos);
  EXPECT_EQ(main.text().find("mic-level"), std::string::npos);
  EXPECT_NE(main.text().find("event: settings-changed"), std::string::npos);
  EXPECT_EQ(overlay.text().find("last-event"), std::string::npos);
  main.stop();
  overlay.stop();
  ASSERT_TRUE(bus_.emit("wake-readers", OrderedJson()));  // the readers stop at their next chunk
}

// A page that is still loading has no stream yet: what reached its window goes out first, in
// order, when it opens one; beyond the bound the oldest are gone, and events for other windows
// are not kept for it.
TEST_F(LoopbackHostTest, EventsSentBeforeAPageListensReachItInOrder) {
  const std::size_t sent = kHeldEventsPerWindow + 2;
  for (std::size_t n = 1; n <= sent; ++n) {
    ASSERT_TRUE(bus_.emit_to("recording_overlay", "show-overlay", OrderedJson{{"n", n}}));
  }
  ASSERT_TRUE(bus_.emit_to("main", "main-only", OrderedJson()));
  EventReader overlay(host_->port(), token_of(host_->url("recording_overlay")));
  const auto last = "data: {\"n\":" + std::to_string(sent) + "}\n\n";
  ASSERT_TRUE(overlay.wait_for(last));
  ASSERT_TRUE(bus_.emit_to("recording_overlay", "after", OrderedJson()));
  ASSERT_TRUE(overlay.wait_for("event: after\n"));
  std::string expected = ": connected\n\n";
  for (std::size_t n = 3; n <= sent; ++n) expected += "event: show-overlay\ndata: {\"n\":" + std::to_string(n) + "}\n\n";
  expected += "event: after\ndata: null\n\n";
  EXPECT_EQ(overlay.text(), expected);
  overlay.stop();
  ASSERT_TRUE(bus_.emit("wake-readers", OrderedJson()));
}

TEST_F(LoopbackHostTest, TestEmitSendsAsTheCoreWouldAndOneWindowEventsKeepToTheirWindows) {
  EventReader main(host_->port(), token_of(host_->url("main")));
  EventReader overlay(host_->port(), token_of(host_->url("recording_overlay")));
  EventReader card(host_->port(), token_of(host_->url("answer_card")));
  ASSERT_TRUE(main.wait_for(": connected") && overlay.wait_for(": connected") && card.wait_for(": connected"));
  httplib::Client client("127.0.0.1", host_->port());
  auto send = [&](const OrderedJson& body) {
    auto res = client.Post("/test/emit", headers("answer_card"), body.dump(), "application/json");
    return res ? res->status : 0;
  };
  EXPECT_EQ(send({{"event", "mic-level"}, {"payload", {0.5}}}), 200);
  EXPECT_EQ(send({{"event", "mic-level"}, {"payload", {0.25}}, {"window", "main"}}), 200);
  EXPECT_EQ(send({{"event", "answer-card-mic"}, {"payload", true}}), 200);
  EXPECT_EQ(send({{"event", "Not Kebab"}}), 400);
  EXPECT_EQ(send({{"event", "last-event"}}), 200);
  for (auto* reader : {&main, &overlay, &card}) ASSERT_TRUE(reader->wait_for("event: last-event\ndata: null\n\n"));
  EXPECT_NE(overlay.text().find("event: mic-level\ndata: [0.5]\n\n"), std::string::npos);
  EXPECT_EQ(overlay.text().find("answer-card-mic"), std::string::npos);
  EXPECT_EQ(main.text().find("mic-level"), std::string::npos);
  EXPECT_NE(main.text().find("event: answer-card-mic\ndata: true\n\n"), std::string::npos);
  EXPECT_NE(card.text().find("event: answer-card-mic\ndata: true\n\n"), std::string::npos);
  EXPECT_EQ(card.text().find("mic-level"), std::string::npos);
  auto refused = client.Post("/test/emit", R"({"event":"mic-level"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  for (auto* reader : {&main, &overlay, &card}) reader->stop();
  ASSERT_TRUE(bus_.emit("wake-readers", OrderedJson()));
}

TEST_F(LoopbackHostTest, AnEventStreamNeedsTheRightToken) {
  httplib::Client client("127.0.0.1", host_->port());
  for (const std::string& path : std::vector<std::string>{"/events", "/events?token=", "/events?token=" + std::string(64, 'f')}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 403) << path;
  }
}

}  // namespace
}  // namespace vireth::page_host
