// Global key and mouse-button events for the shortcut back ends: grabs of the combinations in use
// (their presses and releases reach a handler, the focused application never sees them) and a
// watch of every key, modifier and mouse-button change (push-to-talk release, modifier-only
// combinations, recording a new combination).
//
// Key numbers and modifier bits are those of binding strings (shortcut/hotkey.h): keys 0-113, 114
// for none; modifiers CMD_LEFT 0x1, SHIFT_LEFT 0x2, CTRL_LEFT 0x4, OPT_LEFT 0x8, FN 0x10, and the
// right sides 0x20, 0x40, 0x80, 0x100. On Linux Command is the Super key and Option is Alt.
// Thread rules: every method may be called from any thread. Handlers and sinks run on the
// listener's own thread and must not block: they hand work on.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::platform {

using KeyListenStatus = std::expected<void, std::string>;

// One change seen by a watch: kind 0 a key or mouse button, kind 1 a modifier (`changed` its bit);
// `modifiers` is the set held after the change.
struct RawKeyEvent {
  std::uint32_t kind = 0;
  std::uint32_t changed = 0;
  std::uint32_t modifiers = 0;
  bool pressed = false;
  std::uint8_t key = 114;
  bool operator==(const RawKeyEvent&) const = default;
};

// A combination to grab: a modifier set and a key (never 114). A grab cannot tell the left and
// right side of a modifier apart: either side is accepted.
struct KeyChord {
  std::uint32_t modifiers = 0;
  std::uint8_t key = 114;
  bool operator==(const KeyChord&) const = default;
};

enum class ChordState : std::uint8_t { Pressed, Released };

// The error text of a grab that another application already holds.
inline constexpr std::string_view kChordTaken = "the combination is already taken by another application";

// A running watch; releasing it stops the delivery (and waits for a running sink call to end).
class KeyWatch {
 public:
  virtual ~KeyWatch() = default;
};

class KeyListener {
 public:
  virtual ~KeyListener() = default;

  // Whether this process may listen to the keyboard (Linux: an X11 display is reachable).
  virtual bool input_trusted() const = 0;

  // Starts delivering every change to `sink` until the returned watch is released.
  virtual std::expected<std::unique_ptr<KeyWatch>, std::string> watch(
      std::function<void(const RawKeyEvent&)> sink) = 0;

  // Grabs `chord` system-wide; each press and release reaches `handler` (a held key that repeats
  // gives one press). Fails with kChordTaken when another application holds it, or when this
  // listener already grabs it.
  virtual KeyListenStatus grab(KeyChord chord, std::function<void(ChordState)> handler) = 0;
  // Releases a grab; fails when `chord` is not grabbed. Once it returns, the grab's handler is
  // not called again and no call of it is still running (a handler that ungrabs on the
  // listener's thread does not wait for itself).
  virtual KeyListenStatus ungrab(KeyChord chord) = 0;
  virtual bool grabbed(KeyChord chord) const = 0;

  // Seconds since the system last saw a key or mouse button go down; none when it cannot tell.
  virtual std::optional<double> seconds_since_last_input() const { return std::nullopt; }
};

}  // namespace vireth::platform
