// Worker thread pools. A pool runs one job at a time: `run` calls fn(ith) on nth threads (the
// caller's thread is thread 0) and returns when all have finished. Workers spin for a short while
// after a job (the poll level), offering their core to other threads now and then, and then sleep
// until the next one. Several threads may use one pool; their jobs run one after the other.
#pragma once

#include <functional>

namespace vt {

inline constexpr int kMaxCpus = 512;

struct ThreadPoolParams {
  bool cpumask[kMaxCpus] = {};  // CPUs the workers may run on; all false means any
  int n_threads = 1;
  int prio = 0;                 // 0 normal; only normal priority is supported
  unsigned poll = 50;           // 0 sleep at once .. 100 spin longest (400 us)
  bool strict_cpu = false;       // placement is left to the system either way
  bool paused = false;           // a paused pool starts with its first job
};

ThreadPoolParams threadpool_params_default(int n_threads);

class ThreadPool;

// nullptr when n_threads < 1. Free with threadpool_free (not while a job runs on it).
ThreadPool* threadpool_new(const ThreadPoolParams* params);
void threadpool_free(ThreadPool* pool);
int threadpool_n_threads(const ThreadPool* pool);

}  // namespace vt
