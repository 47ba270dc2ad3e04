// Synthetic key events: press, release and click of named keys and of raw key codes, text entry,
// the characters the keys of the current layout type, and the modifiers the system reports held.
//
// The modifier names follow the Apple keyboard: Command is the platform's primary modifier and is
// Control on Linux, Option is Alt. Key codes are the platform's own (X key codes on Linux).
// Thread rules: every method may be called from any thread; callers serialise the key sequences
// they send (one simulator user at a time).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vireth::platform {

using KeyStatus = std::expected<void, std::string>;

enum class NamedKey : std::uint8_t {
  Command, Control, Option, Shift,
  Left, Right, Up, Down, Home, End, Return, Tab, Backspace, Delete, Escape, Space,
};

struct RawKeyCode {
  std::uint16_t code = 0;
  bool operator==(const RawKeyCode&) const = default;
};

using KeyId = std::variant<NamedKey, RawKeyCode>;

enum class KeyAction : std::uint8_t { Press, Release, Click };

// The modifiers the system reports held, in the order of the cleanup rows.
struct ModifierFlags {
  bool command = false, option = false, control = false, shift = false;
  bool any() const { return command || option || control || shift; }
  bool operator==(const ModifierFlags&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  virtual KeyStatus key(KeyId key, KeyAction action) = 0;
  // Enters the text as typed characters, whatever the layout holds.
  virtual KeyStatus enter_text(std::string_view text) = 0;

  // The layouts to consult for key codes, current first; 0 when the layout cannot be read.
  virtual int layout_count() = 0;
  // The key codes worth trying on a layout, ascending.
  virtual std::span<const std::uint16_t> candidate_key_codes() = 0;
  // The one character the key types on `layout`, with the primary modifier held or without
  // modifiers; none when it types nothing, a dead key or more than one character.
  virtual std::optional<char32_t> translate(int layout, std::uint16_t code, bool primary) = 0;
  // The key codes of the US layout for a–z, 0–9 and ' , - . / ; = [ \ ] `, and the key of "v"
  // that stands for every other character.
  virtual std::span<const std::pair<char32_t, std::uint16_t>> us_key_codes() = 0;
  virtual std::uint16_t us_key_code_of_v() = 0;

  // The modifiers held in the combined or hardware state of the system.
  virtual ModifierFlags held_modifiers() = 0;
  // Whether a key that is no modifier is held (a shortcut's letter or space), in the same state.
  virtual bool other_key_held() = 0;
  // The left and right key codes of a modifier row, for a key-up of each.
  virtual std::array<std::uint16_t, 2> modifier_key_codes(NamedKey modifier) = 0;
};

}  // namespace vireth::platform
