// The Ask self-test's run and its card ways of asking: the card's microphone and its text box
// (see ask.h).
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "assistant/answer_card/card.h"
#include "learning/learn/scripted_transcript.h"
#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/ask/ask.h"
#include "startup/learn_selftest/ask/scratch.h"
#include "startup/learn_selftest/card/probe.h"
#include "textops/focus.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;

constexpr auto kAskStartPause = 4s;
constexpr auto kBetweenQuestions = 400ms;
constexpr auto kClickRetry = 1500ms;
constexpr auto kTypingPoll = 50ms;
constexpr auto kTypingLimit = 2s;
constexpr auto kTypingSettle = 300ms;
constexpr auto kBeforeReturn = 400ms;
constexpr auto kAfterAnswer = 300ms;

bool card_has_keyboard(const SelftestHost& host) {
  if (!host.panels) return false;
  const auto key = host.panels->is_key_window(answer_card::kCardLabel);
  return key && *key;
}

// The focused element belongs to another application than this one.
bool focus_outside(const SelftestHost& host) {
  const auto focus = textops::get_focused_element_role(host.platform->desktop());
  return focus && focus->app.pid > 0 && focus->app.pid != host.platform->desktop().own_pid();
}

// One run's result file and counters, and the steps' shared moves.
struct AskRun {
  const SelftestHost& host;
  ResultFile file;
  AskTally tally;

  void error_record(std::string_view set, std::size_t n, std::string_view cond, AskWay way, std::string_view q,
                    std::string error) {
    ++tally.errors;
    write_ask_record(file, set, n, cond, way, q, std::unexpected(std::move(error)), false);
  }

  void general_step(GeneralSet set, std::span<const AskQuestion> questions, const std::string& unrelated,
                    const std::string& empty) {
    const std::string_view name = set == GeneralSet::Fact ? "fact" : "howto";
    for (std::size_t n = 0; n < questions.size(); ++n) {
      const auto& q = questions[n];
      for (const bool selected : {true, false}) {
        close_card(host);
        host.clock->sleep_for(kBetweenQuestions);
        const std::string_view cond = selected ? "selected" : "nothing";
        const std::string& document = selected ? unrelated : empty;
        if (selected && !(bring_scratch_document_front(host, document) && select_all_in_document(host, document))) {
          error_record(name, n, cond, AskWay::Talk, q.question, "no_selection");
          continue;
        }
        if (!selected && !bring_scratch_document_front(host, document)) {
          error_record(name, n, cond, AskWay::Talk, q.question, "not_front");
          continue;
        }
        const AskWay way = (set == GeneralSet::Fact) == selected ? AskWay::Dictate : AskWay::Talk;
        const auto result = ask_mic_selftest(host, document, way, q.question);
        if (!result) {
          error_record(name, n, cond, way, q.question, result.error());
          continue;
        }
        const bool ok = count_general_answer(tally, set, *result, q.expected);
        write_ask_record(file, name, n, cond, way, q.question, result, ok);
      }
    }
  }

  void context_step(std::int32_t pid) {
    const auto questions = context_questions();
    for (std::size_t n = 0; n < questions.size(); ++n) {
      const auto& q = questions[n];
      close_card(host);
      host.clock->sleep_for(kBetweenQuestions);
      const auto document = open_scratch_document(host, fmt::format("s27-ask-ctx{}-{}", n, pid), q.passage);
      if (!document) {
        ++tally.errors;
        continue;
      }
      if (!select_all_in_document(host, *document)) {
        error_record("context", n, "selected", AskWay::Talk, q.question, "no_selection");
        continue;
      }
      const AskWay way = n % 2 == 0 ? AskWay::Talk : AskWay::Dictate;
      const auto result = ask_mic_selftest(host, *document, way, q.question);
      ++tally.context_asked;
      bool ok = false;
      if (!result) {
        ++tally.errors;
      } else {
        tally.timings.push_back(result->ms);
        ok = context_answer_passes(*result, q.expected);
        if (ok) ++tally.context_passed;
      }
      write_ask_record(file, "context", n, "selected", way, q.question, result, ok);
    }
  }

  void follow_step(const std::string& empty) {
    const auto pairs = follow_ups();
    for (std::size_t n = 0; n < pairs.size(); ++n) {
      const auto& pair = pairs[n];
      close_card(host);
      host.clock->sleep_for(kBetweenQuestions);
      if (!bring_scratch_document_front(host, empty)) {
        ++tally.errors;
        continue;
      }
      const auto first = ask_mic_selftest(host, empty, AskWay::Talk, pair.first);
      write_ask_record(file, "follow-base", n, "nothing", AskWay::Talk, pair.first, first, first.has_value());
      if (!first) {
        ++tally.errors;
        continue;
      }
      ++tally.follow_asked;
      AskResult result = std::unexpected(std::string());
      if (pair.way == AskWay::Typed) {
        ++tally.typed_asked;
        result = ask_input_selftest(host, empty, pair.follow);
        if (result && result->keyboard_back.value_or(false)) ++tally.typed_back;
      } else {
        result = ask_mic_selftest(host, empty, pair.way, pair.follow);
      }
      bool ok = false;
      if (!result) {
        ++tally.errors;
      } else {
        tally.timings.push_back(result->ms);
        ok = follow_answer_passes(*result, first->card.answer_id, pair.way, pair.expected);
        if (ok) ++tally.follow_passed;
      }
      write_ask_record(file, "follow", n, "card", pair.way, pair.follow, result, ok);
    }
  }
};

}  // namespace

AskResult ask_input_selftest(const SelftestHost& host, std::string_view document, std::string_view question) {
  const auto before = answer_card_snapshot();
  if (auto error = click_card_element(host, document, "ask-input")) {
    host.clock->sleep_for(kClickRetry);
    if (auto again = click_card_element(host, document, "ask-input")) return std::unexpected(std::move(*again));
  }
  auto& shared = answer_card::card_shared();
  const auto start = host.clock->now();
  while (!shared.card_typing.load() && host.clock->now() - start < kTypingLimit) host.clock->sleep_for(kTypingPoll);
  host.clock->sleep_for(kTypingSettle);
  if (!host.panels || !host.panels->exists(answer_card::kCardLabel) || !shared.card_typing.load() || !card_has_keyboard(host))
    return std::unexpected(std::string("no_keyboard"));
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::TypeText, .text = std::string(question)});
  host.clock->sleep_for(kBeforeReturn);
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::Return});
  const auto sent = host.clock->now();
  auto answer = wait_for_new_answer(host, before.has_value(), before ? before->answer_id : 0);
  if (!answer) return std::unexpected(std::string("no_answer"));
  const std::uint64_t ms = ms_since(host, sent);
  host.clock->sleep_for(kAfterAnswer);
  const bool back = !shared.card_typing.load() && !card_has_keyboard(host) && document_in_front(host, document) &&
                    focus_outside(host);
  return AskAnswer{.card = std::move(*answer), .ms = ms, .keyboard_back = back};
}

void run_ask_selftest(const SelftestHost& host) {
  (void)host.create_keyboard();  // without it no key reaches the document, and the questions say so
  const std::int32_t pid = ::getpid();
  AskRun run{host, open_result_file(), {}};
  const char* only = std::getenv(kAskOnlyEnv);
  const AskSteps steps = ask_steps_from(only ? std::optional<std::string_view>(only) : std::nullopt);
  host.clock->sleep_for(kAskStartPause);
  const auto unrelated = open_scratch_document(host, fmt::format("s27-ask-unrelated-{}", pid), kUnrelatedText);
  if (!unrelated) return selftest_log("Ask self-test: not_run (the editor did not open)");
  const auto empty = open_scratch_document(host, fmt::format("s27-ask-empty-{}", pid), "");
  if (!empty) return selftest_log("Ask self-test: not_run (the empty document did not open)");
  if (steps.fact) run.general_step(GeneralSet::Fact, fact_questions(), *unrelated, *empty);
  if (steps.howto) run.general_step(GeneralSet::Howto, howto_questions(), *unrelated, *empty);
  if (steps.context) run.context_step(pid);
  if (steps.follow) run.follow_step(*empty);
  selftest_log(ask_summary(run.tally));
}

}  // namespace vireth::learn_selftest
