// The front application and the focused element through accessibility: the element's attributes
// under the accessibility vocabulary the text layer reads ("AXRole", "AXSubrole", "AXDescription",
// "AXTitle", "AXPlaceholderValue", "AXSelectedText", "AXValue", "AXURL"), its process, parent,
// selection, caret and text, and the styles of its text runs.
//
// Roles are reported as "AXTextField", "AXTextArea", "AXComboBox", "AXSecureTextField" (subrole),
// "AXSearchField" (subrole), "AXWebArea", … whatever the platform's own names are. Ranges count
// UTF-16 units. Every read is bounded by the platform's messaging timeout (0.35 s).
// Thread rules: every method may be called from any thread. An element may outlive its Desktop
// only as long as the Platform that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::platform {

struct TextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

// The attributes of one run of text, as far as the platform reports them.
struct TextRunAttributes {
  std::optional<std::string> font_name;
  std::optional<std::string> font_family;
  std::optional<double> font_size;
  std::optional<bool> bold_trait;    // the font's own weight, when the platform knows it
  std::optional<bool> italic_trait;  // the font's own slant, when the platform knows it
  std::optional<bool> underline;
  std::optional<bool> strikethrough;
  std::vector<double> colour;  // grey+alpha or red+green+blue+alpha, 0..1; empty when unknown
  bool operator==(const TextRunAttributes&) const = default;
};

struct TextRun {
  std::int64_t length = 0;  // UTF-16 units
  TextRunAttributes attributes;
};

struct AttributedText {
  std::string text;  // UTF-8
  std::vector<TextRun> runs;
};

class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
  virtual std::optional<std::int32_t> pid() const = 0;
  // Identifies the element across reads.
  virtual std::uint64_t hash() const = 0;
  // The attribute's value when it is a string; none when absent, of another type or unreadable.
  virtual std::optional<std::string> string_attribute(std::string_view name) const = 0;
  // The element lies inside an editable container, or its value can be set.
  virtual bool editable() const = 0;
  virtual std::unique_ptr<AccessibleElement> parent() const = 0;
  virtual std::optional<TextRange> selected_range() const = 0;
  virtual bool set_selected_range(TextRange range) = 0;
  virtual std::optional<std::string> text_for_range(TextRange range) const = 0;
  virtual std::optional<AttributedText> attributed_text(TextRange range) const = 0;
  // UTF-16 units between the start of the caret's line and the caret; none when the platform
  // cannot tell lines apart.
  virtual std::optional<std::int64_t> caret_line_offset() const = 0;
};

struct WindowOwner {
  std::int32_t pid = 0;
  std::optional<std::string> title;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The process and title of the topmost on-screen normal window.
  virtual std::optional<WindowOwner> front_window_owner() = 0;
  // The application identifier of a process; empty when it has none.
  virtual std::string application_id(std::int32_t pid) = 0;
  // The title of the process's focused window through accessibility.
  virtual std::optional<std::string> focused_window_title(std::int32_t pid) = 0;
  virtual std::unique_ptr<AccessibleElement> focused_element() = 0;
  // This process's own application identifier.
  virtual std::string own_application_id() = 0;
};

}  // namespace vireth::platform
