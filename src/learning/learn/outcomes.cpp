// Learning outcomes and proof lines (see outcomes.h).
#include "learning/learn/outcomes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "learning/dictionary/sql.h"
#include "core/history_db/history_db.h"
#include "core/logging/log.h"

namespace vireth::learn {
namespace {

using dictionary::sql::Statement;
using namespace std::chrono_literals;

constexpr std::string_view kSetChecked = "UPDATE dictation_stats_log SET checked = ?1 WHERE history_entry_id = ?2";
constexpr std::string_view kSetEdited = "UPDATE dictation_stats_log SET output_edited = 1 WHERE history_entry_id = ?1";
constexpr std::string_view kZeroEdit =
    "SELECT COALESCE(SUM(CASE WHEN output_edited = 0 THEN 1 ELSE 0 END), 0), COUNT(*) "
    "FROM (SELECT output_edited FROM dictation_stats_log "
    "WHERE checked = 1 AND scratched = 0 AND timestamp >= ?1 AND timestamp < ?2 "
    "ORDER BY timestamp DESC LIMIT ?3)";
constexpr std::int64_t kZeroEditRows = 100;
constexpr int kSaveWaits = 40;
constexpr auto kSaveWait = 75ms;

// The names of the name re-check's list, from entries as stored (no respelling).
bool is_listed_name(const std::vector<dictionary::DictionaryEntry>& entries, std::string_view written) {
  for (const auto& entry : entries)
    for (const auto& form : dictionary::entry_forms(entry)) {
      if (dictionary::split_words(form).size() > 1 && dictionary::all_words_known(form)) continue;
      if (form == written) return true;
    }
  return false;
}

}  // namespace

void DictationSaves::add_pair(std::uint64_t token, std::int64_t entry_id) {
  std::lock_guard lock(pairs_mutex_);
  std::erase_if(pairs_, [&](const auto& p) { return p.first == token; });
  pairs_.emplace_back(token, entry_id);
  if (pairs_.size() > kPairLimit) pairs_.erase(pairs_.begin());
  std::lock_guard current(current_mutex_);
  if (current_token_ == token && current_state_ != SaveState::none) {
    current_state_ = SaveState::saved;
    current_entry_ = entry_id;
  }
}

void DictationSaves::set_current(std::uint64_t token, SaveState state, std::optional<std::int64_t> entry_id) {
  std::lock_guard lock(current_mutex_);
  current_token_ = token;
  current_state_ = state;
  current_entry_ = entry_id;
}

std::optional<std::int64_t> DictationSaves::history_entry_for_token(std::uint64_t token) const {
  {
    std::lock_guard lock(pairs_mutex_);
    for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it)
      if (it->first == token) return it->second;
  }
  std::lock_guard lock(current_mutex_);
  if (current_token_ == token && current_state_ == SaveState::saved) return current_entry_;
  return std::nullopt;
}

bool DictationSaves::dictation_save_pending() const {
  std::lock_guard lock(current_mutex_);
  return current_state_ == SaveState::pending;
}

std::optional<std::int64_t> DictationSaves::saved_entry() const {
  std::lock_guard lock(current_mutex_);
  if (current_state_ == SaveState::saved) return current_entry_;
  return std::nullopt;
}

std::optional<std::int64_t> last_dictation_entry(const DictationSaves& saves, runtime::Clock& clock,
                                                 const std::function<std::optional<std::int64_t>()>& newest_row) {
  for (int waits = 0; waits < kSaveWaits && saves.dictation_save_pending(); ++waits) clock.sleep_for(kSaveWait);
  if (auto saved = saves.saved_entry()) return saved;
  return newest_row ? newest_row() : std::nullopt;
}

std::string_view proof_timing_name(ProofTiming timing) {
  switch (timing) {
    case ProofTiming::Now: return "Now";
    case ProofTiming::AfterDictation: return "AfterDictation";
    case ProofTiming::Merged: return "Merged";
    case ProofTiming::NoOverlay: return "NoOverlay";
  }
  return "Now";
}

std::expected<void, std::string> set_dictation_checked(const std::filesystem::path& history_db, std::int64_t entry_id,
                                                       std::optional<bool> checked, bool output_edited) {
  auto db = history_db::open_history_db(history_db);
  if (!db) return std::unexpected(db.error().message);
  if (checked) {
    auto s = Statement::prepare(db->get(), kSetChecked);
    if (!s) return std::unexpected(s.error());
    if (auto done = s->bind(1, std::int64_t{*checked ? 1 : 0}).bind(2, entry_id).run(); !done) return done;
  }
  if (output_edited) {
    auto s = Statement::prepare(db->get(), kSetEdited);
    if (!s) return std::unexpected(s.error());
    return s->bind(1, entry_id).run();
  }
  return {};
}

std::expected<std::pair<std::int64_t, std::int64_t>, std::string> zero_edit_counts(const std::filesystem::path& history_db,
                                                                                   std::int64_t from, std::int64_t to) {
  auto db = history_db::open_history_db(history_db);
  if (!db) return std::unexpected(db.error().message);
  auto s = Statement::prepare(db->get(), kZeroEdit);
  if (!s) return std::unexpected(s.error());
  s->bind(1, from).bind(2, to).bind(3, kZeroEditRows);
  if (s->step() != SQLITE_ROW) return std::unexpected(dictionary::sql::error_of(db->get()));
  return std::pair{s->integer_at(0), s->integer_at(1)};
}

std::int64_t zero_edit_percent(std::int64_t clean, std::int64_t checked) {
  return static_cast<std::int64_t>(std::round(static_cast<double>(clean) / static_cast<double>(checked) * 100.0));
}

std::expected<std::optional<ZeroEditStats>, std::string> zero_edit_stats(const std::filesystem::path& history_db,
                                                                         std::int64_t now) {
  auto counts = zero_edit_counts(history_db, now - kZeroEditWindow, std::numeric_limits<std::int64_t>::max());
  if (!counts) return std::unexpected(counts.error());
  const auto [clean, checked] = *counts;
  if (checked < kZeroEditMinimum) return std::optional<ZeroEditStats>();
  return std::optional<ZeroEditStats>(ZeroEditStats{clean, checked, zero_edit_percent(clean, checked)});
}

dictionary::MatchOptions LearnOutcomes::learn_match_context() {
  return match_options_ ? match_options_() : dictionary::default_match_options();
}

bool LearnOutcomes::passes_next_dictation_check(const FixSaved& saved, std::string_view baseline) {
  auto db = history_db::open_history_db(history_db_);
  if (!db) return false;
  auto entries = dictionary::list_entries(db->get());
  if (!entries) return false;
  const auto entry = std::find_if(entries->begin(), entries->end(),
                                  [&](const dictionary::DictionaryEntry& e) { return e.id == saved.dictionary_id; });
  if (entry == entries->end()) return false;
  if (!dictionary::heard_is_everyday(entry->wrong, entry->right)) {
    const auto index = store_.dictionary().load_dictionary();
    const auto applied = dictionary::apply_dictionary(*index, baseline, learn_match_context(), false);
    return dictionary::count_word_run(applied.text, entry->right) > dictionary::count_word_run(baseline, entry->right);
  }
  if (!dictionary::is_name_pair(entry->wrong, entry->right)) return true;
  return is_listed_name(*entries, entry->right);
}

std::optional<FixSaved> LearnOutcomes::store_checked_fix(std::string_view heard, std::string_view written,
                                                         bool sentence_start, std::string_view baseline) {
  auto saved = store_.store_word_fix(heard, written, sentence_start, dictionary::EntrySource::learned);
  if (!saved) {
    VIRETH_DEBUG(kLearnTarget, "Learn from my edits: not stored ({})", saved.error());
    return std::nullopt;
  }
  if (passes_next_dictation_check(*saved, baseline)) return *saved;
  VIRETH_INFO(kLearnTarget, "Learn from my edits: stored entry failed the next-dictation check; taken back");
  take_back_fix(*saved);
  return std::nullopt;
}

void LearnOutcomes::take_back_fix(const FixSaved& saved) {
  if (auto undone = store_.undo_saved_fix(saved); !undone)
    VIRETH_DEBUG(kLearnTarget, "Learn from my edits: not taken back ({})", undone.error());
}

void LearnOutcomes::mark_dictation_checked(std::uint64_t token, bool edited) {
  auto entry = saves_.history_entry_for_token(token);
  for (int waits = 0; !entry; ++waits) {
    if (!saves_.dictation_save_pending() || waits == kSaveWaits) return;
    clock_.sleep_for(kSaveWait);
    entry = saves_.history_entry_for_token(token);
  }
  if (auto marked = set_dictation_checked(history_db_, *entry, true, edited); !marked)
    VIRETH_WARN(kLearnTarget, "Learn from my edits: could not mark entry {}: {}", *entry, marked.error());
}

void LearnOutcomes::show_proof_line(const std::vector<FixSaved>& fixes) {
  if (fixes.empty()) return;
  ProofLine line;
  line.editor_only = true;
  for (const auto& f : fixes) {
    if (std::find(line.words.begin(), line.words.end(), f.word) == line.words.end()) line.words.push_back(f.word);
    line.editor_only = line.editor_only && f.editor_only;
  }
  const bool recording = surface_.recording && surface_.recording();
  std::lock_guard last(last_mutex_);
  ProofTiming timing;
  if (surface_.overlay_off && surface_.overlay_off()) {
    timing = ProofTiming::NoOverlay;
  } else if (!recording && !(surface_.dictation_owns_overlay && surface_.dictation_owns_overlay())) {
    timing = ProofTiming::Now;
    if (surface_.show_now) surface_.show_now(line);
  } else {
    std::lock_guard pending(pending_mutex_);
    if (!pending_proof_line_) {
      pending_proof_line_ = line;
      timing = ProofTiming::AfterDictation;
    } else {
      for (const auto& w : line.words)
        if (std::find(pending_proof_line_->words.begin(), pending_proof_line_->words.end(), w) == pending_proof_line_->words.end())
          pending_proof_line_->words.push_back(w);
      pending_proof_line_->editor_only = pending_proof_line_->editor_only && line.editor_only;
      timing = ProofTiming::Merged;
    }
  }
  VIRETH_INFO(kOverlayTarget, "Learn from my edits: proof line for {} word(s): {}", line.words.size(), proof_timing_name(timing));
  if (timing != ProofTiming::Merged) last_proof_fixes_.clear();
  last_proof_fixes_.insert(last_proof_fixes_.end(), fixes.begin(), fixes.end());
}

std::optional<ProofLine> LearnOutcomes::take_pending_proof_line() {
  std::lock_guard lock(pending_mutex_);
  return std::exchange(pending_proof_line_, std::nullopt);
}

std::vector<FixSaved> LearnOutcomes::take_last_proof_fixes() {
  std::lock_guard lock(last_mutex_);
  return std::exchange(last_proof_fixes_, {});
}

}  // namespace vireth::learn
