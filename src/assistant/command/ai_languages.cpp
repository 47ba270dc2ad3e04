// Translations handed to the Ask page, the languages whose translations are checked, the slot
// naming the language that was not ready, and the English spelling variety (see ai_languages.h).
#include "assistant/command/ai_languages.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "assistant/command/ai_rewrite.h"
#include "assistant/command/prompts.h"
#include "core/logging/log.h"
#include "text/fold.h"
#include "text/lock_tables.h"
#include "text/spelling_style.h"
#include "text/utf8_chars.h"

namespace vireth::command {
namespace {

constexpr std::array<std::string_view, 9> kNotReady = {"Yoruba", "Yor\u00f9b\u00e1", "Igbo", "Hausa", "Zulu",
                                                       "isiZulu", "Twi", "Akan", "Asante Twi"};
constexpr std::array<std::string_view, 12> kCheckLanguages = {
    "Yoruba", "Yor\u00f9b\u00e1", "Igbo", "Hausa", "Swahili", "Kiswahili",
    "Zulu", "isiZulu", "Amharic", "Twi", "Akan", "Asante Twi"};

template <std::size_t N>
bool folded_in(const std::array<std::string_view, N>& names, std::string_view language) {
  const std::string folded = text::fold_accents_and_quotes(text::trim_white_space(language));
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view name) { return text::fold_accents_and_quotes(name) == folded; });
}

// Runs of letters, digits, "'" and U+2019, as written.
std::vector<std::string_view> apostrophe_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const text::DecodedChar d = text::decode_char(s, i);
    const bool part = text::is_alphanumeric(d.ch) || d.ch == U'\'' || d.ch == U'\u2019';
    if (part && start == std::string_view::npos) start = i;
    if (!part && start != std::string_view::npos) {
      words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += d.len;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::mutex slot_lock;
std::optional<std::string> slot_language;

}  // namespace

std::optional<std::string> not_ready_translation_target(std::string_view instruction) {
  if (auto language = translation_target(instruction))
    return folded_in(kNotReady, *language) ? language : std::nullopt;
  if (!text::classify_instruction(instruction).translate) return std::nullopt;
  for (std::string_view word : apostrophe_words(instruction)) {
    if (!folded_in(kNotReady, word)) continue;
    const text::DecodedChar first = text::decode_char(word, 0);
    return text::uppercase_char(first.ch) + std::string(word.substr(first.len));
  }
  return std::nullopt;
}

bool is_check_language(std::string_view language) { return folded_in(kCheckLanguages, language); }

std::string hand_translation_to_ask(const OpenAskPage& open_ask_page, std::string_view language,
                                    std::string_view text) {
  VIRETH_INFO(kAiLogTarget, "Command: a translation into a language that isn't ready; not sent to the editor");
  if (open_ask_page) open_ask_page(language, text);
  std::lock_guard lock(slot_lock);
  slot_language = std::string(language);
  return std::string(language);
}

std::optional<std::string> read_command_slot() {
  std::lock_guard lock(slot_lock);
  return std::exchange(slot_language, std::nullopt);
}

std::string apply_english_variety(std::string_view text, bool american) {
  if (!text::looks_english(text)) return std::string(text);
  return text::apply_spelling_style(text, american);
}

}  // namespace vireth::command
