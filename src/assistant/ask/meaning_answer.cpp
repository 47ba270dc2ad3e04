// The meaning answer request (see the header).
#include "assistant/ask/meaning_answer.h"

#include "assistant/ask/answer_instructions.h"
#include "text/ask/ask_prompts.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::size_t kMaxSenses = 4;
constexpr std::uint32_t kMeaningTokens = 700;

constexpr std::string_view kMeaningBody =
    "The user asks what a word or phrase means. You are given its dictionary meaning. Explain THAT meaning only: "
    "never add a different meaning, never contradict it, never explain the literal words when the phrase is an "
    "idiom. If several senses are given, lead with the most common everyday one.\nFormat:\n1. First line, in bold: "
    "what it means, in one short natural sentence (for example: **It means good luck \u2014 people say it to "
    "performers before they go on stage.**).\n2. A bold heading **In simple terms** and one or two short sentences.";
constexpr std::string_view kExamplesRule =
    "No examples: Vireth adds the dictionary's own examples after your answer. No other sections.";
constexpr std::string_view kLanguageRule = "Answer in English unless the user asked in another language.";

}  // namespace

std::optional<std::string_view> part_of_speech_word(std::string_view code) {
  if (code.size() != 1) return std::nullopt;
  switch (code[0]) {
    case 'a': return "adjective";
    case 'i': return "idiom";
    case 'n': return "noun";
    case 'p': return "phrasal verb";
    case 'r': return "adverb";
    case 'v': return "verb";
    default: return std::nullopt;
  }
}

AnswerRequest build_meaning_request(std::string_view question, const DictionaryMeaning& meaning,
                                    english_style::EnglishVariety spelling, const std::optional<std::string>& first_name) {
  const std::string spelling_line =
      text::ask::spelling_rule_line(spelling == english_style::EnglishVariety::American, first_name);
  AnswerRequest request;
  request.question = std::string(question);
  request.answer_prompt =
      spelling_line + "\n" + std::string(kMeaningBody) + "\n" + std::string(kExamplesRule) + "\n" + std::string(kLanguageRule);
  std::string message = "Dictionary meaning of \u201c" + meaning.phrase + "\u201d";
  if (const auto word = part_of_speech_word(meaning.part_of_speech)) message += " (" + std::string(*word) + ")";
  message += "\n\n";
  for (std::size_t i = 0; i < meaning.senses.size() && i < kMaxSenses; ++i)
    message += std::to_string(i + 1) + ". " + meaning.senses[i] + "\n";
  message += "\nQuestion: " + std::string(text::trim_white_space(question));
  request.messages = {{"user", std::move(message)}};
  request.max_tokens = kMeaningTokens;
  request.kind = std::nullopt;
  request.language = "English";
  request.meaning = meaning;
  request.retry_prompt = request.answer_prompt + "\n" + harmless_instruction(AskTask::fact);
  return request;
}

}  // namespace vireth::command::ask
