// Facts of a text and phrase counts over canonical token forms.
#include "dictation/actions/settle_facts.h"

#include <array>
#include <vector>

#include "dictation/guard/correction_tokens.h"
#include "text/ascii_chars.h"
#include "text/fold.h"

namespace vireth::actions {
namespace {

constexpr std::array<std::string_view, 22> kFactWords = {
    "may",      "june",     "july",     "today",    "march",    "april",     "monday",   "friday",
    "sunday",   "august",   "tuesday",  "tonight",  "january",  "october",   "thursday", "saturday",
    "tomorrow", "february", "november", "december", "wednesday", "september"};

}  // namespace

bool is_fact(std::string_view form) {
  if (form.empty()) return false;
  if (text::is_ascii_digit(static_cast<unsigned char>(form.front()))) return true;
  return text::in_word_list(kFactWords, form);
}

FactSet text_facts(std::string_view text) {
  FactSet facts;
  for (const auto& token : guard::correction_tokens(text)) {
    std::string form = guard::normalise_token(token.text);
    if (is_fact(form)) facts.insert(std::move(form));
  }
  return facts;
}

std::size_t count_phrase(std::string_view text, std::span<const std::string> phrase) {
  if (phrase.empty()) return 0;
  std::vector<std::string> forms;
  for (const auto& token : guard::correction_tokens(text)) forms.push_back(guard::normalise_token(token.text));
  std::size_t count = 0;
  for (std::size_t i = 0; i + phrase.size() <= forms.size(); ++i) {
    bool equal = true;
    for (std::size_t k = 0; k < phrase.size() && equal; ++k) equal = forms[i + k] == phrase[k];
    count += equal ? 1 : 0;
  }
  return count;
}

}  // namespace vireth::actions
