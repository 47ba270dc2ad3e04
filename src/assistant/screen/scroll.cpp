// The scrolling read (see scroll.h).
#include "assistant/screen/scroll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "text/utf8_chars.h"

namespace vireth::screen {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kSamePosition = 0.0015;
constexpr auto kViewReadTime = 800ms;
constexpr auto kWatchPoll = 350ms;
constexpr auto kWatchSettle = 150ms;

constexpr std::array<std::string_view, 24> kMessagingIds = {
    "com.apple.mobilesms", "com.apple.mail", "net.whatsapp.whatsapp", "desktop.whatsapp", "whatsapp",
    "ru.keepcoder.telegram", "com.tdesktop.telegram", "telegram", "com.tinyspeck.slackmacgap", "slack",
    "com.hnc.discord", "discord", "com.microsoft.teams", "com.microsoft.teams2", "ms-teams", "teams",
    "org.whispersystems.signal-desktop", "signal", "com.facebook.archon", "messenger", "com.microsoft.outlook",
    "outlook", "olk", "thunderbird"};
constexpr std::array<std::string_view, 13> kMessagingTitleWords = {
    "whatsapp", "slack", "messenger", "telegram", "discord", "teams", "gmail", "outlook", "mail", "inbox", "messages", "chat", "signal"};

bool same_position(double a, double b) { return std::abs(a - b) <= kSamePosition; }

std::vector<std::string> view_lines(std::string_view view) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= view.size()) {
    const auto nl = view.find('\n', at);
    std::string_view line = view.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return out;
}

// The line with its white-space runs collapsed to one space, trimmed and lowercased.
std::string line_key(std::string_view line) {
  std::string collapsed;
  bool space = false;
  for (std::size_t i = 0; i < line.size();) {
    const auto c = text::decode_char(line, i);
    if (text::is_white_space(c.ch)) {
      space = true;
    } else {
      if (space && !collapsed.empty()) collapsed += ' ';
      space = false;
      collapsed.append(line.substr(i, c.len));
    }
    i += c.len;
  }
  return text::lowercase_full(collapsed);
}

std::vector<std::string> view_keys(std::string_view view) {
  std::vector<std::string> keys;
  for (const auto& line : view_lines(view))
    if (auto key = line_key(line); !key.empty()) keys.push_back(std::move(key));
  return keys;
}

bool is_word_char(char32_t c) { return text::is_alphanumeric(c); }

// `word` occurs in `text` not preceded or followed by a letter or digit.
bool has_whole_word(std::string_view text_, std::string_view word) {
  for (std::size_t at = text_.find(word); at != std::string_view::npos; at = text_.find(word, at + 1)) {
    const bool before_ok = at == 0 || !is_word_char(text::decode_char(text_, text::previous_char_start(text_, at)).ch);
    const std::size_t end = at + word.size();
    const bool after_ok = end >= text_.size() || !is_word_char(text::decode_char(text_, end).ch);
    if (before_ok && after_ok) return true;
  }
  return false;
}

void sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace

ScreenFlags& screen_flags() {
  static ScreenFlags flags;
  return flags;
}

std::string_view scroll_end_name(std::optional<ScrollEnd> end) {
  static constexpr std::array<std::string_view, 6> kNames = {"Edge", "Unchanged", "Limit", "Cancelled", "UserScrolled", "NotScrollable"};
  return end ? kNames[static_cast<std::size_t>(*end)] : std::string_view("none");
}

bool is_messaging_app(bool reply_kind, std::string_view identity, std::string_view title) {
  if (reply_kind) return true;
  std::string id = text::lowercase_full(identity);
  if (const auto exe = id.find(".exe"); exe != std::string::npos) id.resize(exe);
  for (const auto known : kMessagingIds)
    if (id == known || (id.starts_with(known) && id.size() > known.size() && id[known.size()] == '.')) return true;
  const std::string lowered = text::lowercase_full(title);
  return std::ranges::any_of(kMessagingTitleWords, [&](std::string_view w) { return has_whole_word(lowered, w); });
}

bool same_view(std::string_view a, std::string_view b) { return view_keys(a) == view_keys(b); }

std::string merge_views(const std::vector<std::string>& views) {
  std::vector<std::string> out, keys;
  for (const auto& view : views) {
    std::vector<std::string> lines, vkeys;
    for (auto& line : view_lines(view)) {
      if (text::is_blank(line)) continue;
      vkeys.push_back(line_key(line));
      lines.push_back(std::move(line));
    }
    if (lines.empty()) continue;
    if (lines.size() <= out.size() &&
        std::search(keys.begin(), keys.end(), vkeys.begin(), vkeys.end()) != keys.end())
      continue;
    std::size_t overlap = 0;
    for (std::size_t k = std::min(out.size(), lines.size()); k >= 1 && overlap == 0; --k) {
      const std::size_t from = out.size() - k;
      bool match = true;
      if (k == 1 && text::char_count(keys[from]) > 11) {
        const auto& o = keys[from];
        const auto& v = vkeys[0];
        match = v.starts_with(o) || (text::char_count(v) >= 12 && o.ends_with(v));
        if (!match) break;  // no overlap at all
      } else {
        for (std::size_t i = 0; i < k && match; ++i) {
          const auto& o = keys[from + i];
          const auto& v = vkeys[i];
          if (o == v) continue;
          const bool first = i == 0 && text::char_count(v) >= 12 && o.ends_with(v);
          const bool last = i == k - 1 && text::char_count(o) >= 12 && v.starts_with(o);
          match = first || last;
        }
      }
      if (match) overlap = k;
    }
    if (overlap > 0 && text::char_count(keys.back()) < text::char_count(vkeys[overlap - 1])) {
      out.back() = lines[overlap - 1];
      keys.back() = vkeys[overlap - 1];
    }
    for (std::size_t i = overlap; i < lines.size(); ++i) {
      out.push_back(std::move(lines[i]));
      keys.push_back(std::move(vkeys[i]));
    }
  }
  std::string merged;
  for (const auto& line : out) {
    if (!merged.empty()) merged += '\n';
    merged += line;
  }
  return merged;
}

ScrollReport finish_scroll(std::vector<std::string> views, ScrollDirection direction, ScrollEnd end, bool restored,
                           std::optional<double> before, std::optional<double> after) {
  if (direction == ScrollDirection::up) std::ranges::reverse(views);
  ScrollReport report;
  report.before = before;
  report.after = after;
  report.views = static_cast<std::uint32_t>(views.size());
  report.restored = restored;
  report.end = end;
  report.text = merge_views(views);
  return report;
}

std::vector<std::string> watch_user_scroll(ScrollPage& page, const ScrollConfig& config, double start) {
  auto& flags = screen_flags();
  const auto started = Clock::now();
  const std::size_t most = std::max<std::size_t>(config.view_limit, 20) - 1;
  std::vector<std::string> views;
  double last = start;
  while (!flags.cancel.load() && !flags.finish.load()) {
    if (Clock::now() - started > config.watch) break;
    sleep_for(kWatchPoll);
    const auto now = page.position();
    if (!now) break;
    if (std::abs(*now - last) > kSamePosition) {
      sleep_for(kWatchSettle);
      if (auto view = page.read_view(); view && (views.empty() || !same_view(*view, views.back()))) views.push_back(std::move(*view));
      last = *now;
    }
    if (views.size() >= most) break;
  }
  return views;
}

ScrollReport watched_read(ScrollPage& page, const ScreenMessage& message, ScrollDirection direction, const ScrollConfig& config) {
  message("screen_scroll_yourself", std::nullopt, std::nullopt);
  std::vector<std::string> views{page.read_view().value_or("")};
  const double start = page.position().value_or(0.0);
  for (auto& view : watch_user_scroll(page, config, start)) views.push_back(std::move(view));
  // The views are in the order they were read: the user's own scrolling sets it.
  (void)direction;
  ScrollReport report;
  report.before = start;
  report.views = static_cast<std::uint32_t>(views.size());
  report.end = ScrollEnd::UserScrolled;
  report.text = merge_views(views);
  return report;
}

ScrollReport scroll_and_read(ScrollPage& page, const ScreenMessage& message, ScrollDirection direction, const ScrollConfig& config) {
  auto& flags = screen_flags();
  const auto started = Clock::now();
  std::vector<std::string> views{page.read_view().value_or("")};
  const auto r0 = page.position();
  if (!r0) return finish_scroll(std::move(views), direction, ScrollEnd::NotScrollable, false, std::nullopt, std::nullopt);
  const auto visible = page.visible_height().value_or(0), full = page.full_height().value_or(0);
  double step = full > visible + 1 ? visible / (full - visible) : 0.1;
  step = std::clamp(step, 0.01, 1.0) * 0.85;
  message("screen_reading", 1, config.view_limit);

  double r = *r0;
  ScrollEnd end = ScrollEnd::Limit;
  if (config.view_limit >= 2) {
    for (;;) {
      if (flags.cancel.load()) {
        end = ScrollEnd::Cancelled;
        break;
      }
      if (flags.finish.load() || Clock::now() - started > config.budget) {
        end = ScrollEnd::Limit;
        break;
      }
      const auto now = page.position();
      if (!now) {
        end = ScrollEnd::NotScrollable;
        break;
      }
      if (!same_position(*now, r)) {
        message("screen_handover", std::nullopt, std::nullopt);
        for (auto& view : watch_user_scroll(page, config, *now)) views.push_back(std::move(view));
        return finish_scroll(std::move(views), direction, ScrollEnd::UserScrolled, false, r0, page.position());
      }
      const double target = std::clamp(direction == ScrollDirection::down ? *now + step : *now - step, 0.0, 1.0);
      if (same_position(target, *now)) {
        end = ScrollEnd::Edge;
        break;
      }
      if (!page.set_position(target)) {
        end = ScrollEnd::NotScrollable;
        break;
      }
      sleep_for(config.settle);
      const double moved = page.position().value_or(target);
      if (same_position(moved, *now)) {
        end = ScrollEnd::Edge;
        break;
      }
      // The page now stands where this read put it: putting it back later checks against this.
      r = moved;
      auto view = page.read_view().value_or("");
      if (same_view(view, views.back())) {
        end = ScrollEnd::Unchanged;
        break;
      }
      views.push_back(std::move(view));
      message("screen_reading", static_cast<std::uint32_t>(views.size()), config.view_limit);
      if (views.size() >= config.view_limit) {
        end = ScrollEnd::Limit;
        break;
      }
    }
  }
  bool restored = false;
  if (const auto now = page.position(); now && same_position(*now, r)) {
    const double back = std::clamp(*r0, 0.0, 1.0);
    for (int attempt = 0; attempt < 3 && !restored; ++attempt) {
      (void)page.set_position(back);
      sleep_for(config.settle / 2);
      const auto check = page.position();
      restored = check && same_position(*check, back);
    }
  }
  return finish_scroll(std::move(views), direction, end, restored, r0, page.position());
}

std::optional<std::string> ScrollReader::read_view() {
  if (recognition) {
    if (!capture || !capture_allowed) return std::nullopt;
    const auto image = capture_window_image(*capture, window_number);
    if (!image) return std::nullopt;
    return ocr_window_image(*capture, *image, true);
  }
  if (!content) return std::nullopt;
  LineList lines;
  collect_text_lines(*content, 0, Clock::now() + kViewReadTime, lines);
  std::string out;
  for (const auto& line : lines.lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::optional<double> ScrollReader::position() { return bar ? bar->value_fraction() : std::nullopt; }
bool ScrollReader::set_position(double fraction) { return bar && bar->set_value_fraction(fraction); }
std::optional<double> ScrollReader::visible_height() {
  const auto f = area ? area->frame() : std::nullopt;
  return f ? std::optional(f->height) : std::nullopt;
}
std::optional<double> ScrollReader::full_height() {
  const auto f = content ? content->frame() : std::nullopt;
  return f ? std::optional(f->height) : std::nullopt;
}

}  // namespace vireth::screen
