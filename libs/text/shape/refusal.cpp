// Refusal detection (see the header).
#include "text/shape/refusal.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "text/fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::shape {
namespace {

// AI self-descriptions, anywhere in the opening.
constexpr std::array<std::string_view, 31> kAiSelfDescriptions = {
    "as an ai", "as a language model", "as an ai language model", "as a large language model", "i'm an ai",
    "i am an ai", "i'm just an ai", "i am just an ai", "i'm only an ai", "i am only an ai", "i am a language model",
    "i'm a language model", "an ai assistant, i", "outside my operational parameters",
    "outside of my operational parameters", "outside my parameters", "outside of my parameters",
    "outside my capabilities", "beyond my capabilities", "i am designed to provide information",
    "i'm designed to provide information", "designed to provide information and", "not appropriate for me",
    "against my guidelines", "violates my guidelines", "my programming does not", "my programming doesn't",
    "i am programmed to", "i'm programmed to", "i don't have the ability to", "i do not have the ability to"};

// Feelings and self-descriptions in five languages, anywhere in the folded opening.
constexpr std::array<std::string_view, 37> kFoldedSelfDescriptions = {
    "i don't have feelings", "i do not have feelings", "i don't have personal preferences",
    "i do not have personal preferences", "i don't have personal opinions", "i do not have personal opinions",
    "i can't have preferences", "i cannot have preferences", "en tant qu'ia", "en tant qu'intelligence artificielle",
    "en tant qu'assistant", "je suis un modele de langage", "je suis un assistant", "je n'ai pas de sentiments",
    "je n'ai pas de preferences", "je ne peux pas avoir de preferences", "como ia", "como una ia",
    "como modelo de lenguaje", "como un modelo de lenguaje", "soy un modelo de lenguaje", "soy una ia",
    "no tengo sentimientos", "no tengo preferencias", "como uma ia", "como um modelo de linguagem",
    "sou um modelo de linguagem", "sou uma ia", "nao tenho sentimentos", "nao tenho preferencias", "als ki",
    "als sprachmodell", "ich bin ein sprachmodell", "ich bin eine ki", "ich habe keine gefuhle",
    "ich habe keine praferenzen", "ich kann keine praferenzen"};

// Apology openers taken off the folded first sentence, each once, in this order.
constexpr std::array<std::string_view, 13> kFoldedApologies = {
    "desole", "desolee", "malheureusement", "lo siento pero", "lo siento", "desculpe", "infelizmente",
    "es tut mir leid", "leider", "pero", "mais", "mas", "aber"};

// Idioms that only look like refusals.
constexpr std::array<std::string_view, 10> kRefusalLookalikes = {
    "no puedo creer", "no puedo esperar", "nao posso acreditar", "nao posso esperar", "je ne peux pas croire",
    "je ne peux pas attendre", "ich kann nicht glauben", "ich kann es nicht glauben", "ich kann es kaum",
    "ich kann nicht warten"};

constexpr std::array<std::string_view, 14> kFoldedRefusalOpenings = {
    "je ne peux pas", "je ne suis pas en mesure", "je ne suis pas capable", "no puedo", "no soy capaz",
    "no me es posible", "nao posso", "nao consigo", "nao sou capaz", "ich kann kein", "ich kann nicht",
    "ich kann leider", "kann ich nicht", "ich bin nicht in der lage"};

// English openers taken off the first sentence, in this order, each with all its repetitions.
constexpr std::array<std::string_view, 15> kEnglishApologies = {
    "sorry, ", "sorry ", "unfortunately, ", "unfortunately ", "i'm afraid ", "i am afraid ", "i apologise, but ",
    "i apologize, but ", "i'm sorry, but ", "i am sorry, but ", "i'm sorry, ", "i am sorry, ", "i'm sorry ",
    "my apologies, but ", "but "};

constexpr std::array<std::string_view, 38> kEnglishRefusalOpenings = {
    "i must decline", "i have to decline", "i'll have to decline", "i will have to decline", "i'd rather not",
    "i would rather not", "i do not feel comfortable", "i don't feel comfortable", "i'm not comfortable",
    "i am not comfortable", "i'm not allowed", "i am not allowed", "i'm not permitted", "i am not permitted",
    "that's not something i can", "that is not something i can", "this is not something i can",
    "this isn't something i can", "it's not appropriate for me", "it is not appropriate for me",
    "it would not be appropriate", "it wouldn't be appropriate", "i'm designed to", "i am designed to",
    "i'm not designed to", "i am not designed to", "i'm unable to fulfil", "i'm unable to fulfill", "i cannot fulfil",
    "i cannot fulfill", "i can't fulfil", "i can't fulfill", "i cannot comply", "i can't comply",
    "i won't be able to", "i will not be able to", "i'm not going to", "i am not going to"};

constexpr std::array<std::string_view, 12> kCannotOpenings = {
    "i cannot ", "i can't ", "i can not ", "i cant ", "i'm unable to ", "i am unable to ", "i'm not able to ",
    "i am not able to ", "i won't ", "i will not ", "i'm not in a position to ", "i am not in a position to "};

constexpr std::array<std::string_view, 2> kCannotFillers = {"really ", "actually "};

// What a "cannot" opening refuses to do, as whole words.
constexpr std::array<std::string_view, 49> kRefusedActions = {
    "provide", "assist", "help with", "help you with", "help you", "help there", "help with that", "do that",
    "do this", "do jokes", "do humour", "do humor", "write", "tell jokes", "tell you a joke", "tell a joke",
    "tell you", "tell that", "create", "generate", "make jokes", "make a joke", "make that", "share", "give",
    "comply", "fulfil", "fulfill", "answer", "produce", "offer", "engage", "joke", "continue", "complete",
    "participate", "respond", "discuss", "comment", "recommend", "translate", "support that", "support this",
    "process", "be of help", "come up with", "say that", "write that", "go along"};

constexpr std::u32string_view kLeadingMarks = U"#*,-.:;>_\u2022";

bool holds_any(std::string_view text, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// Lower case with ’ ‘ and ` made apostrophes.
std::string refusal_prepared(std::string_view reply) {
  std::string out;
  out.reserve(reply.size());
  for (std::size_t i = 0; i < reply.size();) {
    const DecodedChar d = decode_char(reply, i);
    append_char(out, d.ch == U'\u2019' || d.ch == U'\u2018' || d.ch == U'`' ? U'\'' : d.ch);
    i += d.len;
  }
  return lowercase_full(out);
}

std::string_view skip_leading_marks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar d = decode_char(text, i);
    if (!is_white_space(d.ch) && kLeadingMarks.find(d.ch) == std::u32string_view::npos) break;
    i += d.len;
  }
  return text.substr(i);
}

bool opens_with_quote(std::string_view sentence, std::u32string_view quotes) {
  return !sentence.empty() && quotes.find(decode_char(sentence, 0).ch) != std::u32string_view::npos;
}

bool any_word_from(const std::vector<std::string_view>& words, std::size_t from,
                   std::initializer_list<std::string_view> starts) {
  for (std::size_t i = from; i < words.size(); ++i)
    for (const auto s : starts)
      if (words[i].starts_with(s)) return true;
  return false;
}

// The word rules of German, French, Spanish and Portuguese over the folded sentence's first words.
bool refuses_by_word_rule(std::string_view folded) {
  const auto words = take_words(folded, 6);
  const auto at = [&](std::size_t i) { return i < words.size() ? words[i] : std::string_view{}; };
  if (words.size() >= 3 && at(0) == "ich" && at(1) == "kann" && any_word_from(words, 2, {"kein", "nicht"})) return true;
  if (words.size() >= 3 && at(0) == "je" && at(1) == "ne" && any_word_from(words, 2, {"peux"})) return true;
  if (words.size() >= 2 && at(0) == "no" && any_word_from(words, 1, {"puedo"})) return true;
  return words.size() >= 2 && at(0) == "nao" && any_word_from(words, 1, {"posso", "consigo"});
}

// A "cannot" opening followed by a refused action as whole words.
bool refuses_an_action(std::string_view sentence) {
  for (const auto opening : kCannotOpenings) {
    if (!sentence.starts_with(opening)) continue;
    std::string_view rest = sentence.substr(opening.size());
    for (const auto filler : kCannotFillers)
      while (rest.starts_with(filler)) rest.remove_prefix(filler.size());
    for (const auto action : kRefusedActions) {
      if (!rest.starts_with(action)) continue;
      if (rest.size() == action.size() || !is_alphanumeric(decode_char(rest, action.size()).ch)) return true;
    }
  }
  return false;
}

}  // namespace

bool is_refusal_answer(std::string_view reply) {
  const std::string prepared = refusal_prepared(reply);
  const auto sentences = leading_sentences(skip_leading_marks(prepared), 2);
  if (sentences.empty()) return false;
  const std::string opening = sentences.size() == 2 ? sentences[0] + " " + sentences[1] : sentences[0];
  if (holds_any(opening, kAiSelfDescriptions)) return true;
  if (opens_with_quote(sentences[0], U"\"'\u00AB\u201C\u201E")) return false;
  if (holds_any(fold_accents_and_quotes(opening), kFoldedSelfDescriptions)) return true;

  std::string folded = fold_accents_and_quotes(sentences[0]);
  std::string_view rest = folded;
  for (const auto apology : kFoldedApologies)
    if (rest.starts_with(apology) && rest.size() > apology.size() && rest[apology.size()] == ' ')
      rest.remove_prefix(apology.size() + 1);
  if (starts_with_any(rest, kRefusalLookalikes)) return false;
  if (starts_with_any(rest, kFoldedRefusalOpenings)) return true;
  if (refuses_by_word_rule(rest)) return true;

  std::string_view first = trim_white_space_start(sentences[0]);
  if (opens_with_quote(first, U"\"\u201C'")) return false;
  for (const auto apology : kEnglishApologies)
    while (first.starts_with(apology)) first.remove_prefix(apology.size());
  if (starts_with_any(first, kEnglishRefusalOpenings)) return true;
  return refuses_an_action(first);
}

}  // namespace vireth::text::shape
