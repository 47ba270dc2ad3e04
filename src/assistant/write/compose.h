// Putting a written e-mail into a mail compose window: the body is pasted into the message body
// and confirmed by reading it back (pasted once more when it did not change), the subject goes
// into an empty Subject box, and the caret is left in an empty To box. Every focus move and every
// paste is confirmed through accessibility. A window without a Subject box (or no readable focus)
// takes the plain paste instead, unless the text is an e-mail. Blocking; the keyboard lock is held
// from the body paste to the subject paste.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/write/app_kind.h"
#include "assistant/write/paste.h"
#include "platform/desktop.h"

namespace vireth::command::write {

enum class ComposeFocus : std::uint8_t { Body, Subject, OtherField, Other };
enum class ToStatus : std::uint8_t { Focused, Filled, Unknown };
enum class SubjectStatus : std::uint8_t { Added, Kept, NoBox, NotReadBack };

std::string_view compose_focus_name(ComposeFocus focus);
std::string_view to_status_name(ToStatus status);
std::string_view subject_status_name(SubjectStatus status);

struct ComposeResult {
  bool composed = false;
  bool subject_in_body = false;  // the plain paste was used; no Subject box got the subject
  ToStatus to = ToStatus::Unknown;
  SubjectStatus subject = SubjectStatus::NoBox;
  bool operator==(const ComposeResult&) const = default;
};

using ElementPtr = std::shared_ptr<platform::AccessibleElement>;

// The element tests and readings of a compose window (labels as the element shows them).
std::string ax_element_label(const platform::AccessibleElement& element);
std::string ax_element_text(const platform::AccessibleElement& element);
bool is_single_line_field(const platform::AccessibleElement& element);
bool is_recipient_label(std::string_view label);
bool is_body_label(std::string_view label);
bool is_body_field(const platform::AccessibleElement& element);
bool is_recipient_field(const platform::AccessibleElement& element);
// The focused element when it belongs to process `pid`: the desktop's focused element, else the
// application's own (each read bounded by 0.4 s); none when neither is that process's.
std::unique_ptr<platform::AccessibleElement> ax_focused_element(platform::Desktop& desktop, std::int32_t pid);

ComposeResult compose_into_mail(PasteServices& services, std::string_view body, std::string_view subject,
                                AppKind target);

}  // namespace vireth::command::write
