// Key numbers of binding strings against X keysyms, and the X modifier keys' bits: shared by the
// grabs and the raw-event watch of the X11 key listener.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace vireth::platform::linux_impl {

// The keysym of a key number (0 for mouse buttons and numbers out of range).
KeySym keysym_of_key(std::uint8_t key);
// The key number of an X key code on the current layout (levels 1 and 2 of group 1).
std::optional<std::uint8_t> key_of_keycode(Display* d, unsigned keycode);
// The modifier bit of a modifier key (Super is Command, Alt is Option); none for other keys.
std::optional<std::uint32_t> modifier_of_keycode(Display* d, unsigned keycode);
// The key number of an X pointer button (1 left, 3 right, 2 middle, 8 and 9 the side buttons).
std::optional<std::uint8_t> key_of_button(unsigned button);

}  // namespace vireth::platform::linux_impl
