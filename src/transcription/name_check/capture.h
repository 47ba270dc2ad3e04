// What the rescoring hook captures of one decoded utterance for the name re-check, the scorer
// that the capture's decoder snapshot stands for, and the per-thread capture slot and switch.
//
// Thread rules: the slot and the switch belong to the calling thread; the switches that decide
// availability are process-wide and safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/name_check/name_list.h"

struct RescoreGroupInput;

namespace vireth::name_check {

// The decoder snapshot of a capture: encodes texts to the model's token ids and scores token
// sequences against the captured audio. Implementations never throw.
class Scorer {
 public:
  virtual ~Scorer() = default;
  // One encoding attempt: the ids (1 to capacity of them) or nothing.
  virtual std::optional<std::vector<std::int32_t>> encode(std::string_view text) const = 0;
  // 0 success, −2 deadline passed, other negative values failure. `work` receives the work units.
  virtual std::int32_t score(const RescoreGroupInput* groups, std::int32_t n_groups, float* acoustic, float* prior,
                             std::size_t* work, std::int64_t budget_us) const = 0;
  // Identifies the model the snapshot came from, so that cached encodings stay with their model.
  virtual std::uintptr_t model_identity() const = 0;
};

struct HeardWord {
  std::string whole;
  std::string core;
  std::string suffix;
  std::size_t first_token = 0;
  std::size_t core_end = 0;
  std::size_t end_token = 0;
};

struct PartMatch {
  std::uint64_t first_word = 0, last_word = 0, missed_first = 0, missed_end = 0, entry = 0, missed_part = 0;
  bool operator==(const PartMatch&) const = default;
};

enum class JoinKind : std::uint8_t { Fuzzy = 0, Exact = 1 };
struct JoinMatch {
  std::uint64_t first_word = 0, last_word = 0, entry = 0;
  float distance = 0;
  JoinKind kind = JoinKind::Fuzzy;
};

struct HookCapture {
  std::vector<std::int32_t> token_ids;
  std::vector<std::int32_t> frame_indices;
  std::vector<HeardWord> words;
  std::vector<std::size_t> unknown_words;
  std::vector<PartMatch> part_matches;
  std::vector<JoinMatch> join_matches;
  std::shared_ptr<const NameList> names;
  std::unique_ptr<Scorer> snapshot;
};

// Process-wide switches.
void set_name_check_enabled(bool enabled);
bool name_check_enabled();
using KnownWordFilter = std::function<bool(std::string_view word)>;
void install_known_word_filter(KnownWordFilter filter);  // null removes it
bool is_known_word(std::string_view word);               // false while none is installed
bool known_word_filter_installed();
// Enabled, a known-word filter installed and a non-empty name list.
bool name_check_available();

// The calling thread's capture slot.
void store_capture(std::unique_ptr<HookCapture> capture);  // replaces (and frees) any held one
std::unique_ptr<HookCapture> take_capture();
// Frees a capture still held by this thread. The engine's owner calls it before the engine is
// torn down, so that no snapshot outlives the engine; a thread's end frees it too.
void discard_capture();
// Whether capturing is switched on for the calling thread.
bool name_check_armed();

// Arms the calling thread for one decode when the re-check is available: empties the slot and
// switches capturing on; the destructor puts the switch back on every exit path.
class CaptureArm {
 public:
  CaptureArm();
  ~CaptureArm();
  CaptureArm(const CaptureArm&) = delete;
  CaptureArm& operator=(const CaptureArm&) = delete;
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
  bool previous_ = false;
};

}  // namespace vireth::name_check
