// The loopback page host over real HTTP on 127.0.0.1, against the core on the simulated
// platform: commands, their errors, the page permissions, and the checks of token, Host and
// Origin; events as server-sent events by window; and clients that do not play by the rules
// (idle, dripping, oversized, deeply nested, holding streams), with a page's call still answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <httplib.h>
#include <gtest/gtest.h>

#include "pages/commands/testing/sim_core.h"
#include "core/app/login_item.h"
#include "pages/app_config/app_config.h"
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
      // (The search path below holds no typing tool.)
      {"get_available_typing_tools", "{}", 200, OrderedJson::array({"auto"})},
      {"knowledge_remove", R"({"lang":"EN"})", 400, "unknown language"},
      {"learn_available", "{}", 200, true},
  };
  const char* path = std::getenv("PATH");
  const std::string kept = path ? path : "";
  setenv("PATH", ::testing::TempDir().c_str(), 1);
  for (const auto& c : cases) {
    const auto reply = invoke(c.name, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << " " << c.body;
    EXPECT_EQ(OrderedJson::parse(reply.body, nullptr, false), c.answer) << c.name << " " << c.body;
  }
  setenv("PATH", kept.c_str(), 1);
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
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), shell::content_security_policy(page_assets::embedded_assets()))
        << path;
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
      {"an empty origin", {{"Authorization", "Bearer " + token}, {"Origin", ""}}, 403},
      {"the opaque origin", {{"Authorization", "Bearer " + token}, {"Origin", "null"}}, 403},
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

// Scripts for a window's pages: handed over only in self-test mode, announced on the window's
// stream and loaded once, with that window's token only.
TEST_F(LoopbackHostTest, ScriptsReachAWindowsPageOnlyInSelfTestMode) {
  httplib::Client plain("127.0.0.1", host_->port());
  EXPECT_FALSE(host_->evaluate("main", "1 + 1"));
  auto refused = plain.Get("/evaluate/1?token=" + token_of(host_->url("main")));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);

  LoopbackOptions options{{"main", "answer_card"}, [](commands::CommandCall) { return false; }, &page_assets::embedded_assets(), &plugins_};
  options.evaluate_scripts = true;
  auto started = LoopbackHost::start(main_.loop, bus_, std::move(options));
  ASSERT_TRUE(started);
  auto& host = **started;
  EXPECT_TRUE(host.has_page("answer_card"));
  EXPECT_FALSE(host.has_page("settings"));
  EXPECT_FALSE(host.evaluate("settings", "1 + 1"));
  EventReader card(host.port(), token_of(host.url("answer_card")));
  ASSERT_TRUE(card.wait_for(": connected"));
  ASSERT_TRUE(host.evaluate("answer_card", "window.answer = 42;"));
  ASSERT_TRUE(card.wait_for("event: evaluate\ndata: {\"id\":1}\n\n"));
  httplib::Client client("127.0.0.1", host.port());
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::string card_token = token_of(host.url("answer_card"));
  const std::vector<Case> cases = {
      {"/evaluate/1", 403, ""},
      {"/evaluate/1?token=" + token_of(host.url("main")), 404, ""},  // another window's
      {"/evaluate/x1?token=" + card_token, 404, ""},
      {"/evaluate/1?token=" + card_token, 200, "window.answer = 42;"},
      {"/evaluate/1?token=" + card_token, 404, ""},  // once
  };
  for (const auto& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(res->body, c.body);
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript");
    }
  }
  card.stop();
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

// A file's bytes that are not UTF-8 are read as text with replacement characters, as the desktop
// host reads them, not answered with an empty failure.
TEST_F(LoopbackHostTest, ATextFileThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  std::filesystem::create_directories(core_.data_dir());
  std::ofstream(core_.data_dir() / "binary.bin", std::ios::binary) << std::string("ok \xff\xfe\x00 \xc3", 8);
  const auto reply = invoke("plugin:fs|read_text_file", OrderedJson{{"path", (core_.data_dir() / "binary.bin").string()}}.dump());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(OrderedJson::parse(reply.body, nullptr, false), OrderedJson(std::string("ok \uFFFD\uFFFD\0 \uFFFD", 14)))
      << reply.body;
}

// A client of the host as any local process can be one: a socket that sends what it likes.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  // What arrives within `limit`, until the peer closes or `enough` holds.
  std::string receive(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& enough) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!enough(text)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  // The status of the response that arrives within `limit`; 0 for none.
  int status(std::chrono::milliseconds limit) {
    const auto text = receive(limit, [](const std::string& t) { return t.find("\r\n") != std::string::npos; });
    return text.starts_with("HTTP/1.1 ") ? std::atoi(text.c_str() + 9) : 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// What a page's call takes while the host is under one attack (each call far below the bound).
constexpr auto kAnswerBound = std::chrono::seconds(1);

class HostileClientsTest : public LoopbackHostTest {
 protected:
  // Calls a command with the main window's token `calls` times, 100 ms apart; each must answer
  // 200 within kAnswerBound.
  void expect_calls_answered(const char* attack, int calls = 3) {
    for (int i = 0; i < calls; ++i) {
      const auto begin = std::chrono::steady_clock::now();
      httplib::Client client("127.0.0.1", host_->port());
      client.set_connection_timeout(std::chrono::seconds(5));
      client.set_read_timeout(std::chrono::seconds(5));
      const auto res = client.Post("/invoke/is_laptop", headers("main"), "{}", "application/json");
      const auto took = std::chrono::steady_clock::now() - begin;
      EXPECT_TRUE(res && res->status == 200) << attack << ": call " << i << " not answered";
      EXPECT_LT(took, kAnswerBound) << attack << ": call " << i << " took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::string post_head(std::string_view path, std::string_view extra) const {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n" +
           std::string(extra) + "\r\n";
  }
};

// An argument nested far deeper than any command takes is refused where the call enters, before a
// command or a conversion walks it (walking 100,000 levels overflowed the main thread's stack),
// and the program answers on.
TEST_F(HostileClientsTest, ADeeplyNestedArgumentIsRefusedBeforeAnyCommandSeesIt) {
  auto nested = [](std::size_t depth) {
    return R"({"level":)" + std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']') + "}";
  };
  const struct {
    const char* name;
    std::string body;
    OrderedJson answer;
  } cases[] = {
      {"set_log_level", nested(100'000), "the body is nested deeper than 64 levels"},
      {"set_log_level", nested(65), "the body is nested deeper than 64 levels"},
      {"plugin:event|emit", R"({"event":"deep","payload":)" + nested(100'000) + "}", "the body is nested deeper than 64 levels"},
      {"set_log_level", nested(64), "invalid args `level` for command `set_log_level`: invalid type: sequence, expected a string or integer "
       "representing log level"},
  };
  for (const auto& c : cases) {
    const auto reply = invoke(c.name, c.body);
    EXPECT_EQ(reply.status, 400) << c.name << " " << c.body.size();
    EXPECT_EQ(OrderedJson::parse(reply.body, nullptr, false), c.answer) << c.name << " " << c.body.size();
  }
  EXPECT_EQ(invoke("set_log_level", R"({"level":"Debug"})").status, 200);
  EXPECT_EQ(core_.store->get_settings()->log_level, settings::LogLevel::Debug);
}

// Each attack as a local process without a token (or with a page's) could make it: while it
// lasts, a page's call is answered within the bound, and the attack gets what it asked for.
TEST_F(HostileClientsTest, IdleSlowAndOversizedClientsLeaveThePagesCallsAnswered) {
  const auto port = host_->port();
  const auto token = token_of(host_->url("main"));
  // Connections that send nothing, more than the host keeps open at once.
  {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 400; ++i) idle.push_back(std::make_unique<RawClient>(port));
    EXPECT_TRUE(std::ranges::all_of(idle, [](const auto& c) { return c->connected(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expect_calls_answered("400 idle connections");
  }
  // Connections that drip their headers, a byte at a time, for longer than a header may take.
  {
    std::vector<std::unique_ptr<RawClient>> dripping;
    for (int i = 0; i < 40; ++i) dripping.push_back(std::make_unique<RawClient>(port));
    const std::string head = post_head("/invoke/is_laptop", "Authorization: Bearer " + token + "\r\nContent-Length: 2\r\n");
    std::atomic<bool> done{false};
    std::jthread drip([&] {
      for (std::size_t at = 0; !done && at < head.size(); ++at) {
        for (auto& c : dripping) c->send(head.substr(at, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expect_calls_answered("40 connections dripping their headers", 6);
    done = true;
  }
  // Bodies larger than a message may be, announced by their length: refused on the headers,
  // before any of the body is sent, with or without a token.
  {
    const struct {
      std::string extra;
      int status;
    } oversized[] = {
        {"Content-Length: 1073741824\r\n", 403},
        {"Authorization: Bearer " + token + "\r\nContent-Length: 1073741824\r\n", 413},
        {"Authorization: Bearer " + token + "\r\nContent-Length: 1048577\r\n", 413},
        {"Authorization: Bearer " + token + "\r\nTransfer-Encoding: chunked\r\n", 411},
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const auto& o : oversized) {
      clients.push_back(std::make_unique<RawClient>(port));
      ASSERT_TRUE(clients.back()->send(post_head("/invoke/set_log_level", o.extra)));
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
      EXPECT_EQ(clients[i]->status(kAnswerBound), oversized[i].status) << oversized[i].extra;
    }
    expect_calls_answered("oversized bodies");
  }
  // Headers that never end, and readers that never read what they asked for.
  {
    RawClient endless(port);
    ASSERT_TRUE(endless.send(post_head("/invoke/is_laptop", "") .substr(0, 40) + std::string(32 * 1024, 'x')));
    EXPECT_EQ(endless.status(kAnswerBound), 431);
    std::string largest;
    std::size_t largest_size = 0;
    for (const auto& entry : page_assets::embedded_assets().entries) {
      if (entry.compressed.size() > largest_size) largest = std::string(entry.key), largest_size = entry.compressed.size();
    }
    std::vector<std::unique_ptr<RawClient>> not_reading;
    for (int i = 0; i < 40; ++i) {
      not_reading.push_back(std::make_unique<RawClient>(port));
      not_reading.back()->send("GET " + largest + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expect_calls_answered("40 readers that do not read");
  }
  // Event streams held open with a page's token, more than a window's pages keep: they hold no
  // thread that answers, and the oldest end.
  {
    std::vector<std::unique_ptr<RawClient>> streams;
    for (int i = 0; i < 20; ++i) {
      streams.push_back(std::make_unique<RawClient>(port));
      ASSERT_TRUE(streams.back()->send("GET /events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
      ASSERT_NE(streams.back()->receive(kAnswerBound, [](const std::string& t) { return t.find(": connected") != std::string::npos; })
                    .find(": connected"),
                std::string::npos);
    }
    expect_calls_answered("20 event streams");
    ASSERT_TRUE(bus_.emit_to("main", "after-the-streams", OrderedJson()));
    int open = 0;
    for (auto& stream : streams) {
      const auto text = stream->receive(kAnswerBound, [](const std::string& t) { return t.find("after-the-streams") != std::string::npos; });
      open += text.find("after-the-streams") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(open, static_cast<int>(kStreamsPerWindow));
  }
}

}  // namespace
}  // namespace vireth::page_host
