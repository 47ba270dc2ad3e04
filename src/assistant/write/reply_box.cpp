// The reply box and the blocked targets (see the header).
#include "assistant/write/reply_box.h"

#include <array>

#include "assistant/write/write_request.h"
#include "common/utf16.h"
#include "core/logging/log.h"
#include "core/strings/strings.h"
#include "text/utf8_chars.h"
#include "learning/text_range/field.h"

#include "assistant/command/plain_text.h"

namespace vireth::command::write {
namespace {

constexpr std::array<std::string_view, 4> kSystemShells = {"explorer.exe", "com.apple.dock", "searchhost.exe",
                                                           "com.apple.finder"};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (const auto w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

constexpr std::string_view kind_name(ReplyFieldKind kind) {
  switch (kind) {
    case ReplyFieldKind::Multi: return "Multi";
    case ReplyFieldKind::Single: return "Single";
    case ReplyFieldKind::NotText: return "NotText";
  }
  return "NotText";
}

}  // namespace

bool is_blocked_target(platform::Desktop& desktop, const textops::FocusTarget& target) {
  if (textops::is_own_app(desktop, target.app)) return true;
  if (target.is_secure) return true;
  if (textops::is_password_manager(target.app.bundle_id)) return true;
  for (const auto shell : kSystemShells)
    if (iequals(shell, target.app.bundle_id)) return !target.has_element;
  return false;
}

bool is_reply_box(const FocusedFieldInfo& info) {
  if (info.secure || info.kind == ReplyFieldKind::NotText) return false;
  const std::string l = ascii_lower(strings::trim(info.label));
  if (contains_any(l, {"search", "subject", "recipient", "address", "url", "find", "filter", "password",
                       "e-mail address"}))
    return false;
  if (l == "to:" || l == "cc:" || l == "bcc" || l == "to" || l == "cc" || l == "bcc:") return false;
  if (contains_any(l, {"message", "body", "reply", "compose", "comment", "write", "type a", "chat"})) return true;
  return info.kind == ReplyFieldKind::Multi || l.find("response") != std::string::npos;
}

std::string read_capped_ax_string(const platform::AccessibleElement& element, std::string_view attribute) {
  auto value = element.string_attribute(attribute);
  if (!value) return {};
  const std::size_t units = std::min<std::size_t>(platform::text_units::to_utf16(*value).size(), 512);
  if (value->size() > units * 4) return {};
  return *value;
}

bool caret_in_reply_box(platform::Desktop& desktop, const std::optional<textops::FocusTarget>& target) {
  if (!target || is_blocked_target(desktop, *target)) return false;
  text_range::Element element = text_range::focused_element_with_fallback(desktop);
  std::optional<FocusedFieldInfo> info;
  if (element && element->pid() == target->app.pid) {
    const std::string role = read_capped_ax_string(*element, "AXRole");
    const std::string subrole = read_capped_ax_string(*element, "AXSubrole");
    FocusedFieldInfo field;
    field.secure = role == "AXSecureTextField" || subrole == "AXSecureTextField";
    field.label = ascii_lower(read_capped_ax_string(*element, "AXDescription") + " " +
                              read_capped_ax_string(*element, "AXTitle") + " " +
                              read_capped_ax_string(*element, "AXPlaceholderValue"));
    if (role == "AXTextField" || role == "AXComboBox" || role == "AXSearchField")
      field.kind = subrole == "AXSearchField" ? ReplyFieldKind::NotText : ReplyFieldKind::Single;
    else if (role == "AXTextArea" || element->editable())
      field.kind = ReplyFieldKind::Multi;
    if (subrole == "AXSearchField") field.label += " search";
    info = std::move(field);
  }
  const bool verdict = info && is_reply_box(*info);
  VIRETH_INFO(kLogTarget, "Reply: focused {}, label {} chars, box {}",
              info ? "Some(" + std::string(kind_name(info->kind)) + ")" : std::string("None"),
              info ? text::to_scalars(info->label).size() : 0, verdict);
  return verdict;
}

}  // namespace vireth::command::write
