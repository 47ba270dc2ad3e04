// The request of a compose kind (writing, jokes, advice, plans, the "can't" kinds, …) before the
// AI editor answers it: the system prompt that tells the model how to answer this kind, the
// conversation with its notes, the card's lead line, the token limit, the humour list of
// joke-like requests with its style examples, and the flags of the answer stage. Pure apart from
// the notes' sources; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ask/answer_request.h"
#include "assistant/ask/ask_messages.h"
#include "assistant/ask/question_notes.h"
#include "dictation/english_style/english_style.h"
#include "text/ask/question_kinds.h"

namespace vireth::command::ask {

// One entry of the humour bank as the style examples read it.
struct HumourEntry {
  std::uint32_t id = 0;
  std::string kind;                 // "joke", "pun" or "riddle"
  std::vector<std::string> places;  // place keys, or "any"
  std::vector<std::string> topics;
  std::string text;
};

struct ComposeInputs {
  std::string question;
  AskTask kind = AskTask::writing;
  text::ask::AskTopic expert = text::ask::AskTopic::general;
  std::vector<AskTurn> history;
  std::optional<std::string> safety_text;
  english_style::EnglishVariety spelling = english_style::EnglishVariety::British;
  std::optional<std::string> first_name;
  std::optional<std::string> locale;  // the system locale ("en_NG.UTF-8")
  std::span<const HumourEntry> humour_bank;
  std::set<std::uint32_t> humour_seen;  // ids already told
  QuestionNoteSources notes;
};

AnswerRequest build_answer_request(const ComposeInputs& inputs);

// The card's lead line of a "can't" kind; none for the other kinds.
std::optional<std::string_view> cant_lead_line(AskTask kind);

// Up to three style examples of the humour kind for the place and subject, unseen, local and
// on-topic entries first.
std::vector<std::string> humour_style_examples(std::span<const HumourEntry> bank, const std::set<std::uint32_t>& seen,
                                               std::string_view humour_kind, const std::optional<std::string>& place,
                                               const std::optional<std::string>& subject);

}  // namespace vireth::command::ask
