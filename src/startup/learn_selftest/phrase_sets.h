// The learning phrase sets: learning from edits tried end to end on a text field of another
// application. Each phrase is pasted through the clipboard as a dictation's output would be and
// followed by the learner with a test dictation number and an in-memory sink in place of the
// personal dictionary; synthetic keys then correct it the way a user fixes a mis-heard name, and
// what each sink learned is compared with what the phrase should teach.
//
// Thread rules: run_learn_phrase_sets runs on the runner's thread and blocks for the whole test;
// key steps run on the main thread, one at a time. The learner's watch threads call the sinks
// concurrently and may still hold them after the test has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "learning/learn/outcomes.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/targets.h"

namespace vireth::learn_selftest {

inline constexpr const char* kParagraphsEnv = "VIRETH_LEARN_SELFTEST_PARAGRAPHS";
inline constexpr const char* kNoEnterEnv = "VIRETH_LEARN_SELFTEST_NO_ENTER";
inline constexpr std::uint64_t kFirstTestDictation = 1000001;

using LearnedPair = std::pair<std::string, std::string>;  // (heard, written)

// What the learner would store in the personal dictionary, kept in memory for one phrase.
class PhraseSetSink final : public learn::LearnHost {
 public:
  dictionary::MatchOptions learn_match_context() override;
  std::optional<learn::FixSaved> store_checked_fix(std::string_view heard, std::string_view written, bool sentence_start,
                                                   std::string_view baseline) override;
  void take_back_fix(const learn::FixSaved& saved) override;
  void mark_dictation_checked(std::uint64_t token, bool edited) override;
  void show_proof_line(const std::vector<learn::FixSaved>& fixes) override;

  std::vector<LearnedPair> learned() const;
  std::uint32_t proof_lines() const { return proof_lines_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<LearnedPair> learned_;
  std::atomic<std::int64_t> next_entry_{1};
  std::atomic<std::uint32_t> proof_lines_{0};
};

struct FixStep {
  std::string heard;
  std::size_t occurrence = 0;  // 0 the last one before the caret, 1 the one before it, …
  std::string right;
};

// What the test does with a pasted phrase.
struct CaseEdit {
  struct None {};
  struct Fixes {
    std::vector<FixStep> fixes;
  };
  struct ReplaceTail {
    std::string heard;
    std::uint64_t count = 0;
    std::string replacement;
  };
  struct SoftBreakThenFix {
    std::string heard, right;
  };
  struct FixWithNextChar {
    std::string heard, right;
  };
  struct FixThenClear {
    std::string heard, right;
  };
  struct FixAfterWait {
    double seconds = 0;
    std::string heard, right;
  };
  struct FixAndInsertWord {
    std::string heard, right, anchor, word;
  };
  std::variant<None, Fixes, ReplaceTail, SoftBreakThenFix, FixWithNextChar, FixThenClear, FixAfterWait, FixAndInsertWord> edit;
};

struct PhraseCase {
  CaseEdit edit;
  std::string phrase;
  std::vector<LearnedPair> expected;
  char letter = 0;
};

// The nine rows of the case table, in the order they run.
const std::vector<PhraseCase>& phrase_cases();

struct PhraseSetsOutcome {
  std::string cases;
  std::uint32_t not_run = 0, total = 0, found = 0, right = 0, wrong_learns = 0;
  std::uint32_t spaced = 0, spaced_total = 0, got_it_without_edit = 0;
};

PhraseSetsOutcome run_learn_phrase_sets(const SelftestHost& host, FocusSnapshot& snapshot, bool chat, bool quick);

// Pastes one phrase as a dictation's output and starts the learner on it; (ok, the number).
std::pair<bool, std::uint64_t> insert_phrase_and_watch(const SelftestHost& host, std::string_view phrase,
                                                       const std::shared_ptr<PhraseSetSink>& sink, std::uint64_t dictation,
                                                       bool& support_tried);
// In paragraphs mode Return before every phrase but the first.
void paragraph_break_before_phrase(const SelftestHost& host, bool paragraphs, bool& first_phrase);
// Types `text` over the selection and sends the caret to the field's end, then waits (at most 2 s)
// until the field shows the caret there with the text in it.
void type_then_end(const SelftestHost& host, std::string_view text);
// Replaces one occurrence of a word before the caret with synthetic keys.
void correct_word_in_field(const SelftestHost& host, std::string_view heard, std::size_t occurrence, std::string_view right);
// (word end, caret) in UTF-16 units of the focused field; none when the word is not there.
std::optional<std::pair<std::uint64_t, std::uint64_t>> find_word_before_caret(platform::Desktop& desktop, std::string_view word,
                                                                              std::size_t occurrence);
// Moves the caret to `word_end`; then mode 1 selects `count` characters back, any other mode the
// word before the caret.
void select_word_by_keys(const SelftestHost& host, std::uint64_t caret, std::uint64_t word_end, int mode, std::uint64_t count);
// The web document editor's support label of the focused field: "-" off the editor's pages, else
// "on" or "off" as its document text reads, "unknown" without the editor's reader.
std::string docs_support_label(const SelftestHost& host);

// Adds the focused field's sentence ends to spaced and spaced_total.
void count_sentence_spacing(platform::Desktop& desktop, PhraseSetsOutcome& outcome);

}  // namespace vireth::learn_selftest
