// The Linux desktop services under an Xvfb of the test's own, against the GTK test window: typing
// by XTest, a paste from our own CLIPBOARD owner, a copy read back from the window, the focused
// element's text and caret through AT-SPI, and key codes that follow the layout.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "dictation/clipboard/paste_text.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/linux.h"
#include "core/settings/store.h"
#include "textops/detached.h"
#include "textops/caret_context.h"
#include "textops/focus.h"
#include "textops/key_chords.h"
#include "textops/pasteboard.h"
#include "textops/selection.h"
#include "test_fixtures.h"
#include "x11_session.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib.h>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include "linux/x11_display.h"

namespace {

// Every display connection this process opens (Xlib's call, counted on its way through).
std::atomic<int> displays_opened{0};

}  // namespace

extern "C" Display* XOpenDisplay(const char* name) {
  static auto* real = reinterpret_cast<Display* (*)(const char*)>(dlsym(RTLD_NEXT, "XOpenDisplay"));
  ++displays_opened;
  return real(name);
}

namespace vireth {
namespace {

using namespace std::chrono_literals;

class DesktopX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new testing::X11Session();
    if (!session_->ok) return;
    setenv("GDK_BACKEND", "x11", 1);
    window_ = new testing::Child();
    if (!window_->start({vireth::test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-textapp"}, true)) return;
    // The window prints READY once it has the focus.
    for (int i = 0; i < 50; ++i) {
      const auto line = window_->line(1s);
      if (line && line->starts_with("READY")) {
        ready_ = true;
        break;
      }
    }
    platform_ = platform::make_linux_platform().release();
  }
  static void TearDownTestSuite() {
    delete platform_;
    delete window_;
    delete session_;
  }
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    ASSERT_TRUE(ready_) << "the GTK test window did not start or take the focus";
    ASSERT_TRUE(window_->send("set ")) << "the test window is gone";
    ASSERT_EQ(window_->line(), "OK");
  }

  static std::string window_text() {
    EXPECT_TRUE(window_->send("print"));
    const auto header = window_->line();
    if (!header || !header->starts_with("TEXT ")) return "<no answer>";
    return window_->bytes(std::stoul(header->substr(5))).value_or("<cut>");
  }

  // The window's text once it stops changing (the window handles keys on its own schedule).
  static std::string settled_text(std::string_view want) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
      text = window_text();
      if (text == want) break;
      std::this_thread::sleep_for(50ms);
    }
    return text;
  }

  static inline testing::X11Session* session_ = nullptr;
  static inline testing::Child* window_ = nullptr;
  static inline platform::Platform* platform_ = nullptr;
  static inline bool ready_ = false;
};

constexpr std::string_view kText = "Hello, w\u00f6rld \u2014 ok";

// First of the suite, while nothing has started AT-SPI yet: its start on a reader's thread while
// another thread runs the default main context (as the shell's loop does) must not let that
// thread run the library's signal handling half set up. Signals sent to us meanwhile are what
// it would handle; any GLib critical ends the forked process.
TEST_F(DesktopX11, AccessibilityStartsWhileAnotherThreadRunsTheDefaultContext) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
        std::atomic<bool> quit{false};
        std::thread loop([&quit] {
          while (!quit) g_main_context_iteration(nullptr, TRUE);
        });
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus) std::_Exit(3);
        const char* self = dbus_bus_get_unique_name(bus);
        for (int i = 0; i < 200; ++i) {
          DBusMessage* m = dbus_message_new_signal("/org/a11y/atspi/accessible/root", "org.a11y.atspi.Event.Object",
                                                   "StateChanged");
          dbus_message_set_destination(m, self);
          dbus_connection_send(bus, m, nullptr);
          dbus_message_unref(m);
        }
        dbus_connection_flush(bus);
        if (!platform_->desktop().accessibility_reachable()) std::_Exit(4);
        std::this_thread::sleep_for(500ms);
        quit = true;
        g_main_context_wakeup(nullptr);
        loop.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DesktopX11, TypingGivesExactlyTheText) {
  ASSERT_TRUE(platform_->keyboard().enter_text(kText));
  EXPECT_EQ(settled_text(kText), kText);
  EXPECT_FALSE(platform_->keyboard().held_modifiers().any());
}

TEST_F(DesktopX11, ControlVPastesFromOurOwnClipboard) {
  auto& pb = platform_->pasteboard();
  const auto before = pb.change_count();
  const auto count = textops::write_text_to_pasteboard(pb, kText, std::string("<b>x</b>"), std::nullopt, true);
  ASSERT_GT(count, before);
  textops::KeyChord paste = textops::KeyChord::of_char(U'v');
  paste.primary = true;
  ASSERT_TRUE(textops::send_key_chord(platform_->keyboard(), paste));
  EXPECT_EQ(settled_text(kText), kText);
  EXPECT_EQ(pb.change_count(), count);  // still ours
  EXPECT_FALSE(platform_->keyboard().held_modifiers().any());
  // Another client sees the text, the HTML and the markers as the password-manager hint.
  const auto other = platform::make_linux_platform();
  const auto items = other->pasteboard().items();
  ASSERT_TRUE(items && items->size() == 1);
  std::map<std::string, std::string> served;
  for (const auto& e : items->front().entries) served[e.type] = e.data;
  EXPECT_EQ(served[platform::kPlainTextType], kText);
  EXPECT_EQ(served[platform::kHtmlType], "<b>x</b>");
  EXPECT_EQ(served.count(platform::kTransientType), 1u);
  EXPECT_EQ(served.count(platform::kConcealedType), 1u);
}

// The whole paste of a dictation's text: clipboard, Control+V, and the user's clipboard back.
TEST_F(DesktopX11, PasteTextThroughTheClipboardAndBack) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "x11-paste";
  std::filesystem::remove_all(dir);
  settings::SettingsStore store({dir, {"en-GB"}, 4, nullptr});
  machine_facts::ComputerFacts facts(platform_->machine(), "0.1.0");
  app::AppHandle handle(store, facts);
  textops::KeySimulatorSlot slot;
  slot.keyboard = &platform_->keyboard();
  clipboard::OutputApp app(handle, *platform_, slot);
  auto& pb = platform_->pasteboard();
  ASSERT_GT(textops::write_text_to_pasteboard(pb, "before", std::nullopt, std::nullopt, false), 0);
  ASSERT_TRUE(clipboard::paste_text(app, std::string(kText)));
  EXPECT_EQ(settled_text(kText), kText);
  ASSERT_TRUE(textops::wait_for_detached_tasks(std::chrono::seconds(3)));
  EXPECT_EQ(textops::pasteboard_plain_text(pb), "before");
}

TEST_F(DesktopX11, CopyFromTheWindowIsReadBackAndTheClipboardRestored) {
  ASSERT_TRUE(window_->send("set copied from the window"));
  ASSERT_EQ(window_->line(), "OK");
  auto& pb = platform_->pasteboard();
  ASSERT_GT(textops::write_text_to_pasteboard(pb, "the user's own", std::nullopt, std::nullopt, false), 0);
  textops::KeyChord all = textops::KeyChord::of_char(U'a');
  all.primary = true;
  ASSERT_TRUE(textops::send_key_chord(platform_->keyboard(), all));
  std::this_thread::sleep_for(100ms);
  textops::PasteboardRestore restore;
  const auto copy = textops::copy_selection(platform_->keyboard(), pb, restore, 2s);
  ASSERT_EQ(copy.kind, textops::CopyResult::Kind::Copied);
  EXPECT_EQ(copy.text, "copied from the window");
  // The window owns the clipboard now; our snapshot holds the user's content.
  textops::restore_pasteboard_if_unchanged(pb, std::move(restore));
  EXPECT_EQ(textops::pasteboard_plain_text(pb), "the user's own");
}

TEST_F(DesktopX11, FocusedElementTextAndCaretThroughAccessibility) {
  ASSERT_TRUE(window_->send("set Hello, w\u00f6rld"));
  ASSERT_EQ(window_->line(), "OK");
  ASSERT_TRUE(window_->send("caret 9"));
  ASSERT_EQ(window_->line(), "OK");
  std::optional<textops::FocusTarget> target;
  for (int i = 0; i < 40 && !(target && target->has_element); ++i) {
    target = textops::get_focused_element_role(platform_->desktop());
    if (!(target && target->has_element)) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(target && target->has_element) << "no focused element through AT-SPI";
  EXPECT_EQ(target->element->string_attribute("AXRole"), "AXTextArea");
  EXPECT_EQ(target->element->string_attribute("AXValue"), "Hello, w\u00f6rld");
  EXPECT_EQ(target->element->selected_range(), (platform::TextRange{9, 0}));
  EXPECT_EQ(target->element->text_for_range({7, 3}), "w\u00f6r");
  EXPECT_FALSE(target->is_secure);
  EXPECT_EQ(textops::field_context(platform_->desktop(), target), textops::FieldKind::Field);
  const auto around = textops::read_caret_context(platform_->desktop());
  ASSERT_TRUE(around) << around.error();
  EXPECT_EQ(around->first, textops::CaretChar::of(U'\u00f6'));
  EXPECT_EQ(around->second, textops::CaretChar::of(U'w'));
}

// The shell's main loop runs the default main context on its own thread while a dictation's
// stop reads the caret context on another: every reading must come back whole, as it does with
// no main loop.
TEST_F(DesktopX11, CaretReadingsWhileTheShellsMainLoopRuns) {
  std::atomic<bool> quit{false};
  std::thread shell_loop([&quit] {
    while (!quit) g_main_context_iteration(nullptr, TRUE);
  });
  struct Stop {
    std::atomic<bool>& quit;
    std::thread& thread;
    ~Stop() {
      quit = true;
      g_main_context_wakeup(nullptr);
      thread.join();
    }
  } stop{quit, shell_loop};
  std::string text = "First sentence.";
  ASSERT_TRUE(window_->send("set " + text));
  ASSERT_EQ(window_->line(), "OK");
  // The window's accessible tree may still be on its way.
  for (int i = 0; i < 40 && !textops::get_focused_element(platform_->desktop()); ++i) std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    // Each change makes the window send accessibility events, as a paste does.
    text += i % 2 ? "." : "a";
    ASSERT_TRUE(window_->send("set " + text));
    ASSERT_EQ(window_->line(), "OK");
    const auto around = textops::read_caret_context(platform_->desktop());
    ASSERT_TRUE(around) << around.error();
    EXPECT_EQ(around->first, textops::CaretChar::of(text.back()));
  }
}

// A dictation's paste, a learn session, the learn timer's reads and the field watch all reach the
// accessibility bus from threads of their own, while the shell's main loop runs and the window
// keeps sending change events: every call must come back, with nothing torn between them.
TEST_F(DesktopX11, AccessibilityReadsFromSeveralThreadsAtOnce) {
  std::atomic<bool> quit{false};
  std::thread shell_loop([&quit] {
    while (!quit) g_main_context_iteration(nullptr, TRUE);
  });
  struct Stop {
    std::atomic<bool>& quit;
    std::thread& thread;
    ~Stop() {
      quit = true;
      g_main_context_wakeup(nullptr);
      thread.join();
    }
  } stop{quit, shell_loop};
  auto& desktop = platform_->desktop();
  ASSERT_TRUE(window_->send("set Several readers."));
  ASSERT_EQ(window_->line(), "OK");
  std::unique_ptr<platform::AccessibleElement> first;
  for (int i = 0; i < 40 && !first; ++i) {
    first = desktop.focused_element();
    if (!first) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(first) << "no focused element through AT-SPI";
  const auto pid = first->pid();
  ASSERT_TRUE(pid);
  std::atomic<bool> done{false};
  std::atomic<int> events{0}, misses{0};
  const auto reader = [&](int kind) {
    for (int round = 0; !done; ++round) {
      switch ((kind + round) % 4) {
        case 0: {
          auto e = desktop.focused_element();
          if (!e || !e->string_attribute("AXValue") || !e->selected_range()) ++misses;
          break;
        }
        case 1: {
          auto e = desktop.application_focused_element(*pid);
          if (!e || !e->text_for_range({0, 3})) ++misses;
          if (e) (void)e->caret_line_offset();
          break;
        }
        case 2: {
          auto w = desktop.focused_window(*pid);
          if (w) (void)w->children();
          (void)desktop.application_title(*pid);
          break;
        }
        case 3: {
          auto watch = desktop.watch_element(*first, [&](platform::ElementEvent) { ++events; });
          (void)first->string_attribute("AXRole");
          break;
        }
      }
    }
  };
  std::vector<std::thread> readers;
  for (int kind = 0; kind < 4; ++kind) readers.emplace_back(reader, kind);
  std::string text = "Several readers.";
  for (int i = 0; i < 40; ++i) {
    text += i % 2 ? "." : "a";
    if (!window_->send("set " + text) || window_->line() != "OK") break;
    std::this_thread::sleep_for(20ms);
  }
  done = true;
  for (auto& t : readers) t.join();
  const auto around = textops::read_caret_context(desktop);
  ASSERT_TRUE(around) << around.error();
  EXPECT_EQ(around->first, textops::CaretChar::of(text.back()));
  EXPECT_EQ(first->string_attribute("AXValue"), text);
  std::printf("%d readings came back empty, %d change events\n", misses.load(), events.load());
}

// The user's clipboard, which a paste puts back and this process then serves, outlives the
// process in the desktop's clipboard manager.
TEST_F(DesktopX11, TheClipboardOutlivesTheProcessInTheClipboardManager) {
  const auto manager_log = std::filesystem::path(std::getenv("HOME")) / "clipboard-manager.out";
  testing::Child manager;
  ASSERT_TRUE(manager.start({"/usr/bin/xfce4-clipman"}, false, -1, manager_log.string()));
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Atom manager_selection = XInternAtom(d, "CLIPBOARD_MANAGER", False);
  for (int i = 0; i < 200 && XGetSelectionOwner(d, manager_selection) == 0; ++i) std::this_thread::sleep_for(50ms);
  const bool running = XGetSelectionOwner(d, manager_selection) != 0;
  XCloseDisplay(d);
  ASSERT_TRUE(running) << "the clipboard manager took no CLIPBOARD_MANAGER selection";
  {
    auto process = platform::make_linux_platform();
    ASSERT_GT(textops::write_text_to_pasteboard(process->pasteboard(), "the user's own", std::string("<i>own</i>"),
                                                std::nullopt, false),
              0);
    // What the quit does. This manager reads the content and keeps it without ever answering the
    // request: its read counts as kept, so the quit does not wait out the time for an answer.
    const auto handed = process->pasteboard().hand_over_to_manager();
    EXPECT_TRUE(handed.has_value()) << handed.error();
  }  // the process ends
  std::optional<std::string> kept;
  for (int i = 0; i < 100 && (kept = textops::pasteboard_plain_text(platform_->pasteboard())) != "the user's own"; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(kept, "the user's own");
}

// Clients of the test's own for content larger than one request: a requestor that reads the
// CLIPBOARD in increments when the owner sends it so, and an owner that sends its content only in
// increments (optionally stopping after the first piece).
namespace incr {

struct Read {
  std::optional<std::string> text;
  bool incremental = false;
  int pieces = 0;
};

// Waits for an event of `type` on `w` that `match` accepts, for at most `timeout`.
template <typename Match>
bool wait_for(Display* d, Window w, int type, XEvent& ev, std::chrono::milliseconds timeout, Match match) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    while (XCheckTypedWindowEvent(d, w, type, &ev)) {
      if (match(ev)) return true;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

std::optional<std::pair<Atom, std::string>> take(Display* d, Window w, Atom prop) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
    return std::nullopt;
  std::pair<Atom, std::string> out{type, data ? std::string(reinterpret_cast<char*>(data), format == 32 ? count * sizeof(long) : count) : ""};
  if (data) XFree(data);
  XFlush(d);
  return out;
}

Read read_clipboard_text() {
  Read r;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return r;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  const Atom prop = XInternAtom(d, "INCR_TEST_READ", False);
  XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False), prop, w, CurrentTime);
  XFlush(d);
  XEvent ev;
  if (wait_for(d, w, SelectionNotify, ev, 5s, [](const XEvent&) { return true; }) && ev.xselection.property != 0) {
    auto first = take(d, w, prop);
    if (first && first->first == XInternAtom(d, "INCR", False)) {
      r.incremental = true;
      std::string all;
      while (wait_for(d, w, PropertyNotify, ev, 5s,
                      [&](const XEvent& e) { return e.xproperty.atom == prop && e.xproperty.state == PropertyNewValue; })) {
        auto piece = take(d, w, prop);
        if (!piece) break;
        if (piece->first == 0) continue;  // the news of a value taken already
        if (piece->second.empty()) {
          r.text = std::move(all);
          break;
        }
        ++r.pieces;
        all += piece->second;
      }
    } else if (first) {
      r.text = std::move(first->second);
    }
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return r;
}

class Owner {
 public:
  Owner(std::string text, bool stall) : text_(std::move(text)), stall_(stall) {
    thread_ = std::thread([this] { serve(); });
    for (int i = 0; i < 200 && !owning_; ++i) std::this_thread::sleep_for(10ms);
  }
  ~Owner() {
    stop_ = true;
    thread_.join();
  }
  bool owning() const { return owning_; }
  int pieces_sent() const { return pieces_; }

 private:
  void serve() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False), incr_type = XInternAtom(d, "INCR", False);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    XSync(d, False);
    owning_ = XGetSelectionOwner(d, clipboard) == w;
    Window requestor = 0;
    Atom property = 0;
    std::size_t sent = 0;
    bool ended = false;
    while (!stop_) {
      if (!XPending(d)) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == SelectionRequest) {
        const auto& req = ev.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = req.property;
        if (req.target == targets) {
          Atom list[] = {targets, utf8};
          XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list), 2);
        } else if (req.target == utf8) {
          requestor = req.requestor;
          property = req.property;
          sent = 0;
          ended = false;
          XSelectInput(d, requestor, PropertyChangeMask);
          const long size = static_cast<long>(text_.size());
          XChangeProperty(d, requestor, property, incr_type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
        } else {
          reply.property = 0;
        }
        XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
      } else if (ev.type == PropertyNotify && ev.xproperty.window == requestor && ev.xproperty.atom == property &&
                 ev.xproperty.state == PropertyDelete && !ended) {
        if (stall_ && pieces_ == 1) continue;
        // Pieces of an odd size, so that none ends on a character's boundary by chance.
        const std::size_t n = std::min<std::size_t>(100'003, text_.size() - sent);
        XChangeProperty(d, requestor, property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data() + sent), static_cast<int>(n));
        XFlush(d);
        sent += n;
        ended = n == 0;
        if (n) ++pieces_;
      }
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  std::string text_;
  bool stall_;
  std::atomic<bool> stop_{false}, owning_{false};
  std::atomic<int> pieces_{0};
  std::thread thread_;
};

// About 2 MB of dictated text, every line numbered, with characters of more than one byte.
std::string long_dictation() {
  std::string text;
  for (int i = 0; text.size() < (std::size_t{2} << 20); ++i)
    text += "line " + std::to_string(i) + ": the caf\u00e9 on the corner \u2014 dictated, not typed.\n";
  return text;
}

}  // namespace incr

// A long dictation put on the clipboard is served in increments: to a client that reads them,
// whole, and by Control+V into the GTK window, which reads them the same way.
TEST_F(DesktopX11, ALongDictationOnTheClipboardIsServedInIncrements) {
  const auto text = incr::long_dictation();
  auto& pb = platform_->pasteboard();
  ASSERT_GT(textops::write_text_to_pasteboard(pb, text, std::nullopt, std::nullopt, false), 0);
  const auto read = incr::read_clipboard_text();
  EXPECT_TRUE(read.incremental);
  EXPECT_GT(read.pieces, 1);
  ASSERT_TRUE(read.text.has_value());
  EXPECT_EQ(read.text->size(), text.size());
  EXPECT_TRUE(*read.text == text);
  // Two readers one after the other are each served from the start.
  const auto again = incr::read_clipboard_text();
  EXPECT_TRUE(again.text && *again.text == text);

  textops::KeyChord paste = textops::KeyChord::of_char(U'v');
  paste.primary = true;
  ASSERT_TRUE(textops::send_key_chord(platform_->keyboard(), paste));
  std::string pasted;
  for (int i = 0; i < 100 && (pasted = window_text()).size() < text.size(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pasted.size(), text.size());
  EXPECT_TRUE(pasted == text);
}

// Content another client sends only in increments is read whole; an owner that stops sending
// midway gives no entry rather than part of its content.
TEST_F(DesktopX11, ClipboardContentSentInIncrementsIsReadWholeOrNotAtAll) {
  const auto text = "from another client\n" + incr::long_dictation();
  auto& pb = platform_->pasteboard();
  // Our own content first, so that the other client's taking the selection is seen (the count
  // moves) before we read: until then our own content would be read back.
  const auto taken_from_us = [&pb](std::int64_t ours) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (pb.change_count() == ours && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return pb.change_count() != ours;
  };
  {
    const auto ours = textops::write_text_to_pasteboard(pb, "ours", std::nullopt, std::nullopt, false);
    ASSERT_GT(ours, 0);
    incr::Owner owner(text, false);
    ASSERT_TRUE(owner.owning());
    ASSERT_TRUE(taken_from_us(ours));
    const auto read = textops::pasteboard_plain_text(pb);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), text.size());
    EXPECT_TRUE(*read == text);
    EXPECT_GT(owner.pieces_sent(), 1);
  }
  {
    const auto ours = textops::write_text_to_pasteboard(pb, "ours", std::nullopt, std::nullopt, false);
    ASSERT_GT(ours, 0);
    incr::Owner owner(text, true);
    ASSERT_TRUE(owner.owning());
    ASSERT_TRUE(taken_from_us(ours));
    const auto items = pb.items();
    ASSERT_TRUE(items.has_value());
    EXPECT_TRUE(items->empty()) << "part of the content was read as the whole";
    EXPECT_EQ(owner.pieces_sent(), 1);
  }
}

// One property of the session's accessibility status as the accessibility bus's launcher
// answers it ("true", "false"), read by the desktop's own client.
std::string a11y_status(const char* property) {
  const std::string command = std::string("/usr/bin/gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                                          "--method org.freedesktop.DBus.Properties.Get org.a11y.Status ") + property + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "<no answer>";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  ::pclose(p);
  if (out.find("true") != std::string::npos) return "true";
  if (out.find("false") != std::string::npos) return "false";
  return out;
}
bool set_a11y_status(const char* property, const std::string& value) {
  const std::string command = std::string("/usr/bin/gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                                          "--method org.freedesktop.DBus.Properties.Set org.a11y.Status ") + property +
                              " '<" + value + ">' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The application reading switches are the session's accessibility status: each is turned on
// for the session, and turned off again when the process that turned it on ends.
TEST_F(DesktopX11, ReadingSwitchesAreTheSessionsAccessibilityStatus) {
  const struct {
    const char* name;
    const char* property;
  } switches[] = {{"AXManualAccessibility", "IsEnabled"}, {"AXEnhancedUserInterface", "ScreenReaderEnabled"}};
  const std::int32_t pid = window_->pid();
  for (const auto& s : switches) {
    const auto session_had = a11y_status(s.property);
    ASSERT_TRUE(session_had == "true" || session_had == "false") << s.property << ": " << session_had;
    ASSERT_TRUE(set_a11y_status(s.property, "false"));
    {
      auto process = platform::make_linux_platform();
      auto& desktop = process->desktop();
      EXPECT_EQ(desktop.reading_switch(pid, s.name), false) << s.name;
      ASSERT_TRUE(desktop.switch_reading_on(pid, s.name)) << s.name;
      EXPECT_EQ(desktop.reading_switch(pid, s.name), true) << s.name;
      EXPECT_EQ(a11y_status(s.property), "true") << s.property;
      // Another process sees it on, and leaves it as it found it when it ends.
      {
        auto other = platform::make_linux_platform();
        EXPECT_EQ(other->desktop().reading_switch(pid, s.name), true);
        EXPECT_TRUE(other->desktop().switch_reading_on(pid, s.name));
      }
      EXPECT_EQ(a11y_status(s.property), "true") << s.property << " was turned off by a process that found it on";
    }
    EXPECT_EQ(a11y_status(s.property), "false") << s.property << " was not turned off again";
    // Found on, it is left on.
    ASSERT_TRUE(set_a11y_status(s.property, "true"));
    {
      auto process = platform::make_linux_platform();
      EXPECT_TRUE(process->desktop().switch_reading_on(pid, s.name));
    }
    EXPECT_EQ(a11y_status(s.property), "true") << s.property;
    EXPECT_TRUE(set_a11y_status(s.property, session_had));
  }
  EXPECT_EQ(platform_->desktop().reading_switch(pid, "AXSomethingElse"), std::nullopt);
  EXPECT_FALSE(platform_->desktop().switch_reading_on(pid, "AXSomethingElse"));
}

// The test window posing as the Linux build of each kind of application the focus rules know (by
// its WM_CLASS): the application's id is the one the rules' tables use, and the rules apply to
// its fields; its password entry is secure and its search entry a search field.
TEST_F(DesktopX11, FocusRulesKnowTheLinuxBuildsOfTheirApplications) {
  struct Focus {
    const char* widget;
    textops::FieldKind kind;
  };
  struct Pose {
    const char* name;
    std::vector<std::string> options;
    std::optional<std::string> id;  // none: not one the tables know
    std::vector<Focus> fields;
  };
  using K = textops::FieldKind;
  const std::vector<Pose> poses = {
      {"Chrome", {"--class=Google-chrome", "--name=google-chrome"}, "com.google.chrome",
       {{"entry", K::AddressBar}, {"view", K::Field}}},
      {"Firefox ESR", {"--class=firefox-esr", "--name=Navigator"}, "org.mozilla.firefox", {{"entry", K::AddressBar}}},
      {"KeePassXC", {"--class=KeePassXC", "--name=keepassxc"}, "org.keepassxc.keepassxc",
       {{"view", K::PasswordApp}, {"entry", K::PasswordApp}}},
      {"Bitwarden", {"--class=Bitwarden", "--name=bitwarden"}, "com.bitwarden.desktop", {{"entry", K::PasswordApp}}},
      {"Thunar", {"--class=Thunar", "--name=thunar"}, "com.apple.finder", {{"button", K::Desktop}, {"entry", K::Field}}},
      {"Thunderbird", {"--class=thunderbird", "--name=Mail"}, "org.mozilla.thunderbird", {{"view", K::Field}}},
      {"an unknown application", {"--class=Vireth-textapp", "--name=vireth-textapp"}, std::nullopt,
       {{"password", K::Secure}, {"search", K::Search}, {"entry", K::Field}, {"button", K::NotText}}},
  };
  for (const auto& pose : poses) {
    SCOPED_TRACE(pose.name);
    testing::Child app;
    std::vector<std::string> argv = {vireth::test_fixtures::built_program("vireth-test-textapp")};
    argv.insert(argv.end(), pose.options.begin(), pose.options.end());
    ASSERT_TRUE(app.start(argv, true));
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) {
      const auto line = app.line(1s);
      ready = line && line->starts_with("READY");
    }
    ASSERT_TRUE(ready) << "the posing window did not start or take the focus";
    for (const auto& field : pose.fields) {
      SCOPED_TRACE(field.widget);
      ASSERT_TRUE(app.send(std::string("focus ") + field.widget));
      ASSERT_EQ(app.line(), "OK");
      // Accessibility learns of the focus on its own schedule: the last reading within 5 s.
      std::optional<textops::FocusTarget> target;
      auto kind = K::Unread;
      for (int i = 0; i < 50; ++i) {
        target = textops::get_focused_element_role(platform_->desktop());
        kind = textops::field_context(platform_->desktop(), target);
        if (kind == field.kind) break;
        std::this_thread::sleep_for(100ms);
      }
      ASSERT_TRUE(target);
      EXPECT_EQ(target->app.pid, app.pid());
      if (pose.id) EXPECT_EQ(target->app.bundle_id, *pose.id);
      EXPECT_EQ(textops::field_kind_name(kind), textops::field_kind_name(field.kind));
    }
  }
  // The suite's window takes the focus back.
  ASSERT_TRUE(window_->send("focus view"));
  ASSERT_EQ(window_->line(), "OK");
}

// The window manager's active window (here a window that has gone meanwhile) is read as no
// window by each reader of the front window, which goes on: an X error on the platform's own
// connections must not end the process. In a process of its own, with a platform of its own.
TEST_F(DesktopX11, AWindowThatHasGoneReadsAsNoWindow) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  Window gone = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(d, gone);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&gone), 1);
  XSync(d, False);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        auto platform = platform::make_linux_platform();
        auto& desktop = platform->desktop();
        if (desktop.front_window_owner()) std::_Exit(3);
        if (!desktop.window_list().empty()) std::_Exit(4);
        (void)desktop.application_id(getpid());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  XDeleteProperty(d, root, active);
  XCloseDisplay(d);
}

// An event loop on one of the platform's connections sleeps until the connection brings
// something: no look in a quiet second. An event that another thread's round trip read into
// Xlib's queue while the loop was between its reads reaches the loop when that thread lets the
// connection go (its socket has nothing left to wake it), and a stop ends the sleep.
TEST_F(DesktopX11, AConnectionsEventLoopWakesForWhatAnotherThreadReadAndForItsStop) {
  platform::linux_impl::X11Display x;
  Window w = 0;
  {
    std::lock_guard lock(x.mutex());
    auto d = x.get();
    ASSERT_TRUE(d) << d.error();
    w = XCreateSimpleWindow(*d, DefaultRootWindow(*d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(*d, w, PropertyChangeMask);
    XSync(*d, False);
  }
  std::atomic<int> looks{0}, seen{0};
  std::atomic<bool> drained{false}, go{false};
  std::jthread loop([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      {
        std::lock_guard lock(x.loop_mutex());
        Display* d = *x.get();
        while (XPending(d)) {
          XEvent ev;
          XNextEvent(d, &ev);
          if (ev.type == PropertyNotify) ++seen;
        }
      }
      if (looks++ == 1) {  // past the loop's first sleep, which only readies its wake-up
        drained = true;
        while (!go) std::this_thread::sleep_for(1ms);  // the other thread reads meanwhile
      }
      x.wait_for_events(stop);
    }
  });
  while (!drained) std::this_thread::sleep_for(1ms);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  {
    std::lock_guard lock(x.mutex());
    const long value = 1;
    XChangeProperty(other, w, XInternAtom(other, "VIRETH_TEST_PROPERTY", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(other, False);  // the server has sent the change to the loop's connection
    XSync(*x.get(), False);  // which this round trip reads into the connection's queue
    EXPECT_GT(XEventsQueued(*x.get(), QueuedAlready), 0) << "the change was not read here";
  }
  go = true;
  for (int i = 0; i < 200 && seen == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(seen, 1) << "the event read by another thread did not reach the loop";
  std::this_thread::sleep_for(100ms);
  const int quiet = looks;
  std::this_thread::sleep_for(1s);
  EXPECT_LE(looks - quiet, 1) << "the loop looked " << looks - quiet << " times in a quiet second";
  loop.request_stop();
  loop.join();  // the stop wakes it
  XCloseDisplay(other);
  std::lock_guard lock(x.mutex());
  XDestroyWindow(*x.get(), w);
  XSync(*x.get(), False);
}

TEST_F(DesktopX11, KeyCodesFollowTheLayout) {
  auto& kb = platform_->keyboard();
  EXPECT_EQ(textops::keycode_for_char(kb, U'v'), 55);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int per = 0;
  KeySym* a_row = XGetKeyboardMapping(d, 38, 1, &per);
  KeySym* q_row = XGetKeyboardMapping(d, 24, 1, &per);
  std::vector<KeySym> a(a_row, a_row + per), q(q_row, q_row + per);
  XFree(a_row);
  XFree(q_row);
  // The French layout's swap of A and Q.
  XChangeKeyboardMapping(d, 38, per, q.data(), 1);
  XChangeKeyboardMapping(d, 24, per, a.data(), 1);
  XSync(d, False);
  std::this_thread::sleep_for(100ms);
  const auto a_code = textops::keycode_for_char(kb, U'a');
  XChangeKeyboardMapping(d, 38, per, a.data(), 1);
  XChangeKeyboardMapping(d, 24, per, q.data(), 1);
  XSync(d, False);
  XCloseDisplay(d);
  EXPECT_EQ(a_code, 24);
}

// Once the desktop session has ended (its session bus first, and with it the accessibility bus,
// then the X server), nothing of the platform, such as the thread that dispatches the watches'
// signals, reaches for the bus again: looking up a lost bus connects anew, on X11 over a display
// connection to a server that is gone or going, which ends the process. In a process of its own
// (the death test's), in which nothing else has joined a bus.
TEST(DesktopX11SessionEnd, NothingReachesForTheBusOnceTheSessionHasEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The session's programs keep none of this process's descriptors (else one left running
        // would keep the death test's pipe open), and a hang fails too, within the time limit.
        for (int fd = 3; fd < 1024; ++fd) {
          if (const int flags = fcntl(fd, F_GETFD); flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
        alarm(120);
        auto* session = new testing::X11Session();
        auto* window = new testing::Child();
        const auto end_session = [&] {
          delete window;
          delete session;
        };
        const auto fail = [&](int code) {
          end_session();
          std::_Exit(code);
        };
        if (!session->ok) fail(2);
        setenv("GDK_BACKEND", "x11", 1);
        bool ready = window->start({vireth::test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-textapp"}, true);
        for (int i = 0; ready && i < 50; ++i) {
          const auto line = window->line(1s);
          if (line && line->starts_with("READY")) break;
          if (i == 49) ready = false;
        }
        if (!ready) fail(3);
        auto platform = platform::make_linux_platform();
        std::unique_ptr<platform::AccessibleElement> focused;
        for (const auto until = std::chrono::steady_clock::now() + 30s; !focused && std::chrono::steady_clock::now() < until;) {
          focused = platform->desktop().focused_element();
          if (!focused) std::this_thread::sleep_for(100ms);
        }
        if (!focused) fail(4);
        // A watch starts the dispatching thread, which goes on after the watch.
        if (!platform->desktop().watch_element(*focused, [](platform::ElementEvent) {})) fail(5);
        DBusConnection* bus = dbus_connection_ref(atspi_get_a11y_bus());
        focused.reset();
        platform.reset();
        const int opened = displays_opened.load();
        end_session();
        // The dispatching thread sees the bus closed, then goes on dispatching for a while.
        for (int i = 0; i < 1000 && dbus_connection_get_is_connected(bus); ++i) std::this_thread::sleep_for(10ms);
        if (dbus_connection_get_is_connected(bus)) std::_Exit(6);
        std::this_thread::sleep_for(500ms);
        std::_Exit(displays_opened.load() == opened ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vireth
