// Key chords sent through the key simulator, and the key map of the current layout.
#include "textops/key_chords.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "text/utf8_chars.h"
#include "textops/hands_off.h"

namespace vireth::textops {
namespace {

using namespace std::chrono_literals;
using platform::KeyAction;
using platform::NamedKey;
using platform::RawKeyCode;

const std::thread::id kMainThread = std::this_thread::get_id();

struct Word {
  std::string_view word;
  int what;  // 0..11 a named key; 100 command, 101 primary, 102 control, 103 shift, 104 option
};

constexpr std::array<Word, 26> kWords = {{
    {"left", 0},    {"right", 1},   {"up", 2},        {"down", 3},      {"home", 4},
    {"end", 5},     {"enter", 6},   {"return", 6},    {"tab", 7},       {"backspace", 8},
    {"del", 9},     {"delete", 9},  {"esc", 10},      {"escape", 10},   {"space", 11},
    {"cmd", 100},   {"command", 100}, {"\u2318", 100}, {"mod", 101},     {"primary", 101},
    {"ctrl", 102},  {"control", 102}, {"shift", 103},  {"alt", 104},     {"opt", 104},
    {"option", 104},
}};
constexpr std::string_view kSingleKeys = "',-./;=[\\]`";

std::mutex key_map_mutex;
std::vector<std::pair<char32_t, std::uint16_t>> KEY_MAP;

std::string_view trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

NamedKey named_key(ChordKey k) { return static_cast<NamedKey>(static_cast<int>(k) + 4); }

// The modifiers a chord presses, in pressing order.
std::vector<NamedKey> modifiers_of(const KeyChord& c) {
  std::vector<NamedKey> out;
  if (c.primary || c.command) out.push_back(NamedKey::Command);
  if (c.control) out.push_back(NamedKey::Control);
  if (c.option) out.push_back(NamedKey::Option);
  if (c.shift) out.push_back(NamedKey::Shift);
  return out;
}

platform::KeyStatus click(Simulator& sim, const KeyChord& c) {
  if (c.kind == 1) return sim.key(named_key(c.named), KeyAction::Click);
  return sim.key(RawKeyCode{keycode_for_char(sim, c.character)}, KeyAction::Click);
}

void release_all(Simulator& sim, const std::vector<NamedKey>& pressed) {
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) (void)sim.key(*it, KeyAction::Release);
}

char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

std::uint16_t fallback_code(Simulator& sim, char32_t c) {
  for (const auto& [ch, code] : sim.us_key_codes()) {
    if (ch == c) return code;
  }
  return sim.us_key_code_of_v();
}

// For each wanted character that a candidate key types on `layout` (its translation fully
// lower-cased), the first such key in candidate order; one translation per candidate key, since
// on some desktops each translation asks the display server.
std::vector<std::optional<std::uint16_t>> find_on_layout(Simulator& sim, int layout, std::u32string_view wanted, bool primary) {
  std::vector<std::optional<std::uint16_t>> found(wanted.size());
  std::size_t left = wanted.size();
  for (std::uint16_t code : sim.candidate_key_codes()) {
    if (left == 0) break;
    const auto got = sim.translate(layout, code, primary);
    if (!got || (*got >= 0xD800 && *got <= 0xDFFF) || *got > 0xFFFF) continue;
    std::string typed;
    text::append_char(typed, *got);
    const auto lowered = text::to_scalars(text::lowercase_full(typed));
    if (lowered.size() != 1) continue;
    const auto at = wanted.find(lowered[0]);
    if (at == std::u32string_view::npos || found[at]) continue;
    found[at] = code;
    --left;
  }
  return found;
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == kMainThread; }

std::optional<KeyChord> key_chord_steps(std::string_view text) {
  KeyChord chord;
  bool has_key = false;
  std::size_t start = 0;
  while (true) {
    const auto plus = text.find('+', start);
    const auto raw = trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    std::string part(raw);
    for (auto& ch : part) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (part.empty()) return std::nullopt;
    const Word* word = nullptr;
    for (const auto& w : kWords) {
      if (w.word == part) word = &w;
    }
    if (word && word->what >= 100) {
      chord.command |= word->what == 100;
      chord.primary |= word->what == 101;
      chord.control |= word->what == 102;
      chord.shift |= word->what == 103;
      chord.option |= word->what == 104;
    } else if (word) {
      chord.kind = 1;
      chord.named = static_cast<ChordKey>(word->what);
      has_key = true;
    } else {
      const auto scalars = text::to_scalars(part);
      const char32_t c = scalars.size() == 1 ? scalars[0] : 0;
      const bool single = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
                          (c < 0x80 && c != 0 && kSingleKeys.find(static_cast<char>(c)) != std::string_view::npos);
      if (!single) return std::nullopt;
      chord.kind = 0;
      chord.character = c;
      has_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!has_key) return std::nullopt;
  return chord;
}

ChordResult send_key_chord(Simulator& sim, const KeyChord& chord) {
  if (hands_off()) return {};
  std::vector<NamedKey> pressed;
  ChordResult result;
  for (NamedKey m : modifiers_of(chord)) {
    if (auto r = sim.key(m, KeyAction::Press); !r) {
      result = std::unexpected("modifier press failed: " + r.error());
      break;
    }
    pressed.push_back(m);
  }
  if (result) {
    if (auto r = click(sim, chord); !r) result = std::unexpected("key failed: " + r.error());
  }
  if (!pressed.empty()) {
    std::this_thread::sleep_for(15ms);
    release_all(sim, pressed);
  }
  if (chord.primary || chord.command || chord.control || chord.option) {
    std::this_thread::sleep_for(10ms);
    release_stuck_modifiers(sim);
  }
  return result;
}

ChordResult send_chord_steps(Simulator& sim, const KeyChord& chord, std::uint32_t count) {
  if (hands_off()) return {};
  std::vector<NamedKey> pressed;
  for (NamedKey m : modifiers_of(chord)) {
    if (sim.key(m, KeyAction::Press)) pressed.push_back(m);
  }
  ChordResult result;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (auto r = click(sim, chord); !r) {
      result = std::unexpected("key failed: " + r.error());
      break;
    }
  }
  release_all(sim, pressed);
  release_stuck_modifiers(sim);
  return result;
}

ChordResult send_chord_text(Simulator& sim, std::string_view text) {
  const auto chord = key_chord_steps(text);
  if (!chord) return std::unexpected("unknown shortcut");
  return send_key_chord(sim, *chord);
}

ChordResult send_redo(Simulator& sim) {
  KeyChord chord = KeyChord::of_char(U'z');
  chord.primary = chord.shift = true;
  return send_key_chord(sim, chord);
}

ChordResult send_undo(Simulator& sim, std::uint32_t count) {
  KeyChord chord = KeyChord::of_char(U'z');
  chord.primary = true;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (auto r = send_key_chord(sim, chord); !r) return r;
    std::this_thread::sleep_for(60ms);
  }
  return {};
}

std::uint16_t keycode_for_char(Simulator& sim, char32_t ch) {
  if (on_main_thread()) refresh_key_map(sim);
  const char32_t c = ascii_lower(ch);
  {
    std::lock_guard lock(key_map_mutex);
    for (const auto& [k, code] : KEY_MAP) {
      if (k == c) return code;
    }
  }
  return fallback_code(sim, c);
}

void refresh_key_map(Simulator& sim) {
  if (!on_main_thread()) return;
  const int layouts = sim.layout_count();
  std::u32string targets;
  for (char32_t c = U'a'; c <= U'z'; ++c) targets += c;
  for (char32_t c = U'0'; c <= U'9'; ++c) targets += c;
  // Per target, in order: the key under the primary modifier on the first layout that has one, a
  // digit's fallback when that layout types it only without, else the key without modifiers.
  std::vector<std::optional<std::uint16_t>> codes(targets.size());
  std::vector<bool> settled(targets.size(), false);
  for (int layout = 0; layout < layouts && std::find(settled.begin(), settled.end(), false) != settled.end(); ++layout) {
    const auto with = find_on_layout(sim, layout, targets, true);
    std::optional<std::vector<std::optional<std::uint16_t>>> without;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (settled[i]) continue;
      const char32_t c = targets[i];
      auto code = with[i];
      if (!code && c >= U'0' && c <= U'9') code = fallback_code(sim, c);
      if (!code) {
        if (!without) without = find_on_layout(sim, layout, targets, false);
        code = (*without)[i];
      }
      if (code) {
        codes[i] = code;
        settled[i] = true;
      }
    }
  }
  std::vector<std::pair<char32_t, std::uint16_t>> map;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (codes[i]) map.emplace_back(targets[i], *codes[i]);
  }
  std::lock_guard lock(key_map_mutex);
  KEY_MAP = std::move(map);
}

bool wait_for_released_modifiers(Simulator& sim, const std::stop_token& stop) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  while (sim.held_modifiers().any()) {
    if (stop.stop_requested() || std::chrono::steady_clock::now() - start >= 1s) return false;
    // A look at the keyboard costs a round trip to the display: a paste that waits for the last
    // key of the shortcut to come up goes at most a few milliseconds after it.
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void release_stuck_modifiers(Simulator& sim) {
  if (hands_off()) return;
  const auto held = sim.held_modifiers();
  const std::array<std::pair<bool, NamedKey>, 4> rows = {{{held.command, NamedKey::Command},
                                                          {held.option, NamedKey::Option},
                                                          {held.control, NamedKey::Control},
                                                          {held.shift, NamedKey::Shift}}};
  for (const auto& [down, modifier] : rows) {
    if (!down) continue;
    for (std::uint16_t code : sim.modifier_key_codes(modifier)) (void)sim.key(RawKeyCode{code}, KeyAction::Release);
  }
}

}  // namespace vireth::textops
