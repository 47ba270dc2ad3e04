// The caret context slot and its reading.
#include "textops/caret_context.h"

#include <condition_variable>
#include <mutex>

#include "text/utf8_chars.h"
#include "textops/field_reading.h"

namespace vireth::textops {
namespace {

std::mutex caret_mutex;
std::condition_variable caret_stored;  // a reading was stored
CaretContext CARET_CONTEXT;
std::chrono::steady_clock::time_point pending_since;  // the stop of the slot's session

}  // namespace

void mark_caret_context_pending(std::uint64_t session) {
  std::lock_guard lock(caret_mutex);
  CARET_CONTEXT = {{CaretChar::State::Pending, 0}, CaretChar::nothing(), session, false};
  pending_since = std::chrono::steady_clock::now();
}

CaretContext take_caret_context(std::uint64_t session, std::chrono::milliseconds wait) {
  using S = CaretChar::State;
  std::unique_lock lock(caret_mutex);
  CaretContext out;  // NotRead, flag off
  auto& slot = CARET_CONTEXT;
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

// The focused field is looked up once: on a desktop with many applications each lookup walks the
// accessibility tree, and a paste may be waiting for this reading.
void store_caret_context(platform::Desktop& desktop, std::uint64_t session) {
  CaretContext read{{CaretChar::State::NotRead, 0}, CaretChar::nothing(), session, false};
  if (auto field = read_focused_field(desktop)) {
    if (const auto r = read_caret_of(**field)) {
      read.first = r->first;
      read.second = r->second;
      if (read.first.state == CaretChar::State::Char) read.type_leading_space = field_container_role(**field);
    }
  }
  std::lock_guard lock(caret_mutex);
  if (CARET_CONTEXT.first.state == CaretChar::State::Pending && CARET_CONTEXT.session == session) {
    CARET_CONTEXT = read;
    caret_stored.notify_all();
  }
}

void caret_context_reader(platform::Desktop& desktop, std::uint64_t session) { store_caret_context(desktop, session); }

}  // namespace vireth::textops
