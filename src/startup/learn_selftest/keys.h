// The self-tests' keyboard: the binding parser ("option+shift+space"), the chords and the typing
// of a text key by key, the key actions that run on the application's main thread while the test
// waits for them, the timing of a configured binding's press, and the readers of the focused
// text field.
//
// Command is the platform's primary modifier (Control on Linux), Option is Alt. The editing
// steps (the document's start and end, the word before the caret, the C and V keys) press the
// keys of the host's key forms. Each key action makes the events of its kind on the platform
// keyboard; the application's own keyboard simulator is not used, so a hands-off run still
// presses them.
//
// Thread rules: the parser and the field readers may run on any thread; run_key_action hands the
// keys to the main thread and blocks the caller at most 5 s of the host's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

// One key: a named key (the modifiers among them), the key that types a character (letters in
// lower case; Shift goes separately), or a raw key code of the platform.
struct Key {
  enum class Kind : std::uint8_t { Named, Character, Raw };
  Kind kind = Kind::Named;
  platform::NamedKey named = platform::NamedKey::Space;
  char32_t character = 0;
  std::uint32_t raw = 0;  // a code beyond 16 bits cannot be sent
  bool operator==(const Key&) const = default;

  static Key of(platform::NamedKey k) { return Key{.kind = Kind::Named, .named = k}; }
  static Key of_char(char32_t c) { return Key{.kind = Kind::Character, .character = c}; }
  static Key of_raw(std::uint32_t code) { return Key{.kind = Kind::Raw, .raw = code}; }
};

struct KeyChord {
  std::vector<Key> modifiers;  // pressed in order, released in reverse; repeats kept
  Key key;
  bool operator==(const KeyChord&) const = default;
};

// "alt"/"opt"/"option", "ctrl"/"control", "cmd"/"win"/"meta"/"super"/"command", "shift", "space"
// and single ASCII letters or digits, joined by "+" (pieces trimmed, ASCII case folded); the last
// key piece is the key. Anything else, or no key piece, gives none.
std::optional<KeyChord> parse_key_combo(std::string_view text);
// A configured binding's chord: "escape" (trimmed, any ASCII case) is the Escape key alone, any other
// text goes through parse_key_combo.
std::optional<KeyChord> binding_chord(std::string_view text);

// Presses the modifiers in order, clicks the key, releases the modifiers in reverse order. An event
// that fails is skipped.
void press_chord(platform::Keyboard& keyboard, const std::vector<Key>& modifiers, const Key& key);
// Types the text character by character: capitals and the shifted symbols with Shift, a space as
// Space; a character whose key cannot be found is skipped.
void type_text_by_keys(platform::Keyboard& keyboard, std::string_view text);

// The key steps the tests hand to the main thread.
struct KeyAction {
  enum class Kind : std::uint8_t {
    ClearOrSend, TypeThenEnd, SelectBack, SoftBreakAndMore, Space, PasteByKeyCode, BoldItalicUnderline, SelectAll,
    RightThenReturn, Undo, LetterJ, Copy, Paste, Reload, CloseWindow, Chord, FastText, CopyByKeyCode, Right,
    SelectAllCopy, SelectAllDelete, TypeText, ShiftLeft, RightRepeat, LeftRepeat, Return, ClickKey, Up, DocEnd, Find,
    DocStart, ClickAt, MoveTo, InsertWord,
  };
  Kind kind = Kind::Space;
  bool send = false;        // ClearOrSend
  std::string text;         // TypeThenEnd, FastText, TypeText, InsertWord
  int mode = 0;             // SelectBack: 1 Shift with Left count times, else the word before the caret
  std::uint64_t count = 0;  // SelectBack, ShiftLeft, RightRepeat, LeftRepeat
  std::uint64_t caret = 0, target = 0;  // SelectBack, InsertWord: Left (caret - target) times first
  KeyChord chord;           // Chord
  Key key;                  // ClickKey
  std::int32_t x = 0, y = 0;  // ClickAt, MoveTo: screen points, origin top left
};

// Makes the action's events on the platform's keyboard and pointer now, on the calling thread (the
// 15 ms pauses after every 20th arrow and the 40 ms between moving the pointer and clicking on
// `clock`).
void perform_key_action(platform::Platform& platform, const KeyAction& action, KeyForms forms, runtime::Clock& clock);

// Hands the action to the main thread and returns when it has run, when it can no longer run, or
// 5 s after the hand-over.
void run_key_action(const SelftestHost& host, KeyAction action);

// Presses the chord of `binding_id` and returns the whole milliseconds until the shortcut handler
// counted the press ("transcribe", "command" and "cycle_mode" have counters), or none when it did
// not within 1 s.
std::optional<std::uint64_t> press_binding_and_time(const SelftestHost& host, std::string_view binding_id,
                                                    const KeyChord& chord);

// Where the pointer is (the shell's floating panels read it), none without them.
std::optional<platform::Point> read_pointer_position(const SelftestHost& host);

// Cancels the running operation, waits while the recording goes on (until more than 2 whole
// seconds have passed), then 600 ms more.
void cancel_and_wait_idle(const SelftestHost& host);

// The focused element's value when it is text.
std::optional<std::string> read_focused_value(platform::Desktop& desktop);
// The focused element's whole text read by ranges: its character count, then, when its last
// character cannot be read, the readable length found by bisection.
std::optional<std::string> read_focused_text_by_ranges(platform::Desktop& desktop);
// The text of the focused text element: read range by range, else its value, else the focused
// field's selection with up to 8000 units ahead of it. None when none of them can be read.
std::optional<std::string> read_focused_text(platform::Desktop& desktop, runtime::Clock& clock);

}  // namespace vireth::learn_selftest
