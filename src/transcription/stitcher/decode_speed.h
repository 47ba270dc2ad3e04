// Hands one decode's speed to the session's pace monitor and applies what it orders: a lower
// thread cap for the calling thread, and the end of re-decodes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "audio/engine_abort/flat_wait.h"
#include "transcribe.h"

namespace vireth::stitcher {

struct SpeedOrders {
  bool redecodes_off = false;
  bool any = false;
};

// `thread_cap` is the cap last applied for this thread; it is updated when a new one applies.
inline SpeedOrders report_decode_speed(engine_abort::DecodePaceMonitor* monitor, double audio_s, double decode_s,
                                       std::optional<std::int32_t>& thread_cap) {
  if (!monitor) return {};
  const engine_abort::ThrottleOrders orders = monitor->record_decode_time(audio_s, decode_s);
  if (orders.reduced_threads) {
    const auto cap = static_cast<std::int32_t>(*orders.reduced_threads);
    if (thread_cap != cap) {
      transcribe_vireth_set_thread_threads_cap(std::max(cap, 0));
      thread_cap = cap;
    }
  }
  return {orders.redecodes_off, orders.redecodes_off || orders.pieces_off || orders.reduced_threads.has_value()};
}

}  // namespace vireth::stitcher
