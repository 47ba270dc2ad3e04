// Reading the focused field (see field.h).
#include "learning/text_range/field.h"

#include <algorithm>
#include <deque>

#include "common/utf16.h"

namespace vireth::text_range {

namespace {

constexpr int kAncestorBudget = 60;
constexpr int kDocsWindowBudget = 1600;
constexpr int kDocsTextAreaBudget = 20;
constexpr int kWebAreaBudget = 400;
constexpr std::int64_t kMaxSelection = 20000;
constexpr std::string_view kDocsTextTarget = "docs-texteventtarget-iframe";

// Breadth-first from `root` (itself first), examining at most `budget` elements; the first
// element `take` accepts, or null.
template <class Pred>
Element breadth_first(Element root, int budget, Pred take) {
  std::deque<Element> queue;
  queue.push_back(std::move(root));
  for (int examined = 0; !queue.empty() && examined < budget; ++examined) {
    Element e = std::move(queue.front());
    queue.pop_front();
    if (take(*e)) return e;
    for (auto& c : ax_children(*e)) queue.push_back(std::move(c));
  }
  return nullptr;
}

bool has_class(const platform::AccessibleElement& e, std::string_view name) {
  const auto classes = e.string_list_attribute("AXDOMClassList");
  return classes && std::find(classes->begin(), classes->end(), name) != classes->end();
}

// The web document editor's text area for a focused group without characters; null to keep
// the group.
Element docs_text_area(const platform::AccessibleElement& group) {
  Element window;
  Element at = group.parent();
  for (int i = 0; at && i < kAncestorBudget; ++i) {
    if (role_of(*at) == "AXWindow") {
      window = std::move(at);
      break;
    }
    at = at->parent();
  }
  if (!window) return nullptr;
  Element target = breadth_first(std::move(window), kDocsWindowBudget,
                                 [](const platform::AccessibleElement& e) { return has_class(e, kDocsTextTarget); });
  if (!target) return nullptr;
  return breadth_first(std::move(target), kDocsTextAreaBudget,
                       [](const platform::AccessibleElement& e) { return role_of(e) == "AXTextArea"; });
}

}  // namespace

CaretReadStats& caret_read_stats() {
  thread_local CaretReadStats stats;
  return stats;
}

std::optional<std::string> role_of(const platform::AccessibleElement& element) {
  return element.string_attribute("AXRole");
}

std::vector<Element> ax_children(const platform::AccessibleElement& element) {
  auto kids = element.children();
  std::erase(kids, nullptr);
  return kids;
}

Element focused_element_with_fallback(platform::Desktop& desktop) {
  desktop.set_messaging_timeout(kMessagingTimeout);
  if (Element e = desktop.focused_element()) return e;
  const auto front = front_window_number(desktop);
  if (!front) return nullptr;
  return desktop.application_focused_element(front->pid);
}

FieldOrOutcome read_focused_field(platform::Desktop& desktop) {
  if (!desktop.accessibility_reachable()) return std::string("no_ax");
  Element focused = focused_element_with_fallback(desktop);
  if (!focused) return std::string("no_focus");
  const auto subrole = focused->string_attribute("AXSubrole");
  const auto role = role_of(*focused);
  if (subrole == "AXSecureTextField") return std::string("secure");
  if (role == "AXGroup") {
    const auto chars = focused->number_attribute("AXNumberOfCharacters");
    if (!chars || *chars == 0) {
      if (Element area = docs_text_area(*focused)) focused = std::move(area);
    }
  } else if (role == "AXSecureTextField") {
    return std::string("secure");
  }
  FocusedField field;
  if (const auto pid = focused->pid()) {
    field.app_title = desktop.application_title(*pid).value_or("");
    field.bundle_id = bundle_id_of_pid(desktop, *pid);
  }
  field.element = std::move(focused);
  return field;
}

std::optional<FrontWindow> front_window_number(platform::Desktop& desktop) {
  const auto owner = desktop.front_window_owner();
  if (!owner || owner->pid == desktop.own_pid()) return std::nullopt;
  return FrontWindow{owner->pid, owner->window_number};
}

std::optional<std::string> focused_window_title(platform::Desktop& desktop) {
  const auto front = front_window_number(desktop);
  if (!front) return std::nullopt;
  desktop.set_messaging_timeout(kMessagingTimeout);
  return desktop.focused_window_title(front->pid);
}

std::string bundle_id_of_pid(platform::Desktop& desktop, std::int32_t pid) { return desktop.application_id(pid); }

std::optional<std::pair<std::int64_t, std::int64_t>> selected_text_range(const platform::AccessibleElement& element) {
  const auto r = element.selected_range();
  if (!r || r->location < 0 || r->length < 0) return std::nullopt;
  return std::pair{r->location, r->length};
}

std::optional<std::u16string> string_for_range(const platform::AccessibleElement& element, std::int64_t location,
                                               std::int64_t length) {
  if (length == 0) return std::u16string();
  const auto text = element.text_for_range({location, length});
  if (!text) return std::nullopt;
  auto units = platform::text_units::to_utf16(*text);
  if (static_cast<std::int64_t>(units.size()) != length) return std::nullopt;
  return units;
}

std::optional<CaretText> read_text_near_caret(const platform::AccessibleElement& element, std::size_t before,
                                              std::size_t after) {
  const auto range = selected_text_range(element);
  if (!range) return std::nullopt;
  const auto [location, length] = *range;
  if (length > kMaxSelection) return std::nullopt;
  const auto lead = std::min<std::int64_t>(location, static_cast<std::int64_t>(before));
  const auto start = location - lead;
  const auto head = lead + length;
  auto result = [&](std::u16string text, bool at_end) {
    return CaretText{std::move(text), static_cast<std::size_t>(lead), static_cast<std::size_t>(length),
                     location < static_cast<std::int64_t>(before), at_end};
  };
  const auto tail = static_cast<std::int64_t>(after);
  if (auto text = string_for_range(element, start, head + tail)) return result(std::move(*text), false);
  if (tail == 0) return std::nullopt;
  auto best = string_for_range(element, start, head);
  if (!best) return std::nullopt;
  std::int64_t good = 0, bad = tail;
  if (tail > 1) {
    if (auto t = string_for_range(element, start, head + 1)) {
      good = 1;
      best = std::move(t);
      while (bad - good > 1) {
        const auto mid = good + (bad - good) / 2;
        if (auto m = string_for_range(element, start, head + mid)) {
          good = mid;
          best = std::move(m);
        } else {
          bad = mid;
        }
      }
    }
  }
  return result(std::move(*best), true);
}

std::optional<CaretText> timed_read_near_caret(const platform::AccessibleElement& element, std::size_t before,
                                               std::size_t after, runtime::Clock& clock) {
  const auto started = clock.now();
  auto text = read_text_near_caret(element, before, after);
  const auto elapsed = clock.now() - started;
  const std::uint64_t units = text ? text->text.size() : 0;
  auto& stats = caret_read_stats();
  stats.reads += 1;
  stats.units += units;
  stats.max_units = std::max(stats.max_units, units);
  if (elapsed >= runtime::Clock::duration::zero()) {
    stats.micros += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  }
  return text;
}

Element web_area_of_front_window(platform::Desktop& desktop) {
  const auto front = front_window_number(desktop);
  if (!front) return nullptr;
  desktop.set_messaging_timeout(kMessagingTimeout);
  Element window = desktop.focused_window(front->pid);
  if (!window) return nullptr;
  return breadth_first(std::move(window), kWebAreaBudget,
                       [](const platform::AccessibleElement& e) { return role_of(e) == "AXWebArea"; });
}

}  // namespace vireth::text_range
