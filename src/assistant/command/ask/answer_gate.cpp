// The answer checks and the streamed-answer gate (see the header).
#include "assistant/command/ask/answer_gate.h"

#include "assistant/command/ask/log_target.h"
#include "core/logging/log.h"
#include "text/answer_check/answer_checks.h"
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

}  // namespace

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
  if (state.sink) state.sink->push_streamed_text(text::identity::strip_chat_template_tokens(release));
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
  if (state.status != kNoProblem) return {GatedAnswer::End::problem, state.full_text, state.status};
  if (!reply) return {reply.error() == ModelFailure::cancelled ? GatedAnswer::End::stopped : GatedAnswer::End::failed, {}, kNoProblem};
  const CheckVerdict verdict = answer_passes_checks(checks, *reply, true);
  if (verdict.problem_found) return {GatedAnswer::End::problem, *reply, verdict.value};
  return {GatedAnswer::End::passed, *reply, kNoProblem};
}

}  // namespace vireth::command::ask
