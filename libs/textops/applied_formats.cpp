// The applied-format memory.
#include "textops/applied_formats.h"

#include <mutex>
#include <vector>

#include "text/utf8_chars.h"

namespace vireth::textops {
namespace {

struct Entry {
  std::optional<std::string> title;
  std::uint64_t pid = 0;
  FormatFlags flags;
};

std::mutex formats_mutex;
std::vector<Entry> APPLIED_FORMATS;

}  // namespace

std::string window_title_key(std::string_view title) {
  const auto at = title.find(" \u2014 ");
  return std::string(text::trim_white_space(at == std::string_view::npos ? title : title.substr(0, at)));
}

void rich_paste_text(const FrontApp& place, FormatFlags flags) {
  if (!flags.any()) return;
  std::lock_guard lock(formats_mutex);
  const auto pid = static_cast<std::uint64_t>(place.pid);
  for (auto& e : APPLIED_FORMATS) {
    const bool same_title = (!e.title && !place.window_title) ||
                            (e.title && place.window_title && window_title_key(*e.title) == window_title_key(*place.window_title));
    if (e.pid == pid && same_title) {
      e.flags = e.flags | flags;
      return;
    }
  }
  APPLIED_FORMATS.push_back({place.window_title, pid, flags});
  if (APPLIED_FORMATS.size() > kMaxAppliedFormats) APPLIED_FORMATS.erase(APPLIED_FORMATS.begin());
}

std::optional<std::pair<FrontApp, FormatFlags>> read_applied_format_here(platform::Desktop& desktop) {
  if (!applied_formats_present()) return std::nullopt;
  auto place = get_frontmost_app(desktop);
  if (!place) return std::nullopt;
  FormatFlags flags;
  {
    std::lock_guard lock(formats_mutex);
    const auto pid = static_cast<std::uint64_t>(place->pid);
    for (const auto& e : APPLIED_FORMATS) {
      if (e.pid != pid) continue;
      if (!place->window_title || !e.title || window_title_key(*e.title) == window_title_key(*place->window_title)) {
        flags = flags | e.flags;
      }
    }
  }
  if (!flags.any()) return std::nullopt;
  return std::pair{std::move(*place), flags};
}

bool applied_formats_present() {
  std::lock_guard lock(formats_mutex);
  return !APPLIED_FORMATS.empty();
}

std::size_t applied_format_count() {
  std::lock_guard lock(formats_mutex);
  return APPLIED_FORMATS.size();
}

void clear_applied_formats() {
  std::lock_guard lock(formats_mutex);
  APPLIED_FORMATS.clear();
}

}  // namespace vireth::textops
