// The dressing of a checked model answer (see the header).
#include "assistant/ask/answer_dressing.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "text/ask/dated_answer.h"
#include "text/ask/hedges.h"
#include "text/ask/meaning_answers.h"
#include "text/helper_aliases.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::size_t kSentenceFormWords = 3;  // a shorter sentence form keeps the answer's own wording

std::string first_paragraph(std::string_view answer) {
  const std::string_view trimmed = text::trim_white_space(answer);
  return std::string(text::trim_white_space(trimmed.substr(0, trimmed.find("\n\n"))));
}

constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};

// "March 2025" for "2025-03-14"; nothing unless the text is a real date of that form.
std::optional<std::string> month_and_year(std::string_view ymd) {
  std::tm tm{};
  std::istringstream in{std::string(ymd)};
  in >> std::get_time(&tm, "%Y-%m-%d");
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(tm.tm_year + 1900),
                                         std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                         std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
  if (!date.ok()) return std::nullopt;
  return std::string(kMonthNames[tm.tm_mon]) + " " + std::to_string(tm.tm_year + 1900);
}

}  // namespace

AsOfLine add_as_of_line(const DatedAnswer& entry, std::string_view today) {
  std::string text(text::trim_white_space(entry.answer));
  if (entry.review_after.empty() || !(today > std::string_view(entry.review_after))) return {std::move(text), false};
  const std::string date = month_and_year(entry.as_of).value_or(entry.as_of);
  return {text + "\n\n_As of " + date + "; this may have changed._", true};
}

DressedAnswer dress_answer(const AnswerPlan& plan, std::string_view answer, bool quiet) {
  std::string body;
  if (plan.meanings)
    body = text::ask::meaning_examples_section(answer, *plan.meanings);
  else if (plan.word_question)
    body = text::ask::meaning_examples_section(answer, text::ask::MeaningEntry{.term = *plan.word_question});
  else if (plan.direct)
    body = first_paragraph(answer);
  else
    body = std::string(answer);
  if (plan.rules_risk == 1) {
    if (std::string sentences = text::ask::answer_sentences(body);
        text::white_space_word_count(sentences) > kSentenceFormWords)
      body = std::move(sentences);
    if (plan.changing_fact) body = text::ask::date_caveat(body);
  }
  const bool hedged = text::ask::strip_hedge_sentences(body, false).hedged;
  std::optional<std::string> note;
  std::uint8_t level = kNoteNone;
  if (plan.picture_only) {
    note = std::string(kPictureNote);
  } else if (quiet) {
    level = kNoteCheck;
  } else if (plan.rules_risk == 2) {
    note = plan.disclaimer;
    if (hedged && !note) level = kNoteCheck;
  } else if (plan.rules_risk == 1) {
    level = kNoteMayHaveChanged;
  } else {
    note = plan.disclaimer;
    if (!note) level = kNoteCheck;
  }
  if (!plan.prefix_lines.empty()) {
    std::string joined;
    for (const std::string& line : plan.prefix_lines) joined += line + "\n\n";
    body = joined + body;
  }
  return {text::ask::unsure_answer_text(body, plan.safety_text, note), level};
}

}  // namespace vireth::command::ask
