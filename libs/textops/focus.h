// Where the keyboard focus is: the front application, the focused accessibility element, whether
// it is a secure field, and what kind of field it is. Nothing here changes the other application;
// every failed read counts as an absent attribute. Safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace vireth::textops {

struct FrontApp {
  std::string bundle_id;  // empty when the application has none
  std::optional<std::string> window_title;
  std::int32_t pid = 0;
};

// Dropping the last holder of the element releases it.
struct FocusTarget {
  bool has_element = false;
  std::uint64_t element_hash = 0;
  std::shared_ptr<platform::AccessibleElement> element;  // set only with has_element
  FrontApp app;
  bool is_secure = false;
};

enum class FieldKind : std::uint8_t {
  Unread = 0, Vireth, Secure, PasswordApp, AddressBar, Search, HeaderField, Desktop, ReadOnly, NotText, Field,
};

inline constexpr std::array<std::string_view, 11> kFieldKindNames = {
    "unread", "vireth", "secure", "password_app", "address_bar", "search",
    "header_field", "desktop", "read_only", "not_text", "field"};

constexpr std::string_view field_kind_name(FieldKind k) { return kFieldKindNames[static_cast<std::size_t>(k)]; }

std::optional<platform::WindowOwner> front_window_owner(platform::Desktop& desktop);
std::optional<FrontApp> get_frontmost_app(platform::Desktop& desktop);
std::unique_ptr<platform::AccessibleElement> get_focused_element(platform::Desktop& desktop);
std::optional<FocusTarget> get_focused_element_role(platform::Desktop& desktop);
bool is_own_app(platform::Desktop& desktop, const FrontApp& app);
FieldKind field_context(platform::Desktop& desktop, const std::optional<FocusTarget>& target);
bool is_browser_app(std::string_view bundle_id);
bool is_password_manager(std::string_view bundle_id);
bool is_mail_header_label(std::string_view label);
bool is_single_line_role(std::string_view role);
bool is_text_role(std::string_view role);
std::optional<std::string> read_string_attribute(const platform::AccessibleElement& element, std::string_view name);

}  // namespace vireth::textops
