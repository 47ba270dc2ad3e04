// The established answer match (see the header).
#include "assistant/ask/library_match.h"

#include <chrono>

#include "assistant/ask/ask_locale.h"
#include "assistant/answer_card/ask_card.h"
#include "assistant/answer_card/model_request.h"
#include "assistant/command/write_checks.h"
#include "core/logging/log.h"
#include "text/talk/language.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::chrono::milliseconds kLibraryRequestLimit{4000};
constexpr std::uint32_t kRewriteTokens = 60;
constexpr std::uint32_t kCompareTokens = 3;
constexpr std::size_t kLongestRewrite = 299;
constexpr std::size_t kComparedCandidates = 2;

}  // namespace

const std::string_view kEnglishRewriteInstruction =
    "Rewrite the user's question in plain English. Output only the question, nothing else.";
const std::string_view kSameQuestionInstruction =
    "You compare two questions. Answer only yes or no. Yes only if they ask about the same thing in the same situation, "
    "so that one answer fully and correctly answers both. If they are about different things, objects or situations, "
    "answer no.";

std::optional<std::string> english_from_reply(std::string_view reply) {
  reply = text::trim_white_space(reply);
  std::string_view line = reply.substr(0, std::min(reply.find('\n'), reply.size()));
  line = text::trim_white_space(line);
  if (line.empty() || line.size() > kLongestRewrite) return std::nullopt;
  return std::string(line);
}

bool says_yes(std::string_view reply) {
  const std::string lower = text::lowercase_full(text::trim_white_space(reply));
  return lower.size() > 2 && lower.starts_with("yes");
}

std::optional<TableAnswer> match_established_answer(const EstablishedLibrary& library,
                                                    const command::PrepareEditor& prepare_editor,
                                                    std::string_view question) {
  if (!library.ranked || !library.clear || !library.question_of || !library.answer_of) return std::nullopt;
  const auto editor = command::check_editor_available(prepare_editor);
  if (!editor) return std::nullopt;
  const auto region = locale_region();
  std::string english(question);
  const bool rewrite = text::talk::detect_request_language(question).has_value();
  if (rewrite) {
    const auto reply = ask_model_stream(kEnglishRewriteInstruction, {{"user", std::string(text::trim_white_space(question))}},
                                        editor->request, kRewriteTokens, kLibraryRequestLimit);
    if (reply)
      if (auto rewritten = english_from_reply(*reply)) english = std::move(*rewritten);
  }
  if (const auto clear = library.clear(english, region)) {
    if (rewrite) VIRETH_INFO(kAskLogTarget, "Ask: library matched on the English rewrite");
    return library.answer_of(*clear);
  }
  const auto ranked = library.ranked(english, region);
  for (std::size_t i = 0; i < ranked.size() && i < kComparedCandidates; ++i) {
    const std::string message = "Question A: " + std::string(text::trim_white_space(english)) + "\nQuestion B: " +
                                std::string(text::trim_white_space(library.question_of(ranked[i]))) +
                                "\nSame question? Answer yes or no.";
    const auto reply = ask_model_stream(kSameQuestionInstruction, {{"user", message}}, editor->request, kCompareTokens,
                                        kLibraryRequestLimit);
    const bool same = reply && says_yes(*reply);
    VIRETH_INFO(kAskLogTarget, "Ask: library candidate {}", same ? "confirmed" : "declined");
    if (same) return library.answer_of(ranked[i]);
  }
  return std::nullopt;
}

}  // namespace vireth::command::ask
