// The caret context slot and its reading.
#include "textops/caret_context.h"

#include <condition_variable>
#include <mutex>

#include "text/markdown.h"
#include "text/utf8_chars.h"
#include "textops/field_reading.h"

namespace vireth::textops {
namespace {

std::mutex caret_mutex;
std::condition_variable caret_stored;  // a reading was stored
std::condition_variable caret_wanted;  // the paste of the pending session waits for its reading
CaretContext CARET_CONTEXT;
std::chrono::steady_clock::time_point pending_since;  // the stop of the slot's session
bool paste_waiting = false;  // the paste of the pending session has begun to wait for it

// How long the stop's reader waits before it looks again for a focused field it did not find.
constexpr std::chrono::milliseconds kFocusRetry{20};

bool pending_for(std::uint64_t session) {
  return CARET_CONTEXT.first.state == CaretChar::State::Pending && CARET_CONTEXT.session == session;
}

}  // namespace

void mark_caret_context_pending(std::uint64_t session) {
  std::lock_guard lock(caret_mutex);
  CARET_CONTEXT = {{CaretChar::State::Pending, 0}, CaretChar::nothing(), session, false};
  pending_since = std::chrono::steady_clock::now();
  paste_waiting = false;
}

CaretContext take_caret_context(std::uint64_t session, std::chrono::milliseconds wait) {
  using S = CaretChar::State;
  std::unique_lock lock(caret_mutex);
  CaretContext out;  // NotRead, flag off
  auto& slot = CARET_CONTEXT;
  if (pending_for(session)) {
    paste_waiting = true;
    caret_wanted.notify_all();
  }
  caret_stored.wait_until(lock, pending_since + wait,
                          [&] { return slot.session != session || slot.first.state != S::Pending; });
  if (slot.session != session) return out;
  if (slot.first.state == S::Char || slot.first.state == S::NothingBefore) {
    out = slot;
    slot.first.state = S::Taken;
  } else if (slot.first.state == S::Pending) {
    slot.first.state = S::Taken;
  }
  return out;
}

CaretContext peek_caret_context() {
  std::lock_guard lock(caret_mutex);
  return CARET_CONTEXT;
}

namespace {

// The two characters before the caret of `field`.
std::expected<std::pair<CaretChar, CaretChar>, std::string> read_caret_of(const platform::AccessibleElement& field) {
  const auto range = selected_text_range(field);
  if (!range) return std::unexpected("no_caret");
  const auto location = range->location;
  if (location == 0) return std::pair{CaretChar::nothing(), CaretChar::nothing()};
  if (const auto line = field.caret_line_offset(); line && *line == 0) {
    return std::pair{CaretChar::nothing(), CaretChar::nothing()};
  }
  const auto k = std::min<std::int64_t>(location, 2);
  const auto text = string_for_range(field, {location - k, k});
  if (!text) return std::unexpected("unreadable");
  const auto chars = text::to_scalars(*text);
  if (chars.empty()) return std::unexpected("unreadable");
  const CaretChar before = CaretChar::of(chars.back());
  const CaretChar before2 = chars.size() >= 2 ? CaretChar::of(chars[chars.size() - 2]) : CaretChar::nothing();
  return std::pair{before, before2};
}

}  // namespace

std::expected<std::pair<CaretChar, CaretChar>, std::string> read_caret_context(platform::Desktop& desktop) {
  auto field = read_focused_field(desktop);
  if (!field) return std::unexpected(field.error());
  return read_caret_of(**field);
}

namespace {

// Whether the line the caret of `field` stands on begins with a list marker: the line's first
// few characters, read where the field tells the caret's place in its line.
bool caret_on_list_line(const platform::AccessibleElement& field) {
  const auto range = selected_text_range(field);
  const auto line = field.caret_line_offset();
  if (!range || !line || *line <= 0 || *line > range->location) return false;
  constexpr std::int64_t kMarkerChars = 12;
  const auto head = string_for_range(field, {range->location - *line, std::min(*line, kMarkerChars)});
  return head && text::starts_with_list_marker(*head);
}

// One reading of the focused field for `session`; `no_focus` tells whether no focused field was
// found. The field is looked up once: on a desktop with many applications each lookup walks the
// accessibility tree, and a paste may be waiting for this reading.
CaretContext read_once(platform::Desktop& desktop, std::uint64_t session, bool& no_focus) {
  CaretContext read{{CaretChar::State::NotRead, 0}, CaretChar::nothing(), session, false};
  auto field = read_focused_field(desktop);
  no_focus = !field;
  if (field) {
    if (const auto r = read_caret_of(**field)) {
      read.first = r->first;
      read.second = r->second;
      if (read.first.state == CaretChar::State::Char) {
        read.type_leading_space = field_container_role(**field);
        read.list_line = caret_on_list_line(**field);
      }
    }
  }
  return read;
}

}  // namespace

void store_caret_context(platform::Desktop& desktop, std::uint64_t session) {
  bool no_focus = false;
  const CaretContext read = read_once(desktop, session, no_focus);
  std::lock_guard lock(caret_mutex);
  if (pending_for(session)) {
    CARET_CONTEXT = read;
    caret_stored.notify_all();
  }
}

// A stop by a shortcut comes while the program's key grab holds the keyboard: on X11 the
// application in front takes that as a loss of focus, and gets its focus back only once the grab
// ends (the key's release, or a moment after the stop). Until then no field shows as focused, so
// a reading that finds none looks again every few milliseconds, until the paste begins to wait
// for it (the paste then goes on with what is known) or the paste's wait would be over.
void caret_context_reader(platform::Desktop& desktop, std::uint64_t session) {
  for (;;) {
    bool no_focus = false;
    const CaretContext read = read_once(desktop, session, no_focus);
    std::unique_lock lock(caret_mutex);
    if (!pending_for(session)) return;
    if (no_focus && !paste_waiting && std::chrono::steady_clock::now() + kFocusRetry < pending_since + kCaretReadingWait) {
      caret_wanted.wait_for(lock, kFocusRetry, [&] { return paste_waiting || !pending_for(session); });
      if (!pending_for(session)) return;
      if (!paste_waiting) continue;
    }
    CARET_CONTEXT = read;
    caret_stored.notify_all();
    return;
  }
}

}  // namespace vireth::textops
