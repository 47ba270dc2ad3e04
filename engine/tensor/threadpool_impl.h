// The thread pool and the barrier the kernels of one job synchronise with. Every wait spins for a
// short while (handing the core to another runnable thread now and then, often the very thread
// being waited for) and then sleeps on a futex, so idle workers and waiting threads do not take
// cores that other work needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tensor/threadpool.h"

namespace vt {

// Barrier for the nth threads of one job: spins briefly, then sleeps until the last one arrives.
class Barrier {
 public:
  void wait(int nth);

 private:
  std::atomic<int> count_{0};
  std::atomic<uint32_t> gen_{0};
};

// The threads computing one graph with a shared job: the caller, a member from the start, and the
// workers that join while it runs. Members meet at the end of every step: a node (or a run of
// small nodes), or a sync inside a node. A worker joins at the start of a node, or while the
// members wait at a sync of the node's first part (it then runs the node from its start like
// them), never after such a sync: so no node waits for a worker that has not started, and every
// member meets the others at the same points.
class Crew {
 public:
  static constexpr uint32_t kDone = 0xffffff;  // the phase once the caller has finished

  // Joins at the current node; returns its phase, or kDone once the caller has finished. Waits
  // while the members are past a sync inside a node.
  uint32_t join();
  // Meets the other members at the end of the current node (`node_end`) or at a sync inside it.
  void arrive(bool node_end);
  // Marks the graph finished (the caller, after its last node): later joins return kDone.
  void finish();

 private:
  // phase (24 bits) | syncs passed inside the phase (8) | members (16) | arrived (16)
  std::atomic<uint64_t> word_{uint64_t{1} << 16};
};

// The steps of one graph taken by whichever threads are running. A step is a node (or a run of
// small nodes) or, for a node whose work comes in parts, one part of it. A thread enters the
// current step, takes the step's work from its counters until none is left and then leaves it;
// the last to leave opens the next step. So a step ends when its work is done, not when every
// thread has come by: a thread the system has descheduled between two chunks, or a worker that has
// not started yet, holds up nobody, and it enters whatever step is open when it runs again.
// A thread enters a node only at its first part, since it must run the node's code from the start.
class Relay {
 public:
  // Enters the first step of phase `phase` or, when the graph is already past it, that of the
  // phase open now (waiting while a node is past its first part); returns the phase entered, which
  // is `n_phases` or more once every phase is done (nothing entered then).
  uint32_t enter(uint32_t phase, uint32_t n_phases);
  // Leaves the current part of a node and enters its next part; false when the node was finished
  // by others meanwhile (the thread is then in no step and must not touch the node again).
  bool next_part();
  // Leaves the current step (the last part of a node); the last to leave opens the next phase.
  void leave();
  uint32_t phase() const { return static_cast<uint32_t>(word_.load(std::memory_order_acquire) >> 40); }

 private:
  // phase (24 bits) | parts passed inside the phase (8) | threads inside the step (32)
  std::atomic<uint64_t> word_{0};
};

// Thread rules: `run` and `run_shared` may be called from any number of threads at once; the pool
// computes one job at a time and the others wait for it. A job that calls back into its own pool
// computes the inner job on its own thread. The pool must not be destroyed while a job runs on it.
class ThreadPool {
 public:
  explicit ThreadPool(const ThreadPoolParams& params);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int n_threads() const { return n_threads_; }

  // Calls fn(ith, nth) for ith in [0, nth) (nth capped to the pool size), the caller being
  // thread 0; returns when every call has returned. Every index runs: a kernel may split its
  // work by ith and meet the others at a barrier.
  void run(int nth, const std::function<void(int ith, int nth)>& fn);

  // Calls fn(ith) on the caller's thread (ith 0) and on every worker that is free to join while
  // the caller's call runs (ith 1 .. n_threads - 1, each at most once); returns when every call
  // that started has returned. fn takes its work from a shared source (a counter), so the work is
  // done by the threads that are running and nobody waits for a worker the system has not
  // scheduled: at worst the caller does all of it.
  void run_shared(const std::function<void(int ith)>& fn);

 private:
  void worker(std::stop_token stop, int index);
  // Makes the job visible to the workers (job fields set, `mutex_` held) and wakes them.
  void open_job();
  // Lets no further worker in and waits for those inside: afterwards no worker touches the job.
  void close_job();

  const int n_threads_;
  const int64_t spin_us_;  // how long a waiting thread spins before it sleeps
  std::mutex mutex_;       // held by the thread whose job runs
  // The current job, written under `mutex_` before `gen_` advances, read by workers inside it.
  const std::function<void(int, int)>* job_ = nullptr;
  const std::function<void(int)>* shared_job_ = nullptr;
  int job_nth_ = 0;
  std::atomic<uint32_t> gen_{0};      // advanced for every job (never to 0) and at shut-down
  std::atomic<uint32_t> open_{0};     // the generation workers may enter; 0 when closed
  std::atomic<int> entered_{0};       // workers inside a job (or checking whether they may be)
  std::atomic<int> pending_{0};       // indices of a `run` job not yet done
  std::vector<std::jthread> workers_;
};

}  // namespace vt
