// Parsing and printing of binding strings, and the hotkey error texts (see hotkey.h).
#include "shortcuts/shortcut/hotkey.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <vector>

#include "shortcuts/shortcut/key_words.h"
#include "text/utf8_chars.h"

namespace vireth::shortcut {
namespace {

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::optional<Modifiers> modifier_of(std::string_view word) {
  for (const auto& m : kModifierWords) {
    if (m.word == word) return m.bits;
  }
  return std::nullopt;
}

std::optional<Key> numbered(std::string_view word, std::string_view prefix, int first, int last, Key base) {
  if (!word.starts_with(prefix)) return std::nullopt;
  const auto digits = word.substr(prefix.size());
  if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < first || n > last) return std::nullopt;
  return static_cast<Key>(static_cast<int>(base) + n - first);
}

std::optional<Key> key_of(std::string_view word) {
  if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z') return static_cast<Key>(word[0] - 'a');
  if (word.size() == 1 && word[0] >= '0' && word[0] <= '9') return static_cast<Key>(26 + word[0] - '0');
  if (auto k = numbered(word, "num", 0, 9, Key::Num0)) return k;
  if (auto k = numbered(word, "f", 1, 20, Key::F1)) return k;
  if (auto k = numbered(word, "keypad", 0, 9, Key::Keypad0)) return k;
  for (int k = static_cast<int>(Key::Minus); k <= static_cast<int>(Key::Yen); ++k) {
    if (kKeyNames[static_cast<std::size_t>(k)] == word) return static_cast<Key>(k);
  }
  for (const auto& w : kKeyWords) {
    if (w.word == word) return w.key;
  }
  return std::nullopt;
}

void add_pair(std::vector<std::string>& words, Modifiers m, Modifiers left, Modifiers right, std::string_view name) {
  const bool l = (m & left) != 0, r = (m & right) != 0;
  if (l && r) words.emplace_back(name);
  else if (l) words.push_back(fmt::format("{}Left", name));
  else if (r) words.push_back(fmt::format("{}Right", name));
}

}  // namespace

std::string hotkey_id_text(HotkeyId id) { return fmt::format("HotkeyId({})", id); }

std::string HotkeyError::text() const {
  switch (kind) {
    case HotkeyErrorKind::Io: return "IO error: " + value;
    case HotkeyErrorKind::PermissionDenied:
      return "Accessibility permission not granted. Please enable it in System Settings > Privacy & Security > "
             "Accessibility";
    case HotkeyErrorKind::EventTapCreation: return "Failed to create event tap: " + value;
    case HotkeyErrorKind::RunLoopSource: return "Failed to create run loop source";
    case HotkeyErrorKind::NotFound: return "Hotkey with id " + value + " not found";
    case HotkeyErrorKind::AlreadyRegistered: return "Hotkey already registered: " + value;
    case HotkeyErrorKind::EventLoopNotRunning: return "Event loop not running";
    case HotkeyErrorKind::Timeout: return "Operation timed out";
    case HotkeyErrorKind::RecordingFailed: return "Failed to start recording";
    case HotkeyErrorKind::Platform: return "Platform error: " + value;
    case HotkeyErrorKind::Empty: return "Hotkey cannot be empty (must have at least a key or modifiers)";
    case HotkeyErrorKind::InvalidFormat: return "Invalid hotkey format: " + value;
    case HotkeyErrorKind::UnknownKey: return "Unknown key: " + value;
    case HotkeyErrorKind::UnknownModifier: return "Unknown modifier: " + value;
    case HotkeyErrorKind::MutexPoisoned: return "Internal error: Mutex poisoned";
  }
  return {};
}

std::expected<Hotkey, HotkeyError> parse_hotkey(std::string_view text) {
  const auto trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(HotkeyError{HotkeyErrorKind::Empty, {}});
  Hotkey hotkey;
  std::size_t start = 0;
  while (start <= trimmed.size()) {
    auto end = trimmed.find('+', start);
    if (end == std::string_view::npos) end = trimmed.size();
    const auto part = text::trim_white_space(trimmed.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    const auto word = lower(part);
    if (const auto bits = modifier_of(word)) {
      hotkey.modifiers |= *bits;
      continue;
    }
    if (hotkey.key) {
      return std::unexpected(HotkeyError{
          HotkeyErrorKind::InvalidFormat,
          fmt::format("Multiple keys specified: already have a key, found '{}'", part)});
    }
    const auto key = key_of(word);
    if (!key) return std::unexpected(HotkeyError{HotkeyErrorKind::UnknownKey, std::string(part)});
    hotkey.key = key;
  }
  if (hotkey.modifiers == 0 && !hotkey.key) return std::unexpected(HotkeyError{HotkeyErrorKind::Empty, {}});
  return hotkey;
}

std::string_view key_name(Key key) {
  const auto n = static_cast<std::size_t>(key);
  return n < kKeyNames.size() ? kKeyNames[n] : std::string_view{};
}

std::string format_modifiers(Modifiers m) {
  std::vector<std::string> words;
  add_pair(words, m, mods::CTRL_LEFT, mods::CTRL_RIGHT, "Ctrl");
  add_pair(words, m, mods::OPT_LEFT, mods::OPT_RIGHT, "Opt");
  add_pair(words, m, mods::SHIFT_LEFT, mods::SHIFT_RIGHT, "Shift");
  add_pair(words, m, mods::CMD_LEFT, mods::CMD_RIGHT, "Cmd");
  if (m & mods::FN) words.emplace_back("Fn");
  return fmt::format("{}", fmt::join(words, "+"));
}

std::string format_hotkey(const Hotkey& h) {
  if (h.modifiers == 0 && !h.key) return "(none)";
  if (h.modifiers == 0) return std::string(key_name(*h.key));
  if (!h.key) return format_modifiers(h.modifiers);
  return format_modifiers(h.modifiers) + "+" + std::string(key_name(*h.key));
}

std::string hotkey_debug(const Hotkey& h) {
  return fmt::format("Hotkey {{ modifiers: {:#x}, key: {} }}", h.modifiers,
                     h.key ? std::string(key_name(*h.key)) : std::string("None"));
}

bool modifiers_match(Modifiers r, Modifiers h) {
  constexpr std::array<std::pair<Modifiers, Modifiers>, 4> pairs = {
      {{mods::CMD_LEFT, mods::CMD_RIGHT}, {mods::SHIFT_LEFT, mods::SHIFT_RIGHT},
       {mods::CTRL_LEFT, mods::CTRL_RIGHT}, {mods::OPT_LEFT, mods::OPT_RIGHT}}};
  for (const auto& [left, right] : pairs) {
    const bool rl = r & left, rr = r & right, hl = h & left, hr = h & right;
    if (!rl && !rr && (hl || hr)) return false;
    if (rl && rr && !hl && !hr) return false;
    if (rl && !rr && !hl) return false;
    if (rr && !rl && !hr) return false;
  }
  return (r & mods::FN) == (h & mods::FN);
}

}  // namespace vireth::shortcut
