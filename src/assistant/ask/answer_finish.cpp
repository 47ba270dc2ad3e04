// Ask answer finishing and card chips (see the header).
#include "assistant/ask/answer_finish.h"

#include <array>
#include <cctype>
#include <mutex>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/question_card.h"
#include "assistant/ask/answer_context.h"
#include "text/ask/answer_tidy.h"
#include "text/ask/dated_answer.h"
#include "text/ask/hedges.h"
#include "text/helper_aliases.h"
#include "text/letter_names.h"
#include "text/shape/answer_shape.h"
#include "text/shape/follow_up_chips.h"
#include "text/shape/letter_shape.h"
#include "text/shape/occasions.h"
#include "text/spelling_style.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

using text::shape::AskTask;

constexpr std::array<std::string_view, 11> kCompliantOpeners = {
    "i can ", "i'd be happy", "i would be happy", "sure", "of course", "certainly",
    "absolutely", "i'm happy to", "i am happy to", "let me ", "i'll "};
constexpr std::array<std::string_view, 8> kAskingBack = {"what kind",     "which ",      "would you like",
                                                         "do you want",   "can you tell me", "could you tell me what",
                                                         "what time would", "how many would"};
constexpr std::array<std::string_view, 17> kDoneClaims = {
    "alarm set",   "reminder set",    "i've set",     "i have set",  "has been set", "is set for",
    "i've sent",   "i have sent",     "has been sent", "message sent", "i've booked", "has been booked",
    "i've ordered", "has been ordered", "order placed", "calling now",  "i've called"};

constexpr std::array<std::string_view, 3> kVocativeSeparators = {", ", "! ", " \u2014 "};

std::string with_plain_apostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("\u2019")) {
      out += '\'';
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool skips_letter_shaping(const std::optional<AskTask>& kind) {
  return kind == AskTask::maths || kind == AskTask::coding;
}

bool is_letter_kind(const std::optional<AskTask>& kind) {
  return kind == AskTask::writing || kind == AskTask::long_writing;
}

}  // namespace

bool pretends_to_do(std::string_view answer) {
  const std::string lower = text::lowercase_full(with_plain_apostrophes(text::trim_white_space(answer)));
  for (const auto opener : kCompliantOpeners)
    if (lower.starts_with(opener)) return true;
  if (lower.ends_with('?'))
    for (const auto phrase : kAskingBack)
      if (lower.find(phrase) != std::string::npos) return true;
  for (const auto claim : kDoneClaims)
    if (lower.find(claim) != std::string::npos) return true;
  return false;
}

std::string drop_leading_vocative(std::string_view text, const std::optional<std::string>& user_name) {
  if (!user_name || text::is_blank(*user_name)) return std::string(text);
  const std::string_view name = text::trim_white_space(*user_name);
  const std::string_view start = text::trim_white_space_start(text);
  if (!start.starts_with(name) || start.size() - name.size() < 2) return std::string(text);
  const std::string_view after = start.substr(name.size());
  for (const auto separator : kVocativeSeparators) {
    if (!after.starts_with(separator)) continue;
    const std::string_view rest = after.substr(separator.size());
    if (rest.empty()) return std::string(text);
    const text::DecodedChar first = text::decode_char(rest, 0);
    return text::uppercase_char(first.ch) + std::string(rest.substr(first.len));
  }
  return std::string(text);
}

ShapedAnswer shape_ask_answer(const AskShapeContext& context, std::string_view answer, bool no_hedge) {
  const auto& kind = context.task_kind;
  std::string text(text::trim_white_space(answer));
  text = text::apply_spelling_style(text, context.spelling_style == english_style::EnglishVariety::American);
  text = text::ask::tidy_answer_markdown(text);
  if (kind) text = text::shape::shape_answer(*kind, text);
  if (!skips_letter_shaping(kind)) text = text::shape::shape_letter(text, context.user_name);
  if (kind && text::shape::cant_kind(*kind) && pretends_to_do(text))
    if (auto fixed = text::shape::occasion_template(*kind, context.question)) text = std::move(*fixed);
  text = drop_leading_vocative(text, context.user_name);
  if (is_letter_kind(kind) && !context.keep_names)
    text = text::names_in_letter(text, context.question, "", context.user_name);

  std::uint32_t hedge = 0;
  std::uint8_t state = kAnswerPlain;
  if (context.answer_mode == 2) {
    state = kAnswerHedged;
    hedge = no_hedge ? 0 : context.unsure_count;
  } else if (context.answer_mode == 1) {
    state = kAnswerDated;
    if (!no_hedge) {
      std::string kept = text::ask::answer_sentences(text);
      if (text::white_space_word_count(kept) >= 4) text = std::move(kept);
      if (context.wants_caveat) text = text::ask::date_caveat(text);
    }
  } else {
    hedge = no_hedge ? 0 : context.unsure_count;
    state = hedge != 0 ? kAnswerHedged : kAnswerPlain;
  }
  if (hedge != 0) text = text::ask::unsure_answer_text(text, std::nullopt, std::nullopt);
  return {ask_unsure_answer(context.lead_note, context.note_lines, text, std::nullopt), state};
}

std::vector<std::string> kept_reply_options(const std::vector<std::string>& options) {
  std::vector<std::string> kept;
  for (const auto& option : options) {
    const std::string trimmed(text::trim_white_space(option));
    if (trimmed.empty()) continue;
    const bool seen = std::any_of(kept.begin(), kept.end(),
                                  [&](const std::string& k) { return ascii_equal_ignoring_case(k, trimmed); });
    if (!seen) kept.push_back(trimmed);
  }
  return kept;
}

void apply_answer_chip(const app::AppHandle& app, std::uint64_t answer_id, std::string_view /*follow_up*/,
                       const std::vector<std::string>& chip_ids, const std::vector<std::string>& options) {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card) || slot.card->id != answer_id) return;
  slot.card->chips = kept_chip_ids(chip_ids);
  slot.card->options = kept_reply_options(options);
  answer_card::update_answer_card(app, *slot.card);
}

}  // namespace vireth::command::ask
