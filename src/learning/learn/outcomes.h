// What a learn session's decisions do in the application: a learned fix is stored and then
// checked against the dictation it came from (taken back when it would not have corrected it),
// the dictation's statistics row is marked checked and edited, and the proof line of the words
// learned is shown now, kept for after the running dictation, or not at all; the fixes behind the
// last proof line are kept for Undo. Also the zero-edit number read from the same rows.
//
// Thread rules: the host operations run on the thread of the learning decision. Each list below
// has its own lock, held briefly; show_proof_line nests the pending line's lock inside the last
// fixes' lock and takes no other.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "learning/learn/fix_store.h"
#include "core/runtime/clock.h"

namespace vireth::learn {

inline constexpr std::string_view kLearnTarget = "vireth_app_lib::learn";
inline constexpr std::string_view kOverlayTarget = "vireth_app_lib::overlay";

// The operations a learning decision reaches the application through.
class LearnHost {
 public:
  virtual ~LearnHost() = default;
  virtual dictionary::MatchOptions learn_match_context() = 0;
  virtual std::optional<FixSaved> store_checked_fix(std::string_view heard, std::string_view written,
                                                    bool sentence_start, std::string_view baseline) = 0;
  virtual void take_back_fix(const FixSaved& saved) = 0;
  virtual void mark_dictation_checked(std::uint64_t token, bool edited) = 0;
  virtual void show_proof_line(const std::vector<FixSaved>& fixes) = 0;
};

// Which dictation a learn session's token belongs to, kept by the dictation pipeline.
class DictationSaves {
 public:
  static constexpr std::size_t kPairLimit = 20;
  enum class SaveState { pending = 0, saved = 1, none = 2 };
  void add_pair(std::uint64_t token, std::int64_t entry_id);
  void set_current(std::uint64_t token, SaveState state, std::optional<std::int64_t> entry_id = std::nullopt);
  std::optional<std::int64_t> history_entry_for_token(std::uint64_t token) const;
  bool dictation_save_pending() const;
  // The entry id of the current dictation once its save is done.
  std::optional<std::int64_t> saved_entry() const;

 private:
  mutable std::mutex pairs_mutex_;
  std::vector<std::pair<std::uint64_t, std::int64_t>> pairs_;
  mutable std::mutex current_mutex_;
  std::uint64_t current_token_ = 0;
  SaveState current_state_ = SaveState::none;
  std::optional<std::int64_t> current_entry_;
};

// The dictation the tray's "Fix Last Dictation…" opens: while a dictation is still being saved it
// waits (up to 40 waits of 75 ms on `clock`, holding no lock), then takes the saved dictation's
// entry, else what `newest_row` gives (the newest History row with text).
std::optional<std::int64_t> last_dictation_entry(const DictationSaves& saves, runtime::Clock& clock,
                                                 const std::function<std::optional<std::int64_t>()>& newest_row);

enum class ProofTiming { Now, AfterDictation, Merged, NoOverlay };
std::string_view proof_timing_name(ProofTiming timing);

struct ProofLine {
  std::vector<std::string> words;
  bool editor_only = false;
  bool operator==(const ProofLine&) const = default;
};

// The recording overlay as the proof line sees it. Filled by `start_learning` in
// src/shell/program/run.cpp.
struct ProofSurface {
  std::function<bool()> overlay_off;       // overlay_style "none"
  std::function<bool()> recording;         // a recording is running
  std::function<bool()> dictation_owns_overlay;
  std::function<void(ProofLine)> show_now;  // schedules overlay_learned on the main thread
};

// Writes checked (when given) and then output_edited = 1 (when asked) on the dictation's
// statistics row; the first database error.
std::expected<void, std::string> set_dictation_checked(const std::filesystem::path& history_db, std::int64_t entry_id,
                                                       std::optional<bool> checked, bool output_edited);

// (clean, checked) of the newest 100 checked, unscratched dictations with from <= timestamp < to.
std::expected<std::pair<std::int64_t, std::int64_t>, std::string> zero_edit_counts(const std::filesystem::path& history_db,
                                                                                   std::int64_t from, std::int64_t to);
struct ZeroEditStats {
  std::int64_t clean = 0;
  std::int64_t checked = 0;
  std::int64_t percent = 0;
  bool operator==(const ZeroEditStats&) const = default;
};
inline constexpr std::int64_t kZeroEditMinimum = 20;
inline constexpr std::int64_t kZeroEditWindow = 2'592'000;  // 30 days in seconds
// clean / checked × 100, rounded half away from zero.
std::int64_t zero_edit_percent(std::int64_t clean, std::int64_t checked);
// The zero-edit number of the last 30 days before `now` (Unix seconds); none below 20 checked.
std::expected<std::optional<ZeroEditStats>, std::string> zero_edit_stats(const std::filesystem::path& history_db,
                                                                         std::int64_t now);

class LearnOutcomes final : public LearnHost {
 public:
  LearnOutcomes(FixStore& store, std::filesystem::path history_db, const DictationSaves& saves,
                std::function<dictionary::MatchOptions()> match_options, ProofSurface surface,
                runtime::Clock& clock = runtime::steady_clock())
      : store_(store), history_db_(std::move(history_db)), saves_(saves), match_options_(std::move(match_options)),
        surface_(std::move(surface)), clock_(clock) {}

  dictionary::MatchOptions learn_match_context() override;
  std::optional<FixSaved> store_checked_fix(std::string_view heard, std::string_view written, bool sentence_start,
                                            std::string_view baseline) override;
  void take_back_fix(const FixSaved& saved) override;
  void mark_dictation_checked(std::uint64_t token, bool edited) override;
  void show_proof_line(const std::vector<FixSaved>& fixes) override;

  // The dictation pipeline takes the kept line out when its dictation leaves the overlay.
  std::optional<ProofLine> take_pending_proof_line();
  // The undo command takes the fixes of the last proof line out.
  std::vector<FixSaved> take_last_proof_fixes();

 private:
  bool passes_next_dictation_check(const FixSaved& saved, std::string_view baseline);

  FixStore& store_;
  std::filesystem::path history_db_;
  const DictationSaves& saves_;
  std::function<dictionary::MatchOptions()> match_options_;  // the constructor's; learn::Learning gives none
  ProofSurface surface_;
  runtime::Clock& clock_;
  std::mutex last_mutex_;
  std::vector<FixSaved> last_proof_fixes_;
  std::mutex pending_mutex_;
  std::optional<ProofLine> pending_proof_line_;
};

}  // namespace vireth::learn
