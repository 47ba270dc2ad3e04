// Thread caps (process-wide and per calling thread), the per-thread abort hook, and the small
// parallel-for the engine uses for per-utterance and per-frame work.
#pragma once

#include <cstdint>
#include <functional>

namespace transcribe {

bool thread_abort_installed();
int32_t poll_thread_abort();

// n limited by the process cap, then by the calling thread's cap; at least 1.
int32_t cap_threads(int32_t n);

// Hardware threads the calling thread may run on (its affinity, on Linux), at least 1.
int32_t hardware_threads();

// `requested` when 0 < requested < hardware threads, else the hardware count; then capped.
int32_t resolve_threads(int32_t requested);

// Runs task(0) … task(n−1) on up to `threads` threads (< 1: all hardware threads), each index
// exactly once, taken in increasing order. Returns whether every task returned true. An exception
// inside a task, or a worker that cannot be started, stops the handing out of further indices;
// every started worker is joined and the first exception is rethrown on the calling thread,
// where the entry point's wall turns it into a status.
bool parallel_for(int32_t n, int32_t threads, const std::function<bool(int32_t)>& task);

}  // namespace transcribe
