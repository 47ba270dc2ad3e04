// The scheduler: graph memory planned by liveness (a tensor's bytes are reused once the last node
// that reads it has run), then computed on the first back end, with the evaluation callback.
#include "tensor/sched.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tensor/backend_impl.h"
#include "tensor/context_impl.h"
#include "tensor/log.h"

namespace vt {

struct Sched {
  // Marks the tensors this scheduler placed, in any of its compute buffers: a buffer that grew is
  // freed and made anew, and the tensors of an earlier graph that point into the old one must be
  // placed again, which their buffer pointer alone cannot tell (the new buffer may even reuse
  // the old one's address). Never 0 and never reused by another scheduler.
  uint64_t id = 0;
  std::vector<Backend*> backends;
  size_t graph_size = 0;
  EvalCallback eval = nullptr;
  void* eval_data = nullptr;
  Buffer* compute = nullptr;
  const Graph* allocated = nullptr;
  size_t last_size = 0;
};

namespace {

// First-fit allocator over one address range; freed blocks merge with their neighbours.
class Arena {
 public:
  size_t alloc(size_t size) {
    size = align_up(std::max<size_t>(size, 1), kBufferAlignment);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < size) continue;
      const size_t offset = it->first;
      if (it->second == size) {
        free_.erase(it);
      } else {
        it->first += size;
        it->second -= size;
      }
      return offset;
    }
    // Grow the top: a free block ending at the top is extended.
    if (!free_.empty() && free_.back().first + free_.back().second == top_) {
      const size_t offset = free_.back().first;
      free_.pop_back();
      top_ = offset + size;
      high_ = std::max(high_, top_);
      return offset;
    }
    const size_t offset = top_;
    top_ += size;
    high_ = std::max(high_, top_);
    return offset;
  }
  void release(size_t offset, size_t size) {
    size = align_up(std::max<size_t>(size, 1), kBufferAlignment);
    auto it = std::lower_bound(free_.begin(), free_.end(), std::make_pair(offset, size_t{0}));
    it = free_.insert(it, {offset, size});
    if (it + 1 != free_.end() && it->first + it->second == (it + 1)->first) {
      it->second += (it + 1)->second;
      free_.erase(it + 1);
    }
    if (it != free_.begin() && (it - 1)->first + (it - 1)->second == it->first) {
      (it - 1)->second += it->second;
      free_.erase(it);
    }
  }
  size_t high() const { return high_; }

 private:
  std::vector<std::pair<size_t, size_t>> free_;  // (offset, size), sorted by offset
  size_t top_ = 0;
  size_t high_ = 0;
};

const Tensor* base_of(const Tensor* t) { return t->view_src ? t->view_src : t; }

// The ids of the schedulers alive now. A tensor placed by a scheduler that has been freed points
// into freed memory, so any scheduler places it again.
std::mutex g_live_mutex;
std::unordered_set<uint64_t>& live_ids() {
  static std::unordered_set<uint64_t> ids;
  return ids;
}
bool sched_alive(uint64_t id) {
  std::lock_guard lock(g_live_mutex);
  return live_ids().contains(id);
}

}  // namespace

Sched* sched_new(Backend** backends, int n_backends, size_t graph_size, bool, bool) {
  if (!backends || n_backends < 1) return nullptr;
  auto* s = new (std::nothrow) Sched;
  if (!s) return nullptr;
  static std::atomic<uint64_t> next_id{1};
  s->id = next_id.fetch_add(1);
  {
    std::lock_guard lock(g_live_mutex);
    live_ids().insert(s->id);
  }
  s->backends.assign(backends, backends + n_backends);
  s->graph_size = graph_size;
  return s;
}

void sched_free(Sched* sched) {
  if (!sched) return;
  {
    std::lock_guard lock(g_live_mutex);
    live_ids().erase(sched->id);
  }
  backend_buffer_free(sched->compute);
  delete sched;
}

void sched_reset(Sched* sched) {
  if (sched) sched->allocated = nullptr;
}

bool sched_alloc_graph(Sched* s, Graph* g) {
  if (!s || graph_failed(g)) {
    log(LogLevel::Error, "sched_alloc_graph: no graph (a failed build)");
    return false;
  }
  if (g->nodes.size() > s->graph_size) {
    log(LogLevel::Error, "sched_alloc_graph: graph of %zu nodes exceeds the scheduler's %zu", g->nodes.size(),
        s->graph_size);
    return false;
  }
  // Tensors this scheduler gives memory: no data yet, data from its own earlier allocation, or data
  // of a scheduler freed since (a graph computed by one scheduler, then by another).
  std::unordered_map<uint64_t, bool> dead;  // asked once per other scheduler
  auto ours = [&](const Tensor* t) {
    if (t->sched_id == s->id) return true;
    if (t->sched_id == 0) return false;
    auto [it, fresh] = dead.try_emplace(t->sched_id, false);
    if (fresh) it->second = !sched_alive(t->sched_id);
    return it->second;
  };
  auto needs = [&](const Tensor* t) { return !t->view_src && (!t->data || ours(t)); };
  std::unordered_map<const Tensor*, int> last_use;
  for (int i = 0; i < static_cast<int>(g->nodes.size()); ++i)
    for (const Tensor* src : g->nodes[i]->src)
      if (src) last_use[base_of(src)] = i;

  Arena arena;
  std::unordered_map<const Tensor*, size_t> offset;
  for (Tensor* leaf : g->leafs)
    if (needs(leaf)) offset[leaf] = arena.alloc(nbytes(leaf));  // inputs live through the whole graph
  for (int i = 0; i < static_cast<int>(g->nodes.size()); ++i) {
    Tensor* node = g->nodes[i];
    if (needs(node)) offset[node] = arena.alloc(nbytes(node));
    for (const Tensor* src : node->src) {
      if (!src) continue;
      const Tensor* base = base_of(src);
      const auto it = offset.find(base);
      if (it == offset.end() || base->op == Op::None || (base->flags & (kFlagOutput | kFlagInput))) continue;
      auto lu = last_use.find(base);
      if (lu == last_use.end() || lu->second != i) continue;
      arena.release(it->second, nbytes(base));
      last_use.erase(lu);  // released once even when read twice by this node
    }
  }

  const size_t size = arena.high();
  Backend* be = s->backends.front();
  if (!s->compute || backend_buffer_get_size(s->compute) < size) {
    backend_buffer_free(s->compute);
    s->compute = nullptr;
    s->compute = backend_alloc_buffer(be, size);
    if (!s->compute) {
      log(LogLevel::Error, "sched_alloc_graph: cannot allocate %zu bytes of compute memory", size);
      return false;
    }
    backend_buffer_set_usage(s->compute, BufferUsage::Compute);
  }
  for (auto& [t, off] : offset) {
    Tensor* mt = const_cast<Tensor*>(t);
    mt->data = static_cast<char*>(backend_buffer_get_base(s->compute)) + off;
    mt->buffer = s->compute;
    mt->sched_id = s->id;
  }
  for (auto* list : {&g->leafs, &g->nodes})
    for (Tensor* t : *list) {
      if (t->view_src && (!t->data || ours(t->view_src))) t->data = nullptr;
      resolve_view_data(t);
    }
  s->allocated = g;
  s->last_size = size;
  return true;
}

Status sched_graph_compute(Sched* s, Graph* g) {
  if (!s || graph_failed(g)) return Status::Failed;
  if (s->allocated != g && !sched_alloc_graph(s, g)) return Status::AllocFailed;
  Backend* be = s->backends.front();
  const int n = static_cast<int>(g->nodes.size());
  if (!s->eval) return compute_nodes(be, g->nodes.data(), n);
  int start = 0;
  for (int i = 0; i < n; ++i) {
    Tensor* t = g->nodes[i];
    if (!s->eval(t, true, s->eval_data)) continue;
    const Status st = compute_nodes(be, g->nodes.data() + start, i + 1 - start);
    if (st != Status::Success) return st;
    start = i + 1;
    if (!s->eval(t, false, s->eval_data)) return Status::Aborted;
  }
  return start < n ? compute_nodes(be, g->nodes.data() + start, n - start) : Status::Success;
}

void sched_set_eval_callback(Sched* s, EvalCallback callback, void* user_data) {
  if (!s) return;
  s->eval = callback;
  s->eval_data = user_data;
}

int sched_get_n_backends(const Sched* s) { return s ? static_cast<int>(s->backends.size()) : 0; }
Backend* sched_get_backend(const Sched* s, int index) {
  return s && index >= 0 && index < static_cast<int>(s->backends.size()) ? s->backends[index] : nullptr;
}
size_t sched_get_compute_size(const Sched* s) { return s ? s->last_size : 0; }

}  // namespace vt
