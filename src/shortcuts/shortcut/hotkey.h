// Key combinations as the whole system writes them ("option+space", "escape"): the modifier bit
// set, the key table, the parser and printer of binding strings, and the error type shared with
// the key listener. Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::shortcut {

// A 32-bit set of modifier bits: nine single sides and the four pairs (either side will do).
using Modifiers = std::uint32_t;
namespace mods {
inline constexpr Modifiers CMD_LEFT = 0x1, SHIFT_LEFT = 0x2, CTRL_LEFT = 0x4, OPT_LEFT = 0x8, FN = 0x10,
                           CMD_RIGHT = 0x20, SHIFT_RIGHT = 0x40, CTRL_RIGHT = 0x80, OPT_RIGHT = 0x100;
inline constexpr Modifiers CMD = 0x21, SHIFT = 0x42, CTRL = 0x84, OPT = 0x108;
}  // namespace mods

// The 114 keys and mouse buttons, numbered as stored and sent; 114 stands for no key.
enum class Key : std::uint8_t {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
  Space = 56, Return, Tab, Escape, Delete, ForwardDelete, Insert, Home, End, PageUp, PageDown, Left, Right, Up, Down,
  Minus = 71, Equal, LeftBracket, RightBracket, Backslash, Semicolon, Quote, Comma, Period, Slash, Backtick, Section, Yen,
  JisUnderscore = 84, Eisu, Kana,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadDecimal = 97, KeypadMultiply, KeypadPlus, KeypadClear, KeypadDivide, KeypadEnter, KeypadMinus, KeypadEquals,
  KeypadComma,
  CapsLock = 106, ScrollLock, NumLock,
  MouseLeft = 109, MouseRight, MouseMiddle, MouseX1, MouseX2,
};
inline constexpr std::uint8_t kKeyCount = 114;
inline constexpr std::uint8_t kNoKey = 114;

struct Hotkey {
  Modifiers modifiers = 0;
  std::optional<Key> key;  // none: a modifier-only combination
  bool operator==(const Hotkey&) const = default;
};

// Names one registered hotkey; debug text "HotkeyId(3)".
using HotkeyId = std::uint32_t;
std::string hotkey_id_text(HotkeyId id);

enum class HotkeyErrorKind : std::uint8_t {
  Io = 0, PermissionDenied, EventTapCreation, RunLoopSource, NotFound, AlreadyRegistered, EventLoopNotRunning,
  Timeout, RecordingFailed, Platform, Empty, InvalidFormat, UnknownKey, UnknownModifier, MutexPoisoned,
};

struct HotkeyError {
  HotkeyErrorKind kind;
  std::string value;  // the inserted message, text or id debug text; empty for kinds without one
  // The kind's fixed text with the value inserted.
  std::string text() const;
  bool operator==(const HotkeyError&) const = default;
};

std::expected<Hotkey, HotkeyError> parse_hotkey(std::string_view text);
std::string_view key_name(Key key);
std::string format_modifiers(Modifiers modifiers);
std::string format_hotkey(const Hotkey& hotkey);
// The debug form used in log lines: "Hotkey { modifiers: 0x108, key: Space }".
std::string hotkey_debug(const Hotkey& hotkey);

// Whether a registered modifier set matches the held modifiers: a pair takes either side, a
// single side must be held, a pair the hotkey does not name must not be held, fn must agree.
bool modifiers_match(Modifiers registered, Modifiers held);

}  // namespace vireth::shortcut

template <>
struct std::hash<vireth::shortcut::Hotkey> {
  std::size_t operator()(const vireth::shortcut::Hotkey& h) const noexcept {
    return (static_cast<std::size_t>(h.modifiers) << 8) | (h.key ? static_cast<std::size_t>(*h.key) : 114u);
  }
};
