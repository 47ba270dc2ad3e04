// The field reading the text operations need: the focused field, its selected range, the text
// of a range and the container-role test, over the focused element. Learning from edits reads
// fields in full through src/learning/text_range, which libs/ may not include.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace vireth::textops {

// The focused field, or the code "no_focus".
inline std::expected<std::unique_ptr<platform::AccessibleElement>, std::string> read_focused_field(
    platform::Desktop& desktop) {
  auto element = desktop.focused_element();
  if (!element) return std::unexpected("no_focus");
  return element;
}

inline std::optional<platform::TextRange> selected_text_range(const platform::AccessibleElement& field) {
  return field.selected_range();
}

inline std::optional<std::string> string_for_range(const platform::AccessibleElement& field, platform::TextRange r) {
  return field.text_for_range(r);
}

// Whether typing a space key is needed before a paste in this field: a single-line text field or
// combo box inside a web page (such fields drop the leading space of a pasted text). The walk up
// to the page stops after 32 parents.
inline bool field_container_role(const platform::AccessibleElement& field) {
  const auto role = field.string_attribute("AXRole");
  if (!role || (*role != "AXTextField" && *role != "AXComboBox")) return false;
  auto up = field.parent();
  for (int depth = 0; up && depth < 32; ++depth, up = up->parent())
    if (up->string_attribute("AXRole") == "AXWebArea") return true;
  return false;
}

}  // namespace vireth::textops
