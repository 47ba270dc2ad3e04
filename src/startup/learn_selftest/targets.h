// The self-tests' targets: the fixture documents opened in another application, the window and
// the focused field of the frontmost other application, and the checks that a test's target is
// still the one in front before it sends a key.
//
// "Frontmost other application" is the owner of the active window when that owner is not this
// process (its floating panels never take the focus, so they never stand in front); its window
// number is the window's own number (the X window id on Linux). Each accessibility read on it is
// bounded by a 0.4 s messaging time-out.
//
// Thread rules: called from the runner's and the tests' threads; only own_app_is_active asks the
// main thread, at most 2 s.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

// The page and documents written into the working folder.
inline constexpr std::string_view kFieldPage =
    "<!doctype html><meta charset=utf-8><title>Vireth self-test</title><textarea autofocus rows=12 cols=80 aria-label=\"test "
    "field\"></textarea>";
inline constexpr std::string_view kRichDocument = "{\\rtf1\\ansi }";
inline constexpr std::string_view kCardDocument = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0\\fs24 }";

// The browsers the tests open pages in, first found first, and what they are started with: page
// fields exposed to accessibility whatever the desktop's setting, in a window of their own.
inline const std::vector<std::string> kChromeBrowsers = {"google-chrome.desktop", "chromium.desktop"};
inline const std::vector<std::string> kChromeFlags = {"--force-renderer-accessibility", "--new-window"};
// "file://" and the path with forward slashes.
std::string file_address(const std::filesystem::path& path);

// The focused field of the frontmost other application.
struct FocusSnapshot {
  std::shared_ptr<platform::AccessibleElement> element;  // none when the application reports none
  std::optional<std::string> role;                       // with x, y and width, or all absent
  std::int64_t x = 0, y = 0, width = 0;
  std::uint64_t window_number = 0;
  std::int32_t pid = 0;
};

struct TargetFocus {
  FocusSnapshot snapshot;
  std::string expected_title;
};

struct SelftestTarget {
  std::string name;  // lower case
  std::string expected_title;
};

std::optional<std::string> focused_window_title(platform::Desktop& desktop);
// True unless the shell answers within 2 s that none of the application's windows is active.
bool own_app_is_active(const SelftestHost& host);
std::optional<FocusSnapshot> capture_focus_snapshot(platform::Desktop& desktop);
// A fresh snapshot of the same process and window whose element is the saved one, or one of equal
// role, position and width; with no saved element, any.
bool same_focused_field(platform::Desktop& desktop, const FocusSnapshot& saved);
// The focused window's title holds the expected title, the application itself is not active and,
// with `same_element`, the focused field is still the saved one.
bool target_in_front(const SelftestHost& host, const TargetFocus& focus, bool same_element);
// With `refresh`, takes the focused element of a fresh snapshot of the same process and window.
void refresh_focused_element(platform::Desktop& desktop, TargetFocus& focus, bool refresh);

// Writes the word's fixture into `folder` and opens it: "textedit" and "textedit-rich" with the
// default application of the document, "chrome" in a new browser window. Waits 4 s in every case;
// true when the document or browser was started.
bool open_learn_target(const SelftestHost& host, std::string_view word, const std::filesystem::path& folder);
// The card tests' document in an editor, or the user's window named by VIRETH_SELFTEST_TARGET and
// VIRETH_SELFTEST_TITLE, once its window is in front; none when it does not come.
std::optional<SelftestTarget> open_selftest_target(const SelftestHost& host);

}  // namespace vireth::learn_selftest
