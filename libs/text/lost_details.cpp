// The lost-details check: time words the draft lacks, and the names and dates of the request.
#include "text/lost_details.h"

#include <algorithm>
#include <array>

#include "text/fold.h"
#include "text/invented_details.h"
#include "text/reply_context.h"
#include "text/shape/matching.h"
#include "text/spelling_style.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::array<std::string_view, 21> kTimeWords = {
    "soon",    "late",    "last",    "again",   "today",   "still",    "early",    "later",    "daily",    "never",    "weekly",
    "tonight", "anymore", "already", "monthly", "weekend", "morning",  "evening",  "tomorrow", "yesterday", "afternoon"};
constexpr std::array<std::string_view, 13> kExemptingWords = {"it",    "do",    "try",   "one",     "say",
                                                              "that",  "this",  "them",  "write",   "draft",
                                                              "email", "compose", "message"};
constexpr std::array<std::string_view, 25> kDetailLanguageNames = {
    "english", "french",  "spanish", "portuguese", "german",  "italian", "dutch",    "yoruba",  "igbo",
    "hausa",   "pidgin",  "arabic",  "chinese",    "mandarin", "hindi",  "swahili",  "zulu",    "twi",
    "akan",    "amharic", "japanese", "korean",    "russian", "turkish", "polish"};

void add_once(std::vector<std::string>& list, std::string entry) {
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(std::move(entry));
}

}  // namespace

std::vector<std::string> clean_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : shape::split_words(text)) out.push_back(fold_accents_and_quotes(trim_to_letters_or_digits(piece)));
  return out;
}

std::vector<std::string> lost_details(std::string_view request, std::string_view draft) {
  std::vector<std::string> lost;
  const std::vector<std::string> draft_words = word_tokens(draft);
  auto in_draft = [&](std::string_view w) { return std::find(draft_words.begin(), draft_words.end(), w) != draft_words.end(); };
  const std::vector<std::string_view> pieces = shape::split_words(request);
  if (!pieces.empty() && looks_english(draft)) {
    const std::vector<std::string> words = clean_words(request);
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (!in_word_list(kTimeWords, words[k])) continue;
      if (k > 0 && in_word_list(kExemptingWords, words[k - 1])) continue;
      if (!in_draft(words[k])) add_once(lost, words[k]);
    }
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::string_view core = name_core(pieces[k]);
    const std::string folded = fold_accents_and_quotes(lowercase_full(core));
    const std::string key = letters_and_digits(folded);
    const bool date = in_word_list(kWeekdayMonthNames, folded);
    const bool name = k != 0 && capitalised_like_a_name(core) && !in_word_list(kCommonCapitalisedWords, key) &&
                      !in_word_list(kDetailLanguageNames, key);
    if ((name || date) && !in_draft(folded)) add_once(lost, std::string(core));
  }
  return lost;
}

}  // namespace vireth::text
