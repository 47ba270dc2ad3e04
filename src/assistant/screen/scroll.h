// The scrolling read of a whole page: a scroll area moved one view at a time (by the app, which
// puts the page back afterwards, or by the user, whom the app watches), each view read, and the
// views joined without the lines two views share. Chats are read upwards, everything else
// downwards. Blocking; runs on the screen read's worker. The run flags of screen reading
// (`screen_flags`) cancel or finish it between steps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/screen/window_text.h"

namespace vireth::screen {

// Process-wide run flags of screen reading; no lock.
struct ScreenFlags {
  std::atomic<bool> busy{false};    // a read is running
  std::atomic<bool> cancel{false};  // stop the running read now
  std::atomic<bool> finish{false};  // finish the scrolling read now
  std::atomic<bool> permission_notice_shown{false};  // never cleared
};
ScreenFlags& screen_flags();

enum class ScrollEnd : std::uint8_t { Edge = 0, Unchanged = 1, Limit = 2, Cancelled = 3, UserScrolled = 4, NotScrollable = 5 };
// The end's name; "none" for a read that did not scroll.
std::string_view scroll_end_name(std::optional<ScrollEnd> end);

struct ScrollReport {
  std::optional<double> before, after;
  std::uint32_t views = 1;
  bool restored = false;
  std::optional<ScrollEnd> end;  // none: the page was not scrolled
  std::string text;
};

struct ScrollConfig {
  std::uint32_t view_limit = 20;  // 5 for a chat read
  std::chrono::milliseconds budget{12000};
  std::chrono::milliseconds watch{90000};
  std::chrono::milliseconds settle{220};
};

enum class ScrollDirection : std::uint8_t { down, up };

// The page the read moves: what shows now, the scroll bar's position 0 (top) to 1 (bottom), and
// the heights that set the step.
class ScrollPage {
 public:
  virtual ~ScrollPage() = default;
  virtual std::optional<std::string> read_view() = 0;
  virtual std::optional<double> position() = 0;
  virtual bool set_position(double fraction) = 0;
  virtual std::optional<double> visible_height() = 0;
  virtual std::optional<double> full_height() = 0;
};

// A scroll area of a window as a ScrollPage. In recognition mode each view is recognised from a
// picture of the window (none without a picture or without access); otherwise the content is
// walked for its lines.
struct ScrollReader final : ScrollPage {
  bool recognition = false;
  std::int64_t window_number = 0;
  platform::ScreenCapture* capture = nullptr;  // recognition mode
  bool capture_allowed = false;
  std::unique_ptr<AccessibleElement> area, content, bar;
  bool web_content = false;

  std::optional<std::string> read_view() override;
  std::optional<double> position() override;
  bool set_position(double fraction) override;
  std::optional<double> visible_height() override;
  std::optional<double> full_height() override;
};

// The overlay's working message of the read: a key and, for "screen_reading", the view number
// and the limit.
using ScreenMessage = std::function<void(std::string_view key, std::optional<std::uint32_t> view, std::optional<std::uint32_t> limit)>;

// A chat read: reply kinds, a messaging identity, or a messaging word in the window title.
bool is_messaging_app(bool reply_kind, std::string_view identity, std::string_view title);
bool same_view(std::string_view a, std::string_view b);
std::string merge_views(const std::vector<std::string>& views);
ScrollReport finish_scroll(std::vector<std::string> views, ScrollDirection direction, ScrollEnd end, bool restored,
                           std::optional<double> before, std::optional<double> after);

ScrollReport scroll_and_read(ScrollPage& page, const ScreenMessage& message, ScrollDirection direction, const ScrollConfig& config);
std::vector<std::string> watch_user_scroll(ScrollPage& page, const ScrollConfig& config, double start);
// The watched read as the read starts it without automatic scrolling: the first view, then the
// views the user scrolls to.
ScrollReport watched_read(ScrollPage& page, const ScreenMessage& message, ScrollDirection direction, const ScrollConfig& config);

}  // namespace vireth::screen
