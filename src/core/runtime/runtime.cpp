// The worker and blocking pools, timers, and the hand-run main-thread loop.
#include "core/runtime/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace vireth::runtime {

void Timer::cancel() {
  if (timer_) {
    timer_->cancelled = true;
    asio::post(timer_->timer.get_executor(), [t = timer_] { t->timer.cancel(); });
    timer_.reset();
  }
}

Runtime::Runtime(Options options)
    : workers_(std::max<std::size_t>(1, options.workers)),
      blocking_(std::max<std::size_t>(1, options.blocking)),
      timers_guard_(asio::make_work_guard(timers_)),
      timer_thread_([this] { timers_.run(); }) {}

Runtime::~Runtime() {
  timers_guard_.reset();
  timers_.stop();
  timer_thread_.join();
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}

Timer Runtime::run_after(std::chrono::steady_clock::duration delay, std::function<void()> f) {
  auto timer = std::make_shared<Timer::State>(timers_, delay);
  timer->timer.async_wait([this, timer, f = std::move(f)](const std::error_code& ec) mutable {
    if (ec || timer->cancelled) return;
    asio::post(workers_, [timer, f = std::move(f)] {
      if (!timer->cancelled) f();
    });
  });
  return Timer(std::move(timer));
}

ScopedThreadName::ScopedThreadName(std::string_view name) {
  if (pthread_getname_np(pthread_self(), before_, sizeof before_) != 0) return;
  const std::string cut(name.substr(0, 15));
  named_ = pthread_setname_np(pthread_self(), cut.c_str()) == 0;
}

ScopedThreadName::~ScopedThreadName() {
  if (named_) pthread_setname_np(pthread_self(), before_);
}

namespace {

std::atomic<Runtime*>& named_shared_runtime() {
  static std::atomic<Runtime*> named{nullptr};
  return named;
}

}  // namespace

void use_shared_runtime(Runtime* runtime) { named_shared_runtime().store(runtime, std::memory_order_release); }

Runtime& shared_runtime() {
  if (Runtime* named = named_shared_runtime().load(std::memory_order_acquire)) return *named;
  // Never destroyed: work still running when the process ends must not meet a pool being torn
  // down among the other statics.
  static Runtime* const own = new Runtime(Runtime::Options{});
  return *own;
}

void LoopMainThread::post(std::function<void()> f) { asio::post(loop_, std::move(f)); }

std::size_t LoopMainThread::run_for(std::chrono::steady_clock::duration timeout) {
  auto guard = asio::make_work_guard(loop_);
  loop_.restart();
  const std::size_t ran = loop_.run_for(timeout);
  return ran;
}

std::size_t LoopMainThread::run_pending() {
  loop_.restart();
  return loop_.poll();
}

}  // namespace vireth::runtime
