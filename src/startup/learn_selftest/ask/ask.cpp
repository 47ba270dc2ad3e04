// The Ask self-test (see ask.h).
#include "startup/learn_selftest/ask/ask.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/field_snapshot.h"
#include "learning/learn/scripted_transcript.h"
#include "startup/learn_selftest/selection.h"
#include "startup/learn_selftest/ask/convs.h"
#include "startup/learn_selftest/ask/scratch.h"
#include "startup/learn_selftest/card/probe.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerPoll = 150ms;
constexpr auto kAnswerLimit = 90s;
constexpr auto kRecordingPoll = 50ms;
constexpr std::int64_t kRecordingLastSecond = 2;
constexpr auto kHold = 1300ms;

constexpr std::array<std::string_view, 10> kTextMentions = {
    "the text", "this text", "provided text", "text provided", "passage", "highlighted", "selected text", "excerpt",
    "you provided", "you shared"};

// A press of the way's key, as the shortcut would send it, or a click on the card's microphone;
// the click's error word when it failed.
std::optional<std::string> press_for(const SelftestHost& host, std::string_view document, AskWay way) {
  if (way == AskWay::Mic) return click_card_element(host, document, "ask-mic");
  host.send(way == AskWay::Dictate ? "transcribe" : "command", "selftest");
  return std::nullopt;
}

bool recording_started(const SelftestHost& host) {
  const auto start = host.clock->now();
  for (;;) {
    if (host.is_recording()) return true;
    if (std::chrono::duration_cast<std::chrono::seconds>(host.clock->now() - start).count() > kRecordingLastSecond) return false;
    host.clock->sleep_for(kRecordingPoll);
  }
}

}  // namespace

const std::string_view kUnrelatedText =
    "Status note for the release check. The fix can be applied now: none of the changed files are compiled by the "
    "regression check, so that check is skipped for this upload and the reason is written in the handoff. The existing "
    "fixes are already installed on the test machine, and the update server keeps the previous build for one week. Next "
    "steps: run the type check for the other platform, commit once, push once, and build one release bundle after the "
    "backups are made. Nothing in this note changes the recording pipeline or the speech engine.";

std::string_view ask_way_name(AskWay way) {
  switch (way) {
    case AskWay::Talk: return "talk";
    case AskWay::Dictate: return "dictate";
    case AskWay::Mic: return "mic";
    case AskWay::Typed: return "typed";
  }
  return "talk";
}

std::optional<CardSnapshot> answer_card_snapshot() {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card) || slot.card->question.empty()) return std::nullopt;
  const auto& card = *slot.card;
  return CardSnapshot{.history_id = card.history_id,
                      .question = card.question,
                      .answer = card.answer,
                      .query = answer_card::search_query_for(card.id),
                      .answer_id = card.answer_id,
                      .source = card.source,
                      .thread = card.thread.size(),
                      .done = card.done,
                      .searchable = card.searchable};
}

void close_card(const SelftestHost& host) {
  if (host.app) answer_card::close_answer_card(*host.app);
}

std::uint64_t ms_since(const SelftestHost& host, runtime::Clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(host.clock->now() - since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::optional<CardSnapshot> wait_for_new_answer(const SelftestHost& host, bool had_before, std::uint64_t before_id) {
  const auto start = host.clock->now();
  for (;;) {
    if (auto now = answer_card_snapshot(); now && now->done && (!had_before || now->answer_id != before_id)) return now;
    if (host.clock->now() - start >= kAnswerLimit) return std::nullopt;
    host.clock->sleep_for(kAnswerPoll);
  }
}

AskResult ask_mic_selftest(const SelftestHost& host, std::string_view document, AskWay way, std::string_view question) {
  const auto before = answer_card_snapshot();
  if (!document_in_front(host, document)) return std::unexpected(std::string("not_front"));
  learn::set_selftest_transcript(way == AskWay::Dictate ? fmt::format("Vireth, {}", question) : std::string(question));
  if (auto error = press_for(host, document, way)) {
    learn::set_selftest_transcript(std::nullopt);
    return std::unexpected(std::move(*error));
  }
  if (!recording_started(host)) {
    host.cancel_current_operation();
    learn::set_selftest_transcript(std::nullopt);
    return std::unexpected(std::string("no_recording"));
  }
  host.clock->sleep_for(kHold);
  if (auto error = press_for(host, document, way)) {
    host.cancel_current_operation();
    learn::set_selftest_transcript(std::nullopt);
    return std::unexpected(std::move(*error));
  }
  const auto stopped = host.clock->now();
  auto answer = wait_for_new_answer(host, before.has_value(), before ? before->answer_id : 0);
  learn::set_selftest_transcript(std::nullopt);
  if (!answer) return std::unexpected(std::string("no_answer"));
  return AskAnswer{.card = std::move(*answer), .ms = ms_since(host, stopped)};
}

bool any_keyword_in(std::string_view answer, std::span<const std::string_view> expected) {
  const std::string folded = answer_card::fold_alnum(answer);
  return std::ranges::any_of(expected, [&](std::string_view word) {
    const std::string key = answer_card::fold_alnum(word);
    return !key.empty() && folded.find(key) != std::string::npos;
  });
}

bool mentions_the_text(std::string_view answer) {
  const std::string lowered = text::lowercase_full(answer);
  return std::ranges::any_of(kTextMentions, [&](std::string_view m) { return lowered.find(m) != std::string::npos; });
}

AskSteps ask_steps_from(std::optional<std::string_view> only) {
  if (!only || only->empty()) return {};
  AskSteps steps{false, false, false, false};
  for (const auto& piece : selection_words(*only)) {
    if (piece == "fact") steps.fact = true;
    else if (piece == "howto") steps.howto = true;
    else if (piece == "context") steps.context = true;
    else if (piece == "follow") steps.follow = true;
  }
  return steps;
}

bool count_general_answer(AskTally& tally, GeneralSet set, const AskAnswer& answer, std::span<const std::string_view> expected) {
  const std::string& text = answer.card.answer;
  ++tally.general;
  tally.timings.push_back(answer.ms);
  const bool mentions = mentions_the_text(text);
  const bool sourced = answer.card.source.has_value();
  const bool unsure = text.find(kOfflineSentence) != std::string::npos;
  if (mentions) ++tally.mentions_text;
  if (sourced) ++tally.about_highlight;
  if (unsure) ++tally.not_sure;
  const bool passed = any_keyword_in(text, expected) && !unsure;
  if (set == GeneralSet::Fact) {
    ++tally.facts_asked;
    if (passed) ++tally.facts_passed;
  } else {
    ++tally.howto_asked;
    if (passed) ++tally.howto_passed;
    else ++tally.off_topic;
  }
  return passed && !mentions && !sourced;
}

bool context_answer_passes(const AskAnswer& answer, std::span<const std::string_view> expected) {
  return answer.card.source == "highlight" && any_keyword_in(answer.card.answer, expected) &&
         answer.card.answer.find(kOfflineSentence) == std::string::npos;
}

bool follow_answer_passes(const AskAnswer& answer, std::uint64_t first_answer_id, AskWay way,
                          std::span<const std::string_view> expected) {
  return answer.card.thread >= 1 && answer.card.answer_id != first_answer_id && any_keyword_in(answer.card.answer, expected) &&
         answer.card.answer.find(kOfflineSentence) == std::string::npos &&
         (way != AskWay::Typed || answer.keyboard_back.value_or(false));
}

std::string ask_summary(const AskTally& t) {
  auto timings = t.timings;
  std::ranges::sort(timings);
  const std::uint64_t median = timings.empty() ? 0 : timings[timings.size() / 2];
  const std::uint64_t max = timings.empty() ? 0 : timings.back();
  return fmt::format(
      "Ask self-test: general {} answered, mentions_text {}, about_highlight {}, off_topic {}, not_sure {}; facts {}/{}; "
      "howto {}/{}; context {}/{}; followups {}/{} (typed keyboard back {}/{}); errors {}; stop-to-done median {} ms, max "
      "{} ms",
      t.general, t.mentions_text, t.about_highlight, t.off_topic, t.not_sure, t.facts_passed, t.facts_asked, t.howto_passed,
      t.howto_asked, t.context_passed, t.context_asked, t.follow_passed, t.follow_asked, t.typed_back, t.typed_asked, t.errors,
      median, max);
}

void write_ask_record(const ResultFile& file, std::string_view set, std::size_t n, std::string_view cond, AskWay way,
                      std::string_view question, const AskResult& result, bool ok) {
  if (!file) return;
  nlohmann::json record = {{"cond", cond}, {"n", n}, {"ok", ok}, {"q", question}, {"set", set}, {"via", ask_way_name(way)}};
  if (result) {
    record["answer"] = result->card.answer;
    record["card_question"] = result->card.question;
    record["ms"] = result->ms;
    record["source"] = result->card.source ? nlohmann::json(*result->card.source) : nlohmann::json(nullptr);
    record["thread"] = result->card.thread;
  } else {
    record["error"] = result.error();
  }
  write_result_record(file, std::move(record));
}

}  // namespace vireth::learn_selftest
