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

#include <chrono>
#include <cstdint>
#include <functional>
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

// An element's place on the screen ("AXPosition" and "AXSize"), in screen points.
struct ElementFrame {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ElementFrame&) const = default;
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
  // Moves the keyboard focus to the element ("AXFocused" set to true); false when it cannot.
  virtual bool set_focused() { return false; }
  // The element's children in order ("AXChildren"); empty when it has none or they cannot be read.
  virtual std::vector<std::unique_ptr<AccessibleElement>> children() const { return {}; }
  // A number attribute ("AXNumberOfCharacters"); none when absent, of another type or unreadable.
  virtual std::optional<std::int64_t> number_attribute(std::string_view) const { return std::nullopt; }
  // A list attribute of strings ("AXDOMClassList"); none when absent or not a list.
  virtual std::optional<std::vector<std::string>> string_list_attribute(std::string_view) const {
    return std::nullopt;
  }
  // "AXPosition" and "AXSize" together; none when either cannot be read.
  virtual std::optional<ElementFrame> frame() const { return std::nullopt; }
  // A ranged value (a scroll bar's position) as a fraction 0 (start) to 1 (end); none when the
  // element has no such value.
  virtual std::optional<double> value_fraction() const { return std::nullopt; }
  // Sets that value; false when the element refuses it.
  virtual bool set_value_fraction(double) { return false; }
};

// What a watched element reports: its value changed, it was destroyed, or the focus moved to
// another element of its application.
enum class ElementEvent : std::uint8_t { value_changed = 0, destroyed = 1, focus_changed = 2 };

// One element's notifications; they stop when this is destroyed.
class ElementWatch {
 public:
  virtual ~ElementWatch() = default;
};

struct WindowOwner {
  std::int32_t pid = 0;
  std::optional<std::string> title;
  std::int64_t window_number = 0;  // the window's number in the window list; 0 when it has none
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

  // This process's identifier, as front_window_owner reports owners.
  virtual std::int32_t own_pid() = 0;
  // The focused element of one application (the fallback when the system-wide query fails).
  virtual std::unique_ptr<AccessibleElement> application_focused_element(std::int32_t) { return nullptr; }
  // The application's focused window as an element ("AXFocusedWindow").
  virtual std::unique_ptr<AccessibleElement> focused_window(std::int32_t) { return nullptr; }
  // The application's name ("AXTitle" of the application element).
  virtual std::optional<std::string> application_title(std::int32_t) { return std::nullopt; }
  // The visible normal windows, front first, each with its owner, title and window number.
  virtual std::vector<WindowOwner> window_list() { return {}; }
  // The owners of the visible normal windows, each once, front first.
  virtual std::vector<std::int32_t> visible_window_pids() { return {}; }
  // Whether the application is hidden ("AXHidden"); none when it cannot be told.
  virtual std::optional<bool> application_hidden(std::int32_t) { return std::nullopt; }
  virtual bool show_application(std::int32_t) { return false; }
  // Whether the accessibility service can be reached at all (Linux: the AT-SPI bus).
  virtual bool accessibility_reachable() { return true; }
  // Every later accessibility request gives up after `timeout` and reads as absent.
  virtual void set_messaging_timeout(std::chrono::milliseconds) {}
  // An application's switch that makes it expose its text ("AXManualAccessibility",
  // "AXEnhancedUserInterface"): whether it is on; none when it cannot be set.
  virtual std::optional<bool> reading_switch(std::int32_t, std::string_view) { return std::nullopt; }
  // Turns the switch on; whether that took.
  virtual bool switch_reading_on(std::int32_t, std::string_view) { return false; }
  // Starts the notification thread ("vireth-field-watch") once and calls `on_event` from it for
  // the element's notifications; null when the element's notifications cannot be received.
  // `on_event` must not block and must not call back into accessibility.
  virtual std::unique_ptr<ElementWatch> watch_element(const AccessibleElement&, std::function<void(ElementEvent)>) {
    return nullptr;
  }
};

}  // namespace vireth::platform
