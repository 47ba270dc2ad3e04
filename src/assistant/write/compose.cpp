// Compose into mail (see the header).
#include "assistant/write/compose.h"

#include <array>
#include <chrono>
#include <functional>

#include "assistant/command/plain_text.h"
#include "assistant/write/reply_box.h"
#include "assistant/write/write_request.h"
#include "core/logging/log.h"
#include "core/strings/strings.h"
#include "text/char_classes.h"
#include "assistant_text/subject/subject_lines.h"
#include "text/utf8_chars.h"
#include "learning/text_range/field.h"
#include "textops/caret_style.h"
#include "textops/focus.h"
#include "textops/key_chords.h"
#include "textops/pasteboard.h"

namespace vireth::command::write {
namespace {

using namespace std::chrono_literals;
using Clock = runtime::Clock;
using Test = std::function<bool(const platform::AccessibleElement&)>;

constexpr std::string_view kComposeLogTarget = "vireth_app_lib::command::compose::mac";

constexpr std::array<std::string_view, 9> kRecipientExact = {"a", "to", "cc", "\u00e0", "an", "bcc", "aan", "from", "para"};
constexpr std::array<std::string_view, 7> kRecipientWords = {"recipient", "search",      "address",  "destinat",
                                                             "empf\u00e4nger", "destinatari", "ontvanger"};
constexpr std::array<std::string_view, 8> kBodyLabels = {"message body", "body",      "corps",    "cuerpo",
                                                         "corpo",        "nachricht", "messaggio", "bericht"};
constexpr std::array<std::string_view, 5> kToRefused = {"cc", "bcc", "from", "search", "de:"};
constexpr std::array<std::string_view, 13> kToAccepted = {
    "a", "to", "\u00e0", "an", "aan", "para", "ontvanger", "recipients", "empf\u00e4nger", "ontvangers",
    "destinatari", "destinataires", "destinatarios"};
constexpr std::array<std::string_view, 13> kNotRecipients = {"a",   "to",   "cc",   "\u00e0",      "an",
                                                             "bcc", "aan",  "add",  "para",        "from",
                                                             "recipient", "recipients", "destinataires"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string attribute(const platform::AccessibleElement& e, std::string_view name) {
  return e.string_attribute(name).value_or("");
}

// The label trimmed, without trailing ':' and '*', trimmed again and lower-cased.
std::string recipient_form(std::string_view label) {
  std::string_view l = strings::trim(label);
  while (!l.empty() && (l.back() == ':' || l.back() == '*')) l.remove_suffix(1);
  return text::lowercase_full(strings::trim(l));
}

std::string alnum_lowercase(std::string_view text) {
  std::u32string kept;
  for (const char32_t c : text::to_scalars(text))
    if (text::is_letter_or_digit(c)) kept += c;
  return text::lowercase_full(text::from_scalars(kept));
}

void collect_static_texts(const platform::AccessibleElement& e, int depth, int& budget, std::vector<std::string>& out) {
  if (budget <= 0 || depth > 30) return;
  --budget;
  if (e.string_attribute("AXRole") == "AXStaticText") {
    const auto value = attribute(e, "AXValue");
    const auto shown = value.empty() ? attribute(e, "AXTitle") : value;
    if (!shown.empty()) out.push_back(shown);
    return;
  }
  for (const auto& child : e.children()) collect_static_texts(*child, depth + 1, budget, out);
}

bool same_element(const platform::AccessibleElement* a, const platform::AccessibleElement* b) {
  return a && b && a->hash() == b->hash();
}

class ComposeRun {
 public:
  ComposeRun(PasteServices& s, std::int32_t pid) : s_(s), pid_(pid), deadline_(s.clock.now() + 900ms) {}

  ElementPtr focused() {
    ElementPtr e = text_range::focused_element_with_fallback(s_.platform.desktop());
    if (!e || e->pid() != pid_) return nullptr;
    return e;
  }

  // Depth first; gives up past the budget, a depth of 40, or the call's deadline when `timed`.
  ElementPtr find_in_subtree(const ElementPtr& e, const Test& test, int& budget, int depth, bool timed = true) {
    if (budget <= 0 || depth > 40 || (timed && s_.clock.now() > deadline_)) return nullptr;
    --budget;
    if (test(*e)) return e;
    for (auto& child : e->children())
      if (auto hit = find_in_subtree(ElementPtr(std::move(child)), test, budget, depth + 1, timed)) return hit;
    return nullptr;
  }

  // The nearest element that passes the test: the siblings' subtrees of each ancestor in turn.
  ElementPtr find_field_near(const ElementPtr& start, const Test& test) {
    int budget = 6000;
    ElementPtr current = start;
    for (int level = 0; level < 40; ++level) {
      ElementPtr parent(current->parent());
      if (!parent) return nullptr;
      for (auto& child : parent->children()) {
        if (same_element(child.get(), current.get())) continue;
        if (auto hit = find_in_subtree(ElementPtr(std::move(child)), test, budget, 0)) return hit;
      }
      const auto role = attribute(*parent, "AXRole");
      if (role == "AXApplication" || role == "AXWindow" || budget <= 0 || s_.clock.now() > deadline_) return nullptr;
      current = parent;
    }
    return nullptr;
  }

  // Sets the focus and waits until the element has it, at most 0.6 s.
  bool move_focus(const ElementPtr& to) {
    if (!to->set_focused()) return false;
    const auto start = s_.clock.now();
    for (;;) {
      const auto now_focused = focused();
      if (same_element(now_focused.get(), to.get())) return true;
      if (s_.clock.now() - start >= 600ms) return false;
      s_.clock.sleep_for(50ms);
    }
  }

  bool body_reads_back(const ElementPtr& body, std::string_view text, Clock::duration limit) {
    std::string probe = text::from_scalars(text::to_scalars(alnum_lowercase(text)).substr(0, 40));
    const auto start = s_.clock.now();
    for (;;) {
      if (body && !probe.empty() && alnum_lowercase(ax_element_text(*body)).find(probe) != std::string::npos)
        return true;
      if (s_.clock.now() - start >= limit) return false;
      s_.clock.sleep_for(50ms);
    }
  }

  bool paste(std::string_view text, textops::PasteboardRestore& restore) {
    return textops::html_with_caret_style(*s_.keys.keyboard, s_.platform, text, std::nullopt, std::nullopt, 40ms,
                                          restore)
        .has_value();
  }

  PasteServices& s_;
  std::int32_t pid_;
  Clock::time_point deadline_;
};

struct Fields {
  ElementPtr subject, body, to;
  ComposeFocus focus = ComposeFocus::Other;
};

SubjectStatus fill_subject(ComposeRun& run, Fields& f, std::string_view subject, textops::PasteboardRestore& restore) {
  if (!f.subject) return SubjectStatus::NoBox;
  if (!strings::trim(attribute(*f.subject, "AXValue")).empty()) return SubjectStatus::Kept;
  ElementPtr back = f.body ? f.body : run.focused();
  std::optional<platform::TextRange> range = back ? back->selected_range() : std::nullopt;
  if (!run.move_focus(f.subject)) {
    VIRETH_INFO(kComposeLogTarget, "Compose: the Subject box did not take the focus");
    return SubjectStatus::NotReadBack;
  }
  SubjectStatus status = SubjectStatus::NotReadBack;
  if (run.paste(subject, restore)) {
    const std::string want = alnum_lowercase(subject);
    const auto start = run.s_.clock.now();
    for (;;) {
      if (!want.empty() && alnum_lowercase(attribute(*f.subject, "AXValue")) == want) {
        status = SubjectStatus::Added;
        break;
      }
      if (run.s_.clock.now() - start >= 900ms) break;
      run.s_.clock.sleep_for(50ms);
    }
  }
  if (back) {
    if (run.move_focus(back)) {
      if (range) {
        run.s_.clock.sleep_for(60ms);
        back->set_selected_range(*range);
      }
    } else {
      VIRETH_INFO(kComposeLogTarget, "Compose: the body did not take the focus back");
    }
  }
  return status;
}

ToStatus focus_to_box(ComposeRun& run, Fields& f) {
  if (!f.to) return ToStatus::Unknown;
  if (!strings::trim(attribute(*f.to, "AXValue")).empty()) return ToStatus::Filled;
  std::vector<const platform::AccessibleElement*> others;
  if (f.subject) others.push_back(f.subject.get());
  if (f.body) others.push_back(f.body.get());
  ElementPtr row = f.to;
  ElementPtr level = f.to;
  for (int i = 0; i < 4 && !others.empty(); ++i) {
    ElementPtr parent(level->parent());
    if (!parent) break;
    int budget = 400;
    const Test holds_other = [&](const platform::AccessibleElement& e) {
      for (const auto* o : others)
        if (same_element(&e, o)) return true;
      return false;
    };
    const bool holds = run.find_in_subtree(parent, holds_other, budget, 0, false) != nullptr || budget <= 0;
    if (holds) break;
    row = parent;
    level = parent;
  }
  if (others.empty()) {
    for (int i = 0; i < 4; ++i) {
      ElementPtr parent(row->parent());
      if (!parent) break;
      row = parent;
    }
  }
  std::vector<std::string> texts;
  if (!same_element(row.get(), f.to.get())) {
    int budget = 400;
    collect_static_texts(*row, 0, budget, texts);
    for (const auto& child : row->children())
      if (!same_element(child.get(), f.to.get())) texts.push_back(ax_element_label(*child));
  }
  for (const auto& t : texts) {
    if (t.find('@') != std::string::npos) return ToStatus::Filled;
    for (const auto word : text::char_runs(t, text::is_letter_or_digit)) {
      int letters = 0;
      for (const char32_t c : text::to_scalars(word)) letters += text::is_letter(c) ? 1 : 0;
      if (letters >= 2 && !in(kNotRecipients, text::lowercase_full(word))) return ToStatus::Filled;
    }
  }
  if (run.move_focus(f.to)) return ToStatus::Focused;
  VIRETH_INFO(kComposeLogTarget, "Compose: the To box did not take the focus");
  return ToStatus::Unknown;
}

}  // namespace

std::string_view compose_focus_name(ComposeFocus focus) {
  static constexpr std::array<std::string_view, 4> kNames = {"Body", "Subject", "OtherField", "Other"};
  return kNames[static_cast<std::size_t>(focus)];
}
std::string_view to_status_name(ToStatus status) {
  static constexpr std::array<std::string_view, 3> kNames = {"focused", "filled", "unknown"};
  return kNames[static_cast<std::size_t>(status)];
}
std::string_view subject_status_name(SubjectStatus status) {
  static constexpr std::array<std::string_view, 4> kNames = {"added", "kept", "no_box", "not_read_back"};
  return kNames[static_cast<std::size_t>(status)];
}

std::string ax_element_label(const platform::AccessibleElement& e) {
  return std::string(strings::trim(attribute(e, "AXDescription") + " " + attribute(e, "AXTitle") + " " +
                             attribute(e, "AXPlaceholderValue")));
}

std::string ax_element_text(const platform::AccessibleElement& e) {
  const std::string value = attribute(e, "AXValue");
  if (!strings::trim(value).empty()) return value;
  std::vector<std::string> texts;
  int budget = 4000;
  for (const auto& child : e.children()) collect_static_texts(*child, 1, budget, texts);
  return join(texts, "\n");
}

std::unique_ptr<platform::AccessibleElement> ax_focused_element(platform::Desktop& desktop, std::int32_t pid) {
  desktop.set_messaging_timeout(400ms);
  auto focused = desktop.focused_element();
  if (!focused) focused = desktop.application_focused_element(pid);
  if (!focused || focused->pid() != pid) return nullptr;
  return focused;
}

bool is_single_line_field(const platform::AccessibleElement& e) {
  const auto role = attribute(e, "AXRole");
  const auto subrole = attribute(e, "AXSubrole");
  return (role == "AXComboBox" || role == "AXTextField") && subrole != "AXSearchField" && subrole != "AXSecureTextField";
}

bool is_recipient_label(std::string_view label) {
  const std::string l = recipient_form(label);
  if (in(kRecipientExact, l)) return true;
  for (const auto w : kRecipientWords)
    if (l.find(w) != std::string::npos) return true;
  return false;
}

bool is_body_label(std::string_view label) {
  const std::string l = text::lowercase_full(label);
  for (const auto w : kBodyLabels)
    if (l.find(w) != std::string::npos) return true;
  return false;
}

bool is_body_field(const platform::AccessibleElement& e) {
  const std::string label = ax_element_label(e);
  if (text::subject::subject_field_label(label) || is_recipient_label(label)) return false;
  const auto role = attribute(e, "AXRole");
  if (role == "AXGroup" || role == "AXWebArea") return is_body_label(label) && e.editable();
  return role == "AXTextArea";
}

bool is_recipient_field(const platform::AccessibleElement& e) {
  if (!is_single_line_field(e)) return false;
  const std::string l = recipient_form(ax_element_label(e));
  for (const auto w : kToRefused)
    if (l == w || l.starts_with(std::string(w) + " ") || l.find("search") != std::string::npos) return false;
  return in(kToAccepted, l) || l.starts_with("to ") || l.starts_with("to:");
}

ComposeResult compose_into_mail(PasteServices& s, std::string_view body, std::string_view subject, AppKind target) {
  const ComposeResult not_composed;
  auto& desktop = s.platform.desktop();
  const auto first = textops::get_focused_element_role(desktop);
  if (!first || is_blocked_target(desktop, *first)) return not_composed;
  if (s.paste_method != settings::PasteMethod::CtrlV && s.paste_method != settings::PasteMethod::ShiftInsert &&
      s.paste_method != settings::PasteMethod::CtrlShiftV)
    return not_composed;
  ComposeRun run(s, first->app.pid);
  const auto start = s.clock.now();
  std::optional<Fields> fields;
  if (ElementPtr at = run.focused()) {
    Fields f;
    const auto subject_test = [](const platform::AccessibleElement& e) {
      return is_single_line_field(e) && text::subject::subject_field_label(ax_element_label(e));
    };
    if (subject_test(*at)) {
      f.focus = ComposeFocus::Subject;
      f.subject = at;
      f.body = run.find_field_near(at, is_body_field);
    } else {
      f.focus = is_single_line_field(*at)               ? ComposeFocus::OtherField
                : is_body_field(*at) || at->editable() ? ComposeFocus::Body
                                                        : ComposeFocus::Other;
      if (f.focus != ComposeFocus::Other) {
        f.subject = run.find_field_near(at, subject_test);
        if (f.focus == ComposeFocus::Body) f.body = at;
        else if (f.subject) f.body = run.find_field_near(at, is_body_field);
      }
    }
    if (is_recipient_field(*at)) f.to = at;
    else if (f.focus != ComposeFocus::Other) f.to = run.find_field_near(at, is_recipient_field);
    VIRETH_INFO(kComposeLogTarget, "Compose: focus {}, subject box {}, body {}, To {} ({} ms)",
                compose_focus_name(f.focus), f.subject != nullptr, f.body != nullptr, f.to != nullptr,
                std::chrono::duration_cast<std::chrono::milliseconds>(s.clock.now() - start).count());
    fields = std::move(f);
  }
  if (target != AppKind::Email && (!fields || !fields->subject)) {
    const bool pasted = paste_with_readback(s, body, false);
    return ComposeResult{pasted, true, ToStatus::Unknown, SubjectStatus::NoBox};
  }
  if (fields && (fields->focus == ComposeFocus::Subject || fields->focus == ComposeFocus::OtherField)) {
    if (!fields->body || !run.move_focus(fields->body)) {
      VIRETH_INFO(kComposeLogTarget, "Compose: the cursor is in a field and the body could not be reached");
      return not_composed;
    }
    s.clock.sleep_for(120ms);
  }
  const auto second = textops::get_focused_element_role(desktop);
  if (!second) return not_composed;
  textops::PasteboardRestore restore;
  SubjectStatus subject_status = SubjectStatus::NoBox;
  {
    std::lock_guard lock(s.keys.mutex);
    if (s.keys.keyboard == nullptr) return not_composed;
    textops::note_last_paste_instant();
    std::optional<std::string> before;
    if (fields && fields->body) before = ax_element_text(*fields->body);
    if (!run.paste(body, restore)) {
      textops::restore_pasteboard_later(s.platform.pasteboard(), std::move(restore), s.restore_delay);
      return not_composed;
    }
    if (fields) {
      enum class ReadBack { Yes, No, NotPossible } read;
      if (!before) {
        read = ReadBack::NotPossible;
      } else if (run.body_reads_back(fields->body, body, 1200ms)) {
        read = ReadBack::Yes;
      } else if (ax_element_text(*fields->body) == *before) {
        VIRETH_INFO(kComposeLogTarget, "Compose: the paste was dropped; pasting once more");
        auto chord = textops::KeyChord::of_char(U'v');
        chord.primary = true;
        (void)textops::send_key_chord(*s.keys.keyboard, chord);
        read = run.body_reads_back(fields->body, body, 1500ms) ? ReadBack::Yes : ReadBack::No;
      } else {
        read = ReadBack::No;
      }
      if (!fields->subject) {
        subject_status = SubjectStatus::NoBox;
        if (read == ReadBack::No) VIRETH_INFO(kComposeLogTarget, "Compose: the body did not read back after the paste");
      } else if (read == ReadBack::No) {
        VIRETH_INFO(kComposeLogTarget, "Compose: the body did not read back; the Subject box is left alone");
        subject_status = SubjectStatus::NotReadBack;
        VIRETH_INFO(kComposeLogTarget, "Compose: the body did not read back after the paste");
      } else {
        if (read == ReadBack::NotPossible) s.clock.sleep_for(400ms);
        subject_status = fill_subject(run, *fields, subject, restore);
      }
    }
  }
  if (restore.state != textops::PasteboardRestore::State::None) {
    if (subject_status == SubjectStatus::Added || subject_status == SubjectStatus::Kept)
      textops::restore_pasteboard_later(s.platform.pasteboard(), std::move(restore), s.restore_delay);
  }
  remember_command_insertion(s, second->app, body);
  ToStatus to = ToStatus::Unknown;
  if (fields && (subject_status == SubjectStatus::Added || subject_status == SubjectStatus::Kept))
    to = focus_to_box(run, *fields);
  return ComposeResult{true, false, to, subject_status};
}

}  // namespace vireth::command::write
