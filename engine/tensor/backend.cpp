// The device registry (CPU and, under TRANSCRIBE_TEST_GPU, a test device of GPU type that computes
// on the CPU), back ends, buffers, tensor transfer and graph compute.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <sys/mman.h>

#include "tensor/backend_impl.h"
#include "tensor/context_impl.h"
#include "tensor/cpu_ops.h"
#include "tensor/log.h"

namespace vt {
namespace {

constexpr const char* kTestGpuVariable = "TRANSCRIBE_TEST_GPU";

// The registry's name for the test device: the variable's value when it is a word, else "TestGPU".
std::string test_gpu_name(const char* value) {
  const std::string v = value;
  const bool word = !v.empty() && std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isalpha(c); });
  return word ? v : "TestGPU";
}

struct Registries {
  std::vector<std::unique_ptr<Registry>> regs;
  std::vector<std::unique_ptr<Device>> devices;

  Registries() {
    if (const char* v = std::getenv(kTestGpuVariable))
      add(test_gpu_name(v), test_gpu_name(v) + "0", "test GPU device (computes on the CPU)", DeviceType::GPU);
    add("CPU", "CPU", "CPU", DeviceType::CPU);
  }
  void add(const std::string& reg_name, const std::string& dev_name, const std::string& desc, DeviceType type) {
    auto reg = std::make_unique<Registry>();
    reg->name = reg_name;
    auto dev = std::make_unique<Device>();
    dev->name = dev_name;
    dev->description = desc;
    dev->type = type;
    dev->reg = reg.get();
    reg->devices.push_back(dev.get());
    devices.push_back(std::move(dev));
    regs.push_back(std::move(reg));
  }
};

Registries& registries() {
  static Registries r;
  return r;
}

void set_n_threads_proc(Backend* b, int n) { backend_set_n_threads(b, n); }
void set_abort_proc(Backend* b, AbortCallback cb, void* data) { backend_set_abort_callback(b, cb, data); }
ThreadPool* threadpool_new_proc(const ThreadPoolParams* p) { return threadpool_new(p); }
void threadpool_free_proc(ThreadPool* p) { threadpool_free(p); }
void set_threadpool_proc(Backend* b, ThreadPool* p) { backend_cpu_set_threadpool(b, p); }

// Buffers of a few megabytes and more start on a huge-page boundary and ask to be backed by huge
// pages: the first touch of a fresh compute buffer (hundreds of megabytes for a minute of audio)
// then faults once per 2 MiB instead of once per 4 KiB, which costs more than the computing itself.
constexpr size_t kHugePage = size_t{2} << 20;

void* aligned_bytes(size_t size) {
  size = align_up(std::max<size_t>(size, 1), kBufferAlignment);
  if (size < 2 * kHugePage) return std::aligned_alloc(kBufferAlignment, size);
  size = align_up(size, kHugePage);
  void* mem = std::aligned_alloc(kHugePage, size);
#ifdef MADV_HUGEPAGE
  if (mem) madvise(mem, size, MADV_HUGEPAGE);
#endif
  return mem;
}

bool tensor_range_ok(const Tensor* t, size_t offset, size_t size, const char* what) {
  if (!t || !t->data) {
    log(LogLevel::Error, "%s: tensor \"%s\" has no data", what, t ? t->name : "(null)");
    return false;
  }
  const size_t total = nbytes(t);
  if (offset > total || size > total - offset) {
    log(LogLevel::Error, "%s: %zu bytes at offset %zu outside the %zu bytes of \"%s\"", what, size, offset, total,
        t->name);
    return false;
  }
  return true;
}

// Nodes whose work is below what a barrier costs: a few thousand element visits, no product,
// attention or convolution (their work is not told by their sizes).
bool runs_alone(const Tensor* t) {
  constexpr int64_t kAloneWork = 16384;
  switch (t->op) {
    case Op::MulMat: case Op::FlashAttnExt: case Op::Im2col: case Op::Conv2dDirect: case Op::Conv2dDwDirect:
      return false;
    default: break;
  }
  int64_t work = nelements(t);
  for (const Tensor* s : t->src)
    if (s) work += nelements(s);
  return work <= kAloneWork;
}

bool is_noop(const Tensor* t) {
  switch (t->op) {
    case Op::None: case Op::View: case Op::Reshape: case Op::Permute: case Op::Transpose: return true;
    default: return nelements(t) == 0;
  }
}

// The threads worth having on a graph. Every member meets the others at the end of every node, and
// a member with no share of a small node only waits there, spinning first: on a graph of small
// nodes (a small model, a short clip) more members cost more processor time and no less wall time.
// So a graph gets one member per kMemberWork of the mean work of the nodes the threads share (a
// product counted by its multiply-adds, any other node by the elements it reads and writes), and
// never fewer than two; a graph of large nodes, or one with a product of a few columns, keeps
// them all. kMemberWork is where a member stopped buying wall time on the tree's trained CTC model
// (graphs of 630 shared nodes), each clip timed on 1 to 8 threads on five cores of an EPYC server:
// a stretch of a dictation (about 7 s, mean work 0.65-0.83e6) and a 10 s clip (1.1e6) were no faster
// on 3 to 8 threads than on 2, while processor time grew with every member (on 8 threads the stretches
// took 2.4 times the processor time of 2); a 15 s clip (1.6e6) still gained a little from a fourth
// member (4e5 each) and a 20 s clip (2.3e6) lost time on 3 instead of 4. The graphs of the other
// families' benchmarks have a mean of 3e6 and more and keep their threads, bar one copy in the
// tensor benchmark that gets 7 instead of 8, as fast.
int useful_threads(Tensor* const* nodes, int n, int nth) {
  constexpr double kMemberWork = 4e5;
  constexpr int64_t kFewColumns = 8;
  if (nth <= 2) return nth;
  double total = 0;
  int shared = 0;
  for (int i = 0; i < n; ++i) {
    const Tensor* t = nodes[i];
    if (is_noop(t) || runs_alone(t)) continue;
    double work = static_cast<double>(nelements(t));
    if (t->op == Op::MulMat && t->src[0] && t->src[1]) {
      // A product of a few columns (a decoder's step) streams its weights: bound by memory, it
      // goes faster on more cores however little arithmetic it holds.
      if (nelements(t->src[1]) / t->src[1]->ne[0] <= kFewColumns) return nth;
      work *= static_cast<double>(t->src[0]->ne[0]);
    } else {
      for (const Tensor* s : t->src)
        if (s) work += static_cast<double>(nelements(s));
    }
    total += work;
    ++shared;
  }
  if (shared == 0) return nth;
  const double fit = total / shared / kMemberWork;
  return fit >= nth ? nth : std::max(2, static_cast<int>(fit));
}

}  // namespace

size_t reg_count() { return registries().regs.size(); }
Registry* reg_get(size_t index) { return index < reg_count() ? registries().regs[index].get() : nullptr; }
const char* reg_name(const Registry* reg) { return reg ? reg->name.c_str() : nullptr; }

void* reg_get_proc_address(const Registry* reg, const char* name) {
  if (!reg || !name) return nullptr;
  const std::string_view n = name;
  if (n == "backend_set_n_threads") return reinterpret_cast<void*>(&set_n_threads_proc);
  if (n == "backend_set_abort_callback") return reinterpret_cast<void*>(&set_abort_proc);
  if (n == "threadpool_new") return reinterpret_cast<void*>(&threadpool_new_proc);
  if (n == "threadpool_free") return reinterpret_cast<void*>(&threadpool_free_proc);
  if (n == "backend_cpu_set_threadpool") return reinterpret_cast<void*>(&set_threadpool_proc);
  return nullptr;
}

size_t dev_count() { return registries().devices.size(); }
Device* dev_get(size_t index) { return index < dev_count() ? registries().devices[index].get() : nullptr; }
Device* dev_by_type(DeviceType type) {
  for (auto& d : registries().devices)
    if (d->type == type) return d.get();
  return nullptr;
}
const char* dev_name(const Device* dev) { return dev ? dev->name.c_str() : nullptr; }
const char* dev_description(const Device* dev) { return dev ? dev->description.c_str() : nullptr; }
DeviceType dev_type(const Device* dev) { return dev ? dev->type : DeviceType::CPU; }
Registry* dev_backend_reg(const Device* dev) { return dev ? dev->reg : nullptr; }

void dev_get_props(const Device* dev, DeviceProps* props) {
  if (!dev || !props) return;
  *props = DeviceProps{};
  props->name = dev->name.c_str();
  props->description = dev->description.c_str();
  props->type = dev->type;
  props->caps.host_buffer = dev->type == DeviceType::CPU;
  props->caps.buffer_from_host_ptr = dev->type == DeviceType::CPU;
}

Backend* dev_init(Device* dev, const char*) {
  if (!dev) return nullptr;
  auto* b = new (std::nothrow) Backend;
  if (!b) return nullptr;
  b->device = dev;
  return b;
}

Backend* backend_init_by_type(DeviceType type, const char* params) { return dev_init(dev_by_type(type), params); }
const char* backend_name(const Backend* backend) { return backend ? backend->device->name.c_str() : nullptr; }
Device* backend_get_device(const Backend* backend) { return backend ? backend->device : nullptr; }
void backend_free(Backend* backend) { delete backend; }

void backend_set_n_threads(Backend* backend, int n_threads) {
  if (!backend || n_threads < 1) return;
  if (backend->n_threads != n_threads) backend->own_pool.reset();
  backend->n_threads = n_threads;
}
int backend_get_n_threads(const Backend* backend) { return backend ? backend->n_threads : 0; }

void backend_set_abort_callback(Backend* backend, AbortCallback callback, void* user_data) {
  if (!backend) return;
  backend->abort_callback = callback;
  backend->abort_data = user_data;
}

void backend_cpu_set_threadpool(Backend* backend, ThreadPool* pool) {
  if (backend) backend->pool = pool;
}

void backend_cpu_set_fit_threads(Backend* backend, bool fit) {
  if (backend) backend->fit_threads = fit;
}

Status compute_nodes(Backend* be, Tensor* const* nodes, int n) {
  size_t need = 0;
  ThreadPool* pool = be->pool;
  if (!pool) {
    if (!be->own_pool) {
      ThreadPoolParams params = threadpool_params_default(be->n_threads);
      be->own_pool = std::make_unique<ThreadPool>(params);
    }
    pool = be->own_pool.get();
  }
  const int most = std::min(be->n_threads, pool->n_threads());
  const int nth = be->fit_threads ? useful_threads(nodes, n, most) : most;
  for (int i = 0; i < n; ++i) {
    Tensor* t = nodes[i];
    resolve_view_data(t);
    if (is_noop(t)) continue;
    for (Tensor* s : t->src)
      if (s && !s->data && nelements(s) > 0) {
        log(LogLevel::Error, "graph_compute: source \"%s\" of \"%s\" has no data", s->name, t->name);
        return Status::Failed;
      }
    if (!t->data) {
      log(LogLevel::Error, "graph_compute: node \"%s\" (%s) has no data", t->name, op_name(t->op).data());
      return Status::Failed;
    }
    need = std::max(need, work_size(t, nth));
  }
  if (need > be->work_size) {
    be->work = std::unique_ptr<char, void (*)(void*)>(static_cast<char*>(aligned_bytes(need)), std::free);
    if (!be->work) {
      be->work_size = 0;
      return Status::AllocFailed;
    }
    be->work_size = need;
  }
  // The phases of the compute: a node the threads share, or a run of small nodes that the first
  // thread computes alone, one after the other; every phase ends where the threads meet.
  struct Phase {
    int first, last;
    bool alone;
  };
  std::vector<Phase> phases;
  for (int i = 0; i < n; ++i) {
    if (is_noop(nodes[i])) continue;
    const bool alone = nth > 1 && runs_alone(nodes[i]);
    if (alone && !phases.empty() && phases.back().alone) {
      phases.back().last = i;
      continue;
    }
    phases.push_back({i, i, alone});
  }
  std::atomic<bool> failed{false}, aborted{false};
  std::atomic<int> stop{n};
  // Every phase has its own work counters, zero from the start, so that no thread resets counters
  // that a slow one may still read.
  constexpr int kCounters = ComputeParams::kCounters;
  std::vector<std::atomic<int64_t>> counters(phases.size() * kCounters);
  Relay relay;
  const uint32_t n_phases = static_cast<uint32_t>(phases.size());
  const bool blas_single = blas_single_threaded();
  auto abort_asked = [&](ComputeParams& p) {
    if (be->abort_callback && be->abort_callback(be->abort_data)) {
      aborted.store(true);
      p.stop_after_node();
    }
  };
  // The caller asks once for every phase the threads share and once for every node of a run of
  // small nodes, whoever computes them: for a phase the others finished while it was away, when it
  // comes back (so the number of questions does not depend on how the threads were scheduled).
  auto ask_for_phase = [&](uint32_t k, ComputeParams& p) {
    const Phase& ph = phases[k];
    for (int i = ph.first; i <= ph.last; ++i) {
      if (ph.alone && is_noop(nodes[i])) continue;
      p.node = i;
      abort_asked(p);
      if (!ph.alone) break;
    }
  };
  // Each thread enters the phase open when it comes (the caller the first, a worker wherever the
  // others are when it starts), takes the phase's work from its counters and enters the next one
  // once every thread inside has finished: so nobody waits for a thread that is late or has been
  // descheduled unless that thread is holding work. A run of small nodes is computed by the first
  // thread to come. The abort callback is asked on the caller's thread only.
  pool->run_shared([&](int ith) {
    if (ith >= nth) return;
    ComputeParams p;
    p.blas_single = blas_single;
    p.ith = ith;
    p.nth = nth;
    p.wdata = be->work.get();
    p.relay = &relay;
    p.failed = &failed;
    p.stop = &stop;
    uint32_t asked = 0;  // the caller: the phases it has asked the abort callback about
    bool stopped = false;
    for (uint32_t k = relay.enter(0, n_phases); k < n_phases; k = relay.enter(k + 1, n_phases)) {
      const Phase& ph = phases[k];
      if (ith == 0)
        for (; asked < k && stop.load() > phases[asked].last; ++asked) ask_for_phase(asked, p);
      // The graph stopped at a node of an earlier phase: nothing more is computed.
      if (k > 0 && stop.load() <= phases[k - 1].last) {
        relay.leave();
        stopped = true;
        break;
      }
      p.counter = counters.data() + static_cast<size_t>(k) * kCounters;
      p.in_step = true;
      if (ph.alone) {
        if (p.counter[0].fetch_add(1, std::memory_order_relaxed) == 0) {
          std::atomic<int64_t> own[kCounters];
          for (int i = ph.first; i <= ph.last; ++i) {
            if (is_noop(nodes[i])) continue;
            ComputeParams one = p;
            one.nth = 1;
            one.relay = nullptr;
            one.node = i;
            one.counter = own;
            for (auto& c : own) c.store(0, std::memory_order_relaxed);
            if (ith == 0) abort_asked(one);
            compute_forward(one, nodes[i]);
            if (stop.load() <= i) break;
          }
        } else if (ith == 0) {
          ask_for_phase(k, p);
        }
      } else {
        p.node = ph.first;
        if (ith == 0) abort_asked(p);
        compute_forward(p, nodes[ph.first]);
      }
      if (ith == 0) asked = k + 1;
      if (p.in_step) relay.leave();
      if (stop.load() <= ph.last) {
        stopped = true;
        break;
      }
    }
    if (ith == 0 && !stopped)
      for (; asked < n_phases && stop.load() > phases[asked].last; ++asked) ask_for_phase(asked, p);
  });
  if (failed.load()) return Status::Failed;
  return aborted.load() ? Status::Aborted : Status::Success;
}

Status backend_graph_compute(Backend* backend, Graph* graph) {
  if (!backend || graph_failed(graph)) return Status::Failed;
  return compute_nodes(backend, graph->nodes.data(), static_cast<int>(graph->nodes.size()));
}

Buffer* backend_alloc_buffer(Backend* backend, size_t size) {
  if (!backend) return nullptr;
  void* mem = aligned_bytes(size);
  if (!mem) {
    log(LogLevel::Error, "backend_alloc_buffer: cannot allocate %zu bytes", size);
    return nullptr;
  }
  auto* buf = new (std::nothrow) Buffer;
  if (!buf) {
    std::free(mem);
    return nullptr;
  }
  buf->device = backend->device;
  buf->base = static_cast<char*>(mem);
  buf->size = size;
  return buf;
}

namespace {

// Zero pages that become memory of the process only when written, in small pages (a cache's
// written rows are spread over every layer's block: huge pages would take far more than them).
Buffer* zeroed_buffer(Backend* backend, size_t size) {
  size = align_up(std::max<size_t>(size, 1), kBufferAlignment);
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    log(LogLevel::Error, "backend_alloc_ctx_tensors_zeroed: cannot map %zu bytes", size);
    return nullptr;
  }
#ifdef MADV_NOHUGEPAGE
  madvise(mem, size, MADV_NOHUGEPAGE);
#endif
  auto* buf = new (std::nothrow) Buffer;
  if (!buf) {
    munmap(mem, size);
    return nullptr;
  }
  buf->device = backend->device;
  buf->base = static_cast<char*>(mem);
  buf->size = size;
  buf->mapped = true;
  return buf;
}

Buffer* alloc_ctx_tensors(Context* ctx, Backend* backend, bool zeroed) {
  if (!ctx || !backend) return nullptr;
  size_t total = 0;
  bool any = false;
  for (auto& s : ctx->tensors) {
    const Tensor& t = s->tensor;
    if (t.data || t.view_src) continue;
    any = true;
    total += align_up(nbytes(&t), kBufferAlignment);
  }
  if (!any) return nullptr;
  Buffer* buf = zeroed ? zeroed_buffer(backend, total) : backend_alloc_buffer(backend, total);
  if (!buf) return nullptr;
  size_t offset = 0;
  for (auto& s : ctx->tensors) {
    Tensor& t = s->tensor;
    if (t.data || t.view_src) continue;
    t.data = buf->base + offset;
    t.buffer = buf;
    offset += align_up(nbytes(&t), kBufferAlignment);
  }
  for (auto& s : ctx->tensors) resolve_view_data(&s->tensor);
  return buf;
}

}  // namespace

Buffer* backend_alloc_ctx_tensors(Context* ctx, Backend* backend) { return alloc_ctx_tensors(ctx, backend, false); }
Buffer* backend_alloc_ctx_tensors_zeroed(Context* ctx, Backend* backend) { return alloc_ctx_tensors(ctx, backend, true); }

void backend_buffer_free(Buffer* buffer) {
  if (!buffer) return;
  if (buffer->mapped)
    munmap(buffer->base, buffer->size);
  else
    std::free(buffer->base);
  delete buffer;
}
void backend_buffer_clear(Buffer* buffer, uint8_t value) {
  if (buffer) std::memset(buffer->base, value, buffer->size);
}
void backend_buffer_set_usage(Buffer* buffer, BufferUsage usage) {
  if (buffer) buffer->usage = usage;
}
BufferUsage backend_buffer_get_usage(const Buffer* buffer) { return buffer ? buffer->usage : BufferUsage::Any; }
size_t backend_buffer_get_size(const Buffer* buffer) { return buffer ? buffer->size : 0; }
void* backend_buffer_get_base(const Buffer* buffer) { return buffer ? buffer->base : nullptr; }
bool backend_buffer_is_host(const Buffer* buffer) { return buffer && buffer->device->type == DeviceType::CPU; }

bool backend_tensor_set(Tensor* tensor, const void* data, size_t offset, size_t size) {
  if (!tensor_range_ok(tensor, offset, size, "backend_tensor_set")) return false;
  if (size) std::memcpy(static_cast<char*>(tensor->data) + offset, data, size);
  return true;
}

bool backend_tensor_get(const Tensor* tensor, void* data, size_t offset, size_t size) {
  if (!tensor_range_ok(tensor, offset, size, "backend_tensor_get")) return false;
  if (size) std::memcpy(data, static_cast<const char*>(tensor->data) + offset, size);
  return true;
}

bool backend_tensor_copy(const Tensor* src, Tensor* dst) {
  if (!src || !dst) return false;
  if (nbytes(src) != nbytes(dst)) {
    log(LogLevel::Error, "backend_tensor_copy: \"%s\" has %zu bytes, \"%s\" %zu", src->name, nbytes(src), dst->name,
        nbytes(dst));
    return false;
  }
  if (!tensor_range_ok(src, 0, nbytes(src), "backend_tensor_copy") ||
      !tensor_range_ok(dst, 0, nbytes(dst), "backend_tensor_copy"))
    return false;
  std::memmove(dst->data, src->data, nbytes(src));
  return true;
}

}  // namespace vt
