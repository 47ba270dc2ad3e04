// Reading, copying and selecting the selection of the focused field.
#include "textops/selection.h"

#include <thread>

#include "text/utf8_chars.h"

namespace vireth::textops {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// CR LF to LF, trimmed.
std::string normalised(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return std::string(text::trim_white_space(out));
}

std::chrono::nanoseconds copy_wait(const FocusTarget& target) {
  return is_browser_app(target.app.bundle_id) ? std::chrono::nanoseconds(400ms) : std::chrono::nanoseconds(150ms);
}

KeyChord shift_left() {
  KeyChord c = KeyChord::of_named(ChordKey::Left);
  c.shift = true;
  return c;
}

std::string copied_text(Simulator& sim, platform::Pasteboard& pb, PasteboardRestore& restore,
                        const FocusTarget& target) {
  const auto c = copy_selection(sim, pb, restore, copy_wait(target));
  return c.kind == CopyResult::Kind::Copied ? normalised(c.text) : std::string();
}

bool same_selection(const std::string& copied, const std::string& expected) {
  return copied == expected || letters_and_digits_only(copied) == letters_and_digits_only(expected);
}

// Caret stops missing when `copied` is a proper end of `expected`; 0 otherwise.
std::size_t missing_stops(const std::string& copied, const std::string& expected) {
  if (copied.empty() || copied.size() >= expected.size() || !expected.ends_with(copied)) return 0;
  return caret_stop_count(std::string_view(expected).substr(0, expected.size() - copied.size()));
}

bool refused(const FocusTarget& target) { return target.is_secure || is_password_manager(target.app.bundle_id); }

}  // namespace

std::int64_t utf16_length(std::string_view text) {
  std::int64_t n = 0;
  for (char32_t c : text::to_scalars(text)) n += c >= 0x10000 ? 2 : 1;
  return n;
}

std::optional<platform::TextRange> selected_range(const platform::AccessibleElement& element) {
  return element.selected_range();
}

void set_caret_position(platform::AccessibleElement& element, std::int64_t position) {
  (void)element.set_selected_range({position, 0});
}

SelectionRead get_selected_text(const FocusTarget& target) {
  if (refused(target)) return {SelectionRead::Kind::Refused};
  if (!target.has_element || !target.element) return {SelectionRead::Kind::Unknown};
  const auto text = target.element->string_attribute("AXSelectedText");
  if (!text) {
    return selected_range(*target.element) ? SelectionRead{SelectionRead::Kind::Empty}
                                           : SelectionRead{SelectionRead::Kind::Unknown};
  }
  if (!text->empty()) return {SelectionRead::Kind::Text, *text, std::nullopt, false};
  return {is_browser_app(target.app.bundle_id) ? SelectionRead::Kind::Unknown : SelectionRead::Kind::Empty};
}

SelectionRead read_selection(Simulator& sim, platform::Platform& p, const FocusTarget& target, bool prefer_copy,
                             PasteboardRestore& restore) {
  auto r = get_selected_text(target);
  using K = SelectionRead::Kind;
  if (r.kind == K::Refused || r.kind == K::Empty || (r.kind == K::Text && !prefer_copy)) return r;
  const auto c = copy_selection(sim, p.pasteboard(), restore, copy_wait(target));
  if (c.kind == CopyResult::Kind::ModifiersHeld) return {K::ModifiersHeld};
  if (c.kind == CopyResult::Kind::ChordFailed) return {K::ChordFailed};
  if (c.kind == CopyResult::Kind::Copied) return {K::Text, c.text, c.html, true};
  return r.kind == K::Unknown ? SelectionRead{K::Empty} : r;
}

CopyResult copy_selection(Simulator& sim, platform::Pasteboard& pb, PasteboardRestore& restore,
                          std::chrono::nanoseconds wait) {
  if (!wait_for_released_modifiers(sim)) return {CopyResult::Kind::ModifiersHeld};
  restore.save_once(pb);
  const auto probe = write_text_to_pasteboard(pb, probe_text(), std::nullopt, std::nullopt, true);
  restore.written(probe);
  KeyChord copy = KeyChord::of_char(U'c');
  copy.primary = true;
  if (!send_key_chord(sim, copy)) return {CopyResult::Kind::ChordFailed};
  const auto sent = Clock::now();
  while (pasteboard_change_count(pb) == probe) {
    if (Clock::now() - sent >= wait) return {CopyResult::Kind::Nothing};
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(15ms);
  restore.written(pasteboard_change_count(pb));
  auto text = pasteboard_plain_text(pb);
  if (!text) return {CopyResult::Kind::Nothing};
  if (const auto data = pasteboard_data(pb, kEditorDataType)) {
    std::string compact;
    for (char c : lenient_utf8(*data)) {
      if (c != ' ') compact += c;
    }
    if (compact.find("\"isFromEmptySelection\":true") != std::string::npos) return {CopyResult::Kind::Nothing};
  }
  std::optional<std::string> html = pasteboard_html(pb);
  if (html && text::is_blank(*html)) html.reset();
  return {CopyResult::Kind::Copied, std::move(*text), std::move(html)};
}

std::uint8_t set_selected_range(Simulator& sim, platform::Platform& p, const FocusTarget& target,
                                std::string_view text, PasteboardRestore& restore) {
  if (refused(target)) return kNotSelected;
  if (!is_browser_app(target.app.bundle_id)) {
    auto element = get_focused_element(p.desktop());
    if (element && element->pid() == std::optional(target.app.pid)) {
      const auto n = utf16_length(text);
      const auto range = selected_range(*element);
      if (range && range->length == 0 && range->location >= n &&
          element->set_selected_range({range->location - n, n})) {
        std::this_thread::sleep_for(30ms);
        const auto selected = element->string_attribute("AXSelectedText");
        if (selected && text_matches(*selected, text)) return kSelectedByAccessibility;
        set_caret_position(*element, range->location);
      }
    }
  }
  const auto k = caret_stop_count(text);
  if (k == 0 || k > kMaxCaretStops) return kNotSelected;
  const auto started = Clock::now();
  if (!send_chord_steps(sim, shift_left(), static_cast<std::uint32_t>(k))) return kNotSelected;
  if (Clock::now() - started >= 1500ms) return kNotSelected;
  const auto expected = normalised(text);
  auto copied = copied_text(sim, p.pasteboard(), restore, target);
  if (!copied.empty() && same_selection(copied, expected)) return kSelectedByKeys;
  if (const auto m = missing_stops(copied, expected); m >= 1 && m <= 3) {
    if (send_chord_steps(sim, shift_left(), static_cast<std::uint32_t>(m))) {
      copied = copied_text(sim, p.pasteboard(), restore, target);
      if (!copied.empty() && same_selection(copied, expected)) return kSelectedByKeys;
      if (const auto again = missing_stops(copied, expected); again >= 1 && again <= 3) {
        (void)send_chord_steps(sim, shift_left(), static_cast<std::uint32_t>(again));
      }
    }
  }
  (void)send_key_chord(sim, KeyChord::of_named(ChordKey::Right));
  return kNotSelected;
}

bool text_matches(std::string_view a, std::string_view b) {
  auto norm = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r') {
        if (i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += '\n';
        continue;
      }
      out += s[i];
    }
    return std::string(text::trim_white_space(out));
  };
  return norm(a) == norm(b);
}

std::size_t caret_stop_count(std::string_view text) {
  const auto chars = text::to_scalars(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if ((c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
        (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F)) {
      continue;
    }
    if (c == 0x200D) {
      ++i;  // the joiner and the scalar it joins
      continue;
    }
    if (c == U'\n' && i > 0 && chars[i - 1] == U'\r') continue;
    ++count;
  }
  return count;
}

std::string letters_and_digits_only(std::string_view s) {
  std::string out;
  for (char32_t c : text::to_scalars(s)) {
    if (text::is_alphanumeric(c)) text::append_char(out, c);
  }
  return out;
}

}  // namespace vireth::textops
