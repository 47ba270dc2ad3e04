// Page address, field description and switching on an application's reading (see page.h).
#include "learning/text_range/page.h"

#include <array>
#include <deque>
#include <fmt/format.h>

#include "core/logging/log.h"

namespace vireth::text_range {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 5> kCodeEditors = {"com.vscodium", "com.microsoft.VSCode", "com.exafunction.windsurf",
                                                          "com.microsoft.VSCodeInsiders", "com.todesktop.230313mzl4w4u92"};
constexpr int kAddressBarAncestors = 40;
// The application switches that make it expose its text, in the order they are tried.
constexpr std::array<std::string_view, 2> kReadingSwitches = {"AXManualAccessibility", "AXEnhancedUserInterface"};
constexpr int kWalkBudget = 400;

bool is_code_editor(std::string_view id) {
  return std::find(kCodeEditors.begin(), kCodeEditors.end(), id) != kCodeEditors.end();
}

// Touches the front application's tree so that it builds its accessibility; collects nothing.
void walk_front_tree(platform::Desktop& desktop, std::int32_t pid) {
  desktop.set_messaging_timeout(kMessagingTimeout);
  Element window = desktop.focused_window(pid);
  if (!window) return;
  std::deque<Element> queue;
  queue.push_back(std::move(window));
  for (int examined = 0; !queue.empty() && examined < kWalkBudget; ++examined) {
    Element e = std::move(queue.front());
    queue.pop_front();
    const auto role = role_of(*e);
    if (role == "AXTextField" || role == "AXTextArea" || role == "AXWebArea") continue;
    for (auto& c : ax_children(*e)) queue.push_back(std::move(c));
  }
}

}  // namespace

std::string_view editor_kind_name(EditorKind kind) {
  switch (kind) {
    case EditorKind::Docs: return "Docs";
    case EditorKind::Sheets: return "Sheets";
    case EditorKind::Slides: return "Slides";
    case EditorKind::Other: break;
  }
  return "";
}

std::optional<std::string> focused_url(platform::Desktop& desktop) {
  Element area = web_area_of_front_window(desktop);
  if (!area) return std::nullopt;
  return area->string_attribute("AXURL");
}

EditorKind classify_editor_url(std::string_view address) {
  const std::string https = fmt::format("https://{}/", kEditorHost), http = fmt::format("http://{}/", kEditorHost);
  std::string_view rest;
  if (address.starts_with(https)) {
    rest = address.substr(https.size());
  } else if (address.starts_with(http)) {
    rest = address.substr(http.size());
  } else {
    return EditorKind::Other;
  }
  if (rest.size() >= 2 && rest.starts_with("u/")) {
    const auto slash = rest.find('/', 2);
    if (slash == std::string_view::npos) return EditorKind::Other;
    rest = rest.substr(slash + 1);
  }
  if (rest.empty()) return EditorKind::Other;
  const auto segment = rest.substr(0, rest.find('/'));
  if (rest.find("/d/") == std::string_view::npos) return EditorKind::Other;
  if (segment == "document") return EditorKind::Docs;
  if (segment == "spreadsheets") return EditorKind::Sheets;
  if (segment == "presentation") return EditorKind::Slides;
  return EditorKind::Other;
}

std::string describe_focused_field(platform::Desktop& desktop, runtime::Clock& clock, std::size_t n) {
  auto focused = read_focused_field(desktop);
  if (auto* outcome = std::get_if<std::string>(&focused)) return fmt::format("focus {}, typed {}", *outcome, n);
  auto& field = std::get<FocusedField>(focused);
  const auto role = role_of(*field.element).value_or("");
  const auto subrole = field.element->string_attribute("AXSubrole").value_or("");
  const auto role_part = subrole.empty() ? role : role + "/" + subrole;
  const auto range = selected_text_range(*field.element);
  const auto caret_part = range ? fmt::format("Some(({}, {}))", range->first, range->second) : std::string("None");
  const auto near = timed_read_near_caret(*field.element, n + 200, 200, clock);
  const auto near_part =
      near ? fmt::format("near the caret {} units (caret at {}, selection {}, field start {}, end {})", near->text.size(),
                         near->caret, near->selection_len, near->reaches_start, near->reaches_end)
           : std::string("unreadable near the caret");
  return fmt::format("{} {}, caret {}, {}, typed {}", field.bundle_id, role_part, caret_part, near_part, n);
}

bool focused_field_is_address_bar(platform::Desktop& desktop) {
  auto focused = read_focused_field(desktop);
  auto* field = std::get_if<FocusedField>(&focused);
  if (!field) return false;
  const auto role = role_of(*field->element);
  if (role != "AXComboBox" && role != "AXTextField") return false;
  Element at = field->element->parent();
  for (int i = 0; at && i < kAddressBarAncestors; ++i) {
    const auto r = role_of(*at);
    if (r == "AXWebArea") return false;
    if (r == "AXWindow" || r == "AXApplication") break;
    at = at->parent();
  }
  return web_area_of_front_window(desktop) != nullptr;
}

ReadBack enable_app_reading(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed) {
  if (focused_field_is_address_bar(desktop)) return std::string("address_bar");
  ReadBack r = read_back_typed_text(desktop, clock, typed);
  if (std::holds_alternative<TypedTextRange>(r) || std::get<std::string>(r) == "secure") return r;
  if (const auto front = front_window_number(desktop); front && !is_code_editor(bundle_id_of_pid(desktop, front->pid))) {
    walk_front_tree(desktop, front->pid);
    for (const auto pause : {250ms, 600ms}) {
      clock.sleep_for(pause);
      r = read_back_typed_text(desktop, clock, typed);
      if (std::holds_alternative<TypedTextRange>(r)) return r;
    }
  }
  // Switch the application's reading on, the first switch that can be set; one already on
  // means there is nothing more to do.
  const auto front = front_window_number(desktop);
  if (!front || is_code_editor(bundle_id_of_pid(desktop, front->pid))) return r;
  desktop.set_messaging_timeout(kMessagingTimeout);
  std::optional<std::string_view> switched;
  for (const std::string_view name : kReadingSwitches) {
    const auto on = desktop.reading_switch(front->pid, name);
    if (!on) continue;
    if (*on) return r;
    if (desktop.switch_reading_on(front->pid, name)) {
      switched = name;
      break;
    }
  }
  if (!switched) return r;
  VIRETH_INFO(kLogTarget, "Learn from my edits: switched on an app's reading ({})", *switched);
  clock.sleep_for(2300ms);
  r = read_back_typed_text(desktop, clock, typed);
  if (std::holds_alternative<TypedTextRange>(r)) return r;
  clock.sleep_for(1200ms);
  return read_back_typed_text(desktop, clock, typed);
}

}  // namespace vireth::text_range
