// The desktop page host in real WebKit views under an Xvfb and a session bus of the test's own:
// a test page, served through the pages' scheme from an asset table packed from
// tests/pages/desktop-host, calls the core's commands (on the simulated platform) and a plugin
// command from two windows, and reports what it received, events included, with the test's own
// command "probe_report"; a third window tries to go to a page of a loopback server and stays, and
// a fourth tries to reach that server with a script, a POST, a beacon and a WebSocket, which the
// pages' policy refuses. The second case runs the program itself and waits for its main window's
// page from the embedded asset table; the third lays other windows over that page and takes them
// away.
#include <gtk/gtk.h>
#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "pages/commands/testing/sim_core.h"
#include "pages/page_assets/pack.h"
#include "pages/page_host/desktop/desktop_host.h"
#include "build_speed.h"
#include "test_fixtures.h"
#include "vireth_child.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include "x11_screen.h"

namespace vireth::page_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wire::OrderedJson;

// The shell's main thread is GTK's: posted work runs from the loop the test spins.
class GtkMainThread final : public runtime::MainThread {
 public:
  void post(std::function<void()> f) override {
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* work = static_cast<std::function<void()>*>(data);
          (*work)();
          delete work;
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)));
  }
};

// Spins the GTK loop until `done` or the deadline (far above what the pages need).
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(2000);
  }
  return true;
}

// The asset table of a folder, packed as the build packs the page bundle.
struct PackedPages {
  explicit PackedPages(const fs::path& folder) {
    auto packed = page_assets::pack_folder(folder);
    EXPECT_TRUE(packed.has_value()) << (packed ? "" : packed.error());
    if (!packed) return;
    bundle = std::move(*packed);
    for (const auto& file : bundle.files) {
      entries.push_back({file.key, {reinterpret_cast<const unsigned char*>(file.compressed.data()), file.compressed.size()}});
    }
    table.entries = entries;
  }
  page_assets::PackedBundle bundle;
  std::vector<page_assets::AssetEntry> entries;
  page_assets::AssetTable table;
};

TEST(PageHostDesktop, PagesCallCommandsAndReceiveTheirWindowsEvents) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  setenv("GDK_BACKEND", "x11", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  commands::testing::SimCore core(fs::path(::testing::TempDir()) / "desktop-host");
  shell_plugins::ShellPlugins plugins(core.sim.platform(), core.events);
  GtkMainThread main;
  PackedPages pages(test_fixtures::source_dir() / "tests" / "pages" / "desktop-host");
  std::map<std::string, OrderedJson> answers;               // window -> its answers
  std::map<std::string, std::vector<OrderedJson>> events;  // window -> the events it saw, in order
  // Elsewhere: a loopback server's page, which no view may show.
  httplib::Server elsewhere;
  std::atomic<int> elsewhere_requests{0};
  elsewhere.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++elsewhere_requests;
    res.set_content("<!doctype html><title>elsewhere</title>", "text/html");
  });
  elsewhere.Post(".*", [&](const httplib::Request&, httplib::Response&) { ++elsewhere_requests; });
  const int port = elsewhere.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::jthread elsewhere_thread([&] { elsewhere.listen_after_bind(); });
  std::vector<std::string> dispatched;  // "<window> <command>"

  auto dispatch = [&](commands::CommandCall call) {
    dispatched.push_back(call.page + " " + call.name);
    if (call.name == "probe_destination") {
      call.reply(OrderedJson("http://127.0.0.1:" + std::to_string(port) + "/"));
      return true;
    }
    if (call.name != "probe_report") return core.table->invoke(std::move(call));
    const auto& report = call.arguments;
    if (report.value("kind", "") == "answers") answers[call.page] = report["answers"];
    else events[call.page].push_back(OrderedJson{{"event", report["event"]}, {"payload", report["payload"]}});
    call.reply(OrderedJson());
    return true;
  };
  auto host = DesktopHost::start(main, core.events, {{dispatch, &plugins}, &pages.table});
  ASSERT_TRUE(host.has_value()) << host.error();
  std::vector<GtkWidget*> windows;
  for (const std::string label : {"main", "answer_card", "elsewhere", "csp"}) {
    windows.push_back(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(GTK_WINDOW(windows.back()), 400, 300);
    // The answer card is a floating panel (it paints itself), whose page runs scripts in batches.
    if (label == "answer_card") gtk_widget_set_app_paintable(windows.back(), TRUE);
    (*host)->open(label, label == "csp" ? "/csp.html" : "/", windows.back());
    gtk_widget_show_all(windows.back());
  }
  // Sent while the pages are still loading: held for the window until its page listens.
  ASSERT_TRUE(core.events.emit_to("answer_card", "probe-early", OrderedJson{{"n", 0}}));
  ASSERT_TRUE(spin_until([&] { return answers.size() == 4; })) << "the pages' answers did not arrive";

  const auto& main_answers = answers["main"];
  ASSERT_EQ(main_answers.size(), 8u) << main_answers.dump();
  EXPECT_EQ(main_answers[0]["answer"]["value"].value("log_level", ""), "info") << main_answers[0].dump();
  const struct {
    const char* window;
    std::size_t index;
    OrderedJson answer;
  } expected[] = {
      {"main", 1,
       {{"error", "invalid args `level` for command `set_log_level`: command set_log_level missing required key level"}}},
      {"main", 2, {{"value", false}}},
      {"main", 3, {{"error", "Command no_such_command not found"}}},
      {"answer_card", 2, {{"error", "Command plugin:autostart|is_enabled not allowed by ACL"}}},
      {"answer_card", 3, {{"error", "Command no_such_command not found"}}},
      {"main", 4, {{"error", "the page message is nested deeper than 64 levels"}}},
      {"main", 5, {{"error", "the page message is nested deeper than 64 levels"}}},
      {"answer_card", 5, {{"error", "the page message is nested deeper than 64 levels"}}},
      {"main", 6,
       {{"error", "invalid args `level` for command `set_log_level`: invalid type: sequence, expected a string or integer "
                  "representing log level"}}},
      {"main", 7, {{"value", false}}},
      {"answer_card", 7, {{"value", false}}},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(answers[e.window][e.index]["answer"], e.answer) << e.window << " " << answers[e.window][e.index].dump();
  }
  EXPECT_TRUE(answers["answer_card"][0]["answer"]["value"].is_object()) << answers["answer_card"][0].dump();

  // The page's policy refused each way out: no outside script ran, no request left.
  const std::string away = "127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(nlohmann::json(answers["csp"][0]), (nlohmann::json{{"script", "refused"}, {"post", "refused"}, {"socket", "refused"}}))
      << answers["csp"].dump();
  EXPECT_EQ(answers["csp"][1], OrderedJson::array({"connect-src http://" + away + "beacon", "connect-src http://" + away + "post",
                                                   "connect-src ws://" + away + "socket", "script-src-elem http://" + away + "outside.js"}))
      << answers["csp"].dump();

  // The window that tried to leave is still on its page, whose address names the platform.
  EXPECT_EQ(answers["elsewhere"], OrderedJson::array({"vireth-page://localhost/?window=elsewhere&platform=linux"}));
  EXPECT_EQ(std::ranges::count(dispatched, std::string("main get_app_settings")), 1);

  // Events to one window (a burst, which the panel's page runs together), one kept to the overlay
  // (which has no page here), one to all; the payload's text crosses into the script intact, line
  // separators included.
  const OrderedJson all_payload = {{"text", "zwölf\u2028lines \"quoted\" </script>"}, {"n", 3}};
  for (int n = 1; n <= 4; ++n) ASSERT_TRUE(core.events.emit_to("answer_card", "probe-ping", OrderedJson{{"n", n}}));
  ASSERT_TRUE(core.events.emit("mic-level", OrderedJson::array({0.5})));
  ASSERT_TRUE(core.events.emit("probe-all", all_payload));
  ASSERT_TRUE(spin_until([&] {
    return !events["main"].empty() && events["main"].back()["event"] == "probe-all" && !events["answer_card"].empty() &&
           events["answer_card"].back()["event"] == "probe-all";
  })) << "main saw " << OrderedJson(events["main"]).dump() << ", answer_card " << OrderedJson(events["answer_card"]).dump();
  // The page's report crosses the view's own serialisation, which keeps no key order.
  using Unordered = nlohmann::json;
  const Unordered all = {{"event", "probe-all"}, {"payload", Unordered(all_payload)}};
  const auto ping = [](int n) { return Unordered{{"event", "probe-ping"}, {"payload", {{"n", n}}}}; };
  const Unordered early = {{"event", "probe-early"}, {"payload", {{"n", 0}}}};
  EXPECT_EQ(Unordered(events["main"]), Unordered::array({all}));
  EXPECT_EQ(Unordered(events["answer_card"]), Unordered::array({early, ping(1), ping(2), ping(3), ping(4), all}));

  EXPECT_EQ(elsewhere_requests.load(), 0);  // neither the page nor its frame went there
  elsewhere.stop();
  host->reset();
  for (auto* w : windows) gtk_widget_destroy(w);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The share of the pixels of `w` inside the rectangle (`left`, `top`, `width`, `height`) that are
// white (the panel page's box).
double white_share(Display* x, Window w, int left, int top, int width, int height) {
  XImage* image = XGetImage(x, w, left, top, width, height, AllPlanes, ZPixmap);
  if (!image) return -1.0;
  long white = 0;
  for (int y = 0; y < height; ++y)
    for (int x0 = 0; x0 < width; ++x0) white += (XGetPixel(image, x0, y) & 0xffffff) == 0xffffff;
  XDestroyImage(image);
  return static_cast<double>(white) / (width * height);
}

// A floating panel (a window with an alpha channel that paints itself, as the overlay and the
// answer card are) shows what its page draws now: where the page has become transparent, nothing
// of what it drew there before stays (the overlay's pill kept its wider outline and old text) —
// through composited layers (the answer card), and painted straight into its window (the
// recording overlay), repainted after each change of its look, without ever showing less than
// what its page draws.
TEST(PageHostDesktop, APanelShowsNothingOfWhatItsPageNoLongerDraws) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  setenv("GDK_BACKEND", "x11", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  commands::testing::SimCore core(fs::path(::testing::TempDir()) / "desktop-host-panel");
  shell_plugins::ShellPlugins plugins(core.sim.platform(), core.events);
  GtkMainThread main;
  PackedPages pages(test_fixtures::source_dir() / "tests" / "pages" / "desktop-host");
  std::vector<std::string> seen;  // the page's reports
  auto dispatch = [&](commands::CommandCall call) {
    if (call.name != "probe_report") return core.table->invoke(std::move(call));
    seen.push_back(call.arguments.value("event", ""));
    call.reply(OrderedJson());
    return true;
  };
  auto host = DesktopHost::start(main, core.events, {{dispatch, &plugins}, &pages.table});
  ASSERT_TRUE(host.has_value()) << host.error();
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(panel), FALSE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(panel))) gtk_widget_set_visual(panel, rgba);
  gtk_widget_set_app_paintable(panel, TRUE);
  gtk_window_set_default_size(GTK_WINDOW(panel), 400, 100);
  (*host)->open("answer_card", "/panel.html", panel);
  gtk_widget_show_all(panel);
  const auto reported = [&](const std::string& event) { return std::ranges::count(seen, event) > 0; };
  const auto settle = [] {
    const auto until = std::chrono::steady_clock::now() + 1s;
    spin_until([&] { return std::chrono::steady_clock::now() > until; });
  };
  ASSERT_TRUE(spin_until([&] { return reported("probe-wide"); })) << "the panel's page did not draw";
  settle();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  const Window window = GDK_WINDOW_XID(gtk_widget_get_window(panel));
  // Right of the narrow box, inside the wide one.
  EXPECT_GT(white_share(x, window, 200, 30, 150, 40), 0.9) << "the wide box is not shown";

  ASSERT_TRUE(core.events.emit_to("answer_card", "probe-narrow", OrderedJson()));
  ASSERT_TRUE(spin_until([&] { return reported("probe-narrowed"); })) << "the panel's page did not narrow its box";
  settle();
  EXPECT_EQ(white_share(x, window, 200, 30, 150, 40), 0.0) << "the panel still shows the wide box its page no longer draws";
  EXPECT_GT(white_share(x, window, 40, 30, 60, 40), 0.9) << "the narrow box is not shown";

  // The recording overlay's panel, painted straight: its look changes ("overlay-notice" narrows
  // the box); what it drew before is gone once the change is over, and the narrow box is shown
  // all along while the view is repainted.
  GtkWidget* overlay = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(overlay), FALSE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(overlay))) gtk_widget_set_visual(overlay, rgba);
  gtk_widget_set_app_paintable(overlay, TRUE);
  gtk_window_set_default_size(GTK_WINDOW(overlay), 400, 100);
  gtk_window_move(GTK_WINDOW(overlay), 0, 300);
  seen.clear();
  (*host)->open("recording_overlay", "/panel.html", overlay);
  gtk_widget_show_all(overlay);
  ASSERT_TRUE(spin_until([&] { return reported("probe-wide"); })) << "the overlay's page did not draw";
  settle();
  const Window overlay_window = GDK_WINDOW_XID(gtk_widget_get_window(overlay));
  EXPECT_GT(white_share(x, overlay_window, 200, 30, 150, 40), 0.9) << "the overlay's wide box is not shown";
  ASSERT_TRUE(core.events.emit_to("recording_overlay", "overlay-notice", OrderedJson("microphone_lost")));
  ASSERT_TRUE(spin_until([&] { return reported("probe-narrowed"); })) << "the overlay's page did not narrow its box";
  double least = 1.0;  // the narrow box's smallest share seen while the view is repainted
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  spin_until([&] {
    least = std::min(least, white_share(x, overlay_window, 40, 30, 60, 40));
    return std::chrono::steady_clock::now() > until;
  });
  EXPECT_GT(least, 0.9) << "the overlay showed less than its page draws while it was repainted";
  EXPECT_EQ(white_share(x, overlay_window, 200, 30, 150, 40), 0.0)
      << "the overlay still shows the wide box its page no longer draws";
  XCloseDisplay(x);
  host->reset();
  gtk_widget_destroy(overlay);
  gtk_widget_destroy(panel);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The share of a window's pixels in the light colours of a toolkit theme (a window shown before
// its page has drawn) rather than the pages' dark ones.
double light_share(Display* x, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x, w, &a) || a.width <= 0 || a.height <= 0) return 1.0;
  XImage* image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 1.0;
  long light = 0;
  for (int y = 0; y < a.height; y += 4) {
    for (int x0 = 0; x0 < a.width; x0 += 4) {
      const unsigned long p = XGetPixel(image, x0, y);
      light += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200;
    }
  }
  XDestroyImage(image);
  return static_cast<double>(light) / ((a.height / 4 + 1) * (a.width / 4 + 1));
}

// One look at a window as it stands on the screen: the share of its pixels in the light colours of
// a toolkit theme, the share its page draws (not in the pages' background colour, which the
// window shows of its own until its view draws), and whether nothing of the program is there yet
// (the screen's own black, which this session's Xvfb shows under every window before it draws:
// X shows a window that has not drawn itself as what was there before).
struct Look {
  double light = 1.0;
  double drawn = 0.0;
  bool undrawn = false;
};
Look look_at(Display* x, Window w) {
  Look look;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x, w, &a) || a.width <= 0 || a.height <= 0) return look;
  XImage* image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return look;
  constexpr int kBackground[] = {0x0d, 0x0b, 0x0a};
  long drawn = 0, black = 0, all = 0;
  for (int y = 0; y < a.height; y += 2) {
    for (int x0 = 0; x0 < a.width; x0 += 2, ++all) {
      const unsigned long p = XGetPixel(image, x0, y) & 0xffffff;
      const int rgb[] = {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs |= std::abs(rgb[c] - kBackground[c]) > 24;
      drawn += differs;
      black += p == 0;
    }
  }
  XDestroyImage(image);
  look.light = light_share(x, w);
  look.drawn = static_cast<double>(drawn) / static_cast<double>(all);
  look.undrawn = black == all;
  return look;
}

// The program's own run: the main window's view loads the main page from the embedded table (the
// log line comes once its page, scripts included, has loaded), and SIGUSR1 still reaches the
// program once the script engine has started, which says nothing of its signals on the way (in
// any of its processes); with the loopback switch the main window loads no page.
// The main window is shown once its page shows its first screen: neither a light rectangle nor
// the window's own dark colour alone, from the first look at it on.
TEST(PageHostDesktop, TheProgramsMainWindowShowsTheMainPage) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  for (const bool loopback : {false, true}) {
    SCOPED_TRACE(loopback ? "loopback" : "desktop");
    // A home of its own per round: the first program's web processes may still be writing to theirs.
    const fs::path home = fs::path(::testing::TempDir()) / (loopback ? "phl" : "phd");
    testing::use_own_home(home);
    setenv("VIRETH_PLATFORM", "sim", 1);
    setenv("TMPDIR", (home / "run").c_str(), 1);
    setenv("VIRETH_LOG", "debug", 1);
    if (loopback) setenv("VIRETH_PAGE_HOST", "loopback", 1);
    else unsetenv("VIRETH_PAGE_HOST");
    testing::Vireth vireth;
    ASSERT_TRUE(vireth.start({vireth::test_fixtures::built_program("vireth")}, true));
    const std::string loaded = "Page loaded in window main: vireth-page://localhost/?window=main&platform=linux";
    const std::string ready = loopback ? "answer_card http://127.0.0.1:" : loaded;
    bool seen_loaded = false, seen_ready = false, shown = false;
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while ((!seen_ready || (!loopback && !shown)) && std::chrono::steady_clock::now() < deadline) {
      const auto line = vireth.line(20ms);
      if (line) {
        seen_loaded |= line->find(loaded) != std::string::npos;
        seen_ready |= line->find(ready) != std::string::npos;
        continue;
      }
      if (loopback || shown) continue;
      const Window w = testing::window_named(x, DefaultRootWindow(x), "Vireth");
      XWindowAttributes a{};
      if (!w || !XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) continue;
      // The first look at the window as it appears on the screen.
      shown = true;
      // The window as it comes up, a look every few milliseconds until half a second after it
      // first drew (its painting waits for its page's picture, at most three seconds): the moment
      // before the toolkit's first drawing of it aside, each look shows the page's first screen.
      const auto shot = fs::path(::testing::TempDir()) / "main-window-first-frame.png";
      std::vector<Look> looks;
      bool shot_taken = false, drew = false;
      for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        looks.push_back(look_at(x, w));
        if (!looks.back().undrawn && !std::exchange(drew, true)) until = std::chrono::steady_clock::now() + 500ms;
        if (!shot_taken && !looks.back().undrawn) shot_taken = testing::save_screen(x, shot);
        std::this_thread::sleep_for(5ms);
      }
      EXPECT_TRUE(shot_taken);
      std::printf("first drawn frame of the main window: %s\n", shot.c_str());
      while (const auto more = vireth.line(20ms)) seen_loaded |= more->find(loaded) != std::string::npos;
      EXPECT_TRUE(seen_loaded) << "the main window was shown before its page had loaded";
      const auto first = std::ranges::find_if(looks, [](const Look& l) { return !l.undrawn; });
      ASSERT_NE(first, looks.end()) << "the main window drew nothing in five seconds";
      std::string seen;
      for (const auto& l : looks) seen += l.undrawn ? '-' : l.drawn > 0.005 ? 'P' : 'B';
      for (auto it = first; it != looks.end(); ++it) {
        EXPECT_LT(it->light, 0.5) << "the main window appeared as a light rectangle before its page drew";
        EXPECT_GT(it->drawn, 0.005) << "the main window was blank, without its page's first screen, after it appeared ("
                                    << seen << ": - not drawn yet, B blank, P the page)";
        if (it->drawn <= 0.005) break;
      }
    }
    XCloseDisplay(x);
    EXPECT_TRUE(seen_ready);
    if (!loopback) {
      EXPECT_TRUE(shown);
    }
    if (!loopback) {
      kill(vireth.pid(), SIGUSR1);
      bool received = false;
      while (!received) {
        const auto line = vireth.line(30s);
        if (!line) break;
        received = line->find("Received SIGUSR1") != std::string::npos;
      }
      EXPECT_TRUE(received);
      // The web processes share the program's standard error.
      std::istringstream said(vireth.error_output());
      for (std::string line; std::getline(said, line);) {
        EXPECT_EQ(line.find("invalid option"), std::string::npos) << line;
        EXPECT_EQ(line.find("Overriding existing handler"), std::string::npos) << line;
      }
    }
    if (loopback) {
      // The desktop host would have loaded the page by the time the loopback host's addresses show.
      while (const auto line = vireth.line(3s)) seen_loaded |= line->find(loaded) != std::string::npos;
      EXPECT_FALSE(seen_loaded);
    }
    vireth.stop();
  }
  unsetenv("VIRETH_PAGE_HOST");
  unsetenv("VIRETH_LOG");
}

// The pixels of the screen where the window `w` stands, row by row.
std::vector<unsigned long> window_pixels(Display* x, Window w) {
  XWindowAttributes a{};
  std::vector<unsigned long> out;
  if (!XGetWindowAttributes(x, w, &a) || a.width <= 0 || a.height <= 0) return out;
  XImage* image = XGetImage(x, DefaultRootWindow(x), a.x, a.y, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return out;
  for (int y = 0; y < a.height; ++y)
    for (int x0 = 0; x0 < a.width; ++x0) out.push_back(XGetPixel(image, x0, y));
  XDestroyImage(image);
  return out;
}
// How many pixels of two pictures `width` wide differ by more than a little in any colour, within
// the rectangle given (the whole picture by default).
std::size_t differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, int width, int left = 0,
                      int top = 0, int w = -1, int h = -1) {
  if (a.empty() || a.size() != b.size()) return a.size() + b.size() + 1;
  const int height = static_cast<int>(a.size()) / width;
  if (w < 0) w = width;
  if (h < 0) h = height;
  std::size_t differ = 0;
  for (int y = top; y < std::min(top + h, height); ++y) {
    for (int x0 = left; x0 < std::min(left + w, width); ++x0) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x0;
      for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a[i] >> shift) & 0xff) - static_cast<int>((b[i] >> shift) & 0xff);
        if (std::abs(d) > 24) {
          ++differ;
          break;
        }
      }
    }
  }
  return differ;
}

// A window of another program laid over the main window and taken away again: the part it
// uncovered shows the page as before (with no compositor, X asks the window to draw it anew), not
// black until something in the page changes. The footer's engine status reads whole.
TEST(PageHostDesktop, TheMainWindowDrawsWhatAnotherWindowUncovers) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const fs::path home = fs::path(::testing::TempDir()) / "uncover";
  testing::use_own_home(home);
  {
    // A user past the first run, with the tree's speech model: the main window shows Home, and its
    // footer the engine's status once the model has loaded.
    const auto data = home / "data" / "vireth";
    const auto trained = test_fixtures::trained_model();
    ASSERT_FALSE(trained.empty()) << "the tree's speech model is missing";
    fs::create_directories(data / "models");
    fs::copy_file(trained, data / "models" / "speech.gguf");
    settings::SettingsStore store(
        settings::StoreContext{data, {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
    ASSERT_TRUE(store.load_settings_at_start());
    ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
      s.selected_model = "speech";
      s.first_run_step = settings::FirstRunStep::Done;
      s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));
      return true;
    }));
  }
  setenv("TMPDIR", (home / "run").c_str(), 1);
  setenv("VIRETH_LOG", "debug", 1);
  unsetenv("VIRETH_PAGE_HOST");
  testing::Vireth vireth;
  ASSERT_TRUE(vireth.start({vireth::test_fixtures::built_program("vireth")}, true));
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  Window main = 0;
  for (int i = 0; i < 1200 && !main; ++i) {
    const Window w = testing::window_named(x, DefaultRootWindow(x), "Vireth");
    XWindowAttributes a{};
    if (w && XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable) main = w;
    else std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(main) << "the main window was not shown";
  // The page settles: its first picture, and the same again once it has drawn everything (a slow
  // build's core answers the page's first questions later, so its page stands still longer between
  // them).
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(x, main, &a));
  // A window still showing its bare background stands still too: the page must have drawn first.
  std::vector<unsigned long> before, again = window_pixels(x, main);
  for (int i = 0; i < 120 && (before.empty() || differing(before, again, a.width) > 0 || light_share(x, main) <= 0.002);
       ++i) {
    std::this_thread::sleep_for(vireth::test_fixtures::scaled_run(500ms));
    before = std::exchange(again, window_pixels(x, main));
  }
  ASSERT_EQ(differing(before, again, a.width), 0u) << "the main page never stood still";
  // Drawn: its light text shows, not the window's bare background.
  EXPECT_GT(light_share(x, main), 0.002) << "the main window shows its background alone, not its page";
  const auto first = fs::path(::testing::TempDir()) / "main-window-before.png";
  EXPECT_TRUE(testing::save_screen(x, first));
  std::printf("the main window before another window covers it: %s\n", first.c_str());
  // The whole window, its left half and a box inside it, each covered for a while.
  struct Cover {
    const char* name;
    int left, top, width, height;
  };
  const Cover covers[] = {{"whole", 0, 0, a.width, a.height},
                          {"left-half", 0, 0, a.width / 2, a.height},
                          {"box", a.width / 4, a.height / 4, a.width / 2, a.height / 3}};
  for (const auto& c : covers) {
    SCOPED_TRACE(c.name);
    const Window cover = XCreateSimpleWindow(x, DefaultRootWindow(x), a.x + c.left, a.y + c.top, c.width, c.height, 0, 0, 0x3366cc);
    XSetWindowAttributes over{};
    over.override_redirect = True;
    XChangeWindowAttributes(x, cover, CWOverrideRedirect, &over);
    XMapRaised(x, cover);
    XSync(x, False);
    std::this_thread::sleep_for(3s);
    XUnmapWindow(x, cover);
    XDestroyWindow(x, cover);
    XSync(x, False);
    // Within the part that was covered: a few pixels aside, as it was, once the page has drawn it
    // again (a busy machine draws later).
    const double allowed = 0.001 * c.width * c.height;
    std::size_t changed = 0;
    for (int i = 0; i < 60; ++i) {
      std::this_thread::sleep_for(vireth::test_fixtures::scaled_run(250ms));
      changed = differing(before, window_pixels(x, main), a.width, c.left, c.top, c.width, c.height);
      if (static_cast<double>(changed) < allowed) break;
    }
    const auto shot = fs::path(::testing::TempDir()) / ("main-window-uncovered-" + std::string(c.name) + ".png");
    EXPECT_TRUE(testing::save_screen(x, shot));
    std::printf("the main window after another window left it: %s\n", shot.c_str());
    EXPECT_LT(static_cast<double>(changed), allowed)
        << changed << " pixels of the uncovered part of the main window do not show its page as before";
  }
  XCloseDisplay(x);
  vireth.stop();
  unsetenv("VIRETH_LOG");
}

}  // namespace
}  // namespace vireth::page_host
