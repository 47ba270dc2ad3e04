// Worker threads that spin briefly between jobs and then sleep, and the barrier of one job.
#include <chrono>

#include "tensor/threadpool_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VT_PAUSE() _mm_pause()
#else
#define VT_PAUSE() ((void)0)
#endif

namespace vt {
namespace {

constexpr int kPauseSpins = 64;          // first checks, without looking at the clock
constexpr int kYieldEvery = 64;          // then the core is offered to others this often
constexpr int64_t kBarrierSpinUs = 100;  // a barrier's spin before it sleeps
constexpr int64_t kUsPerPoll = 4;        // the poll level 0 .. 100 gives a worker's spin 0 .. 400 us

// The pool whose job this thread is computing, so that a job calling back into it runs inline.
thread_local const ThreadPool* t_in_job = nullptr;

// Spins until `pred` holds or `spin_us` passed; true when it holds. After a few checks it yields
// the core now and then: on a busy machine the thread being waited for may be queued behind us.
template <typename Pred>
bool spin_until(Pred pred, int64_t spin_us) {
  if (spin_us <= 0) return pred();
  for (int i = 0; i < kPauseSpins; ++i) {
    if (pred()) return true;
    VT_PAUSE();
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_us);
  for (int i = 1;; ++i) {
    if (pred()) return true;
    if (i % kYieldEvery != 0) {
      VT_PAUSE();
      continue;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
}

// Waits until `a` holds `want`: spins, then sleeps on the word.
template <typename T>
void wait_for(const std::atomic<T>& a, T want, int64_t spin_us) {
  if (spin_until([&] { return a.load(std::memory_order_acquire) == want; }, spin_us)) return;
  for (T v = a.load(std::memory_order_acquire); v != want; v = a.load(std::memory_order_acquire))
    a.wait(v, std::memory_order_acquire);
}

// Waits until `a` no longer holds `old`: spins, then sleeps on the word.
template <typename T>
void wait_change(const std::atomic<T>& a, T old, int64_t spin_us) {
  if (spin_until([&] { return a.load(std::memory_order_acquire) != old; }, spin_us)) return;
  while (a.load(std::memory_order_acquire) == old) a.wait(old, std::memory_order_acquire);
}

// Marks this thread as computing a job of `pool` for its lifetime.
class InJob {
 public:
  explicit InJob(const ThreadPool* pool) : previous_(t_in_job) { t_in_job = pool; }
  ~InJob() { t_in_job = previous_; }
  InJob(const InJob&) = delete;
  InJob& operator=(const InJob&) = delete;

 private:
  const ThreadPool* previous_;
};

}  // namespace

void Barrier::wait(int nth) {
  if (nth <= 1) return;
  const uint32_t gen = gen_.load(std::memory_order_acquire);
  if (count_.fetch_add(1, std::memory_order_acq_rel) == nth - 1) {
    count_.store(0, std::memory_order_relaxed);
    gen_.fetch_add(1, std::memory_order_release);
    gen_.notify_all();  // a system call only when somebody sleeps
    return;
  }
  wait_change(gen_, gen, kBarrierSpinUs);
}

namespace {

constexpr uint64_t kOneMember = uint64_t{1} << 16;
uint32_t phase_of(uint64_t w) { return static_cast<uint32_t>(w >> 40); }
uint32_t step_of(uint64_t w) { return static_cast<uint32_t>(w >> 32); }  // phase and syncs
uint32_t members_of(uint64_t w) { return static_cast<uint32_t>(w >> 16) & 0xffff; }
uint32_t arrived_of(uint64_t w) { return static_cast<uint32_t>(w) & 0xffff; }
uint32_t syncs_of(uint64_t w) { return step_of(w) & 0xff; }

// Waits until the step of `word` is no longer `step`: spins, then sleeps on the word.
void wait_step(const std::atomic<uint64_t>& word, uint32_t step) {
  if (spin_until([&] { return step_of(word.load(std::memory_order_acquire)) != step; }, kBarrierSpinUs)) return;
  for (uint64_t v = word.load(std::memory_order_acquire); step_of(v) == step; v = word.load(std::memory_order_acquire))
    word.wait(v, std::memory_order_acquire);
}

}  // namespace

uint32_t Crew::join() {
  uint64_t w = word_.load(std::memory_order_acquire);
  for (;;) {
    if (phase_of(w) == kDone) return kDone;
    if (syncs_of(w) != 0) {  // past a sync inside a node: join at the next one
      wait_step(word_, step_of(w));
      w = word_.load(std::memory_order_acquire);
      continue;
    }
    if (word_.compare_exchange_weak(w, w + kOneMember, std::memory_order_acq_rel, std::memory_order_acquire))
      return phase_of(w);
  }
}

void Crew::arrive(bool node_end) {
  uint64_t w = word_.load(std::memory_order_acquire);
  for (;;) {
    if (arrived_of(w) + 1 < members_of(w)) {
      if (word_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        wait_step(word_, step_of(w));
        return;
      }
      continue;
    }
    // The last to arrive opens the next step (a node end: the next phase, with no sync passed).
    const uint64_t members = w & (uint64_t{0xffff} << 16);
    const uint64_t next = node_end ? ((static_cast<uint64_t>(phase_of(w)) + 1) << 40) | members
                                   : ((static_cast<uint64_t>(step_of(w)) + 1) << 32) | members;
    if (word_.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      word_.notify_all();
      return;
    }
  }
}

void Crew::finish() {
  uint64_t w = word_.load(std::memory_order_acquire);
  while (!word_.compare_exchange_weak(w, (static_cast<uint64_t>(kDone) << 40) | (w & 0xffffffff), std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
  }
  word_.notify_all();
}

namespace {

constexpr uint64_t kOneStep = uint64_t{1} << 32;
uint32_t inside_of(uint64_t w) { return static_cast<uint32_t>(w); }

}  // namespace

uint32_t Relay::enter(uint32_t phase, uint32_t n_phases) {
  uint64_t w = word_.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t now = phase_of(w);
    if (now >= n_phases) return now;
    if (now < phase || syncs_of(w) != 0) {  // the step before is not done, or the node is past its first part
      wait_step(word_, step_of(w));
      w = word_.load(std::memory_order_acquire);
      continue;
    }
    if (word_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) return now;
  }
}

bool Relay::next_part() {
  uint64_t w = word_.load(std::memory_order_acquire);
  for (;;) {
    // The last to leave a part opens the next one and stays inside it.
    const bool last = inside_of(w) == 1;
    const uint64_t next = last ? ((w & ~uint64_t{0xffffffff}) + kOneStep) | 1 : w - 1;
    if (word_.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      if (!last) break;
      word_.notify_all();
      return true;
    }
  }
  const uint32_t step = step_of(w);
  wait_step(word_, step);
  for (w = word_.load(std::memory_order_acquire); step_of(w) == step + 1;)
    if (word_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  return false;  // the node was finished by the others meanwhile
}

void Relay::leave() {
  uint64_t w = word_.load(std::memory_order_acquire);
  for (;;) {
    const bool last = inside_of(w) == 1;
    const uint64_t next = last ? static_cast<uint64_t>(phase_of(w) + 1) << 40 : w - 1;
    if (word_.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      if (last) word_.notify_all();
      return;
    }
  }
}

ThreadPool::ThreadPool(const ThreadPoolParams& params)
    : n_threads_(params.n_threads < 1 ? 1 : params.n_threads),
      spin_us_(static_cast<int64_t>(params.poll > 100 ? 100 : params.poll) * kUsPerPoll) {
  for (int i = 1; i < n_threads_; ++i)
    workers_.emplace_back([this, i](std::stop_token stop) { worker(stop, i); });
}

ThreadPool::~ThreadPool() {
  std::lock_guard lock(mutex_);  // a job another thread runs finishes first
  for (auto& w : workers_) w.request_stop();
  gen_.fetch_add(1, std::memory_order_seq_cst);
  gen_.notify_all();
  workers_.clear();  // joins
}

void ThreadPool::open_job() {
  uint32_t gen = gen_.load(std::memory_order_relaxed) + 1;
  if (gen == 0) gen = 1;  // 0 means closed
  // A worker that sees the new generation also sees it open (both stores are sequentially
  // consistent, in this order).
  open_.store(gen, std::memory_order_seq_cst);
  gen_.store(gen, std::memory_order_seq_cst);
  gen_.notify_all();
}

void ThreadPool::close_job() {
  // Either a worker entering sees the job closed, or we see it entered and wait for it to leave.
  open_.store(0, std::memory_order_seq_cst);
  wait_for(entered_, 0, spin_us_);
}

void ThreadPool::run(int nth, const std::function<void(int, int)>& fn) {
  if (nth > n_threads_) nth = n_threads_;
  if (nth <= 1 || t_in_job == this) {
    fn(0, 1);
    return;
  }
  std::lock_guard lock(mutex_);
  job_ = &fn;
  shared_job_ = nullptr;
  job_nth_ = nth;
  pending_.store(nth - 1, std::memory_order_relaxed);
  open_job();
  {
    InJob in(this);
    fn(0, nth);
  }
  wait_for(pending_, 0, spin_us_);
  close_job();
}

void ThreadPool::run_shared(const std::function<void(int)>& fn) {
  if (n_threads_ == 1 || t_in_job == this) {
    fn(0);
    return;
  }
  std::lock_guard lock(mutex_);
  job_ = nullptr;
  shared_job_ = &fn;
  job_nth_ = n_threads_;
  open_job();
  {
    InJob in(this);
    fn(0);
  }
  close_job();
}

void ThreadPool::worker(std::stop_token stop, int index) {
  uint32_t seen = 0;
  for (;;) {
    wait_change(gen_, seen, spin_us_);
    seen = gen_.load(std::memory_order_acquire);
    if (stop.stop_requested()) return;
    entered_.fetch_add(1, std::memory_order_seq_cst);
    // A worker that woke late may find its job closed (and another one open, which it takes
    // next time round): it then leaves without touching the job's fields.
    if (open_.load(std::memory_order_seq_cst) == seen) {
      InJob in(this);
      if (shared_job_) {
        (*shared_job_)(index);
      } else if (index < job_nth_) {
        (*job_)(index, job_nth_);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
      }
    }
    if (entered_.fetch_sub(1, std::memory_order_acq_rel) == 1) entered_.notify_one();
  }
}

ThreadPoolParams threadpool_params_default(int n_threads) {
  ThreadPoolParams p;
  p.n_threads = n_threads;
  return p;
}

ThreadPool* threadpool_new(const ThreadPoolParams* params) {
  if (!params || params->n_threads < 1) return nullptr;
  return new ThreadPool(*params);
}

void threadpool_free(ThreadPool* pool) { delete pool; }

int threadpool_n_threads(const ThreadPool* pool) { return pool ? pool->n_threads() : 0; }

}  // namespace vt
