// The self-tests' targets and window checks (see targets.h).
#include "startup/learn_selftest/targets.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "startup/learn_selftest/runner.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kMessagingTimeout = 400ms;
constexpr auto kActiveWait = 2s;
constexpr auto kOpenWait = 4s;
constexpr auto kCardOpenWait = 3s;
constexpr auto kTitlePoll = 250ms;


struct FrontApp {
  std::int32_t pid = 0;
  std::uint64_t window_number = 0;
};

std::optional<FrontApp> front_other_app(platform::Desktop& desktop) {
  const auto owner = desktop.front_window_owner();
  if (!owner || owner->pid <= 0 || owner->pid == desktop.own_pid()) return std::nullopt;
  desktop.set_messaging_timeout(kMessagingTimeout);
  return FrontApp{owner->pid, static_cast<std::uint64_t>(std::max<std::int64_t>(owner->window_number, 0))};
}


std::string trimmed_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(text::trim_white_space(value)) : std::string();
}

bool title_holds(platform::Desktop& desktop, std::string_view expected) {
  const auto title = focused_window_title(desktop);
  return title && !expected.empty() && title->find(expected) != std::string::npos;
}

// Every 0.25 s until the expected title is in front; `reopen` runs once after more than 4 s.
// None once the elapsed whole seconds exceed `last_second`.
std::optional<SelftestTarget> wait_for_title(const SelftestHost& host, SelftestTarget target, std::int64_t last_second,
                                             const std::function<void()>& reopen) {
  const auto start = host.clock->now();
  bool reopened = false;
  for (;;) {
    if (title_holds(host.platform->desktop(), target.expected_title)) return target;
    const auto elapsed = host.clock->now() - start;
    if (reopen && !reopened && elapsed > kOpenWait) {
      reopened = true;
      reopen();
    }
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() > last_second) return std::nullopt;
    host.clock->sleep_for(kTitlePoll);
  }
}

}  // namespace

std::string file_address(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text)
    if (c == '\\') c = '/';
  return text.starts_with('/') ? "file://" + text : "file:///" + text;
}

std::optional<std::string> focused_window_title(platform::Desktop& desktop) {
  const auto front = front_other_app(desktop);
  if (!front) return std::nullopt;
  return desktop.focused_window_title(front->pid);
}

bool own_app_is_active(const SelftestHost& host) {
  return host.application_active(std::chrono::duration_cast<std::chrono::milliseconds>(kActiveWait)).value_or(true);
}

std::optional<FocusSnapshot> capture_focus_snapshot(platform::Desktop& desktop) {
  const auto front = front_other_app(desktop);
  if (!front) return std::nullopt;
  FocusSnapshot snapshot{.window_number = front->window_number, .pid = front->pid};
  snapshot.element = desktop.application_focused_element(front->pid);
  if (!snapshot.element) return snapshot;
  auto role = snapshot.element->string_attribute("AXRole");
  const auto frame = snapshot.element->frame();
  if (role && frame) {
    snapshot.role = std::move(role);
    snapshot.x = std::llround(frame->x);
    snapshot.y = std::llround(frame->y);
    snapshot.width = std::llround(frame->width);
  }
  return snapshot;
}

bool same_focused_field(platform::Desktop& desktop, const FocusSnapshot& saved) {
  const auto fresh = capture_focus_snapshot(desktop);
  if (!fresh || fresh->pid != saved.pid || fresh->window_number != saved.window_number) return false;
  if (!saved.element) return true;
  if (fresh->element && fresh->element->hash() == saved.element->hash()) return true;
  return saved.role && fresh->role && *saved.role == *fresh->role && saved.x == fresh->x && saved.y == fresh->y &&
         saved.width == fresh->width;
}

bool target_in_front(const SelftestHost& host, const TargetFocus& focus, bool same_element) {
  if (!title_holds(host.platform->desktop(), focus.expected_title)) return false;
  if (own_app_is_active(host)) return false;
  return !same_element || same_focused_field(host.platform->desktop(), focus.snapshot);
}

void refresh_focused_element(platform::Desktop& desktop, TargetFocus& focus, bool refresh) {
  if (!refresh) return;
  auto fresh = capture_focus_snapshot(desktop);
  if (!fresh || !fresh->element || fresh->pid != focus.snapshot.pid || fresh->window_number != focus.snapshot.window_number)
    return;
  focus.snapshot = std::move(*fresh);
}

bool open_learn_target(const SelftestHost& host, std::string_view word, const fs::path& folder) {
  auto& opener = host.platform->opener();
  const fs::path page = folder / "field.html";
  const bool page_written = write_fixture(folder, "field.html", kFieldPage);
  bool started = false;
  // A fixture that could not be written is not opened: what lies at its path (a link to another
  // file, another user's file) is not the test's document, and the test would type into it.
  if (word == "chrome" && page_written) {
    const std::vector<std::string> args = {kChromeFlags[0], kChromeFlags[1], file_address(page)};
    started = opener.launch_application(kChromeBrowsers, args).has_value();
  } else if (word == "textedit-rich" && write_fixture(folder, "textedit-rich.rtf", kRichDocument)) {
    started = opener.open_path(folder / "textedit-rich.rtf").has_value();
  } else if (word == "textedit" && write_fixture(folder, "textedit.txt", "")) {
    started = opener.open_path(folder / "textedit.txt").has_value();
  }
  host.clock->sleep_for(kOpenWait);
  return started;
}

std::optional<SelftestTarget> open_selftest_target(const SelftestHost& host) {
  std::string name = trimmed_env("VIRETH_SELFTEST_TARGET");
  if (name.empty()) name = "textedit";
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string title = trimmed_env("VIRETH_SELFTEST_TITLE");
  if (name == "textedit" || name == "notepad" || name == "wordpad") {
    const std::string document = fmt::format("s26b-card-test-{}", ::getpid());
    const fs::path folder = scratch_folder();
    const fs::path path = folder / (document + ".rtf");
    const auto open = [&] {
      (void)write_fixture(folder, document + ".rtf", kCardDocument);
      (void)host.platform->opener().open_path(path);
    };
    open();
    host.clock->sleep_for(kCardOpenWait);
    return wait_for_title(host, SelftestTarget{name, title.empty() ? document : title}, 14, open);
  }
  if (title.empty()) return std::nullopt;
  selftest_log(fmt::format("Card self-test: waiting up to 20 s for the {} window in front", name));
  return wait_for_title(host, SelftestTarget{name, title}, 19, {});
}

}  // namespace vireth::learn_selftest
