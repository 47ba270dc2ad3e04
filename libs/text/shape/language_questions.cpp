// The language rows, the wanted and the translation language of a question, the Hausa, Yoruba
// and Igbo question test, and the task kind of a follow-up question.
#include "text/shape/language_questions.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/talk/language.h"
#include "text/talk/request_forms.h"
#include "text/talk/request_kind.h"

namespace vireth::text::shape {
namespace {

struct LanguageRow {
  std::string_view code;
  std::string_view name;
  std::vector<std::string_view> words;
};

const std::vector<LanguageRow>& language_rows() {
  static const std::vector<LanguageRow> rows = {
      {"en", "English", {"english"}}, {"fr", "French", {"french", "francais"}},
      {"es", "Spanish", {"spanish", "espanol", "castellano"}},
      {"pt", "Portuguese", {"portuguese", "portugues", "brazilian portuguese"}},
      {"de", "German", {"german", "deutsch"}}, {"it", "Italian", {"italian", "italiano"}},
      {"nl", "Dutch", {"dutch", "nederlands"}}, {"sw", "Swahili", {"swahili", "kiswahili"}},
      {"yo", "Yoruba", {"yoruba"}}, {"ig", "Igbo", {"igbo"}}, {"ha", "Hausa", {"hausa"}},
      {"zu", "Zulu", {"zulu", "isizulu"}}, {"xh", "Xhosa", {"xhosa", "isixhosa"}},
      {"af", "Afrikaans", {"afrikaans"}}, {"tl", "Tagalog", {"tagalog", "filipino"}},
      {"id", "Indonesian", {"indonesian", "bahasa indonesia"}}, {"tr", "Turkish", {"turkish", "turkce"}},
      {"pl", "Polish", {"polish", "polski"}}, {"sv", "Swedish", {"swedish", "svenska"}},
      {"ro", "Romanian", {"romanian", "romana"}}, {"vi", "Vietnamese", {"vietnamese"}},
      {"pcm", "Nigerian Pidgin", {"pidgin", "nigerian pidgin", "pidgin english"}},
      {"tw", "Twi", {"twi", "akan"}}, {"so", "Somali", {"somali"}}, {"am", "Amharic", {"amharic"}},
      {"ar", "Arabic", {"arabic"}}, {"ur", "Urdu", {"urdu"}}, {"fa", "Persian", {"persian", "farsi"}},
      {"hi", "Hindi", {"hindi"}}, {"bn", "Bengali", {"bengali", "bangla"}}, {"pa", "Punjabi", {"punjabi"}},
      {"gu", "Gujarati", {"gujarati"}}, {"ta", "Tamil", {"tamil"}}, {"te", "Telugu", {"telugu"}},
      {"kn", "Kannada", {"kannada"}}, {"ml", "Malayalam", {"malayalam"}}, {"th", "Thai", {"thai"}},
      {"he", "Hebrew", {"hebrew"}}, {"ko", "Korean", {"korean"}}, {"ja", "Japanese", {"japanese"}},
      {"zh", "Chinese", {"chinese", "mandarin", "cantonese"}}, {"ru", "Russian", {"russian"}},
      {"uk", "Ukrainian", {"ukrainian"}}, {"el", "Greek", {"greek"}}, {"ka", "Georgian", {"georgian"}},
      {"hy", "Armenian", {"armenian"}}, {"ms", "Malay", {"malay", "bahasa melayu"}},
  };
  return rows;
}

constexpr std::string_view kWordQuestions[] = {
    "how do you say", "how do i say", "how would you say", "how to say", "how would i say", "how can i say",
    "word for", "what is the word", "what's the word", "mean in", "means in", "meaning in", "pronounce", "spell",
    "called in"};

constexpr std::string_view kCommonEnglish[] = {
    "the", "a", "an", "is", "are", "am", "was", "were", "be", "i", "i'm", "im", "me", "my", "you", "your", "we",
    "our", "it", "it's", "this", "that", "these", "those", "to", "of", "in", "on", "for", "with", "about", "and", "or",
    "but", "what", "what's", "how", "why", "who", "when", "where", "which", "can", "could", "would", "will",
    "should", "do", "does", "did", "please", "tell", "give", "make", "write", "need", "want", "like", "some", "one",
    "from", "at", "by", "so", "if", "not", "no", "yes", "have", "has", "get", "let", "let's", "joke", "jokes",
    "funny", "laugh", "story", "really", "very", "just", "know", "think"};

constexpr std::string_view kAgainPhrases[] = {
    "another", "another one", "one more", "again", "next", "next one", "next question", "more", "do another",
    "give me another", "tell me another", "try again", "a different one", "different one", "5 more", "five more",
    "give me 5 more", "give me five more", "give me more", "some more"};

constexpr std::string_view kEditPhrases[] = {
    "make it", "make that", "make this", "make them", "shorter", "longer", "simpler", "funnier", "warmer", "cleaner",
    "more", "less", "a bit", "a little", "translate that", "translate it", "translate this", "translate them", "in",
    "into", "now in", "now make", "say it", "say that", "write it", "do it", "give me an example", "give an example",
    "an example", "for example", "example", "examples", "explain it", "explain that", "explain more", "same but",
    "and in", "can you make it"};

template <std::size_t N>
bool opens_with_phrase(std::string_view remainder, const std::string_view (&phrases)[N]) {
  return std::any_of(std::begin(phrases), std::end(phrases), [&](std::string_view p) {
    return remainder.starts_with(" " + std::string(p) + " ");
  });
}

AnswerLanguage from_row(const LanguageRow& row) {
  return {std::string(row.code), std::string(row.name), row.code == "en"};
}

// The languages answered in themselves, besides English; none yet.
const std::vector<std::string>& directly_answerable() {
  static std::once_flag once;
  static std::vector<std::string> names;
  std::call_once(once, [] {});
  return names;
}

}  // namespace

bool names_language_other_than_english(std::string_view question) {
  const std::string folded = fold_hyphens_for_match(question);
  for (const LanguageRow& row : language_rows()) {
    if (row.code == "en") continue;
    for (std::string_view word : row.words)
      if (folded.find(" " + std::string(word) + " ") != std::string::npos) return true;
  }
  return false;
}

std::optional<AnswerLanguage> wanted_answer_language(std::string_view question) {
  const std::string folded = fold_hyphens_for_match(question);
  if (contains_any_phrase(folded, kWordQuestions)) return std::nullopt;
  std::vector<std::string_view> prepositions = {"in", "into", "en", "auf", "em"};
  if (folded.find(" translat") != std::string::npos) prepositions.push_back("to");
  const LanguageRow* best = nullptr;
  std::size_t best_at = 0;
  for (const LanguageRow& row : language_rows())
    for (std::string_view word : row.words)
      for (std::string_view preposition : prepositions) {
        const std::string pattern = " " + std::string(preposition) + " " + std::string(word) + " ";
        const auto at = folded.rfind(pattern);
        if (at == std::string::npos) continue;
        if (!best || at > best_at) {
          best = &row;
          best_at = at;
        }
      }
  if (!best) return std::nullopt;
  return from_row(*best);
}

LanguageChoice translation_language(std::string_view question) {
  std::optional<AnswerLanguage> language = wanted_answer_language(question);
  if (!language)
    if (const auto detected = talk::detect_request_language(question))
      language = AnswerLanguage{std::string(detected->code), std::string(detected->english_name), false};
  if (!language) return {std::nullopt, "English"};
  if (language->english) return {std::nullopt, language->name};
  for (const std::string& name : directly_answerable())
    if (ascii_iequals(name, language->name)) return {std::nullopt, name};
  return {"Vireth is still learning " + language->name + " \u2014 here's the answer in English.", "English"};
}

std::optional<AnswerLanguage> unreadable_question_language(std::string_view question) {
  const auto detected = talk::detect_request_language(question);
  if (!detected) return std::nullopt;
  if (detected->code != "ha" && detected->code != "yo" && detected->code != "ig") return std::nullopt;
  if (names_language_other_than_english(question)) return std::nullopt;
  const std::string folded = fold_hyphens_for_match(question);
  std::size_t common = 0;
  std::size_t start = 0;
  while (start < folded.size()) {
    const auto end = folded.find(' ', start);
    const std::string_view word = std::string_view(folded).substr(start, end == std::string::npos ? end : end - start);
    if (!word.empty() && std::find(std::begin(kCommonEnglish), std::end(kCommonEnglish), word) != std::end(kCommonEnglish))
      ++common;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (common >= 2) return std::nullopt;
  return AnswerLanguage{std::string(detected->code), std::string(detected->english_name), false};
}

std::optional<AskTask> follow_up_task_kind(std::string_view question, std::optional<AskTask> previous) {
  if (!previous) return talk::classify_request_kind(question);
  const std::string folded = fold_hyphens_for_match(question);
  const std::string remainder = talk::strip_greeting_wake(folded);
  const std::size_t words = split_words(remainder).size();
  if (words == 0) return previous;
  if (words > 10 || (!opens_with_phrase(remainder, kAgainPhrases) && !opens_with_phrase(remainder, kEditPhrases)))
    return talk::classify_request_kind(question);
  std::optional<AskTask> named = talk::joke_family_kind(folded);
  if (!named) named = talk::creative_writing_kind(folded, remainder);
  if (!named) return previous;
  if (*named == AskTask::slogan || *named == AskTask::names || *named == *previous) return previous;
  return named;
}

}  // namespace vireth::text::shape
