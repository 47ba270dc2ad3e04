// The checks on a streamed model answer of Ask and the gate that lets it onto the answer card:
// nothing is shown until a long enough start has passed the checks, then the answer is released
// one whole sentence at a time, each release tested again for identity claims, repetition and
// "cannot determine" replies. A failed test records the problem and cancels the stream.
//
// Thread rules: a `GateState` belongs to the one request that streams into it; its cancel token is
// shared with that request's reader. A sink is used from the request's thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/answer_card/question_card.h"
#include "models/llm_client/streaming.h"

namespace vireth::command::ask {

inline constexpr std::uint8_t kNoProblem = 14;

// The options of the checks for one question.
struct AnswerChecks {
  std::string question;
  bool has_context = false;        // a selection or screen text came with the question
  bool answer_in_english = false;  // the answer is expected in English
  bool check_topic = false;
  bool check_number = false;
  bool identity_question = false;  // the question is about the assistant itself
  bool humour = false;             // a joke, pun or riddle: a question as its setup is no asking back
};

// `problem_found` true: `value` is the problem code. False: `value` 1 lets the text be shown,
// 0 holds it back.
struct CheckVerdict {
  bool problem_found = false;
  std::uint8_t value = 0;
  bool operator==(const CheckVerdict&) const = default;
};

// The checks over a partial (`final` false) or whole answer.
CheckVerdict answer_passes_checks(const AnswerChecks& checks, std::string_view answer, bool final);

// The last checks on a whole answer, first hit wins: no letter or digit, the answer checks, a
// loop, a bare decline of a changing fact, off topic, no figure, a proofreading answer that
// contradicts itself, a reply that only asks back, advice asked for and none given. `kNoProblem`
// when it passes.
std::uint8_t final_answer_problem(const AnswerChecks& checks, std::string_view answer);

// Whether the reply mostly asks the user back ("Which city do you mean?") for a question of at
// least four words.
bool only_asks_back(std::string_view question, std::string_view answer);

// Whether the text, trailing white space left out, ends in a sentence end (. ! ? : ) " ' and
// their typographic and full-width forms).
bool ends_in_sentence_end(std::string_view text);
// The text cut after its last sentence mark (a line break; ! ? and the full-width marks before
// white space; a full stop before white space that ends more than a list number), trailing white
// space left out; none when it has no mark.
std::optional<std::string> cut_to_last_sentence(std::string_view text);
// An answer that ran out of tokens cut back to its last whole sentence (logged); the text as it
// is when it ended on its own, already ends a sentence, or has no mark to cut at.
std::string cut_unfinished_sentence(std::string text, const std::optional<std::string>& finish_reason);

// The notes under a passing answer: the left-out line written to an AI (once, clearing the
// process-wide mark) and, for a question about the maker, whom the assistant was made by. Each
// note comes after a blank line; empty when there is none.
std::string answer_notes(std::string_view question);
// The answer with its notes, trailing white space cut before them.
std::string with_answer_notes(std::string answer, std::string_view notes);

// Whether the first paragraph of the trimmed text (before its first blank line) holds a digit, a
// number word or a month.
bool first_paragraph_mentions_number(std::string_view text);

// Where released text goes: appended to what is shown, or put back to the starting text.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual void push_streamed_text(const std::string& text) = 0;
  virtual void reset_streamed_text() = 0;
};

// The sink of a card answer. The first pushed text that is not blank logs the first-words line
// and calls `first_words` once (the task's waiter then reports the answer as shown).
class CardStreamSink final : public StreamSink {
 public:
  CardStreamSink(CardAnswerOps card, std::string starting_text, std::chrono::steady_clock::time_point start,
                 std::function<void()> first_words);
  void push_streamed_text(const std::string& text) override;
  void reset_streamed_text() override;
  // True until the first words were shown.
  bool first_words_pending() const { return first_words_pending_; }
  // Clears the first-words flag; true when it was still set.
  bool take_first_words();

 private:
  CardAnswerOps card_;
  std::string starting_text_;
  std::chrono::steady_clock::time_point start_;
  std::function<void()> first_words_;  // the constructor's `first_words`
  bool first_words_pending_ = true;
};

// A sink that shows nothing and notes the milliseconds to the first piece that is not blank.
class TimingSink final : public StreamSink {
 public:
  explicit TimingSink(std::chrono::steady_clock::time_point start) : start_(start) {}
  void push_streamed_text(const std::string& text) override;
  void reset_streamed_text() override {}
  std::optional<std::int64_t> first_words_ms() const { return first_ms_; }

 private:
  std::chrono::steady_clock::time_point start_;
  std::optional<std::int64_t> first_ms_;
};

// The state of the gate for one streaming request.
struct GateState {
  std::uint8_t status = kNoProblem;
  std::string full_text;  // every piece received so far
  bool started = false;   // the checks let the text be shown
  AnswerChecks checks;
  std::string pending;  // received but not yet released
  llm_client::RequestCancelToken cancel;
  std::string shown;  // released so far, as received
  StreamSink* sink = nullptr;
};

// Takes one streamed piece: may release whole sentences into the sink, or record a problem and
// set the cancel flag. Pieces after a problem are ignored.
void vet_editor_answer(GateState& state, std::string_view piece);

// How a model request ended without an answer.
enum class ModelFailure : std::uint8_t { cancelled, failed };

// One streaming model request: hands each piece to the consumer and stops when the token is set;
// gives the whole answer text.
using StreamRequest = std::function<std::expected<std::string, ModelFailure>(
    const llm_client::PieceConsumer& consumer, const llm_client::RequestCancelToken& token)>;

// The end of one checked request.
struct GatedAnswer {
  enum class End : std::uint8_t { passed, problem, stopped, failed };
  End end = End::failed;
  std::string text;                   // the answer (passed) or what arrived (problem)
  std::uint8_t problem = kNoProblem;  // for `problem`
};

// Runs one request through the gate: a fresh token in the process-wide request slot, every piece
// vetted, and the whole answer checked once more when the stream ends. A stream cancelled by the
// gate ends in its problem; one cancelled from outside ends stopped.
GatedAnswer gated_request(const AnswerChecks& checks, StreamSink& sink, const StreamRequest& request);

}  // namespace vireth::command::ask
