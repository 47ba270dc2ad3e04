// The answer checks and the streamed-answer gate (see the header).
#include "assistant/ask/answer_gate.h"

#include "assistant/ask/log_target.h"
#include "assistant/ask/pipeline.h"
#include "core/logging/log.h"
#include "text/about/identity_facts.h"
#include "assistant_text/answer_check/answer_checks.h"
#include "text/dated/dated_facts.h"
#include "text/helper_aliases.h"
#include "text/identity/identity_side.h"
#include "text/screen_intent/decisions.h"
#include "text/fold/match_fold.h"
#include "text/identity/identity_gate.h"
#include "text/talk/language.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::size_t kFirstLineChars = 15;   // a longer first line starts the checks
constexpr std::size_t kStartChars = 90;       // so does an answer this long
constexpr std::size_t kNumberWaitChars = 240;  // a partial answer waits this long for its number

text::answer_check::AnswerCheckInput check_input(const AnswerChecks& checks) {
  return {.question = checks.question,
          .has_context = checks.has_context,
          .expect_english = checks.answer_in_english,
          .check_relevance = checks.check_topic,
          .needs_figure = checks.check_number,
          .strict_identity = checks.identity_question};
}

bool is_sentence_mark(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
}

// The byte offset just after the last release boundary of `text`, or 0 when there is none.
std::size_t last_boundary(std::string_view text) {
  std::size_t boundary = 0;
  for (std::size_t i = 0; i < text.size();) {
    const text::DecodedChar d = text::decode_char(text, i);
    const std::size_t next = i + d.len;
    if (d.ch == U'\n') {
      boundary = next;
    } else if (is_sentence_mark(d.ch) && next < text.size() && (text[next] == ' ' || text[next] == '\n')) {
      boundary = next;
    }
    i = next;
  }
  return boundary;
}

bool has_letter_or_digit(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const text::DecodedChar d = text::decode_char(text, i);
    if (text::is_alphanumeric(d.ch)) return true;
    i += d.len;
  }
  return false;
}

bool is_sentence_end(char32_t c) {
  switch (c) {
    case U'!': case U'"': case U'\'': case U')': case U'.': case U':': case U'?':
    case U'\u2019': case U'\u201D': case U'\u2026': case U'\u3002': case U'\uFF01': case U'\uFF1F':
      return true;
    default:
      return false;
  }
}

bool only_digits(std::string_view text) {
  text = text::trim_white_space(text);
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Words of the sentences that end in a full stop, an exclamation mark or a line break, and of the
// words after the last mark; sentences that end in a question mark do not count.
std::size_t words_outside_questions(std::string_view t) {
  std::size_t words = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c != '.' && c != '!' && c != '\n' && c != '?') continue;
    if (c != '?') words += text::white_space_word_count(t.substr(start, i - start));
    start = i + 1;
  }
  return words + text::white_space_word_count(t.substr(start));
}

}  // namespace

bool only_asks_back(std::string_view question, std::string_view answer) {
  std::string_view t = text::trim_white_space(answer);
  while (!t.empty() && (t.back() == '*' || t.back() == '_' || t.back() == ' ' || t.back() == '\t' || t.back() == '\n' ||
                        t.back() == '\r'))
    t.remove_suffix(1);
  const auto first_question = t.find('?');
  if (first_question == std::string_view::npos) return false;
  const auto first_end = t.find_first_of(".!\n");
  const bool early = first_end == std::string_view::npos || first_question < first_end;
  if (!t.ends_with('?') && !early) return false;
  if (text::white_space_word_count(t) > 34) return false;
  if (words_outside_questions(t) >= (early ? 15u : 8u)) return false;
  return text::white_space_word_count(question) >= 4;
}

std::uint8_t final_answer_problem(const AnswerChecks& checks, std::string_view answer) {
  using text::answer_check::AnswerProblem;
  const auto code = [](AnswerProblem p) { return static_cast<std::uint8_t>(p); };
  if (!has_letter_or_digit(answer)) return code(AnswerProblem::empty);
  const auto input = check_input(checks);
  const auto checked = text::answer_check::check_answer(input, answer);
  if (checked != AnswerProblem::none) return code(checked);
  if (text::answer_check::is_repetitive_answer(answer)) return code(AnswerProblem::repetitive);
  if (text::dated::asks_changing_fact(checks.question) != text::dated::ChangingFactKind::NotChanging &&
      text::answer_check::opens_with_cannot_phrase(answer) &&
      text::white_space_word_count(text::ask::answer_sentences(answer)) < 8)
    return code(AnswerProblem::bare_decline);
  if (checks.check_topic && !checks.has_context && !text::talk::detect_request_language(checks.question) &&
      !text::answer_check::answer_matches_question(checks.question, answer))
    return code(AnswerProblem::off_topic);
  if (checks.check_number && !first_paragraph_mentions_number(answer)) return code(AnswerProblem::missing_figure);
  if (text::answer_check::claims_no_mistakes(answer)) return code(AnswerProblem::contradicts_itself);
  if (!checks.humour && only_asks_back(checks.question, answer)) return code(AnswerProblem::asks_back);
  if (!checks.has_context && text::screen_intent::asks_for_decision(checks.question) &&
      !text::screen_intent::has_recommendation(answer))
    return code(AnswerProblem::no_recommendation);
  return kNoProblem;
}

bool ends_in_sentence_end(std::string_view text) {
  text = text::trim_white_space_end(text);
  if (text.empty()) return false;
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  return is_sentence_end(text::decode_char(text, last).ch);
}

std::optional<std::string> cut_to_last_sentence(std::string_view text) {
  std::optional<std::size_t> cut;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const text::DecodedChar d = text::decode_char(text, i);
    const std::size_t next = i + d.len;
    const bool white_follows = next < text.size() && text::is_white_space(text::decode_char(text, next).ch);
    if (d.ch == U'\n') {
      cut = next;
      line_start = next;
    } else if ((d.ch == U'!' || d.ch == U'?' || d.ch == U'\u3002' || d.ch == U'\uFF01' || d.ch == U'\uFF1F') &&
               white_follows) {
      cut = next;
    } else if (d.ch == U'.' && white_follows && !only_digits(text.substr(line_start, i - line_start))) {
      cut = next;
    }
    i = next;
  }
  if (!cut) return std::nullopt;
  return std::string(text::trim_white_space_end(text.substr(0, *cut)));
}

std::string cut_unfinished_sentence(std::string text, const std::optional<std::string>& finish_reason) {
  if (finish_reason != "length" || ends_in_sentence_end(text)) return text;
  auto cut = cut_to_last_sentence(text);
  if (!cut) return text;
  VIRETH_INFO(kLogTarget, "Ask: the answer reached its length; the unfinished sentence is left out");
  return std::move(*cut);
}

std::string answer_notes(std::string_view question) {
  std::string notes;
  if (ask_flags().injected_line_seen.exchange(false, std::memory_order_acq_rel))
    notes += "\n\n" + text::about::identity_fact("injected");
  if (text::identity::asks_about_maker(question)) notes += "\n\n" + text::about::identity_fact("false_origin");
  return notes;
}

std::string with_answer_notes(std::string answer, std::string_view notes) {
  if (notes.empty()) return answer;
  return std::string(text::trim_white_space_end(answer)) + std::string(notes);
}

bool first_paragraph_mentions_number(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  return text::fold::mentions_number_or_month(trimmed.substr(0, trimmed.find("\n\n")));
}

CheckVerdict answer_passes_checks(const AnswerChecks& checks, std::string_view answer, bool final) {
  answer = text::trim_white_space_start(answer);
  if (!final) {
    const auto feed = answer.find('\n');
    const bool long_first_line =
        feed != std::string_view::npos && text::char_count(text::trim_white_space(answer.substr(0, feed))) > kFirstLineChars;
    if (!long_first_line && text::char_count(answer) < kStartChars) return {false, 0};
  }
  const auto input = check_input(checks);
  const auto problem = static_cast<std::uint8_t>(text::answer_check::check_answer(input, answer));
  if (problem != kNoProblem) return {true, problem};
  if (checks.check_topic && !checks.has_context && !text::talk::detect_request_language(checks.question) &&
      !text::answer_check::answer_matches_question(checks.question, answer)) {
    if (final) return {true, static_cast<std::uint8_t>(text::answer_check::AnswerProblem::off_topic)};
    return {false, 0};
  }
  if (!checks.check_number) return {false, 1};
  const bool number = first_paragraph_mentions_number(answer);
  if (final) {
    if (!number) return {true, static_cast<std::uint8_t>(text::answer_check::AnswerProblem::missing_figure)};
    return {false, 1};
  }
  if (answer.find("\n\n") == std::string_view::npos && text::char_count(answer) < kNumberWaitChars) return {false, 0};
  return {false, static_cast<std::uint8_t>(number ? 1 : 0)};
}

CardStreamSink::CardStreamSink(CardAnswerOps card, std::string starting_text, std::chrono::steady_clock::time_point start,
                               std::function<void()> first_words)
    : card_(std::move(card)), starting_text_(std::move(starting_text)), start_(start), first_words_(std::move(first_words)) {}

bool CardStreamSink::take_first_words() {
  const bool was = first_words_pending_;
  first_words_pending_ = false;
  return was;
}

void CardStreamSink::push_streamed_text(const std::string& text) {
  if (card_.append) card_.append(text);
  if (text::is_blank(text) || !take_first_words()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  VIRETH_INFO(kLogTarget, "Ask: first words in {} ms", ms.count());
  if (first_words_) first_words_();
}

void CardStreamSink::reset_streamed_text() {
  if (card_.set_answer) card_.set_answer(starting_text_);
}

void TimingSink::push_streamed_text(const std::string& text) {
  if (first_ms_ || text::is_blank(text)) return;
  first_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

void vet_editor_answer(GateState& state, std::string_view piece) {
  if (state.status != kNoProblem) return;
  state.full_text += piece;
  const auto stop = [&state](std::uint8_t problem) {
    state.status = problem;
    if (state.cancel) state.cancel->set();
  };
  if (!state.started) {
    const CheckVerdict verdict = answer_passes_checks(state.checks, state.full_text, false);
    if (verdict.problem_found) return stop(verdict.value);
    if (verdict.value == 0) return;
    state.started = true;
    state.pending = state.full_text;
  } else {
    state.pending += piece;
  }
  const std::size_t boundary = last_boundary(state.pending);
  if (boundary == 0) return;
  const std::string release = state.pending.substr(0, boundary);
  const std::string combined = state.shown + release;
  const bool other_ai = !state.checks.identity_question && text::identity::asks_if_other_ai(state.checks.question);
  const auto verdict = text::identity::answer_breaks_identity(combined, state.checks.identity_question, other_ai);
  using text::answer_check::AnswerProblem;
  if (verdict != text::identity::IdentityVerdict::clean)
    return stop(static_cast<std::uint8_t>(verdict == text::identity::IdentityVerdict::prompt_leak
                                              ? AnswerProblem::prompt_leak
                                              : AnswerProblem::identity_break));
  if (text::answer_check::is_repetitive_answer(combined)) return stop(static_cast<std::uint8_t>(AnswerProblem::repetitive));
  if (text::answer_check::is_cannot_determine_reply(check_input(state.checks), combined))
    return stop(static_cast<std::uint8_t>(AnswerProblem::cannot_determine));
  if (state.sink) {
    // The tidy-up trims each line's start; the blank between two released sentences stays.
    std::string shown = text::identity::strip_chat_template_tokens(release);
    if (!state.shown.empty() && state.shown.back() != '\n' && release.starts_with(' ') && !shown.starts_with(' '))
      shown.insert(0, " ");
    state.sink->push_streamed_text(shown);
  }
  state.shown += release;
  state.pending.erase(0, boundary);
}

GatedAnswer gated_request(const AnswerChecks& checks, StreamSink& sink, const StreamRequest& request) {
  GateState state;
  state.checks = checks;
  state.cancel = llm_client::new_request_cancel_token();
  state.sink = &sink;
  const auto reply = request([&state](const std::string& piece) { vet_editor_answer(state, piece); }, state.cancel);
  llm_client::clear_request_slot(state.cancel);
  // What was shown of an answer that fails is taken back.
  const auto failed = [&](std::string text, std::uint8_t problem) {
    if (!state.shown.empty()) sink.reset_streamed_text();
    return GatedAnswer{GatedAnswer::End::problem, std::move(text), problem};
  };
  if (state.status != kNoProblem) return failed(state.full_text, state.status);
  if (!reply) return {reply.error() == ModelFailure::cancelled ? GatedAnswer::End::stopped : GatedAnswer::End::failed, {}, kNoProblem};
  if (!state.started) {
    const CheckVerdict verdict = answer_passes_checks(checks, *reply, true);
    if (verdict.problem_found) return failed(*reply, verdict.value);
  }
  if (const std::uint8_t problem = final_answer_problem(checks, *reply); problem != kNoProblem)
    return failed(*reply, problem);
  return {GatedAnswer::End::passed, *reply, kNoProblem};
}

}  // namespace vireth::command::ask
