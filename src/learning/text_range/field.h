// The focused text field of another application through accessibility: the focused element
// (password fields refused, the web document editor's hidden text area followed), its owner, the
// front window, the page's web area, and the text around the caret with exact UTF-16 counts.
// Every position and length counts UTF-16 units. Every walk has a fixed element budget, and every
// request gives up after the messaging timeout (kMessagingTimeout) and reads as absent.
// Thread rules: everything here may be called from any thread; the read counters are per thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/desktop.h"
#include "core/runtime/clock.h"

namespace vireth::text_range {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::text_range::mac";
inline constexpr std::chrono::milliseconds kMessagingTimeout{400};

using Element = std::unique_ptr<platform::AccessibleElement>;

struct FocusedField {
  std::string app_title;
  Element element;
  std::string bundle_id;
};

// A focused field, or the outcome name: "no_ax", "no_focus" or "secure".
using FieldOrOutcome = std::variant<FocusedField, std::string>;

struct FrontWindow {
  std::int32_t pid = 0;
  std::int64_t window_number = 0;
};

struct CaretText {
  std::u16string text;
  std::size_t caret = 0;          // offset in text of the selection start
  std::size_t selection_len = 0;
  bool reaches_start = false;     // fewer units preceded the selection than were asked for
  bool reaches_end = false;       // the field ended before the requested tail
};

// This thread's counters of near-caret reads.
struct CaretReadStats {
  std::uint64_t reads = 0;
  std::uint64_t units = 0;
  std::uint64_t max_units = 0;
  std::uint64_t micros = 0;
};
CaretReadStats& caret_read_stats();

FieldOrOutcome read_focused_field(platform::Desktop& desktop);
// The focused element as the system-wide query or the front application gives it; null for none.
Element focused_element_with_fallback(platform::Desktop& desktop);
std::optional<FrontWindow> front_window_number(platform::Desktop& desktop);
// The title of the front other application's focused window; none without one.
std::optional<std::string> focused_window_title(platform::Desktop& desktop);
std::string bundle_id_of_pid(platform::Desktop& desktop, std::int32_t pid);
std::optional<std::pair<std::int64_t, std::int64_t>> selected_text_range(const platform::AccessibleElement& element);
std::optional<std::u16string> string_for_range(const platform::AccessibleElement& element, std::int64_t location,
                                               std::int64_t length);
std::optional<CaretText> read_text_near_caret(const platform::AccessibleElement& element, std::size_t before,
                                              std::size_t after);
// read_text_near_caret, timed on `clock`, with one sample added to this thread's counters.
std::optional<CaretText> timed_read_near_caret(const platform::AccessibleElement& element, std::size_t before,
                                               std::size_t after, runtime::Clock& clock);
Element web_area_of_front_window(platform::Desktop& desktop);
std::vector<Element> ax_children(const platform::AccessibleElement& element);
std::optional<std::string> role_of(const platform::AccessibleElement& element);

}  // namespace vireth::text_range
