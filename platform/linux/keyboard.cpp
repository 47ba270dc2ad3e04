// Synthetic keys on X11 through XTest: named keys by their keysyms, raw X key codes, text typed
// key by key on the current XKB layout (a spare key code is mapped for characters the layout
// lacks, and given back afterwards), and the modifiers the server reports held.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "common/utf16.h"
#include "linux/us_keys.h"
#include "linux/x11_display.h"
#include "platform/keyboard.h"

namespace vireth::platform {
namespace linux_impl {
namespace {

// Command is the primary modifier, Control on Linux.
constexpr std::array<KeySym, 16> kNamedKeySyms = {
    XK_Control_L, XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Left, XK_Right, XK_Up, XK_Down,
    XK_Home, XK_End, XK_Return, XK_Tab, XK_BackSpace, XK_Delete, XK_Escape, XK_space};

KeySym keysym_of(char32_t c) {
  if (c == U'\n') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;
}

std::optional<char32_t> char_of(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<char32_t>(sym);
  if ((sym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(sym & 0x00FFFFFF);
  return std::nullopt;
}

class XTestKeyboard final : public Keyboard {
 public:
  KeyStatus key(KeyId key, KeyAction action) override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return std::unexpected(d.error());
    KeyCode code;
    if (const auto* named = std::get_if<NamedKey>(&key)) {
      code = XKeysymToKeycode(*d, kNamedKeySyms[static_cast<std::size_t>(*named)]);
      if (code == 0) return std::unexpected("the keyboard has no such key");
    } else {
      code = static_cast<KeyCode>(std::get<RawKeyCode>(key).code);
    }
    if (action != KeyAction::Release && !XTestFakeKeyEvent(*d, code, True, CurrentTime)) {
      return std::unexpected("XTest refused the key press");
    }
    if (action != KeyAction::Press && !XTestFakeKeyEvent(*d, code, False, CurrentTime)) {
      return std::unexpected("XTest refused the key release");
    }
    XSync(*d, False);
    return {};
  }

  KeyStatus enter_text(std::string_view text) override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return std::unexpected(d.error());
    const auto chars = text_units::to_scalars(text);
    // Where each character sits on the current layout; the missing ones get spare codes first.
    std::map<char32_t, std::pair<KeyCode, bool>> place;
    std::vector<KeyCode> borrowed;
    auto result = [&]() -> KeyStatus {
      for (char32_t c : chars) {
        if (place.count(c)) continue;
        if (auto found = find_key(*d, keysym_of(c))) {
          place[c] = *found;
          continue;
        }
        const auto spare = spare_code(*d, borrowed);
        if (!spare) return std::unexpected("no spare key code to type a character the layout lacks");
        KeySym syms[2] = {keysym_of(c), keysym_of(c)};
        XChangeKeyboardMapping(*d, *spare, 2, syms, 1);
        borrowed.push_back(*spare);
        place[c] = {*spare, false};
      }
      XSync(*d, False);
      if (!borrowed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const KeyCode shift = XKeysymToKeycode(*d, XK_Shift_L);
      for (char32_t c : chars) {
        const auto [code, shifted] = place[c];
        if (shifted) XTestFakeKeyEvent(*d, shift, True, CurrentTime);
        XTestFakeKeyEvent(*d, code, True, CurrentTime);
        XTestFakeKeyEvent(*d, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(*d, shift, False, CurrentTime);
        XSync(*d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return {};
    }();
    if (!borrowed.empty()) {
      // Clients read the borrowed mapping when they handle the keys; give it back after that.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      for (KeyCode code : borrowed) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(*d, code, 2, none, 1);
      }
      XSync(*d, False);
    }
    return result;
  }

  int layout_count() override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return 0;
    return groups(*d) > 1 ? 2 : 1;
  }

  std::span<const std::uint16_t> candidate_key_codes() override {
    std::lock_guard lock(x_.mutex());
    if (codes_.empty()) {
      if (auto d = display()) {
        int min = 0, max = 0;
        XDisplayKeycodes(*d, &min, &max);
        for (int c = min; c <= max; ++c) codes_.push_back(static_cast<std::uint16_t>(c));
      }
    }
    return codes_;
  }

  // Shortcuts match the key's first level, so the primary modifier reads the same level.
  std::optional<char32_t> translate(int layout, std::uint16_t code, bool) override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return std::nullopt;
    const int group = layout == 0 ? current_group(*d) : 0;
    const KeySym sym = XkbKeycodeToKeysym(*d, static_cast<KeyCode>(code), group, 0);
    if (sym == NoSymbol) return std::nullopt;
    return char_of(sym);
  }

  std::span<const std::pair<char32_t, std::uint16_t>> us_key_codes() override { return kUsKeys; }
  std::uint16_t us_key_code_of_v() override { return kUsKeyCodeOfV; }

  ModifierFlags held_modifiers() override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return {};
    char keys[32];
    XQueryKeymap(*d, keys);
    auto down = [&](KeySym a, KeySym b) {
      for (KeySym sym : {a, b}) {
        const KeyCode code = XKeysymToKeycode(*d, sym);
        if (code && (keys[code / 8] & (1 << (code % 8)))) return true;
      }
      return false;
    };
    return {down(XK_Super_L, XK_Super_R), down(XK_Alt_L, XK_Alt_R), down(XK_Control_L, XK_Control_R),
            down(XK_Shift_L, XK_Shift_R)};
  }

  bool other_key_held() override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return false;
    char keys[32];
    XQueryKeymap(*d, keys);
    // The keys the server counts as modifiers (Shift, Lock, Control, Mod1–Mod5) are left out.
    if (XModifierKeymap* map = XGetModifierMapping(*d)) {
      for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code) keys[code / 8] = static_cast<char>(keys[code / 8] & ~(1 << (code % 8)));
      }
      XFreeModifiermap(map);
    }
    return std::any_of(std::begin(keys), std::end(keys), [](char byte) { return byte != 0; });
  }

  std::array<std::uint16_t, 2> modifier_key_codes(NamedKey modifier) override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return {0, 0};
    auto pair = [&](KeySym l, KeySym r) {
      return std::array<std::uint16_t, 2>{XKeysymToKeycode(*d, l), XKeysymToKeycode(*d, r)};
    };
    switch (modifier) {
      case NamedKey::Command: return pair(XK_Super_L, XK_Super_R);
      case NamedKey::Option: return pair(XK_Alt_L, XK_Alt_R);
      case NamedKey::Control: return pair(XK_Control_L, XK_Control_R);
      default: return pair(XK_Shift_L, XK_Shift_R);
    }
  }

 private:
  std::expected<Display*, std::string> display() {
    auto d = x_.get();
    if (!d) return d;
    if (!checked_xtest_) {
      int event = 0, error = 0, major = 0, minor = 0;
      has_xtest_ = XTestQueryExtension(*d, &event, &error, &major, &minor);
      checked_xtest_ = true;
    }
    if (!has_xtest_) return std::unexpected("the X server has no XTest extension");
    return d;
  }

  static int current_group(Display* d) {
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return 0;
    return state.group;
  }

  static int groups(Display* d) {
    XkbDescPtr desc = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!desc) return 1;
    int most = 1;
    for (int c = desc->min_key_code; c <= desc->max_key_code; ++c) most = std::max<int>(most, XkbKeyNumGroups(desc, c));
    XkbFreeKeyboard(desc, 0, True);
    return most;
  }

  // The key code and Shift level that type a keysym in the current group (levels 1 and 2 only).
  static std::optional<std::pair<KeyCode, bool>> find_key(Display* d, KeySym sym) {
    int min = 0, max = 0;
    XDisplayKeycodes(d, &min, &max);
    const int group = current_group(d);
    for (int level = 0; level < 2; ++level) {
      for (int c = min; c <= max; ++c) {
        if (XkbKeycodeToKeysym(d, static_cast<KeyCode>(c), group, level) == sym) {
          return std::pair{static_cast<KeyCode>(c), level == 1};
        }
      }
    }
    return std::nullopt;
  }

  // A key code without any keysym, not yet borrowed, highest first.
  static std::optional<KeyCode> spare_code(Display* d, const std::vector<KeyCode>& taken) {
    int min = 0, max = 0;
    XDisplayKeycodes(d, &min, &max);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    if (!map) return std::nullopt;
    std::optional<KeyCode> found;
    for (int c = max; c >= min && !found; --c) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(c - min) * per + i] == NoSymbol;
      if (empty && std::find(taken.begin(), taken.end(), c) == taken.end()) found = static_cast<KeyCode>(c);
    }
    XFree(map);
    return found;
  }

  X11Display x_;
  bool checked_xtest_ = false;
  bool has_xtest_ = false;
  std::vector<std::uint16_t> codes_;
};

}  // namespace

std::unique_ptr<Keyboard> make_x11_keyboard() { return std::make_unique<XTestKeyboard>(); }

}  // namespace linux_impl
}  // namespace vireth::platform
