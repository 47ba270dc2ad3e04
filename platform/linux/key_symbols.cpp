// Key numbers against X keysyms (see key_symbols.h).
#include "linux/key_symbols.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>

namespace vireth::platform::linux_impl {
namespace {

constexpr std::array<KeySym, 114> make_table() {
  std::array<KeySym, 114> t{};
  for (int i = 0; i < 26; ++i) t[static_cast<std::size_t>(i)] = XK_a + static_cast<KeySym>(i);
  for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>(26 + i)] = XK_0 + static_cast<KeySym>(i);
  for (int i = 0; i < 20; ++i) t[static_cast<std::size_t>(36 + i)] = XK_F1 + static_cast<KeySym>(i);
  const KeySym named[] = {XK_space, XK_Return, XK_Tab,  XK_Escape, XK_BackSpace, XK_Delete, XK_Insert, XK_Home,
                          XK_End,   XK_Prior,  XK_Next, XK_Left,   XK_Right,     XK_Up,     XK_Down,
                          XK_minus, XK_equal,  XK_bracketleft, XK_bracketright, XK_backslash, XK_semicolon,
                          XK_apostrophe, XK_comma, XK_period, XK_slash, XK_grave, XK_section, XK_yen,
                          XK_underscore, XK_Eisu_toggle, XK_Katakana};
  for (std::size_t i = 0; i < std::size(named); ++i) t[56 + i] = named[i];
  for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>(87 + i)] = XK_KP_0 + static_cast<KeySym>(i);
  const KeySym keypad[] = {XK_KP_Decimal,  XK_KP_Multiply, XK_KP_Add,   XK_Clear,      XK_KP_Divide, XK_KP_Enter,
                           XK_KP_Subtract, XK_KP_Equal,    XK_KP_Separator, XK_Caps_Lock, XK_Scroll_Lock,
                           XK_Num_Lock};
  for (std::size_t i = 0; i < std::size(keypad); ++i) t[97 + i] = keypad[i];
  return t;
}

constexpr auto kKeySyms = make_table();

}  // namespace

KeySym keysym_of_key(std::uint8_t key) { return key < kKeySyms.size() ? kKeySyms[key] : 0; }

std::optional<std::uint8_t> key_of_keycode(Display* d, unsigned keycode) {
  for (int level = 0; level < 2; ++level) {
    const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(keycode), 0, level);
    if (sym == NoSymbol) continue;
    for (std::size_t k = 0; k < kKeySyms.size(); ++k) {
      if (kKeySyms[k] != 0 && kKeySyms[k] == sym) return static_cast<std::uint8_t>(k);
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> modifier_of_keycode(Display* d, unsigned keycode) {
  switch (XkbKeycodeToKeysym(d, static_cast<KeyCode>(keycode), 0, 0)) {
    case XK_Super_L: case XK_Meta_L: return 0x1;
    case XK_Super_R: case XK_Meta_R: return 0x20;
    case XK_Shift_L: return 0x2;
    case XK_Shift_R: return 0x40;
    case XK_Control_L: return 0x4;
    case XK_Control_R: return 0x80;
    case XK_Alt_L: return 0x8;
    case XK_Alt_R: case XK_ISO_Level3_Shift: return 0x100;
    default: return std::nullopt;
  }
}

std::optional<std::uint8_t> key_of_button(unsigned button) {
  switch (button) {
    case 1: return 109;
    case 3: return 110;
    case 2: return 111;
    case 8: return 112;
    case 9: return 113;
    default: return std::nullopt;
  }
}

}  // namespace vireth::platform::linux_impl
