// The paragraph request and the reading of its break numbers.
#include "dictation/actions/paragraph_request.h"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "dictation/actions/editor_request.h"
#include "transcription/session_switches/session_switches.h"
#include "core/logging/log.h"
#include "dictation/paragraphs/paragraphs.h"
#include "core/settings/builtin_modes.h"

namespace vireth::actions {
namespace {

constexpr std::size_t kMinBytes = 401;
constexpr std::size_t kMinSentences = 4;

// Every run of ASCII digits of the reply, read as a number; runs too long for a number are skipped.
std::vector<std::size_t> reply_numbers(std::string_view reply) {
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < reply.size();) {
    if (reply[i] < '0' || reply[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < reply.size() && reply[end] >= '0' && reply[end] <= '9') ++end;
    if (end - i <= 9) numbers.push_back(std::stoul(std::string(reply.substr(i, end - i))));
    i = end;
  }
  return numbers;
}

}  // namespace

const std::string_view kParagraphInstruction =
    "You are a paragraph segmenter. Below are numbered sentences from one piece of dictated speech. A paragraph "
    "break falls AFTER a sentence when the next sentence moves to a new topic, a new point, or a new stage of the "
    "speaker's thinking.\n"
    "Output ONLY the sentence numbers after which a break falls, comma-separated. If there should be no breaks at "
    "all, output NONE.\n"
    "Output nothing else. No words, no explanation.";

std::string segment_paragraphs(std::string text, const EditorRequestSettings& request, const PostProcessTarget& target,
                               EditorApp& app) {
  if (target.provider.id != settings::kLocalEditorProvider) return text;
  if (target.prompt_id != "mode_professional" && target.prompt_id != settings::kCleanPromptId) return text;
  if (text.find('\n') != std::string::npos || text.size() < kMinBytes) return text;
  const auto spans = paragraphs::split_sentences(text);
  if (spans.size() < kMinSentences) return text;

  std::string message = fmt::format("{}\n\n", kParagraphInstruction);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    message += fmt::format("{}. {}\n", i + 1, std::string_view(text).substr(spans[i].start, spans[i].end - spans[i].start));
  }
  const auto reply = send_editor_chat(request, app, std::nullopt, message, std::nullopt, std::nullopt);
  if (!reply) {
    VIRETH_DEBUG(kLogTarget, "Paragraph segmentation request failed: {}. Leaving text unchanged.", reply.error());
    return text;
  }
  if (!reply->content) {
    VIRETH_DEBUG(kLogTarget, "Paragraph segmentation: empty reply. Leaving text unchanged.");
    return text;
  }
  std::vector<std::size_t> proposed;
  for (const auto n : reply_numbers(*reply->content)) {
    if (n != 0 && n < spans.size()) proposed.push_back(n);
  }
  if (proposed.empty()) {
    VIRETH_DEBUG(kLogTarget, "Paragraph segmentation: no usable break index in the reply.");
    return text;
  }
  if (proposed.size() * 2 > spans.size()) {
    VIRETH_DEBUG(kLogTarget, "Paragraph segmentation: {} breaks over {} sentences is degenerate. Leaving text unchanged.",
                 proposed.size(), spans.size());
    return text;
  }
  paragraphs::BreakWalker walker(proposed, spans, text);
  std::unordered_set<std::size_t> kept;
  while (const auto next = walker.next_paragraph_break()) kept.insert(*next);
  if (kept.empty()) {
    VIRETH_DEBUG(kLogTarget, "Paragraph segmentation: every proposed break was a self-correction.");
    return text;
  }
  VIRETH_DEBUG(kLogTarget, "Paragraph segmentation: {} break(s) over {} sentences", kept.size(), spans.size());
  return paragraphs::join_paragraphs(text, spans, kept);
}

}  // namespace vireth::actions
