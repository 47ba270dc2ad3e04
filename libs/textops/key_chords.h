// Key chords: the chord record and its text form ("cmd+shift+v"), chords sent through the key
// simulator with fixed waits, undo and redo, the key code that types a character on the current
// layout, and the cleanup of modifiers the system still reports held.
//
// The simulator is the platform keyboard; the caller holds the application's simulator lock.
// Every pressed modifier is released again, also when a later step fails.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace vireth::textops {

using ChordResult = std::expected<void, std::string>;
using Simulator = platform::Keyboard;

// The named keys, in their index order: Left, Right, Up, Down, Home, End, Return, Tab,
// Backspace, Delete, Escape, Space.
enum class ChordKey : std::uint8_t { Left, Right, Up, Down, Home, End, Return, Tab, Backspace, Delete, Escape, Space };

struct KeyChord {
  std::uint8_t kind = 0;  // 0 character key, 1 named key, 2 invalid
  ChordKey named = ChordKey::Left;
  char32_t character = 0;
  bool primary = false, command = false, control = false, shift = false, option = false;
  bool operator==(const KeyChord&) const = default;

  static KeyChord of_char(char32_t c) { return KeyChord{.kind = 0, .character = c}; }
  static KeyChord of_named(ChordKey k) { return KeyChord{.kind = 1, .named = k}; }
};

std::optional<KeyChord> key_chord_steps(std::string_view text);

ChordResult send_key_chord(Simulator& sim, const KeyChord& chord);
ChordResult send_chord_steps(Simulator& sim, const KeyChord& chord, std::uint32_t count);
ChordResult send_chord_text(Simulator& sim, std::string_view text);
ChordResult send_undo(Simulator& sim, std::uint32_t count);
ChordResult send_redo(Simulator& sim);

// The key code that types `ch` on the current layout, from any thread; on the main thread the
// key map is rebuilt first.
std::uint16_t keycode_for_char(Simulator& sim, char32_t ch);
// Rebuilds the key map from the layouts; does nothing off the main thread.
void refresh_key_map(Simulator& sim);
void release_stuck_modifiers(Simulator& sim);
// Waits, 5 ms at a time and at most a second, until the user holds no modifier key (on this
// desktop keys held on the hardware join the keys the program sends); false when they stayed down
// or `stop` was requested.
bool wait_for_released_modifiers(Simulator& sim, const std::stop_token& stop = {});

// True on the thread that started the process.
bool on_main_thread();

}  // namespace vireth::textops
