// Back ends: the device registry, back-end objects, buffers and tensor transfer.
// Devices and registries are made once per process and never freed; back ends and buffers are
// owned by the caller (backend_free, backend_buffer_free). A buffer must outlive the tensors
// allocated in it being used; a back end must outlive the computations started on it.
//
// Registry procedures looked up by name (reg_get_proc_address):
//   "backend_set_n_threads"       void (*)(Backend*, int n_threads)
//   "backend_set_abort_callback"  void (*)(Backend*, AbortCallback, void* user_data)
//   "threadpool_new"              ThreadPool* (*)(const ThreadPoolParams*)
//   "threadpool_free"             void (*)(ThreadPool*)
//   "backend_cpu_set_threadpool"  void (*)(Backend*, ThreadPool*)
#pragma once

#include <cstddef>
#include <cstdint>

#include "tensor/graph.h"
#include "tensor/tensor.h"
#include "tensor/threadpool.h"

namespace vt {

struct Device;
struct Registry;
struct Backend;

enum class DeviceType : int { CPU = 0, GPU = 1, IGPU = 2, ACCEL = 3 };

struct DeviceCaps {
  bool async = false;
  bool host_buffer = false;
  bool buffer_from_host_ptr = false;
  bool events = false;
};

struct DeviceProps {
  const char* name = nullptr;
  const char* description = nullptr;
  size_t memory_free = 0;
  size_t memory_total = 0;
  DeviceType type = DeviceType::CPU;
  const char* device_id = nullptr;  // may be null
  DeviceCaps caps;
};

// Called between nodes; returning true stops the computation with Status::Aborted.
using AbortCallback = bool (*)(void* user_data);

// The registry. The CPU device is always present; the test device of GPU type (which computes
// on the CPU) is present when TRANSCRIBE_TEST_GPU is set when the registry is first used.
size_t reg_count();
Registry* reg_get(size_t index);
const char* reg_name(const Registry* reg);
// The procedure of that name (list above) or nullptr.
void* reg_get_proc_address(const Registry* reg, const char* name);

size_t dev_count();
Device* dev_get(size_t index);                 // nullptr past the end
Device* dev_by_type(DeviceType type);          // the first device of that type or nullptr
const char* dev_name(const Device* dev);
const char* dev_description(const Device* dev);
DeviceType dev_type(const Device* dev);
void dev_get_props(const Device* dev, DeviceProps* props);
Registry* dev_backend_reg(const Device* dev);
// A new back end on the device (params unused, may be null); nullptr on failure.
Backend* dev_init(Device* dev, const char* params);

// The first device of that type, initialised; nullptr when there is none.
Backend* backend_init_by_type(DeviceType type, const char* params);
const char* backend_name(const Backend* backend);
Device* backend_get_device(const Backend* backend);
void backend_free(Backend* backend);

// Threads and abort of a back end (the same functions the registry hands out by name).
void backend_set_n_threads(Backend* backend, int n_threads);
int backend_get_n_threads(const Backend* backend);
void backend_set_abort_callback(Backend* backend, AbortCallback callback, void* user_data);
// Computes on the given pool instead of the back end's own (null returns to the own pool).
// The pool must outlive its use by the back end.
void backend_cpu_set_threadpool(Backend* backend, ThreadPool* pool);
// Whether a graph of small nodes is computed on fewer threads than n_threads (on by default;
// every node waits for all the threads, and small ones do not pay for many). Off: every graph
// takes all n_threads, as a check of the kernels' splits needs.
void backend_cpu_set_fit_threads(Backend* backend, bool fit);

// Computes every node of the graph on the back end. Every tensor must have data (allocated by a
// context with data, a buffer, or a scheduler).
Status backend_graph_compute(Backend* backend, Graph* graph);

// Buffers.
enum class BufferUsage : int { Any = 0, Weights = 1, Compute = 2 };
// Allocates every tensor of the context that has no data (views get their source's memory) in one
// new buffer of the back end; nullptr when the context has nothing to allocate or memory fails.
Buffer* backend_alloc_ctx_tensors(Context* ctx, Backend* backend);
// The same in a buffer that reads as zeros and takes memory only where it is written (a cache of
// which a run fills the first rows).
Buffer* backend_alloc_ctx_tensors_zeroed(Context* ctx, Backend* backend);
// A buffer of `size` bytes on the back end (alignment kBufferAlignment), nullptr on failure.
Buffer* backend_alloc_buffer(Backend* backend, size_t size);
void backend_buffer_free(Buffer* buffer);
void backend_buffer_clear(Buffer* buffer, uint8_t value);
void backend_buffer_set_usage(Buffer* buffer, BufferUsage usage);
BufferUsage backend_buffer_get_usage(const Buffer* buffer);
size_t backend_buffer_get_size(const Buffer* buffer);
void* backend_buffer_get_base(const Buffer* buffer);
// True when the buffer's memory may be read and written directly by the caller.
bool backend_buffer_is_host(const Buffer* buffer);
inline constexpr size_t kBufferAlignment = 64;

// Transfers between host memory and a tensor's data; offset and size in bytes inside the tensor.
// A transfer outside the tensor or to a tensor without data logs an error and does nothing
// (false is returned).
bool backend_tensor_set(Tensor* tensor, const void* data, size_t offset, size_t size);
bool backend_tensor_get(const Tensor* tensor, void* data, size_t offset, size_t size);
// Copies src's bytes to dst (same byte size).
bool backend_tensor_copy(const Tensor* src, Tensor* dst);

}  // namespace vt
