// Declines and corrections: beside strong knowledge passages, a decline or an answer with items
// the passages do not support gives way to the passage's own answer; a correction that only
// repeats what was already said becomes an honest uncertainty sentence; answers on changing topics get the out-of-date caveat; the
// context's lead goes back in front.
#include <algorithm>
#include <array>

#include "assistant/answer_card/card.h"
#include "core/logging/log.h"
#include "knowledge/ground/grounding.h"
#include "knowledge/ground/passage_answer.h"
#include "text/dated/dated_facts.h"
#include "text/fold/match_fold.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {
namespace {

constexpr std::string_view kUncertain = "I'm not certain. My information may be out of date. Please check a current source.";
constexpr std::string_view kDoubleCheck = "worth a quick double-check.";

constexpr std::array<std::string_view, 22> kCorrectionPhrases = {
    "i got that wrong", "i was wrong", "you re right", "you are right", "you re correct", "you are correct",
    "my mistake", "my apologies", "i apologize", "i apologise", "sorry", "i made a mistake", "i made an error",
    "correction", "let me correct", "i stand corrected", "good catch", "actually you re right", "that was wrong",
    "that s wrong", "that is wrong", "i misspoke"};

constexpr std::array<std::string_view, 100> kOrdinaryCapitalised = {
    "I", "I'm", "I've", "I'll", "I'd", "The", "A", "An", "Dear", "Hi", "Hello", "Hey", "Best", "Regards", "Kind",
    "Warm", "Yours", "Sincerely", "Thank", "Thanks", "Please", "His", "Her", "Their", "Your", "My", "Our", "We",
    "You", "He", "She", "They", "It", "This", "That", "These", "Those", "Subject", "Re", "Excellency", "Republic",
    "Federal", "State", "Government", "Office", "Mr", "Mrs", "Ms", "Dr", "Sir", "Madam", "Monday", "Tuesday",
    "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December", "God", "Allah", "Christmas", "Easter",
    "Ramadan", "Eid", "Happy", "Good", "Greetings", "Respectfully", "Cheers", "Warmest", "With", "Also", "And", "But",
    "So", "If", "As", "On", "In", "At", "For", "To", "From", "Of", "Kindly", "Looking", "Hope", "Please"};

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

std::string_view trim_underscores(std::string_view s) {
  while (!s.empty() && s.front() == '_') s.remove_prefix(1);
  while (!s.empty() && s.back() == '_') s.remove_suffix(1);
  return s;
}

bool has_blanked(std::string_view padded, std::string_view phrase) {
  std::string blanked;
  blanked.reserve(phrase.size() + 2);
  blanked.push_back(' ');
  blanked.append(phrase);
  blanked.push_back(' ');
  return padded.find(blanked) != std::string_view::npos;
}

// The token with every character that is not a letter, digit, hyphen or apostrophe cut from both ends.
std::u32string token_core(std::u32string_view token) {
  const auto keep = [](char32_t c) { return text::is_alphanumeric(c) || c == U'-' || c == U'\''; };
  std::size_t b = 0, e = token.size();
  while (b < e && !keep(token[b])) ++b;
  while (e > b && !keep(token[e - 1])) --e;
  return std::u32string(token.substr(b, e - b));
}

bool looks_like_name(const std::u32string& core) {
  const auto first_letter = std::ranges::find_if(core, [](char32_t c) { return text::is_alphabetic(c); });
  if (first_letter == core.end() || text::is_lowercase(*first_letter)) return false;
  if (text::lowercase_full(text::from_scalars(std::u32string(1, *first_letter))) ==
      text::from_scalars(std::u32string(1, *first_letter)))
    return false;  // not a capital
  if (core.size() > 4 && std::ranges::none_of(core, [](char32_t c) { return text::is_lowercase(c); })) return false;
  const auto word = text::from_scalars(core);
  return std::ranges::find(kOrdinaryCapitalised, word) == kOrdinaryCapitalised.end();
}

std::vector<std::string> key_facts(std::string_view text) {
  std::vector<std::string> keys;
  bool first = true;
  const auto scalars = text::to_scalars(text);
  for (std::size_t i = 0; i < scalars.size();) {
    while (i < scalars.size() && text::is_white_space(scalars[i])) ++i;
    const auto start = i;
    while (i < scalars.size() && !text::is_white_space(scalars[i])) ++i;
    if (i == start) break;
    const bool was_first = first;
    first = false;
    const auto core = token_core(std::u32string_view(scalars).substr(start, i - start));
    if (core.empty()) continue;
    const bool digit = std::ranges::any_of(core, [](char32_t c) { return c >= U'0' && c <= U'9'; });
    if (!digit && (was_first || !looks_like_name(core))) continue;
    auto key = std::string(text::trim_white_space(text::fold::pad_for_match(text::from_scalars(core))));
    if (key.empty() || std::ranges::find(keys, key) != keys.end()) continue;
    keys.push_back(std::move(key));
  }
  return keys;
}

bool repeats_same_facts(std::string_view text, std::string_view previous) {
  const auto keys = key_facts(text);
  if (keys.empty()) return false;
  const auto prev = text::fold::pad_for_match(previous);
  return std::ranges::all_of(keys, [&](const std::string& key) {
    if (has_blanked(prev, key)) return true;
    for (std::size_t i = 0; i < key.size();) {
      const auto space = key.find(' ', i);
      const auto word = key.substr(i, space == std::string::npos ? std::string::npos : space - i);
      if (!word.empty() && !has_blanked(prev, word)) return false;
      if (space == std::string::npos) break;
      i = space + 1;
    }
    return true;
  });
}

bool is_correction(std::string_view text) {
  const auto chars = text::to_scalars(text);
  const auto opening = text::fold::pad_for_match(text::from_scalars(std::u32string_view(chars).substr(0, 80)));
  return std::ranges::any_of(kCorrectionPhrases, [&](std::string_view p) { return has_blanked(opening, p); });
}

}  // namespace

std::string lines_without_double_check(std::string_view text) {
  std::string out;
  bool any = false;
  std::size_t i = 0;
  while (i < text.size()) {
    auto end = text.find('\n', i);
    auto line = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!ascii_iequals(trim_underscores(text::trim_white_space(line)), kDoubleCheck)) {
      if (any) out += '\n';
      out.append(line);
      any = true;
    }
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return out;
}

std::string handle_decline_or_correction(const AnswerContext& context, std::string_view answer) {
  std::string text(text::trim_white_space(answer));
  bool caveat = true;
  if (context.passages) {
    const std::string question = context.question.value_or("");
    std::vector<knowledge::PackPassage> passages;
    for (const auto& p : context.passages->passages) passages.push_back({p.title, p.text, p.score});
    if (knowledge::refers_to_supplied_text(text)) text = knowledge::strip_supplied_text_mentions(text);
    text = std::string(text::trim_white_space(lines_without_double_check(text)));
    const std::string low = text::lowercase_full(text);
    if (low.find("don't have a reliable answer") != std::string::npos || low.starts_with("i'm not sure") ||
        low.starts_with("i am not sure") || low.find("notes don't") != std::string::npos ||
        low.find("notes do not") != std::string::npos) {
      VIRETH_INFO(kLogTarget, "Answer card: a decline beside a strong passage; the passage answers");
      text = knowledge::answer_from_passage(passages, question);
    } else if (const auto ungrounded = knowledge::find_ungrounded_items(text, passages, question)) {
      VIRETH_INFO(kLogTarget, "Answer card: {} ungrounded item(s); the passage answers", ungrounded->size());
      text = knowledge::answer_from_passage(passages, question);
    }
    if (!text::is_blank(text)) {
      const auto d = text::dated::format_date_words(context.passages->date);
      std::string note;
      if (d.starts_with("Today's date is ")) {
        auto rest = std::string_view(d).substr(16);
        while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
        note = "Updated " + std::string(rest) + ".";
      }
      text = std::string(text::trim_white_space_end(text)) + "\n\n" + note;
    }
    caveat = false;
  } else if (context.previous_answer && is_correction(text) && repeats_same_facts(text, *context.previous_answer)) {
    VIRETH_INFO(kLogTarget, "Answer card: a correction that repeated the same facts replaced");
    text = std::string(kUncertain);
  }
  if (caveat && context.dated && !text.empty() && text != kUncertain) text = text::dated::add_dated_caveat(text);
  if (context.lead && !text.empty() && !text.starts_with(*context.lead)) return *context.lead + "\n\n" + text;
  return text;
}

}  // namespace vireth::answer_card
