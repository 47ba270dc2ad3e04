// The Ask self-test ("ask60"): puts scratch documents in front, selects their text or leaves
// nothing selected, asks the questions of four sets through the Talk key, the dictation key with
// the wake word, the card's microphone or the card's text box, waits for the answer card to show a
// finished new answer, judges each answer by its expected words and by what it says about the
// selection, writes one record per question and ends with one summary line.
//
// A spoken question is a real recording whose transcript the dictation pipeline replaces by the
// question (the transcript override); a typed one is typed with synthetic keys. The card is read
// only through `answer_card_snapshot`, a copy taken under the card's lock.
//
// Thread rules: runs on the runner's thread; key presses and typing go to the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/runner.h"

namespace vireth::learn_selftest {

inline constexpr const char* kAskOnlyEnv = "VIRETH_SELFTEST_ASK_ONLY";
// The answer of a question no stage could answer without the AI editor.
inline constexpr std::string_view kOfflineSentence = "I don't have a reliable answer to that offline.";

// The ways of asking, by their stored code.
enum class AskWay : std::uint8_t { Talk = 0, Dictate = 1, Mic = 2, Typed = 3 };
std::string_view ask_way_name(AskWay way);

// A copy of the answer card's state; only while the card is open or minimised and holds a question.
struct CardSnapshot {
  std::optional<std::int64_t> history_id;
  std::string question;
  std::string answer;
  std::optional<std::string> query;  // the web-search query kept for the answer
  std::uint64_t answer_id = 0;       // changes with every exchange the card shows
  std::optional<std::string> source;
  std::size_t thread = 0;            // the exchanges before this one in the card's thread
  bool done = false;
  bool searchable = false;
};
std::optional<CardSnapshot> answer_card_snapshot();
// Closes the answer card (nothing without the application).
void close_card(const SelftestHost& host);
// The whole milliseconds of the host's clock since `since` (0 when it went back).
std::uint64_t ms_since(const SelftestHost& host, runtime::Clock::time_point since);

// Polls every 150 ms for up to 90 s for a finished answer that is new: any finished answer when no
// snapshot was taken before asking, else one whose answer id differs from `before_id`.
std::optional<CardSnapshot> wait_for_new_answer(const SelftestHost& host, bool had_before, std::uint64_t before_id);

// What asking one question gave: the new answer, the milliseconds from the stop press (or Return)
// to the finished answer (0 when the clock cannot tell), and for the typed way whether the keyboard
// came back to the document.
struct AskAnswer {
  CardSnapshot card;
  std::uint64_t ms = 0;
  std::optional<bool> keyboard_back;
};
using AskResult = std::expected<AskAnswer, std::string>;  // the error word

// Asks by the Talk key (Talk), the dictation key with the wake word (Dictate) or the card's
// microphone (Mic) with the document in front: the first press starts a recording (within 3 s, else
// "no_recording"), the second 1.3 s later stops it, and the card must show a new finished answer
// within 90 s ("no_answer"). Also "not_front" and the click's error words.
AskResult ask_mic_selftest(const SelftestHost& host, std::string_view document, AskWay way, std::string_view question);
// Asks by typing into the card's text box and pressing Return; "no_keyboard" when the box does not
// take the keyboard. The answer says whether the keyboard came back to the document.
AskResult ask_input_selftest(const SelftestHost& host, std::string_view document, std::string_view question);

// The whole test; prints its result lines.
void run_ask_selftest(const SelftestHost& host);

// Folds both sides to their lower-case letters and digits: true when any expected word occurs in
// the answer (a word that folds to nothing matches nothing).
bool any_keyword_in(std::string_view answer, std::span<const std::string_view> expected);
// The answer speaks of "the text", "this passage" and the like.
bool mentions_the_text(std::string_view answer);

// The question sets.
struct AskQuestion {
  std::string_view question;
  std::vector<std::string_view> expected;
};
struct ContextQuestion {
  std::string_view passage;
  std::string_view question;
  std::vector<std::string_view> expected;
};
struct FollowUp {
  std::string_view first;
  std::string_view follow;
  std::vector<std::string_view> expected;
  AskWay way = AskWay::Typed;
};
std::span<const AskQuestion> fact_questions();
std::span<const AskQuestion> howto_questions();
std::span<const ContextQuestion> context_questions();
std::span<const FollowUp> follow_ups();
// The unrelated document's text (542 bytes).
extern const std::string_view kUnrelatedText;

// The steps that run: every step without a list, else those named in the comma-separated list
// (pieces trimmed).
struct AskSteps {
  bool fact = true, howto = true, context = true, follow = true;
};
AskSteps ask_steps_from(std::optional<std::string_view> only);

// The counters and timings of a run, and the summary line they give.
struct AskTally {
  std::uint32_t general = 0, mentions_text = 0, about_highlight = 0, off_topic = 0, not_sure = 0;
  std::uint32_t facts_passed = 0, facts_asked = 0, howto_passed = 0, howto_asked = 0;
  std::uint32_t context_passed = 0, context_asked = 0, follow_passed = 0, follow_asked = 0;
  std::uint32_t typed_back = 0, typed_asked = 0, errors = 0;
  std::vector<std::uint64_t> timings;
};
enum class GeneralSet : std::uint8_t { Fact, Howto };
// Counts a fact or how-to answer; gives the record's "ok" (passed, no mention of the text, no source).
bool count_general_answer(AskTally& tally, GeneralSet set, const AskAnswer& answer, std::span<const std::string_view> expected);
// Whether a context answer passes (the highlight source, the expected words, not the offline sentence).
bool context_answer_passes(const AskAnswer& answer, std::span<const std::string_view> expected);
// Whether a follow-up answer passes: asked into the first exchange (thread at least 1, another answer
// id), the expected words, not the offline sentence, and for the typed way the keyboard back.
bool follow_answer_passes(const AskAnswer& answer, std::uint64_t first_answer_id, AskWay way,
                          std::span<const std::string_view> expected);
std::string ask_summary(const AskTally& tally);

// Appends the question's record; nothing without a result file.
void write_ask_record(const ResultFile& file, std::string_view set, std::size_t n, std::string_view cond, AskWay way,
                      std::string_view question, const AskResult& result, bool ok);

}  // namespace vireth::learn_selftest
