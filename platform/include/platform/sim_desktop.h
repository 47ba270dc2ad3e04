// The simulated desktop: applications with one window each, text fields with value, selection,
// caret and per-character style, an editor that applies keys as a real one does (typing,
// backspace, arrows, Option with the arrows by words, Shift-selection, select-all, copy, cut,
// paste, plain paste, undo, redo, format toggles, Return, Shift+Return, a find field), a clipboard with a change count, a key layout, a log of every key
// event, and faults a test injects (a failing key, an unavailable clipboard, held modifiers).
//
// Key codes are those of the Apple US keyboard (a 0, s 1, v 9, …); raw code 118 is Insert.
// Thread rules: every method may be called from any thread; edit() holds the desktop's lock
// while the test's function runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/keyboard.h"
#include "platform/pasteboard.h"
#include "platform/pointer.h"

namespace vireth::platform {

struct SimTextStyle {
  std::string font_family = "Helvetica";
  double font_size = 13;
  bool bold = false, italic = false, underline = false, strikethrough = false;
  std::vector<double> colour = {0, 0, 0, 1};
  bool operator==(const SimTextStyle&) const = default;
};

struct SimField {
  std::string role = "AXTextArea";
  std::string subrole;
  std::string description, title, placeholder;
  std::vector<std::string> ancestor_roles;  // nearest first, e.g. {"AXWebArea"}
  bool editable = true;
  bool multi_line = true;               // Return inserts a line break; else it submits
  bool reports_selected_text = true;    // "AXSelectedText" answers
  bool reports_range = true;            // "AXSelectedTextRange" answers and can be set
  bool reports_styles = true;           // attributed text answers
  bool knows_lines = true;              // the caret's line offset answers
  // "AXValue" and the character count answer; off, the text is read only range by range from
  // a known place, as around the selection (a web field that gives no value).
  bool reports_value = true;
  std::optional<std::int32_t> element_pid;  // a panel of another process
  std::u16string value;
  std::vector<SimTextStyle> styles;  // one per UTF-16 unit of value
  std::int64_t anchor = 0, focus = 0;  // the selection, in UTF-16 units
  SimTextStyle typing_style;           // style of text typed into an empty field
  int submits = 0;                     // Returns pressed in a single-line field
  // A chat input: Return sends the message (counted in submits) and empties the field, Shift+Return
  // breaks the line.
  bool sends_on_return = false;
  // A single-line web field that drops the leading space of a pasted text.
  bool drops_pasted_leading_space = false;
  // A word processor's document: a pasted HTML list becomes its list items, one line each, the
  // marker between tabs ("\t1\tBuy eggs.", "\t•\tMilk"). A plain document pastes the plain text.
  bool rich_document = false;

  struct Snapshot {
    std::u16string value;
    std::vector<SimTextStyle> styles;
    std::int64_t anchor = 0, focus = 0;
  };
  std::vector<Snapshot> undo_stack, redo_stack;

  TextRange selection() const {
    return focus < anchor ? TextRange{focus, anchor - focus} : TextRange{anchor, focus - anchor};
  }
};

// One element of an application's accessibility tree: a plain element, or one of the
// application's text fields (`field` ≥ 0) shown at this place of the tree.
struct SimNode {
  std::string role, subrole;
  std::map<std::string, std::string> strings;        // other string attributes ("AXDOMIdentifier", "AXURL", …)
  std::optional<std::vector<std::string>> classes;   // "AXDOMClassList"
  std::optional<std::int64_t> characters;            // "AXNumberOfCharacters"
  int field = -1;
  int parent = -1;
  std::vector<int> children;
  std::optional<ElementFrame> frame;  // "AXPosition" and "AXSize"; none: unreadable
  // A ranged value (a scroll bar's position, 0..1): none when the element has none; a refused
  // value is not set and the setter answers false; an ignored one answers true and stays as it was.
  std::optional<double> value;
  bool value_refused = false, value_ignored = false;
};

struct SimApp {
  std::int32_t pid = 0;
  std::string name;                  // the application element's title
  std::vector<SimNode> nodes;        // the focused window's tree, nodes[0] its root; empty: no tree
  int focused_node = -1;             // with a tree: the focused element, -1 for none
  std::optional<bool> hidden;        // "AXHidden"; none when it cannot be read
  // The reading switches that can be set, each on or off; a switch named in `refused_switches`
  // reads as settable but refuses to be set.
  std::map<std::string, bool> reading_switches;
  std::vector<std::string> refused_switches;
  int reply_ms = 0;                  // how long the application takes to answer a request
  std::string app_id;
  std::optional<std::string> window_title;
  bool title_in_window_list = true;
  std::int64_t window_number = 0;  // its window's number in the window list; 0: none
  std::vector<SimField> fields;
  int focused = 0;  // index into fields; -1 for none
  // The find field Command+F moves the focus to (its text selected), -1 for none. Return there
  // selects the next match of its text after the selection of the field it came from (wrapping
  // round), Escape gives the focus back to that field with the match still selected.
  int find_field = -1;
  int find_return = -1;  // the field the find field came from, -1 while the find field is not in use
  // A browser window showing a page: the JSON of the page's application (sim_app_from_json) it
  // was made from. Command+R makes the window afresh from it (title, tree, fields, focus),
  // Command+Return sends the page (its title then starts with "SENT "), Command+W closes it.
  std::optional<std::string> page;
};

struct SimDesktopState {
  std::vector<SimApp> apps;   // the front application first
  bool accessibility = true;  // false: no focused element can be read
  bool system_focus_fails = false;  // the system-wide focus query answers nothing
  std::int32_t own_pid = 1;
  int accessibility_reads = 0;      // requests made to the trees' elements
  std::int64_t messaging_timeout_ms = 350;
  std::string own_app_id = "vireth";

  std::vector<std::string> key_log;         // "press Command", "click key 9", "text Hello", …
  // The synthetic pointer: where it is (none until moved) and its events ("move 10 20", "click 10 20").
  // A click inside the frame of a text field of the front application gives that field the focus.
  std::optional<std::pair<double, double>> pointer;
  std::vector<std::string> pointer_log;
  std::vector<std::chrono::steady_clock::time_point> key_times;  // when each key_log line happened
  std::optional<std::string> failing_event;  // a key_log line that fails instead of happening
  int lost_clicks = 0;                       // the next key clicks the application never sees
  ModifierFlags user_held;                  // modifiers the user holds on the hardware
  int user_held_polls = -1;                 // held_modifiers() calls until the user lets go; -1 never
  std::vector<NamedKey> pressed;            // modifiers held by synthetic presses

  std::map<std::uint16_t, std::pair<char32_t, char32_t>> layout;  // code → (plain, with Command)
  bool layout_readable = true;

  std::vector<PasteboardItem> pasteboard;
  std::int64_t change_count = 1;
  bool pasteboard_available = true;
  int failing_pasteboard_writes = 0;  // the next writes that fail with -1
  std::optional<std::chrono::steady_clock::time_point> pasteboard_written_at;  // the last write that took

  SimApp* front() { return apps.empty() ? nullptr : &apps.front(); }
  SimApp* app(std::int32_t pid);
  SimField* focused_field();
  std::string field_text(std::int32_t pid, int index = 0);
};

// An editable text area of an application, ready to add to SimDesktopState::apps.
SimApp sim_text_app(std::int32_t pid, std::string app_id, std::string title, std::string text = "");

// An application with an accessibility tree, from JSON: {"pid", "app_id", "name", "title",
// "hidden", "reply_ms", "window": node}; a node is {"role", "subrole", "classes": [..],
// "characters": n, "attributes": {name: text}, "children": [node, ..], "focused": true,
// "frame": [x, y, width, height], "value": fraction} and, for a text field, "text" (repeated
// "repeat" times), "caret" and "selection" in UTF-16 units; "window_number" at the top.
// Fails with the parser's message, or "<path>: <what>" for a node it cannot take.
std::expected<SimApp, std::string> sim_app_from_json(std::string_view json);

class SimDesktop {
 public:
  SimDesktop();
  template <class F>
  auto edit(F&& f) {
    std::lock_guard lock(mutex_);
    const PostEvents post{*this};
    return f(state_);
  }

  // The simulated notifications: after every change made through this desktop, each watched
  // field whose text changed reports value_changed, one that is gone destroyed, and one whose
  // application moved its focus to another field focus_changed. Delivered under the desktop's
  // lock, on the thread that made the change.
  std::uint64_t add_field_watcher(std::int32_t pid, int field, std::function<void(ElementEvent)> on_event);
  void remove_field_watcher(std::uint64_t id);

  // Applies one key event to the focused field; the Keyboard service calls this.
  KeyStatus key(KeyId key, KeyAction action);
  KeyStatus enter_text(std::string_view text);
  std::int64_t write_pasteboard(const std::vector<PasteboardItem>& items);

  std::recursive_mutex& mutex() { return mutex_; }
  SimDesktopState& state_locked() { return state_; }

 private:
  struct FieldWatcher {
    std::uint64_t id = 0;
    std::int32_t pid = 0;
    int field = 0;
    std::optional<std::u16string> value;  // none once the field is gone
    bool focused = false;
    std::function<void(ElementEvent)> on_event;  // the handler given to add_field_watcher
  };
  struct PostEvents {
    SimDesktop& desktop;
    ~PostEvents() { desktop.post_field_events(); }
  };
  void post_field_events();

  std::recursive_mutex mutex_;
  SimDesktopState state_;
  std::vector<FieldWatcher> watchers_;
  std::uint64_t next_watcher_ = 0;
  bool posting_ = false;
};

class SimKeys;
// The keyboard of the simulated desktop. With `listener`, every key and modifier it presses also
// reaches the simulated key listener, as synthetic presses reach the system's on a real desktop:
// the watches see them, and a key that a grab takes never reaches the focused field.
std::unique_ptr<Keyboard> sim_keyboard_service(std::shared_ptr<SimDesktop> desktop,
                                               std::shared_ptr<SimKeys> listener = nullptr);
std::unique_ptr<Pointer> sim_pointer_service(std::shared_ptr<SimDesktop> desktop);
std::unique_ptr<Pasteboard> sim_pasteboard_service(std::shared_ptr<SimDesktop> desktop);
std::unique_ptr<Desktop> sim_desktop_service(std::shared_ptr<SimDesktop> desktop);

}  // namespace vireth::platform
