// The learning decision (see decision.h).
#include "learning/learn/decision.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/logging/log.h"

namespace vireth::learn {
namespace {

bool same_fix(const WordFixProposal& p, const StoredFix& s) { return p.heard == s.heard && p.written == s.written; }

struct Counts {
  std::size_t swapped = 0, learnable = 0, not_misheard = 0, not_storable = 0, small = 0;
};

std::string details_text(const EditDiff& diff, const Counts& c) {
  if (std::holds_alternative<Rewrite>(diff))
    return " (a rewrite: more than 6 places, a stretch over 3 words, or most words changed)";
  if (std::holds_alternative<Changed>(diff) && (c.swapped > 0 || c.small > 0))
    return fmt::format(" ({} swapped: {} learnable, {} not a misheard word, {} not storable; {} small edits)", c.swapped,
                       c.learnable, c.not_misheard, c.not_storable, c.small);
  return {};
}

void decision_log(const LearnCheckState& state, bool final, std::size_t not_stored, const std::string& details) {
  VIRETH_INFO(kLearnTarget, "Learn from my edits: {}{}; {} learned{}{}; {}", final ? "final read, " : "",
              state.last_text == state.baseline ? "no change" : "edited", state.stored.size(),
              not_stored > 0 ? fmt::format("; {} not stored", not_stored) : std::string(), details,
              read_summary(*state.stats));
}

struct ProofRecords {
  std::atomic<bool> selftest{false};
  std::mutex mutex;
  std::vector<LearnProofRecord> records;
};

ProofRecords& proof_records() {
  static ProofRecords p;
  return p;
}

void update_proof_of(const LearnCheckState& state, const std::function<void(LearnProofRecord&)>& change) {
  update_learn_proof(static_cast<std::int64_t>(state.token), change);
}

}  // namespace

void set_learn_selftest(bool on) { proof_records().selftest.store(on); }
bool learn_selftest_running() { return proof_records().selftest.load(); }

void update_learn_proof(std::int64_t entry_id, const std::function<void(LearnProofRecord&)>& change) {
  auto& p = proof_records();
  if (!p.selftest.load()) return;
  std::lock_guard lock(p.mutex);
  auto it = std::find_if(p.records.begin(), p.records.end(), [&](const LearnProofRecord& r) { return r.entry_id == entry_id; });
  if (it == p.records.end()) {
    p.records.push_back(LearnProofRecord{.entry_id = entry_id});
    if (p.records.size() > kLearnProofLimit) p.records.erase(p.records.begin());
    it = p.records.end() - 1;
  }
  change(*it);
}

std::vector<LearnProofRecord> learn_proof_records() {
  auto& p = proof_records();
  std::lock_guard lock(p.mutex);
  return p.records;
}

void clear_learn_proof_records() {
  auto& p = proof_records();
  std::lock_guard lock(p.mutex);
  p.records.clear();
}

std::string read_summary(const SharedReadStats& stats) {
  return fmt::format("reads {}, max {} units per read, {:.1f} ms", stats.reads.load(), stats.max_units.load(),
                     static_cast<double>(stats.micros.load()) / 1000.0);
}

void decide_learned_fix(LearnCheckState& state, const std::optional<std::string>& text, bool final) {
  std::lock_guard lock(state.mutex);
  LearnHost& host = *state.host;
  if (!text) {
    if (final)
      VIRETH_INFO(kLearnTarget, "Learn from my edits: read failed (unchecked); {} learned; {}", state.stored.size(),
                  read_summary(*state.stats));
    return;
  }
  if (state.last_text == text) {
    if (final) decision_log(state, true, 0, {});
    return;
  }
  const auto options = host.learn_match_context();
  const EditDiff diff = derive_word_fixes(state.baseline, *text);

  std::vector<WordFixProposal> candidates;
  Counts counts;
  if (const auto* changed = std::get_if<Changed>(&diff)) {
    counts.swapped = changed->places.size();
    counts.small = changed->other_changes;
    for (const auto& place : changed->places) {
      auto proposal = propose_word_fix(place, options);
      if (!proposal) {
        if (is_sound_alike_edit(place.typed, place.edited, options) || is_name_edit(place.typed, place.edited, options))
          ++counts.not_storable;
        else
          ++counts.not_misheard;
        continue;
      }
      ++counts.learnable;
      if (std::none_of(candidates.begin(), candidates.end(), [&](const WordFixProposal& c) {
            return c.heard == proposal->heard && c.written == proposal->written;
          }))
        candidates.push_back(std::move(*proposal));
    }
  }
  const std::uint32_t old_learnable = state.last_learnable;
  state.last_learnable = static_cast<std::uint32_t>(counts.learnable);

  state.last_text = *text;
  const bool edited = !std::holds_alternative<NoChange>(diff);
  if (!state.edited || (!*state.edited && edited)) {
    state.edited = edited;
    host.mark_dictation_checked(state.token, edited);
    update_proof_of(state, [&](LearnProofRecord& r) { r.edited = edited; });
    update_learn_probe(state.token, [&](LearnProbeRecord& r) { r.edited = edited; });
  }

  std::size_t not_stored = 0;
  if (!std::holds_alternative<Rewrite>(diff)) {
    std::vector<StoredFix> kept;
    for (auto& s : state.stored) {
      if (std::any_of(candidates.begin(), candidates.end(), [&](const WordFixProposal& c) { return same_fix(c, s); }))
        kept.push_back(std::move(s));
      else
        host.take_back_fix(s.saved);
    }
    state.stored = std::move(kept);
    std::vector<FixSaved> fresh;
    for (const auto& c : candidates) {
      if (std::any_of(state.stored.begin(), state.stored.end(), [&](const StoredFix& s) { return same_fix(c, s); })) continue;
      auto saved = host.store_checked_fix(c.heard, c.written, c.sentence_start, state.baseline);
      if (!saved) {
        ++not_stored;
        continue;
      }
      state.stored.push_back(StoredFix{c.heard, c.written, *saved});
      fresh.push_back(*saved);
    }
    bool announced = false;
    if (!fresh.empty()) {
      host.show_proof_line(fresh);
      record_learn_probe(state.token);
      announced = true;
    } else if (counts.learnable > old_learnable) {
      const auto again = saved_fixes_for(candidates, state.stored);
      if (!again.empty()) {
        host.show_proof_line(again);
        announced = true;
      }
    }
    update_proof_of(state, [&](LearnProofRecord& r) {
      if (announced) ++r.learned_count;
      r.learned = state.stored;
    });
    update_learn_probe(state.token, [&](LearnProbeRecord& r) {
      r.stored = state.stored;
      if (announced) r.announced = true;
    });
  }
  decision_log(state, final, not_stored, details_text(diff, counts));
}

void take_as_apps_own(LearnCheckState& state, const std::string& text) {
  std::lock_guard lock(state.mutex);
  if (text == state.baseline) return;
  state.baseline = text;
  state.last_text = text;
  state.stored.clear();
  state.last_learnable = 0;
  VIRETH_INFO(kLearnTarget, "Learn from my edits: changed with no key press or click; taken as the app's own (nothing learned)");
}

}  // namespace vireth::learn
