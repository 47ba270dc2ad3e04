// The learning decision: each new reading of a watched dictation after a user edit is compared
// with the session's baseline, the word fixes it teaches are stored (and the ones the user undid
// taken back), the dictation is marked checked and edited, newly learned fixes are announced and
// one log line says what was decided.
//
// Thread rules: a LearnCheckState is shared between the pending check and any decision in
// progress; its own lock serialises the decisions of one dictation. No other lock is taken here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "learning/learn/outcomes.h"
#include "learning/learn/word_fixes.h"

namespace vireth::learn {

// Read counters of one check.
struct SharedReadStats {
  std::atomic<std::uint64_t> reads{0};
  std::atomic<std::uint64_t> units{0};
  std::atomic<std::uint64_t> max_units{0};
  std::atomic<std::uint64_t> micros{0};
};
// "reads {}, max {} units per read, {:.1} ms"
std::string read_summary(const SharedReadStats& stats);

struct LearnCheckState {
  LearnCheckState(std::string baseline_text, std::shared_ptr<LearnHost> learn_host, std::uint64_t session_token)
      : baseline(std::move(baseline_text)), host(std::move(learn_host)), token(session_token) {}

  std::mutex mutex;
  std::string baseline;
  std::vector<StoredFix> stored;
  std::optional<std::string> last_text;
  std::shared_ptr<SharedReadStats> stats = std::make_shared<SharedReadStats>();
  std::shared_ptr<LearnHost> host;
  // The learn session; the host finds the dictation's history entry by it. The application gives
  // each session its entry's id as the token, and the proof records are kept under it.
  std::uint64_t token = 0;
  std::uint32_t last_learnable = 0;
  std::optional<bool> edited;
};

// The learning self-test's proof records: one per dictation (keyed by its history entry), at most
// 128 with the oldest dropped, behind their own lock. Written only while the self-test flag is
// set (set_learn_selftest); nothing else in the application reads them.
struct LearnProofRecord {
  std::int64_t entry_id = 0;
  std::vector<StoredFix> learned;   // the fixes the session holds as learned
  std::uint32_t learned_count = 0;  // times learned fixes were announced
  std::optional<bool> watched;      // true once the field is followed, false when the session gave up
  std::optional<bool> edited;       // whether the user's edit changed the text
};
inline constexpr std::size_t kLearnProofLimit = 128;
void set_learn_selftest(bool on);
bool learn_selftest_running();
// Changes the entry's record (appended when missing); nothing while the self-test flag is clear.
void update_learn_proof(std::int64_t entry_id, const std::function<void(LearnProofRecord&)>& change);
std::vector<LearnProofRecord> learn_proof_records();
void clear_learn_proof_records();

// `text` is none when the last reading of the field failed.
void decide_learned_fix(LearnCheckState& state, const std::optional<std::string>& text, bool final);

// A change the user did not make (no key press or click since the last reading): the text
// becomes the baseline and the last text, the stored list is forgotten (nothing is taken back).
// A text equal to the baseline changes nothing.
void take_as_apps_own(LearnCheckState& state, const std::string& text);

}  // namespace vireth::learn
