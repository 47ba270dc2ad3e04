// What a user does on the tests' X11 desktop, for the end-to-end tests that drive the real
// program: keys, clicks and typing through XTest, Linux's default dictation shortcut, a step done
// again until the program shows that it arrived, pictures of the screen, a window waited for, and
// the program's pages read and pressed through AT-SPI. Every wait here has its limit, and so has
// every reading of the accessible tree (a program that stops answering there makes each call wait
// for its own time-out).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <atspi/atspi.h>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "x11_screen.h"

namespace vireth::testing {

// Keys and the pointer of the display `x`; clicks are at points of the window whose top left
// stands at `place` on the screen (the screen's own top left until one is given).
class DesktopUser {
 public:
  explicit DesktopUser(Display* x) : x_(x) {}

  void place(int left, int top) {
    left_ = left;
    top_ = top;
  }
  void sync() const {
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  void key(KeySym sym, bool down) const {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), down, CurrentTime);
    sync();
  }
  void tap(KeySym sym) const {
    key(sym, true);
    key(sym, false);
  }
  void click(int x, int y) const {
    XTestFakeMotionEvent(x_, -1, left_ + x, top_ + y, CurrentTime);
    sync();
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    sync();
  }
  // The wheel turned down `notches` times with the pointer at (x, y) of the window.
  void scroll_down(int x, int y, int notches) const {
    XTestFakeMotionEvent(x_, -1, left_ + x, top_ + y, CurrentTime);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(x_, 5, True, CurrentTime);
      XTestFakeButtonEvent(x_, 5, False, CurrentTime);
      XFlush(x_);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Letters, digits, '@', '.', '/', '-' and '_' (a path) into whatever has the keyboard focus.
  void type(std::string_view text) const {
    for (const char c : text) {
      const bool shifted = c == '@' || c == '_' || std::isupper(static_cast<unsigned char>(c));
      const KeySym sym = c == '@'   ? XK_at
                         : c == '.' ? XK_period
                         : c == '/' ? XK_slash
                         : c == '-' || c == '_' ? XK_minus
                                    : XStringToKeysym(std::string(1, c).c_str());
      if (shifted) key(XK_Shift_L, true);
      tap(sym);
      if (shifted) key(XK_Shift_L, false);
    }
  }
  // Linux's default dictation shortcut (Ctrl+Alt+Space) pressed, let go, or both (the toggle).
  void shortcut_down() const {
    for (KeySym k : {XK_Control_L, XK_Alt_L, XK_space}) key(k, true);
  }
  void shortcut_up() const {
    for (KeySym k : {XK_space, XK_Alt_L, XK_Control_L}) key(k, false);
  }
  void shortcut() const {
    shortcut_down();
    shortcut_up();
  }
  // The screen as the PNG `file`, once the step's entrance animation is over.
  void shoot(const std::filesystem::path& file) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(save_screen(x_, file)) << file;
    std::printf("screenshot: %s\n", file.c_str());
  }

 private:
  Display* x_;
  int left_ = 0, top_ = 0;
};

// Does `act` (a click or keys on a page still drawing its step can be missed) and asks `arrived`
// for 3 s after it, again and again, at most `limit`: whether it arrived.
inline bool act_until(const std::function<void()>& act, const std::function<bool()>& arrived, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    act();
    const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
      if (arrived()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < next);
  }
  return false;
}

// The top-level window named `name` once it is shown (at most 10 s); 0 when it is not.
inline Window wait_for_window(Display* x, const char* name) {
  for (int i = 0; i < 200; ++i) {
    const Window w = window_named(x, DefaultRootWindow(x), name);
    XWindowAttributes a{};
    if (w && XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// The accessible tree of the program's windows ("vireth"), or of its shown window titled `window`
// alone, read afresh (this process runs no loop that would bring the library's cache up to date),
// for at most 10 s from its making. Each element costs a few calls to the program: a look into one
// small window (a panel) is done long before one through the main window's page.
class Page {
 public:
  using Match = std::function<bool(AtspiRole, std::string_view)>;

  explicit Page(std::string_view window = {}) : until_(std::chrono::steady_clock::now() + std::chrono::seconds(10)) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    atspi_accessible_clear_cache(desktop);
    app_ = child_named(desktop, "vireth");
    g_object_unref(desktop);
    if (app_ && !window.empty()) {
      AtspiAccessible* shown = child_named(app_, window);
      g_object_unref(app_);
      app_ = shown;
    }
  }
  ~Page() {
    if (app_) g_object_unref(app_);
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // The first element (depth first) for which `match(role, name)` holds, with a reference.
  AtspiAccessible* find(const Match& match) const { return app_ ? walk(app_, match, 60) : nullptr; }
  bool holds(const Match& match) const {
    AtspiAccessible* found = find(match);
    if (found) g_object_unref(found);
    return found != nullptr;
  }
  // Every name and text shown under the program, one a line.
  std::string text() const {
    std::string out;
    if (app_) gather(app_, out, 60);
    return out;
  }
  // Whether every look so far read the whole tree: under load a look can run out of its time, or a
  // process can fail to answer, and what it did not reach is then missing — not gone.
  bool whole() const { return app_ && !cut_; }

 private:
  bool in_time() const {
    if (std::chrono::steady_clock::now() < until_) return true;
    cut_ = true;
    return false;
  }
  // The children of `node` to look at (at most 400); a node that does not answer cuts the look.
  gint children(AtspiAccessible* node) const {
    const gint n = atspi_accessible_get_child_count(node, nullptr);
    if (n < 0) cut_ = true;
    return std::min(n, 400);
  }
  // The first child of `parent` named `name`, with a reference; null when none is.
  AtspiAccessible* child_named(AtspiAccessible* parent, std::string_view name) const {
    AtspiAccessible* found = nullptr;
    const gint n = atspi_accessible_get_child_count(parent, nullptr);
    for (gint i = 0; i < n && !found && in_time(); ++i) {
      AtspiAccessible* candidate = atspi_accessible_get_child_at_index(parent, i, nullptr);
      if (!candidate) continue;
      gchar* shown = atspi_accessible_get_name(candidate, nullptr);
      if (shown && std::string_view(shown) == name) found = candidate;
      else g_object_unref(candidate);
      g_free(shown);
    }
    return found;
  }
  AtspiAccessible* walk(AtspiAccessible* node, const Match& match, int depth) const {
    if (depth < 0 || !in_time()) return nullptr;
    gchar* name = atspi_accessible_get_name(node, nullptr);
    const bool hit = match(atspi_accessible_get_role(node, nullptr), name ? name : "");
    g_free(name);
    if (hit) return static_cast<AtspiAccessible*>(g_object_ref(node));
    const gint n = children(node);
    for (gint i = 0; i < n && in_time(); ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
      if (!child) {
        cut_ = true;
        continue;
      }
      AtspiAccessible* found = walk(child, match, depth - 1);
      g_object_unref(child);
      if (found) return found;
    }
    return nullptr;
  }
  void gather(AtspiAccessible* node, std::string& out, int depth) const {
    if (depth < 0 || !in_time()) return;
    gchar* name = atspi_accessible_get_name(node, nullptr);
    if (name && *name) out += std::string(name) + "\n";
    g_free(name);
    if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
      const gint length = atspi_text_get_character_count(text, nullptr);
      gchar* shown = length > 0 ? atspi_text_get_text(text, 0, std::min(length, 2000), nullptr) : nullptr;
      if (shown && *shown) out += std::string(shown) + "\n";
      g_free(shown);
      g_object_unref(text);
    }
    const gint n = children(node);
    for (gint i = 0; i < n && in_time(); ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
      if (!child) {
        cut_ = true;
        continue;
      }
      gather(child, out, depth - 1);
      g_object_unref(child);
    }
  }

  AtspiAccessible* app_ = nullptr;
  std::chrono::steady_clock::time_point until_;
  mutable bool cut_ = false;  // a look ran out of time or a node did not answer
};

// An element shown under the name `name`.
inline Page::Match named(std::string name) {
  return [name = std::move(name)](AtspiRole, std::string_view shown) { return shown == name; };
}
// A text field inside a label reading `label` (its accessible name is the label's text, then what
// the field holds or its placeholder).
inline Page::Match field_labelled(std::string label) {
  return [label = std::move(label)](AtspiRole role, std::string_view shown) {
    return role == ATSPI_ROLE_ENTRY && shown.starts_with(label);
  };
}

// Waits (at most `limit`) until the page (of the window titled `window`, when one is named) shows
// an element for `match`, then does `use` with it until that succeeds: whether it did.
inline bool on_element(const Page::Match& match, const std::function<bool(AtspiAccessible*)>& use,
                       std::chrono::seconds limit = std::chrono::seconds(20), std::string_view window = {}) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    Page page(window);
    if (AtspiAccessible* found = page.find(match)) {
      const bool done = use(found);
      g_object_unref(found);
      if (done) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}
// Runs the first action of the element (a click for a button or a link).
inline bool press(const Page::Match& match, std::chrono::seconds limit = std::chrono::seconds(20), std::string_view window = {}) {
  return on_element(match, [](AtspiAccessible* found) {
    AtspiAction* action = atspi_accessible_get_action_iface(found);
    if (!action) return false;
    const bool done = atspi_action_do_action(action, 0, nullptr);
    g_object_unref(action);
    return done;
  }, limit, window);
}
// Gives the element (a text field) the keyboard focus.
inline bool focus(const Page::Match& match, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const bool done = on_element(match, [](AtspiAccessible* found) {
    AtspiComponent* component = atspi_accessible_get_component_iface(found);
    if (!component) return false;
    const bool grabbed = atspi_component_grab_focus(component, nullptr);
    g_object_unref(component);
    return grabbed;
  }, limit);
  if (done) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return done;
}
// Whether the element shows itself checked or pressed (a switch that is on), asked until it does
// (at most `limit`).
inline bool shows_on(const Page::Match& match, std::chrono::seconds limit = std::chrono::seconds(3)) {
  return on_element(match, [](AtspiAccessible* found) {
    AtspiStateSet* states = atspi_accessible_get_state_set(found);
    if (!states) return false;
    const bool on = atspi_state_set_contains(states, ATSPI_STATE_CHECKED) || atspi_state_set_contains(states, ATSPI_STATE_PRESSED);
    g_object_unref(states);
    return on;
  }, limit);
}

// Waits until the program's windows (the window titled `window`, when one is named) show every one
// of `words` (lower case), at most `limit`: what they showed last.
inline std::string wait_shown(const std::vector<std::string>& words, std::chrono::seconds limit = std::chrono::seconds(20),
                              std::string_view window = {}) {
  std::string shown;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    shown = Page(window).text();
    std::string lowered = shown;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::ranges::all_of(words, [&](const std::string& w) { return lowered.contains(w); })) return shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return shown;
}

}  // namespace vireth::testing
