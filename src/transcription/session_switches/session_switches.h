// The process-wide switches that tell the transcription machinery how this machine turns audio
// into text: the stored-audio mode, the end-decode tail, the two punctuation repairs, the cached
// decode-cost table of the selected model, and the lock of the speed-table updates.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/decode_config/cost_records.h"

namespace vireth::actions {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::actions";

// How audio stored for later gets its final text: W12 windows, the rolling pieces, or one run
// (both clear). Loads acquire, stores are sequentially consistent.
struct StoredAudioMode {
  std::atomic<bool> w12{false};
  std::atomic<bool> pieces{false};
};
extern StoredAudioMode STORED_AUDIO_MODE;

// Samples at 16 kHz of the end decode for the last word's ending; 0 is off, never above 96 000.
extern std::atomic<std::uint64_t> END_DECODE_TAIL;
extern std::atomic<bool> PUNCTUATION_REPAIR;
extern std::atomic<bool> PIECES_PUNCTUATION_REPAIR;

// Serialises every read, update and write of the speed records in the settings.
extern std::mutex SPEED_TABLE_LOCK;

// The decode-cost table of the selected model, behind a read-write lock.
class DecodeCostCache {
 public:
  std::optional<decode_config::DecodeCostTable> copy() const;
  void replace(std::optional<decode_config::DecodeCostTable> table);
  // Runs `read` on the table (or none) under the shared lock.
  template <typename F>
  auto with(F&& read) const {
    std::shared_lock lock(mutex_);
    return read(table_);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::optional<decode_config::DecodeCostTable> table_;
};
// Created on first use.
DecodeCostCache& DECODE_COST_CACHE();

// Stores the stored-audio flags; when either changes, logs "Stored-audio final text: …".
void publish_stored_audio_mode(bool w12, bool pieces);

}  // namespace vireth::actions
