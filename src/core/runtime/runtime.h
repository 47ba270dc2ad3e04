// The task runtime: a worker pool for commands and background tasks, a blocking pool for file,
// hashing and download work, and timers that fire on the worker pool.
//
// Thread rules: every member may be called from any thread. The destructor stops both pools
// (queued work that has not started is dropped, running work is waited for), so work must end
// on its own or watch a stop flag. The Runtime must outlive every Timer made from it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "core/runtime/task.h"

namespace vireth::runtime {

// A pending one-shot timer; once cancel() returns (or the handle is dropped) its work does not
// start, unless it had started already.
class Timer {
 public:
  struct State {
    explicit State(asio::io_context& io, std::chrono::steady_clock::duration delay) : timer(io, delay) {}
    asio::steady_timer timer;
    std::atomic<bool> cancelled{false};
  };
  Timer() = default;
  explicit Timer(std::shared_ptr<State> timer) : timer_(std::move(timer)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept {
    cancel();
    timer_ = std::move(other.timer_);
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel();

 private:
  std::shared_ptr<State> timer_;
};

class Runtime {
 public:
  struct Options {
    std::size_t workers = 4;
    std::size_t blocking = 4;
  };
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `f` on the worker pool.
  template <class F>
  auto spawn(F f) {
    auto [body, task] = detail::packaged(std::move(f));
    asio::post(workers_, std::move(body));
    return std::move(task);
  }

  // Runs `f` on the blocking pool (file, hashing and network work).
  template <class F>
  auto spawn_blocking(F f) {
    auto [body, task] = detail::packaged(std::move(f));
    asio::post(blocking_, std::move(body));
    return std::move(task);
  }

  // Runs `f` on the worker pool once `delay` has passed, unless the timer is cancelled first.
  Timer run_after(std::chrono::steady_clock::duration delay, std::function<void()> f);

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  asio::io_context timers_;
  asio::executor_work_guard<asio::io_context::executor_type> timers_guard_;
  std::jthread timer_thread_;
};

// Names the calling thread (Linux keeps its first 15 bytes) until the scope ends, then gives it
// back the name it had: for long work on a pool thread that tools should tell apart.
class ScopedThreadName {
 public:
  explicit ScopedThreadName(std::string_view name);
  ~ScopedThreadName();
  ScopedThreadName(const ScopedThreadName&) = delete;
  ScopedThreadName& operator=(const ScopedThreadName&) = delete;

 private:
  char before_[16] = {};
  bool named_ = false;
};

// The runtime of work that is handed none of its own (the assistant's answer tasks, its timed
// requests and screen reads): the one start-up names, else one made on first use (tools and
// tests) that is never torn down. `use_shared_runtime(nullptr)` goes back to that one; the named
// runtime must outlive every call that may reach it.
void use_shared_runtime(Runtime* runtime);
Runtime& shared_runtime();

// The main thread's event loop as other threads reach it: work posted here runs on that thread,
// in order. The shell's event loop implements it; tests run `LoopMainThread`.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> f) = 0;
};

// A main-thread loop that the owning thread runs by hand.
class LoopMainThread final : public MainThread {
 public:
  void post(std::function<void()> f) override;
  // Runs posted work on the calling thread until `timeout` has passed; returns how many ran.
  std::size_t run_for(std::chrono::steady_clock::duration timeout);
  // Runs what is posted now and returns at once.
  std::size_t run_pending();

 private:
  asio::io_context loop_;
};

}  // namespace vireth::runtime
