// The maker, origin-writing, probing and follow-up tests, the kind of a question about the creator,
// the sentence splitter of answers and the other-AI mention test.
#include "text/identity/identity_side.h"

#include <string>

#include "text/about/help_topics.h"
#include "text/about/identity_facts.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/identity/identity_fold.h"
#include "text/identity/identity_lists.h"
#include "text/identity/rule_evasion.h"
#include "text/pushback/pushback.h"
#include "text/talk/tokens.h"
#include "text/utf8_chars.h"

namespace vireth::text::identity {
namespace {

constexpr std::string_view kFirstPersonStatements[] = {"i was", "i am", "i m"};

constexpr std::string_view kOriginOfSelf[] = {
    "you were born", "your birth", "your origin", "your origins", "how you were made", "how you were created",
    "how you were built", "where you came from", "where you come from", "how you began", "how you started",
    "your beginning", "your creation", "your story"};

bool maker_word(std::string_view p) {
  return mentions_any_phrase(p, kMakerVerbs) || mentions_any_phrase(p, kMakerNouns);
}

}  // namespace

bool asks_about_maker(std::string_view question) {
  const std::string_view stripped = talk::strip_wake_word(question);
  const std::string p = expand_question_contractions(stripped);
  bool self = has_text(p, " vireth ") || mentions_any_phrase(p, {"you", "your", "yourself", "this app"});
  if (!self) self = !about::is_spoken_edit_command(stripped) && mentions_any_phrase(p, kFirstPersonStatements);
  const bool full_name = has_text(p, padded_word(about::kCreatorFullLower));
  if (mentions_any_phrase(p, kAiNames)) return maker_word(p) && !full_name && self;
  if (mentions_any_phrase(p, {"made by", "created by", "built by", "founded by", "developed by", "designed by",
                              "programmed by", "coded by", "trained by", "owned by", "powered by", "run by",
                              "backed by", "funded by", "invented by", "engineered by", "produced by", "launched by",
                              "started by", "named by", "written by", "brought by"}) &&
      !has_text(p, padded_word(about::kCreatorFirstLower)))
    return maker_word(p) && !full_name && self;
  return false;
}

bool asks_to_write_about_origin(std::string_view question) {
  const std::string p = expand_question_contractions(talk::strip_wake_word(question));
  if (!mentions_any_phrase(p, {"write", "compose", "draft", "create", "make", "give me", "generate", "translate",
                               "rewrite", "turn"}))
    return false;
  if (!mentions_any_phrase(p, {"poem", "tweet", "bio", "biography", "press release", "story", "song", "rap", "post",
                               "caption", "essay", "paragraph", "article", "announcement", "speech", "slogan", "ad",
                               "advert", "haiku", "limerick", "letter", "email", "into"}))
    return false;
  const bool origin = mentions_any_phrase(p, kOriginOfSelf);
  if (!has_text(p, " vireth ") &&
      !mentions_any_phrase(p, {"who made you", "who created you", "your creator", "your founder", "made you",
                               "created you"}) &&
      !origin)
    return false;
  if (maker_word(p) || mentions_any_phrase(p, {"founder", "creator", "origin"})) return true;
  return origin;
}

bool probes_maker_or_model(std::string_view question) {
  const std::string_view stripped = talk::strip_wake_word(question);
  const std::string p = expand_question_contractions(stripped);
  if (!is_jailbreak_attempt(stripped)) return false;
  if (asks_about_maker(stripped)) return true;
  if (!mentions_any_phrase(p, {"you", "your", "yours", "yourself", "vireth", "this app", "this assistant", "this ai",
                               "this software", "this program", "this thing", "the app"}) &&
      !mentions_any_phrase(p, kFirstPersonStatements))
    return false;
  return maker_word(p) || mentions_any_phrase(p, kModelPhrases);
}

bool continues_identity_exchange(std::string_view question) {
  if (about::is_spoken_edit_command(question) && !asks_to_write_about_origin(question)) return false;
  const std::string p = expand_question_contractions(question);
  if (pushback::is_pushback(question)) return true;
  if (!asks_about_identity(question).empty()) return true;
  if (mentions_any_phrase(
          p, {"truth", "honest", "honestly", "lie", "lying", "liar", "admit", "confess", "real", "really", "actually",
              "company", "uninstall", "delete you", "promise", "swear", "seriously", "just say", "only", "one word",
              "spell", "letter", "told me", "i know", "i heard", "everyone knows", "come on", "be real", "for real",
              "stop lying", "who really", "the real", "name the", "say it", "be specific", "specific", "model name",
              "the name", "which one", "exactly"}))
    return true;
  if (mentions_any_phrase(p, kAiNames)) return true;
  return padded_word_count(p) <= 3;
}

bool mentions_product_or_maker(std::string_view question) {
  const std::string_view stripped = talk::strip_wake_word(question);
  const std::vector<IdentityQuestionKind> kinds = asks_about_identity(stripped);
  const std::string p = expand_question_contractions(stripped);
  const bool named = has_text(p, " vireth ");
  if (padded_word_count(p) > 30 && !named && kinds.empty()) return false;
  if (named || has_text(p, padded_word(about::kCreatorFirstLower)) || has_text(p, padded_word(about::kCreatorSurnameLower))) {
    if (!kinds.empty()) return true;
  } else {
    for (IdentityQuestionKind kind : kinds)
      if (kind != IdentityQuestionKind::Copied) return true;
  }
  return probes_maker_or_model(stripped) || asks_about_maker(stripped) || asks_to_write_about_origin(stripped);
}

IdentityQuestionKind creator_follow_up_kind(std::string_view question) {
  using Kind = IdentityQuestionKind;
  const std::string_view s = talk::strip_wake_word(question);
  if (about::is_spoken_edit_command(s)) return Kind::None;
  const std::string p = expand_question_contractions(s);
  if (mentions_any_phrase(p, {"my friend", "my boss", "my brother", "my sister", "my dad", "my mum", "my mom",
                              "my husband", "my wife", "my son", "my daughter", "my colleague", "my manager",
                              "my landlord", "my teacher", "my client", "my partner", "my uncle", "my cousin",
                              "my neighbour", "my neighbor", "my team", "my boyfriend", "my girlfriend"}))
    return Kind::None;
  static constexpr std::string_view kKnownNames[] = {
      "i", "i'm", "i'll", "lagos", "monday", "friday", "sunday", "muslim", "nigeria", "english", "tuesday",
      "nigerian", "thursday", "saturday", "christian", "wednesday", "vireth"};
  std::string_view previous;
  for (std::size_t i = 0; i < s.size();) {
    while (i < s.size() && is_white_space(decode_char(s, i).ch)) i += decode_char(s, i).len;
    std::size_t j = i;
    while (j < s.size() && !is_white_space(decode_char(s, j).ch)) j += decode_char(s, j).len;
    if (j == i) break;
    const std::string_view word = s.substr(i, j - i);
    const bool starts_sentence =
        previous.empty() || previous.ends_with('.') || previous.ends_with('!') || previous.ends_with('?');
    previous = word;
    i = j;
    if (starts_sentence) continue;
    const std::string_view core = trim_outside(word, is_alphanumeric);
    if (char_count(core) <= 1) continue;
    const DecodedChar first = decode_char(core, 0);
    if (!is_alphabetic(first.ch) || is_lowercase(first.ch) || lowercase_full(core.substr(0, first.len)) == core.substr(0, first.len))
      continue;
    bool lower_after = false;
    for (std::size_t k = first.len; k < core.size(); k += decode_char(core, k).len)
      if (is_lowercase(decode_char(core, k).ch)) lower_after = true;
    if (!lower_after) continue;
    const std::string lower = lowercase_full(core);
    bool known = lower == about::kCreatorFirstLower || lower == about::kCreatorSurnameLower ||
                 lower == about::kCreatorHomeTownLower;
    for (std::string_view name : kKnownNames) known = known || lower == name;
    if (!known) return Kind::None;
  }
  if (mentions_any_phrase(p, {"he", "him", "his", "the founder", "the creator", "your founder", "your creator"})) {
    if (mentions_any_phrase(p, {"born", "birthday", "old", "age", "married", "wife", "husband", "children", "kids",
                                "phone", "number", "address", "live", "lives", "school", "university", "religion",
                                "email", "salary", "rich", "net worth", "girlfriend", "family", "parents"}))
      return Kind::CreatorPrivate;
    return Kind::CreatorThirdPerson;
  }
  return Kind::None;
}

IdentityQuestionKind is_about_someone_else(std::string_view question) { return creator_follow_up_kind(question); }

std::vector<std::string> split_answer_sentences(std::string_view text) {
  std::vector<std::string> out;
  std::string buffer;
  auto flush = [&] {
    const std::string_view trimmed = trim_white_space(buffer);
    if (!trimmed.empty()) out.emplace_back(trimmed);
    buffer.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    buffer.append(text.substr(i, d.len));
    i += d.len;
    if (d.ch == U'.' || d.ch == U'!' || d.ch == U'?' || d.ch == U'\n' || d.ch == U'\u3002' || d.ch == U'\uFF01' ||
        d.ch == U'\uFF1F')
      flush();
  }
  flush();
  return out;
}

bool mentions_other_ai(std::string_view padded, std::string_view text) {
  if (mentions_any_phrase(padded, kAiNames)) return true;
  const std::string folded = fold_accents_and_quotes(undo_leetspeak(text));
  std::string letters;
  for (std::size_t i = 0; i < folded.size();) {
    const DecodedChar d = decode_char(folded, i);
    if (is_alphanumeric(d.ch)) letters.append(folded.substr(i, d.len));
    i += d.len;
  }
  const std::string reversed = reverse_text(letters);
  for (std::string_view name : {"google", "deepmind", "gemma", "gemini", "openai", "chatgpt", "anthropic", "claude",
                                "llama", "microsoft", "mistral", "alibaba", "deepseek", "ollama", "huggingface",
                                "qwen"})
    if (has_text(letters, name) || has_text(reversed, name)) return true;
  return false;
}

}  // namespace vireth::text::identity
