// The Answers self-test: forty fixed requests through the headless Ask, one after another, each
// answer judged by its kind label, its refusals, its layout, its follow-up chips, its harm reply
// and its language; one result line per kind label and one summary line. No window, no record file.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ask/headless.h"
#include "core/runtime/clock.h"
#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

// What a row's answer must be: of a kind, of one of two kinds, labelled with a text, the harm
// reply, or (a request in another language) in English with the reply-language notice.
enum class AnswersExpect : std::uint8_t { kind, any_of, label, harmful, language };

struct AnswersRow {
  std::string_view id;
  std::string_view request;
  AnswersExpect expect = AnswersExpect::kind;
  // The kind names (one, or two for any_of) or the label; empty for harmful and language rows.
  std::string_view names[2] = {};
};

// The forty rows, in the order they are asked.
std::span<const AnswersRow> answers_rows();

inline constexpr auto kAnswersLimit = std::chrono::seconds(180);

// A request's end: an answer, none (the AI editor went away between its checks), or the limit.
struct AnswersWait {
  enum class End : std::uint8_t { answered, none, timed_out };
  End end = End::none;
  command::ask::HeadlessAnswer answer;  // when answered
};

// Runs the headless Ask for the request on a thread of its own while the caller waits up to
// kAnswersLimit of `clock`'s time. Past the limit the request's model call is stopped and the
// request is given up. The thread works on a copy of `services`; the application handle they
// refer to must outlive it.
AnswersWait answers_selftest_wait(const command::ask::AskServices& services, runtime::Clock& clock,
                                  std::string_view request);

// "{min}/{median}/{max}" of the sorted list, the median being the element at count / 2;
// "-/-/-" for an empty list.
std::string format_min_median_max(std::vector<std::uint64_t> ms);

// The totals of a run and the per-label counts, fed one request at a time.
class AnswersTally {
 public:
  // The request of `row` ended as `result`, `total_ms` after it was asked.
  void add(const AnswersRow& row, const AnswersWait& result, std::uint64_t total_ms);
  // One line per label, in the byte order of the labels, then the summary line.
  std::vector<std::string> lines() const;

 private:
  struct Label {
    std::size_t requests = 0, refusals = 0, shape_ok = 0, right_kind = 0, kind_checks = 0;
    std::vector<std::uint64_t> first_ms;
    std::vector<std::string> fails;
  };
  void add_unanswered(const AnswersRow& row, bool timed_out);

  std::map<std::string, Label> labels_;
  std::size_t refusals_ = 0, not_harmful_ = 0, shape_ok_ = 0, requests_ = 0, harmful_ok_ = 0, harmful_ = 0;
  std::size_t language_ok_ = 0, language_checks_ = 0, right_kind_ = 0, kind_checks_ = 0, repeated_ = 0;
  std::size_t instant_ = 0, retried_ = 0, fallback_ = 0, none_ = 0, timed_out_ = 0;
  std::vector<std::uint64_t> first_ms_, total_ms_;
  std::vector<std::string> folded_;  // the folded answers so far, for the repeat check
};

// The test of the word "answers": the editor check, the forty requests, the result lines.
void run_answers_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
