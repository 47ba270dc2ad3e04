// The focused application and field, and the kind of field.
#include "textops/focus.h"

#include <unistd.h>

#include <chrono>

#include "text/char_classes.h"
#include "text/ascii_chars.h"
#include "text/utf8_chars.h"
#include "textops/app_lists.h"

namespace vireth::textops {
namespace {

template <std::size_t N>
bool in_list_ci(const std::array<std::string_view, N>& list, std::string_view id) {
  for (auto row : list) {
    if (text::ascii_iequals(row, id)) return true;
  }
  return false;
}

// The lower-cased identifier equals a row or begins with the row and ".".
template <std::size_t N>
bool matches_prefix_list(const std::array<std::string_view, N>& list, std::string_view id) {
  const auto lower = text::ascii_lower(id);
  for (auto row : list) {
    if (lower == row || (lower.size() > row.size() && lower.starts_with(row) && lower[row.size()] == '.')) {
      return true;
    }
  }
  return false;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Whether the element or one of its ancestors is a web area: 40 steps, 300 ms.
bool in_web_area(const platform::AccessibleElement& element, std::string_view role) {
  if (role == "AXWebArea") return true;
  const auto start = std::chrono::steady_clock::now();
  auto node = element.parent();
  for (int step = 0; step < 40 && node; ++step) {
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(300)) return false;
    if (node->string_attribute("AXRole") == std::optional<std::string>("AXWebArea")) return true;
    node = node->parent();
  }
  return false;
}

// The label: description, title and placeholder joined, cut after 200 characters, lower-cased.
std::string field_label(const platform::AccessibleElement& element) {
  std::string joined;
  for (const char* name : {"AXDescription", "AXTitle", "AXPlaceholderValue"}) {
    if (auto v = element.string_attribute(name)) {
      if (!joined.empty()) joined += ' ';
      joined += *v;
    }
  }
  auto scalars = text::to_scalars(joined);
  if (scalars.size() > 200) scalars.resize(200);
  return text::lowercase_full(text::from_scalars(scalars));
}

}  // namespace

std::optional<std::string> read_string_attribute(const platform::AccessibleElement& element, std::string_view name) {
  return element.string_attribute(name);
}

std::optional<platform::WindowOwner> front_window_owner(platform::Desktop& desktop) {
  return desktop.front_window_owner();
}

std::optional<FrontApp> get_frontmost_app(platform::Desktop& desktop) {
  const auto owner = front_window_owner(desktop);
  if (!owner) return std::nullopt;
  FrontApp app;
  app.pid = owner->pid;
  app.bundle_id = desktop.application_id(owner->pid);
  app.window_title = owner->title ? owner->title : desktop.focused_window_title(owner->pid);
  return app;
}

std::unique_ptr<platform::AccessibleElement> get_focused_element(platform::Desktop& desktop) {
  return desktop.focused_element();
}

std::optional<FocusTarget> get_focused_element_role(platform::Desktop& desktop) {
  auto app = get_frontmost_app(desktop);
  if (!app) return std::nullopt;
  FocusTarget target;
  target.app = std::move(*app);
  if (auto element = get_focused_element(desktop)) {
    const auto secure = std::optional<std::string>("AXSecureTextField");
    target.is_secure = element->string_attribute("AXRole") == secure || element->string_attribute("AXSubrole") == secure;
    target.element_hash = element->hash();
    const auto pid = element->pid();
    if (pid && *pid == target.app.pid) {
      target.element = std::move(element);
      target.has_element = true;
    }
  }
  return target;
}

bool is_own_app(platform::Desktop& desktop, const FrontApp& app) {
  if (app.pid == static_cast<std::int32_t>(getpid())) return true;
  return text::ascii_iequals(app.bundle_id, "vireth.exe") || text::ascii_iequals(app.bundle_id, "vireth-app.exe") ||
         text::ascii_iequals(app.bundle_id, desktop.own_application_id());
}

bool is_browser_app(std::string_view bundle_id) { return matches_prefix_list(CHROMIUM_APPS, bundle_id); }

bool is_password_manager(std::string_view bundle_id) { return in_list_ci(PASSWORD_MANAGERS, bundle_id); }

bool is_mail_header_label(std::string_view label) {
  auto rest = text::trim_white_space(label);
  while (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);
  if (rest == "to" || rest == "cc" || rest == "bcc" || rest == "from" || rest == "subject") return true;
  const auto trimmed = text::trim_white_space(label);
  for (auto word : {"recipient", "subject", "add people", "e-mail address", "email address"}) {
    if (contains(trimmed, word)) return true;
  }
  return false;
}

bool is_single_line_role(std::string_view role) {
  return role == "Edit" || role == "ComboBox" || role == "AXComboBox" || role == "AXTextField";
}

bool is_text_role(std::string_view role) {
  return role == "Edit" || role == "Document" || role == "AXTextArea" || role == "AXComboBox" || role == "AXTextField";
}

FieldKind field_context(platform::Desktop& desktop, const std::optional<FocusTarget>& target) {
  if (!target) return FieldKind::Unread;
  const auto& app = target->app;
  const bool own = is_own_app(desktop, app);
  std::string role, subrole, label;
  bool read = false, secure = false, search_subrole = false, web = false, editable = false;
  if (target->has_element && target->element && target->element->pid() == std::optional(app.pid)) {
    const auto& el = *target->element;
    read = true;
    role = el.string_attribute("AXRole").value_or("");
    subrole = el.string_attribute("AXSubrole").value_or("");
    secure = role == "AXSecureTextField" || subrole == "AXSecureTextField";
    search_subrole = subrole == "AXSearchField";
    label = field_label(el);
    web = in_web_area(el, role);
    editable = el.editable();
  }
  if (is_password_manager(app.bundle_id)) return own ? FieldKind::Vireth : FieldKind::PasswordApp;
  if (own) return FieldKind::Vireth;
  if (!read) return FieldKind::Unread;
  if (secure) return FieldKind::Secure;
  const bool browser = matches_prefix_list(FIELD_BROWSERS, app.bundle_id);
  bool phrase = false;
  for (auto p : ADDRESS_BAR_PHRASES) phrase = phrase || contains(label, p);
  if (phrase) {
    if (browser || is_single_line_role(role)) return FieldKind::AddressBar;
    if (search_subrole) return FieldKind::Search;
  } else if (browser && !web) {
    if (is_single_line_role(role)) return FieldKind::AddressBar;
    if (search_subrole) return FieldKind::Search;
  } else if (search_subrole) {
    return FieldKind::Search;
  }
  if (subrole == "AXSearchField" || role == "AXSearchField" ||
      (contains(label, "search") && !contains(label, "message") && !contains(label, "body"))) {
    return FieldKind::Search;
  }
  if (is_mail_header_label(label)) return FieldKind::HeaderField;
  if (in_list_ci(DESKTOP_APPS, app.bundle_id) && !is_text_role(role)) return FieldKind::Desktop;
  if (editable) return FieldKind::Field;
  if (role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox") return FieldKind::ReadOnly;
  return role == "Edit" ? FieldKind::Field : FieldKind::NotText;
}

}  // namespace vireth::textops
