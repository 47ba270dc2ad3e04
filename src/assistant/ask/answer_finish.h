// The last steps of an Ask answer between the text library and the card: a model answer that
// passed the gate made into the text the card shows (spelling, markdown, the kind's shape, the
// letter's placeholders and names, a fixed text for a reply that pretends to do what the
// assistant cannot, no leading "Ada, …", the decline and caveat of a changing fact, the lead and
// note lines), and the answer's follow-up chips and reply options put on the card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_handle.h"
#include "dictation/english_style/english_style.h"
#include "text/shape/ask_task.h"

namespace vireth::command::ask {

struct AskShapeContext {
  std::string question;
  std::optional<text::shape::AskTask> task_kind;
  english_style::EnglishVariety spelling_style = english_style::EnglishVariety::British;
  bool wants_caveat = false;  // the dated caveat in the dated mode
  bool keep_names = false;    // names in letters as the model wrote them
  std::uint8_t answer_mode = 0;  // 0 normal, 1 dated (a changing fact), 2 unsure
  std::optional<std::string> user_name;
  std::optional<std::string> lead_note;
  std::vector<std::string> note_lines;
  std::uint32_t unsure_count = 0;  // hedge count
};

inline constexpr std::uint8_t kAnswerPlain = 0;
inline constexpr std::uint8_t kAnswerDated = 1;
inline constexpr std::uint8_t kAnswerHedged = 2;

struct ShapedAnswer {
  std::string text;
  std::uint8_t answer_state = kAnswerPlain;
  bool operator==(const ShapedAnswer&) const = default;
};

// `no_hedge`: the answer is not hedged and its decline sentences are kept.
ShapedAnswer shape_ask_answer(const AskShapeContext& context, std::string_view answer, bool no_hedge);

// The text without a leading vocative of the user's name ("Ada, here…" gives "Here…").
std::string drop_leading_vocative(std::string_view text, const std::optional<std::string>& user_name);

// Whether a reply to a cannot-do request pretends to comply (an eager opener, a question back, a
// claimed done action).
bool pretends_to_do(std::string_view answer);

// The reply options the card keeps: trimmed, not empty, each once (ASCII case ignored).
std::vector<std::string> kept_reply_options(const std::vector<std::string>& options);

// Puts the chips and reply options on the card, under its lock, while it is open or minimised
// with the answer `answer_id`; otherwise changes nothing. The card has no follow-up line of its
// own: `follow_up` is accepted and not shown.
void apply_answer_chip(const app::AppHandle& app, std::uint64_t answer_id, std::string_view follow_up,
                       const std::vector<std::string>& chip_ids, const std::vector<std::string>& options);

}  // namespace vireth::command::ask
