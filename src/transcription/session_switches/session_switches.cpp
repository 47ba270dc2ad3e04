// The switches' storage and the one publisher of the stored-audio mode.
#include "transcription/session_switches/session_switches.h"

#include "core/logging/log.h"

namespace vireth::actions {

StoredAudioMode STORED_AUDIO_MODE;
std::atomic<std::uint64_t> END_DECODE_TAIL{0};
std::atomic<bool> PUNCTUATION_REPAIR{false};
std::atomic<bool> PIECES_PUNCTUATION_REPAIR{false};
std::mutex SPEED_TABLE_LOCK;

std::optional<decode_config::DecodeCostTable> DecodeCostCache::copy() const {
  std::shared_lock lock(mutex_);
  return table_;
}

void DecodeCostCache::replace(std::optional<decode_config::DecodeCostTable> table) {
  std::unique_lock lock(mutex_);
  table_ = std::move(table);
}

DecodeCostCache& DECODE_COST_CACHE() {
  static DecodeCostCache cache;
  return cache;
}

void publish_stored_audio_mode(bool w12, bool pieces) {
  if (w12 != STORED_AUDIO_MODE.w12.load(std::memory_order_acquire) ||
      pieces != STORED_AUDIO_MODE.pieces.load(std::memory_order_acquire)) {
    VIRETH_INFO(kLogTarget, "Stored-audio final text: {}",
                w12 ? "W12 windows" : pieces ? "the rolling pieces" : "one run");
  }
  STORED_AUDIO_MODE.w12.store(w12);
  STORED_AUDIO_MODE.pieces.store(pieces);
}

}  // namespace vireth::actions
