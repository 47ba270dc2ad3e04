// Thread caps, abort hook and parallel-for.
#include "threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "transcribe.h"

namespace transcribe {
namespace {

std::atomic<int32_t> g_process_cap{0};
thread_local int32_t t_thread_cap = 0;
thread_local transcribe_abort_callback t_abort = nullptr;
thread_local void* t_abort_user = nullptr;

}  // namespace

bool thread_abort_installed() { return t_abort != nullptr; }

int32_t poll_thread_abort() { return t_abort ? t_abort(t_abort_user) : 0; }

int32_t cap_threads(int32_t n) {
  const int32_t pc = g_process_cap.load();
  if (pc > 0 && pc < n) n = pc;
  if (t_thread_cap > 0 && t_thread_cap < n) n = t_thread_cap;
  return n < 2 ? 1 : n;
}

int32_t hardware_threads() {
  const unsigned hw = std::thread::hardware_concurrency();
  int32_t n = hw < 1 ? 1 : static_cast<int32_t>(hw);
#ifdef __linux__
  // The processors the calling thread may run on: a container or `taskset` narrows them, and
  // threads beyond them only take turns with each other.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) n = std::min(n, CPU_COUNT(&allowed));
#endif
  return n;
}

int32_t resolve_threads(int32_t requested) {
  const int32_t hw = hardware_threads();
  return cap_threads(requested > 0 && requested < hw ? requested : hw);
}

bool parallel_for(int32_t n, int32_t threads, const std::function<bool(int32_t)>& task) {
  if (n < 1) return true;
  if (threads < 1) threads = cap_threads(hardware_threads());
  threads = std::min(cap_threads(threads), n);

  std::atomic<int32_t> next{0};
  std::atomic<bool> ok{true};
  std::mutex error_mu;
  std::exception_ptr error;
  auto work = [&] {
    for (int32_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      try {
        if (!task(i)) ok.store(false);
      } catch (...) {
        std::lock_guard<std::mutex> lock(error_mu);
        if (!error) error = std::current_exception();
        next.store(n);
        return;
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    bool start_failed = false;
    try {
      workers.reserve(static_cast<size_t>(threads - 1));
      for (int32_t w = 1; w < threads; ++w) workers.emplace_back(work);
    } catch (...) {
      std::lock_guard<std::mutex> lock(error_mu);
      if (!error) error = std::current_exception();
      next.store(n);
      start_failed = true;
    }
    if (!start_failed) work();
  }  // joins every started worker
  if (error) std::rethrow_exception(error);
  return ok.load();
}

}  // namespace transcribe

extern "C" {

void transcribe_vireth_set_process_threads_cap(int32_t cap) { transcribe::g_process_cap.store(std::max(cap, 0)); }

void transcribe_vireth_set_thread_threads_cap(int32_t cap) { transcribe::t_thread_cap = std::max(cap, 0); }

void transcribe_vireth_set_thread_abort(transcribe_abort_callback cb, void* user_data) {
  transcribe::t_abort = cb;
  transcribe::t_abort_user = user_data;
}

}  // extern "C"
