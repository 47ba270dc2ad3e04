// The web document editor's reading switch (see docs_reader.h).
#include "learning/docs_reader/docs_reader.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>

#include "learning/text_range/focused_field.h"
#include "learning/user_input/user_input.h"
#include "core/logging/log.h"
#include "textops/sent_input.h"

namespace vireth::docs_reader {

namespace {

using namespace std::chrono_literals;
using text_range::EditorKind;

constexpr std::string_view kDescendantId = "docs-texteventtarget-descendant";
constexpr std::string_view kMenuId = "docs-screenreader-menu";
constexpr int kMenuBudget = 6000;
constexpr std::string_view kScreenReader = "screen reader support";
constexpr std::string_view kBraille = "braille support";

std::string tri(std::optional<bool> v) {
  if (!v) return "None";
  return *v ? "Some(true)" : "Some(false)";
}

bool front_is(DocsReader& r, std::int32_t pid) {
  const auto front = text_range::front_window_number(r.desktop);
  return front && front->pid == pid;
}

bool on_docs_page(DocsReader& r) {
  const auto url = text_range::focused_url(r.desktop);
  return url && text_range::classify_editor_url(*url) == EditorKind::Docs;
}

bool readable_back(DocsReader& r, std::u16string_view typed) {
  return text_range::typed_text_readable(r.desktop, r.clock, typed);
}

// The main thread's part of a shortcut press, under the keyboard's lock.
bool press_on_main(DocsReader& r, char letter) {
  if (!r.keys) return false;
  std::lock_guard lock(r.keys->mutex);
  if (!r.keys->keyboard) return false;
  platform::Keyboard& kb = *r.keys->keyboard;
  textops::note_last_paste_instant(r.clock.now());
  std::optional<std::uint16_t> code;
  for (const auto& [ch, c] : kb.us_key_codes()) {
    if (ch == static_cast<char32_t>(letter)) code = c;
  }
  bool answer = false;
  if (code && kb.key(platform::NamedKey::Command, platform::KeyAction::Press) &&
      kb.key(platform::NamedKey::Option, platform::KeyAction::Press)) {
    answer = kb.key(platform::RawKeyCode{*code}, platform::KeyAction::Click).has_value();
  }
  (void)kb.key(platform::NamedKey::Option, platform::KeyAction::Release);
  (void)kb.key(platform::NamedKey::Command, platform::KeyAction::Release);
  r.clock.sleep_for(30ms);
  const auto held = kb.held_modifiers();
  int released = 0;
  for (const auto& [modifier, is_held] : {std::pair{platform::NamedKey::Command, held.command},
                                          std::pair{platform::NamedKey::Option, held.option},
                                          std::pair{platform::NamedKey::Control, held.control}}) {
    if (!is_held) continue;
    for (const auto c : kb.modifier_key_codes(modifier)) (void)kb.key(platform::RawKeyCode{c}, platform::KeyAction::Release);
    ++released;
  }
  if (released > 0) {
    VIRETH_WARN(kLogTarget, "Docs reading: {} modifier key(s) still held after the shortcut; released", released);
  }
  return answer;
}

}  // namespace

std::string_view switch_press_text(SwitchPress press) {
  switch (press) {
    case SwitchPress::NothingSent: return "not turned on (nothing sent)";
    case SwitchPress::TurnedOn: return "turned on";
    case SwitchPress::NotConfirmed: return "pressed once, not confirmed";
  }
  return "";
}

std::string_view docs_step_name(DocsStepResult result) {
  switch (result) {
    case DocsStepResult::NotAnEditor: return "NotAnEditor";
    case DocsStepResult::Unchanged: return "Unchanged";
    case DocsStepResult::TurnedOn: return "TurnedOn";
  }
  return "";
}

std::atomic<bool>& braille_step_stopped() {
  static std::atomic<bool> stopped{false};
  return stopped;
}

std::optional<bool> docs_reader_present(platform::Desktop& desktop) {
  text_range::Element area = text_range::web_area_of_front_window(desktop);
  if (!area) return std::nullopt;
  std::deque<text_range::Element> queue;
  queue.push_back(std::move(area));
  for (int examined = 0; !queue.empty() && examined < kMenuBudget; ++examined) {
    text_range::Element e = std::move(queue.front());
    queue.pop_front();
    if (e->string_attribute("AXDOMIdentifier") == kMenuId) return true;
    for (auto& c : text_range::ax_children(*e)) queue.push_back(std::move(c));
  }
  return false;
}

bool focus_on_docs_descendant(DocsReader& r) {
  text_range::Element focused = text_range::focused_element_with_fallback(r.desktop);
  return focused && focused->string_attribute("AXDOMIdentifier") == kDescendantId;
}

std::optional<bool> docs_reader_check(DocsReader& r, std::u16string_view typed) {
  const auto menu = docs_reader_present(r.desktop);
  std::optional<bool> field, support = menu;
  if (menu == false) {
    field = command::focused_field_text(r.desktop, r.clock, typed);
    support = field == true;
  }
  VIRETH_INFO(kLogTarget, "Docs reading: menu shown {}, the typed text in the field {}: support {}", tri(menu), tri(field),
              tri(support));
  return support;
}

bool docs_readable(DocsReader& r, std::optional<std::u16string_view> typed) {
  if (typed) {
    if (docs_reader_present(r.desktop) == true || command::focused_field_text(r.desktop, r.clock, *typed) == true) return true;
  } else if (r.element_probe && r.element_probe() == true) {
    return true;
  }
  return focus_on_docs_descendant(r);
}

EditorKind front_editor_kind(DocsReader& r) {
  const auto url = text_range::focused_url(r.desktop);
  return url ? text_range::classify_editor_url(*url) : EditorKind::Other;
}

bool wait_for_typing_pause(DocsReader& r) {
  const auto started = r.clock.now();
  while (true) {
    const auto idle = r.key_listener.seconds_since_last_input();
    if (!idle || !std::isfinite(*idle) || *idle < 0) return true;
    const auto idle_ms = static_cast<std::int64_t>(*idle * 1000);
    if (idle_ms >= 700) return true;
    if (r.clock.now() - started >= 4s) return false;  // more than 3 whole seconds
    r.clock.sleep_for(std::chrono::milliseconds(std::clamp<std::int64_t>(700 - idle_ms, 50, 300)));
  }
}

bool press_editor_shortcut(DocsReader& r, char letter) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  // The task holds its own copy of the reader: it may still run after this wait gave up.
  if (!r.run_on_main || !r.run_on_main([reader = r, letter, answer]() mutable { answer->set_value(press_on_main(reader, letter)); })) {
    return false;
  }
  if (future.wait_for(2s) != std::future_status::ready) return false;
  return future.get();
}

bool undo_hide_others(DocsReader& r, const std::vector<std::int32_t>& earlier, std::int32_t docs_pid) {
  const auto now = r.desktop.visible_window_pids();
  int shown = 0;
  for (const auto pid : earlier) {
    if (std::find(now.begin(), now.end(), pid) != now.end()) continue;
    if (r.desktop.application_hidden(pid) == true && r.desktop.show_application(pid)) ++shown;
  }
  const bool front_same = front_is(r, docs_pid);
  if (front_same && shown == 0) return true;
  r.braille_stopped->store(true);
  VIRETH_WARN(kLogTarget,
              "Docs reading: the braille press acted outside Docs ({} app(s) shown again, front app changed: {}); braille step stopped",
              shown, !front_same);
  return false;
}

SwitchPress turn_on_screen_reader(DocsReader& r, bool front_found, std::int32_t pid, std::u16string_view typed) {
  if (!front_found || !front_is(r, pid) || !on_docs_page(r)) return SwitchPress::NothingSent;
  if (docs_reader_present(r.desktop) == true || command::focused_field_text(r.desktop, r.clock, typed) == true ||
      focus_on_docs_descendant(r) || readable_back(r, typed)) {
    return SwitchPress::NothingSent;
  }
  if (!wait_for_typing_pause(r)) return SwitchPress::NothingSent;
  if (!front_is(r, pid) || front_editor_kind(r) != EditorKind::Docs || docs_readable(r, typed) || readable_back(r, typed)) {
    return SwitchPress::NothingSent;
  }
  if (!press_editor_shortcut(r, 'z')) return SwitchPress::NothingSent;
  for (int i = 0; i < 8; ++i) {
    r.clock.sleep_for(250ms);
    if (docs_readable(r, typed) || readable_back(r, typed)) return SwitchPress::TurnedOn;
  }
  return SwitchPress::NotConfirmed;
}

SwitchPress turn_on_braille(DocsReader& r, bool front_found, std::int32_t pid, std::u16string_view typed) {
  if (r.braille_stopped->load() || !front_found || !front_is(r, pid) || !on_docs_page(r)) return SwitchPress::NothingSent;
  if (!focus_on_docs_descendant(r) || readable_back(r, typed)) return SwitchPress::NothingSent;
  if (!wait_for_typing_pause(r)) return SwitchPress::NothingSent;
  if (!front_is(r, pid) || !on_docs_page(r) || !focus_on_docs_descendant(r) || readable_back(r, typed)) {
    return SwitchPress::NothingSent;
  }
  const auto earlier = r.desktop.visible_window_pids();
  if (!press_editor_shortcut(r, 'h')) return SwitchPress::NothingSent;
  r.clock.sleep_for(300ms);
  if (!undo_hide_others(r, earlier, pid)) return SwitchPress::NothingSent;
  for (int i = 0; i < 12; ++i) {
    r.clock.sleep_for(250ms);
    if (readable_back(r, typed)) return SwitchPress::TurnedOn;
  }
  return SwitchPress::NotConfirmed;
}

void remember_switch(DocsReader& r, SwitchPress outcome, std::string_view switch_name) {
  (void)r.settings.update_settings([&](settings::AppSettings& s) {
    auto& docs = s.docs_reader.docs;
    if (outcome == SwitchPress::TurnedOn) {
      docs.turned_on = true;
      docs.failed = 0;
    } else if (outcome == SwitchPress::NotConfirmed) {
      docs.failed = static_cast<std::uint8_t>(std::min(docs.failed + 1, 255));
    }
    return true;
  });
  VIRETH_INFO(kLogTarget, "Docs reading: {} {} {}", "Docs", switch_name, switch_press_text(outcome));
}

DocsStepResult docs_reader_step(DocsReader& r, std::u16string_view typed) {
  const auto url = text_range::focused_url(r.desktop);
  if (!url) return DocsStepResult::NotAnEditor;
  const auto kind = text_range::classify_editor_url(*url);
  if (kind == EditorKind::Other) return DocsStepResult::NotAnEditor;
  if (kind != EditorKind::Docs) return DocsStepResult::Unchanged;
  const auto front = text_range::front_window_number(r.desktop);
  const bool front_found = front.has_value();
  const std::int32_t pid = front ? front->pid : 0;
  const bool on_descendant = focus_on_docs_descendant(r);
  const bool unreadable = !on_descendant && docs_reader_check(r, typed) == false;
  const auto stored = r.settings.get_settings();
  if (!stored || stored->docs_reader.docs.failed >= 2) return DocsStepResult::Unchanged;
  if (on_descendant) {
    const auto b = turn_on_braille(r, front_found, pid, typed);
    remember_switch(r, b, kBraille);
    return b == SwitchPress::TurnedOn ? DocsStepResult::TurnedOn : DocsStepResult::Unchanged;
  }
  if (!unreadable) return DocsStepResult::Unchanged;
  const auto s = turn_on_screen_reader(r, front_found, pid, typed);
  remember_switch(r, s, kScreenReader);
  if (s == SwitchPress::TurnedOn && focus_on_docs_descendant(r)) {
    r.clock.sleep_for(300ms);
    const auto b = turn_on_braille(r, front_found, pid, typed);
    remember_switch(r, b, kBraille);
    return b == SwitchPress::TurnedOn ? DocsStepResult::TurnedOn : DocsStepResult::Unchanged;
  }
  return s == SwitchPress::TurnedOn ? DocsStepResult::TurnedOn : DocsStepResult::Unchanged;
}

}  // namespace vireth::docs_reader
