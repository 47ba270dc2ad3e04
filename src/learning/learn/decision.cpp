// The learning decision (see decision.h).
#include "learning/learn/decision.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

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

struct Trace {
  std::atomic<bool> on{false};
  std::mutex mutex;
  bool broken = false;
  std::vector<LearnTrace> records;
};

Trace& trace() {
  static Trace t;
  return t;
}

// Holds the trace's lock; a thread that leaves by an exception marks the trace broken first.
class TraceLock {
 public:
  explicit TraceLock(Trace& t) : trace_(t), lock_(t.mutex), exceptions_(std::uncaught_exceptions()) {}
  ~TraceLock() {
    if (std::uncaught_exceptions() > exceptions_) trace_.broken = true;
  }
  TraceLock(const TraceLock&) = delete;
  TraceLock& operator=(const TraceLock&) = delete;

 private:
  Trace& trace_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

void update_trace_of(const LearnCheckState& state, const std::function<void(LearnTrace&)>& change) {
  update_learn_trace(state.token, change);
}

}  // namespace

void start_learn_trace() { trace().on.store(true, std::memory_order_release); }

void stop_learn_trace() {
  auto& t = trace();
  t.on.store(false, std::memory_order_release);
  TraceLock lock(t);
  t.records.clear();
  t.broken = false;
}

bool learn_trace_on() { return trace().on.load(std::memory_order_acquire); }

void update_learn_trace(std::uint64_t dictation, const std::function<void(LearnTrace&)>& change) {
  auto& t = trace();
  if (!t.on.load(std::memory_order_acquire)) return;
  TraceLock lock(t);
  if (t.broken) return;
  auto it = std::find_if(t.records.begin(), t.records.end(), [&](const LearnTrace& r) { return r.dictation == dictation; });
  if (it == t.records.end()) {
    t.records.push_back(LearnTrace{.dictation = dictation});
    if (t.records.size() > kLearnTraceLimit) t.records.erase(t.records.begin());
    it = t.records.end() - 1;
  }
  change(*it);
}

std::optional<LearnTrace> find_learn_trace(std::uint64_t dictation) {
  auto& t = trace();
  TraceLock lock(t);
  if (t.broken) return std::nullopt;
  for (const auto& r : t.records)
    if (r.dictation == dictation) return r;
  return std::nullopt;
}

std::size_t learn_trace_count() {
  auto& t = trace();
  TraceLock lock(t);
  return t.broken ? 0 : t.records.size();
}

namespace {

struct LatestInsertion {
  std::mutex mutex;
  std::optional<std::uint64_t> dictation;
};

LatestInsertion& latest_insertion() {
  static LatestInsertion latest;
  return latest;
}

}  // namespace

void note_latest_insertion(std::uint64_t dictation) {
  auto& latest = latest_insertion();
  std::lock_guard lock(latest.mutex);
  latest.dictation = dictation;
}

std::pair<bool, std::uint64_t> latest_insertion_id() {
  auto& latest = latest_insertion();
  std::lock_guard lock(latest.mutex);
  return {latest.dictation.has_value(), latest.dictation.value_or(0)};
}

bool learn_trace_broken() {
  auto& t = trace();
  TraceLock lock(t);
  return t.broken;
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
    update_trace_of(state, [&](LearnTrace& r) { r.edit = edited ? 1 : 0; });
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
      announced = true;
    } else if (counts.learnable > old_learnable) {
      const auto again = saved_fixes_for(candidates, state.stored);
      if (!again.empty()) {
        host.show_proof_line(again);
        announced = true;
      }
    }
    update_trace_of(state, [&](LearnTrace& r) {
      if (announced) ++r.proof_lines;
      r.decisions = state.stored;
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
