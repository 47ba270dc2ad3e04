// The talk word helpers.
#include "text/talk/word_helpers.h"

#include <algorithm>
#include <initializer_list>

#include "text/edit_command.h"
#include "text/talk/tokens.h"

namespace vireth::text::talk {

const std::array<std::string_view, 115> kCommandStarters = {
    "make", "bold", "unbold", "italicize", "italicise", "italic", "underline", "fix", "correct", "translate",
    "turn", "convert", "change", "delete", "remove", "replace", "rewrite", "rephrase", "paraphrase", "summarize",
    "summarise", "shorten", "expand", "explain", "tell", "give", "help", "write", "draft", "compose", "create",
    "prepare", "generate", "list", "suggest", "define", "describe", "please", "can", "could", "would", "will",
    "what", "what's", "whats", "why", "how", "how's", "who", "when", "where", "which", "is", "are", "does", "do",
    "should", "undo", "redo", "copy", "scratch", "number", "bullet", "capitalize", "capitalise", "lowercase",
    "uppercase", "caps", "uncaps", "proofread", "polish", "clean", "cut", "add", "insert", "put", "select",
    "highlight", "format", "strike", "proof", "simplify", "tidy", "edit", "improve", "brainstorm", "recommend",
    "thanks", "thank", "kindly", "abeg", "pls", "plz", "i", "let's", "lets", "go", "shorter", "longer", "simpler",
    "formal", "casual", "plain", "normal", "no", "un-bold", "expatiate", "elaborate", "reply", "answer", "check",
    "spell", "read", "keep", "type"};

namespace {

using Phrase = std::initializer_list<std::string_view>;

const Phrase kFillerPhrases[] = {
    {"can", "you", "please"}, {"could", "you", "please"}, {"would", "you", "please"}, {"will", "you", "please"},
    {"can", "you"}, {"could", "you"}, {"would", "you"}, {"will", "you"}, {"please"}, {"kindly"}, {"abeg"},
    {"pls"}, {"plz"}, {"i", "want", "you", "to"}, {"i'd", "like", "you", "to"}, {"i", "need", "you", "to"},
    {"just"}, {"quickly"}, {"now"}, {"so"}, {"ok"}, {"okay"}, {"oya"}, {"help", "me"}, {"go", "ahead", "and"},
    {"let's"}, {"lets"}};

constexpr std::array<std::string_view, 17> kPlanningVerbs = {
    "plan", "come", "pick", "find", "work", "think", "learn", "decide", "figure", "choose", "budget", "prepare",
    "organise", "organize", "calculate", "understand", "brainstorm"};

bool filler_applies(std::span<const std::string> words, const Phrase& phrase) {
  if (words.size() <= phrase.size()) return false;
  if (!std::equal(phrase.begin(), phrase.end(), words.begin())) return false;
  const bool help_me = phrase.size() == 2 && *phrase.begin() == "help";
  return !(help_me && in_table(kPlanningVerbs, words[2]));
}

}  // namespace

std::vector<std::string> talk_words(std::string_view text) {
  std::vector<std::string> words;
  for (TalkToken& t : tokenise(text)) words.push_back(std::move(t.word));
  return words;
}

std::span<const std::string> strip_leading_fillers(std::span<const std::string> words) {
  bool stripped = true;
  while (stripped) {
    stripped = false;
    for (const Phrase& phrase : kFillerPhrases) {
      if (filler_applies(words, phrase)) {
        words = words.subspan(phrase.size());
        stripped = true;
        break;
      }
    }
  }
  return words;
}

std::optional<EditRecognition> recognise_known_edit(std::string_view text) {
  EditRecognition recognised = recognise_edit_command(text);
  if (std::holds_alternative<RecognitionQuickCommand>(recognised)) return recognised;
  const auto* steps = std::get_if<RecognitionSteps>(&recognised);
  if (steps == nullptr || steps->steps.empty()) return std::nullopt;
  for (const EditStep& step : steps->steps) {
    if (std::holds_alternative<KindUnlisted>(edit_command_from_label(step))) return std::nullopt;
  }
  return recognised;
}

bool contains_word_run(std::string_view a, std::string_view b) {
  const std::vector<std::string> haystack = talk_words(a);
  const std::vector<std::string> needle = talk_words(b);
  if (needle.empty()) return false;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace vireth::text::talk
