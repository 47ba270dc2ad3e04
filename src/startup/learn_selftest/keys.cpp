// The self-tests' keyboard (see keys.h).
#include "startup/learn_selftest/keys.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "assistant/answer_card/field_snapshot.h"
#include "common/utf16.h"
#include "shortcuts/shortcut/bindings/handler.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

using Direction = platform::KeyAction;
using platform::NamedKey;
using platform::RawKeyCode;
using Clock = runtime::Clock;

constexpr auto kActionWait = std::chrono::seconds(5);
constexpr auto kPressWait = std::chrono::seconds(1);
constexpr auto kPressPoll = std::chrono::milliseconds(5);
constexpr auto kArrowPause = std::chrono::milliseconds(15);
constexpr std::uint64_t kArrowsPerPause = 20;
constexpr auto kClickPause = std::chrono::milliseconds(40);
constexpr auto kIdlePoll = std::chrono::milliseconds(50);
constexpr auto kIdleSettle = std::chrono::milliseconds(600);

// The characters typed with Shift, each with the key that carries it on the US layout.
constexpr std::array<std::pair<char, char>, 21> kShifted = {{
    {'~', '`'}, {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'}, {'*', '8'}, {'(', '9'},
    {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'}, {'|', '\\'}, {':', ';'}, {'<', ','}, {'>', '.'}, {'?', '/'},
    {'"', '\''},
}};

std::optional<char> shifted_base(char32_t c) {
  for (const auto& [shifted, base] : kShifted)
    if (static_cast<char32_t>(shifted) == c) return base;
  return std::nullopt;
}

// The key that types `c` without modifiers: on the current layout first, then the US layout's key
// of the character, then, for a shifted symbol, the US key that carries it.
std::optional<std::uint16_t> code_for(platform::Keyboard& keyboard, char32_t c) {
  if (keyboard.layout_count() > 0) {
    for (const std::uint16_t code : keyboard.candidate_key_codes())
      if (keyboard.translate(0, code, false) == c) return code;
  }
  const auto base = shifted_base(c);
  const char32_t wanted = base ? static_cast<char32_t>(*base) : c;
  for (const auto& [ch, code] : keyboard.us_key_codes())
    if (ch == wanted) return code;
  return std::nullopt;
}

platform::KeyStatus send(platform::Keyboard& keyboard, const Key& key, Direction direction) {
  switch (key.kind) {
    case Key::Kind::Named: return keyboard.key(key.named, direction);
    case Key::Kind::Raw:
      if (key.raw > 0xFFFF) return std::unexpected(std::string("raw key code beyond 16 bits"));
      return keyboard.key(RawKeyCode{static_cast<std::uint16_t>(key.raw)}, direction);
    case Key::Kind::Character: {
      const auto code = code_for(keyboard, key.character);
      if (!code) return std::unexpected(std::string("no key types the character"));
      return keyboard.key(RawKeyCode{*code}, direction);
    }
  }
  return {};
}

void click(platform::Keyboard& keyboard, const Key& key) { (void)send(keyboard, key, Direction::Click); }
void chord(platform::Keyboard& keyboard, NamedKey modifier, const Key& key) { press_chord(keyboard, {Key::of(modifier)}, key); }
void command(platform::Keyboard& keyboard, char32_t c) { chord(keyboard, NamedKey::Command, Key::of_char(c)); }

// `count` presses of the arrow, with a pause after every 20th.
void arrows(platform::Keyboard& keyboard, NamedKey arrow, std::uint64_t count, Clock& clock) {
  for (std::uint64_t i = 1; i <= count; ++i) {
    click(keyboard, Key::of(arrow));
    if (i % kArrowsPerPause == 0) clock.sleep_for(kArrowPause);
  }
}

// The editing steps whose keys differ between the simulated editor and the Linux editors.
struct EditingKeys {
  KeyChord doc_start, doc_end, word_back;
  Key copy_key, paste_key;
};

EditingKeys editing_keys(platform::Keyboard& keyboard, KeyForms forms) {
  const auto command_with = [](Key key) { return KeyChord{{Key::of(NamedKey::Command)}, key}; };
  if (forms == KeyForms::Simulated) {
    return EditingKeys{command_with(Key::of(NamedKey::Up)), command_with(Key::of(NamedKey::Down)),
                       KeyChord{{Key::of(NamedKey::Option), Key::of(NamedKey::Shift)}, Key::of(NamedKey::Left)},
                       Key::of_raw(8), Key::of_raw(9)};
  }
  Key copy = Key::of_char(U'c'), paste = Key::of_char(U'v');
  for (const auto& [ch, code] : keyboard.us_key_codes()) {
    if (ch == U'c') copy = Key::of_raw(code);
    if (ch == U'v') paste = Key::of_raw(code);
  }
  return EditingKeys{command_with(Key::of(NamedKey::Home)), command_with(Key::of(NamedKey::End)),
                     KeyChord{{Key::of(NamedKey::Control), Key::of(NamedKey::Shift)}, Key::of(NamedKey::Left)}, copy, paste};
}

void press(platform::Keyboard& keyboard, const KeyChord& c) { press_chord(keyboard, c.modifiers, c.key); }

void select_back(platform::Keyboard& keyboard, const KeyAction& a, const EditingKeys& keys, Clock& clock) {
  if (a.target < a.caret) arrows(keyboard, NamedKey::Left, a.caret - a.target, clock);
  if (a.mode == 1) {
    (void)keyboard.key(NamedKey::Shift, Direction::Press);
    arrows(keyboard, NamedKey::Left, a.count, clock);
    (void)keyboard.key(NamedKey::Shift, Direction::Release);
  } else {
    press(keyboard, keys.word_back);
  }
}

}  // namespace

std::optional<KeyChord> parse_key_combo(std::string_view text) {
  std::vector<Key> modifiers;
  std::optional<Key> key;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    std::string piece(text::trim_white_space(text.substr(start, end - start)));
    start = end + 1;
    for (char& c : piece)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (piece == "alt" || piece == "opt" || piece == "option") modifiers.push_back(Key::of(NamedKey::Option));
    else if (piece == "ctrl" || piece == "control") modifiers.push_back(Key::of(NamedKey::Control));
    else if (piece == "cmd" || piece == "win" || piece == "meta" || piece == "super" || piece == "command")
      modifiers.push_back(Key::of(NamedKey::Command));
    else if (piece == "shift") modifiers.push_back(Key::of(NamedKey::Shift));
    else if (piece == "space") key = Key::of(NamedKey::Space);
    else if (piece.size() == 1 && ((piece[0] >= 'a' && piece[0] <= 'z') || (piece[0] >= '0' && piece[0] <= '9')))
      key = Key::of_char(static_cast<char32_t>(piece[0]));
    else return std::nullopt;
  }
  if (!key) return std::nullopt;
  return KeyChord{std::move(modifiers), *key};
}

std::optional<KeyChord> binding_chord(std::string_view text) {
  std::string trimmed(text::trim_white_space(text));
  for (char& c : trimmed)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (trimmed == "escape") return KeyChord{{}, Key::of(NamedKey::Escape)};
  return parse_key_combo(text);
}

void press_chord(platform::Keyboard& keyboard, const std::vector<Key>& modifiers, const Key& key) {
  for (const auto& m : modifiers) (void)send(keyboard, m, Direction::Press);
  (void)send(keyboard, key, Direction::Click);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) (void)send(keyboard, *it, Direction::Release);
}

void type_text_by_keys(platform::Keyboard& keyboard, std::string_view text) {
  for (const char32_t c : text::to_scalars(text)) {
    if (c == U' ') {
      click(keyboard, Key::of(NamedKey::Space));
    } else if (c >= U'A' && c <= U'Z') {
      chord(keyboard, NamedKey::Shift, Key::of_char(c - U'A' + U'a'));
    } else if (shifted_base(c)) {
      chord(keyboard, NamedKey::Shift, Key::of_char(c));
    } else if (c < 0x80) {
      click(keyboard, Key::of_char(c));
    } else {
      std::string one;
      text::append_char(one, c);
      const auto lower = text::to_scalars(text::lowercase_full(one));
      const char32_t base = lower.size() == 1 ? lower[0] : c;
      if (base != c) chord(keyboard, NamedKey::Shift, Key::of_char(base));
      else click(keyboard, Key::of_char(c));
    }
  }
}

void perform_key_action(platform::Platform& platform, const KeyAction& a, KeyForms forms, Clock& clock) {
  using K = KeyAction::Kind;
  auto& keyboard = platform.keyboard();
  const EditingKeys keys = editing_keys(keyboard, forms);
  switch (a.kind) {
    case K::ClearOrSend:
      if (a.send) {
        click(keyboard, Key::of(NamedKey::Return));
      } else {
        command(keyboard, U'a');
        click(keyboard, Key::of(NamedKey::Backspace));
      }
      break;
    case K::TypeThenEnd: type_text_by_keys(keyboard, a.text); press(keyboard, keys.doc_end); break;
    case K::SelectBack: select_back(keyboard, a, keys, clock); break;
    case K::SoftBreakAndMore:
      chord(keyboard, NamedKey::Shift, Key::of(NamedKey::Return));
      type_text_by_keys(keyboard, "and more words");
      break;
    case K::Space: click(keyboard, Key::of(NamedKey::Space)); break;
    case K::PasteByKeyCode: chord(keyboard, NamedKey::Command, keys.paste_key); break;
    case K::BoldItalicUnderline: command(keyboard, U'b'); command(keyboard, U'i'); command(keyboard, U'u'); break;
    case K::SelectAll: command(keyboard, U'a'); break;
    case K::RightThenReturn: click(keyboard, Key::of(NamedKey::Right)); click(keyboard, Key::of(NamedKey::Return)); break;
    case K::Undo: command(keyboard, U'z'); break;
    case K::LetterJ: click(keyboard, Key::of_char(U'j')); break;
    case K::Copy: command(keyboard, U'c'); break;
    case K::Paste: command(keyboard, U'v'); break;
    case K::Reload: command(keyboard, U'r'); break;
    case K::CloseWindow: command(keyboard, U'w'); break;
    case K::Chord: press(keyboard, a.chord); break;
    case K::FastText: (void)keyboard.enter_text(a.text); break;
    case K::CopyByKeyCode: chord(keyboard, NamedKey::Command, keys.copy_key); break;
    case K::Right: click(keyboard, Key::of(NamedKey::Right)); break;
    case K::SelectAllCopy: command(keyboard, U'a'); command(keyboard, U'c'); break;
    case K::SelectAllDelete: command(keyboard, U'a'); click(keyboard, Key::of(NamedKey::Backspace)); break;
    case K::TypeText: type_text_by_keys(keyboard, a.text); break;
    case K::ShiftLeft:
      (void)keyboard.key(NamedKey::Shift, Direction::Press);
      arrows(keyboard, NamedKey::Left, a.count, clock);
      (void)keyboard.key(NamedKey::Shift, Direction::Release);
      break;
    case K::RightRepeat: arrows(keyboard, NamedKey::Right, a.count, clock); break;
    case K::LeftRepeat: arrows(keyboard, NamedKey::Left, a.count, clock); break;
    case K::Return: click(keyboard, Key::of(NamedKey::Return)); break;
    case K::ClickKey: click(keyboard, a.key); break;
    case K::Up: click(keyboard, Key::of(NamedKey::Up)); break;
    case K::DocEnd: press(keyboard, keys.doc_end); break;
    case K::Find: command(keyboard, U'f'); break;
    case K::DocStart: press(keyboard, keys.doc_start); break;
    case K::ClickAt:
      (void)platform.pointer().move_to(a.x, a.y);
      clock.sleep_for(kClickPause);
      (void)platform.pointer().click();
      break;
    case K::MoveTo: (void)platform.pointer().move_to(a.x, a.y); break;
    case K::InsertWord:
      if (a.target < a.caret) arrows(keyboard, NamedKey::Left, a.caret - a.target, clock);
      type_text_by_keys(keyboard, a.text);
      click(keyboard, Key::of(NamedKey::Space));
      press(keyboard, keys.doc_end);
      break;
  }
}

void run_key_action(const SelftestHost& host, KeyAction action) {
  struct Completion {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };
  auto completion = std::make_shared<Completion>();
  if (!host.main_thread || !host.platform) return;
  const auto handed = host.clock->now();
  host.main_thread->post([completion, action = std::move(action), platform = host.platform, forms = host.key_forms,
                          clock = host.clock] {
    perform_key_action(*platform, action, forms, *clock);
    std::lock_guard lock(completion->mutex);
    completion->done = true;
    completion->done_cv.notify_all();
  });
  std::unique_lock lock(completion->mutex);
  while (!completion->done) {
    const auto left = handed + kActionWait - host.clock->now();
    if (left <= Clock::duration::zero()) return;
    host.clock->wait_for(lock, completion->done_cv, left);
  }
}

std::optional<std::uint64_t> press_binding_and_time(const SelftestHost& host, std::string_view binding_id,
                                                    const KeyChord& chord) {
  constexpr std::array<std::string_view, 3> kCounted = {"transcribe", "command", "cycle_mode"};
  std::atomic<std::uint64_t>* counter = nullptr;
  for (std::size_t i = 0; i < kCounted.size(); ++i)
    if (kCounted[i] == binding_id) counter = &shortcut::SHORTCUT_PRESS_COUNTS[i];
  const std::uint64_t before = counter ? counter->load() : 0;
  const auto start = host.clock->now();
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::Chord, .chord = chord});
  for (;;) {
    const auto elapsed = host.clock->now() - start;
    if (elapsed >= kPressWait) return std::nullopt;
    if (counter && counter->load() > before)
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    host.clock->sleep_for(kPressPoll);
  }
}

std::optional<platform::Point> read_pointer_position(const SelftestHost& host) { return host.pointer_position(); }

void cancel_and_wait_idle(const SelftestHost& host) {
  host.cancel_current_operation();
  const auto start = host.clock->now();
  while (host.is_recording() && std::chrono::duration_cast<std::chrono::seconds>(host.clock->now() - start).count() <= 2)
    host.clock->sleep_for(kIdlePoll);
  host.clock->sleep_for(kIdleSettle);
}

std::optional<std::string> read_focused_value(platform::Desktop& desktop) {
  const auto element = desktop.focused_element();
  if (!element) return std::nullopt;
  return element->string_attribute("AXValue");
}

std::optional<std::string> read_focused_text_by_ranges(platform::Desktop& desktop) {
  const auto element = desktop.focused_element();
  if (!element) return std::nullopt;
  const auto count = element->number_attribute("AXNumberOfCharacters");
  if (!count) return std::nullopt;
  const std::int64_t n = std::max<std::int64_t>(*count, 0);
  const auto readable = [&](std::int64_t at) { return element->text_for_range(platform::TextRange{at, 1}).has_value(); };
  std::int64_t length = n;
  if (n > 0 && !readable(n - 1)) {
    std::int64_t lo = 0, hi = n;
    while (hi - lo > 1) {
      const std::int64_t mid = (lo + hi) / 2;
      if (readable(mid - 1)) lo = mid;
      else hi = mid;
    }
    length = lo;
  }
  return element->text_for_range(platform::TextRange{0, length});
}

std::optional<std::string> read_focused_text(platform::Desktop& desktop, runtime::Clock& clock) {
  if (auto text = read_focused_text_by_ranges(desktop)) return text;
  if (auto value = read_focused_value(desktop)) return value;
  constexpr std::size_t kAhead = 8000;  // UTF-16 units, as the self-tests read a field
  if (const auto snapshot = answer_card::focused_field_snapshot(desktop, kAhead, clock))
    return platform::text_units::to_utf8(snapshot->text);
  return std::nullopt;
}

}  // namespace vireth::learn_selftest
