// Back ends and devices: classification, the exported device queries, the back-end set of a
// model and the guarded frees.
#include "backend.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "log.h"
#include "threads.h"

namespace transcribe {
namespace {

bool starts_with(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

const char* or_q(const char* s) { return s ? s : "?"; }

bool is_gpu(const vt::Device* dev) {
  const vt::DeviceType t = vt::dev_type(dev);
  return t == vt::DeviceType::GPU || t == vt::DeviceType::IGPU;
}

void teardown_fault(const char* fn) {
  const char* v = std::getenv("TRANSCRIBE_TEST_TEARDOWN_THROW");
  if (v == nullptr || *v == '\0') return;
  try {
    throw std::runtime_error("TRANSCRIBE_TEST_TEARDOWN_THROW fault injection");
  } catch (const std::exception& e) {
    log(TRANSCRIBE_LOG_WARN, "%s threw during teardown (contained; resource may leak): %s", fn, e.what());
  }
}

template <typename T, typename Free>
void guarded_free(T* p, const char* fn, Free free_fn) {
  if (p == nullptr) return;
  try {
    free_fn(p);
  } catch (const std::exception& e) {
    log(TRANSCRIBE_LOG_WARN, "%s threw during teardown (contained; resource may leak): %s", fn, e.what());
    return;
  } catch (...) {
    log(TRANSCRIBE_LOG_WARN, "%s threw an unknown exception during teardown (contained; resource may leak)", fn);
    return;
  }
  teardown_fault(fn);
}

vt::Backend* init_cpu(const char* caller) {
  vt::Backend* cpu = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
  if (cpu == nullptr) log(TRANSCRIBE_LOG_ERROR, "%s: failed to initialize CPU backend", caller);
  return cpu;
}

// Every accelerator device that initialises joins the set, in registry order.
void add_accels(const char* caller, BackendSet* out) {
  for (size_t i = 0; i < vt::dev_count(); ++i) {
    vt::Device* dev = vt::dev_get(i);
    if (vt::dev_type(dev) != vt::DeviceType::ACCEL) continue;
    if (vt::Backend* b = init_device(dev, caller)) {
      log(TRANSCRIBE_LOG_INFO, "%s: using accel backend: %s", caller, or_q(vt::dev_name(dev)));
      out->backends.push_back(b);
    }
  }
}

// Step 6 of the resolution: accelerators, then the CPU back end last.
transcribe_status add_accels_and_cpu(const char* caller, BackendSet* out) {
  add_accels(caller, out);
  vt::Backend* cpu = init_cpu(caller);
  if (cpu == nullptr) return TRANSCRIBE_ERR_BACKEND;
  if (out->primary == nullptr) {
    out->primary = cpu;
    out->primary_kind = kKindCpu;
  }
  out->backends.push_back(cpu);
  return TRANSCRIBE_OK;
}

void set_primary(BackendSet* out, vt::Backend* b, vt::Device* dev) {
  out->primary = b;
  out->primary_kind = classify_device(dev);
  out->backends.push_back(b);
}

bool kind_exists(int32_t kind) {
  for (size_t i = 0; i < vt::dev_count(); ++i)
    if (classify_device(vt::dev_get(i)) == kind) return true;
  return false;
}

}  // namespace

DeviceKind classify_device(const vt::Device* dev) {
  if (dev == nullptr) return kKindUnknown;
  switch (vt::dev_type(dev)) {
    case vt::DeviceType::CPU: return kKindCpu;
    case vt::DeviceType::ACCEL: return kKindAccel;
    case vt::DeviceType::GPU:
    case vt::DeviceType::IGPU: {
      const char* reg = vt::reg_name(vt::dev_backend_reg(dev));
      if (starts_with(reg, "MTL") || starts_with(reg, "Metal")) return kKindMetal;
      if (starts_with(reg, "Vulkan")) return kKindVulkan;
      if (starts_with(reg, "CUDA")) return kKindCuda;
      if (starts_with(reg, "SYCL")) return kKindSycl;
      return kKindGpu;
    }
  }
  return kKindUnknown;
}

bool gpu_kind(int32_t kind) {
  return kind == kKindMetal || kind == kKindVulkan || kind == kKindCuda || kind == kKindSycl || kind == kKindGpu;
}

const char* device_kind_name(int32_t kind) {
  static constexpr const char* kNames[] = {"unknown", "cpu", "metal", "vulkan", "cuda", "sycl", "accel", "gpu"};
  return (kind >= 1 && kind <= 7) ? kNames[kind] : "unknown";
}

vt::Backend* init_device(vt::Device* dev, const char* caller) {
  const char* name = vt::dev_name(dev);
  try {
    const char* fault = std::getenv("TRANSCRIBE_TEST_DEV_INIT_THROW");
    if (fault != nullptr && *fault != '\0' &&
        (std::strcmp(fault, "*") == 0 || (name != nullptr && std::strstr(name, fault) != nullptr)))
      throw std::runtime_error("TRANSCRIBE_TEST_DEV_INIT_THROW fault injection");
    return vt::dev_init(dev, nullptr);
  } catch (const std::exception& e) {
    log(TRANSCRIBE_LOG_WARN, "%s: device \"%s\" init threw: %s - skipping it", caller, or_q(name), e.what());
  } catch (...) {
    log(TRANSCRIBE_LOG_WARN, "%s: device \"%s\" init threw an unknown exception - skipping it", caller, or_q(name));
  }
  return nullptr;
}

BackendSet::~BackendSet() {
  for (vt::Backend* b : backends) safe_backend_free(b);
}

transcribe_status resolve_backend_request(transcribe_backend_request request, int32_t gpu_device, const char* caller,
                                          BackendSet* out) {
  for (vt::Backend* b : out->backends) safe_backend_free(b);
  out->backends.clear();
  out->request = request <= 5 ? request : 0;
  out->primary = nullptr;
  out->primary_kind = kKindUnknown;
  const int req = static_cast<int>(request);
  if (gpu_device < 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s: gpu_device must be >= 0 (got %d)", caller, gpu_device);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  if (gpu_device > 0) {
    if (request > 5) {
      log(TRANSCRIBE_LOG_ERROR, "%s: invalid transcribe_backend_request value %d", caller, req);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    if (request == TRANSCRIBE_BACKEND_CPU || request == TRANSCRIBE_BACKEND_CPU_ACCEL) {
      log(TRANSCRIBE_LOG_ERROR, "%s: gpu_device %d is invalid for a CPU backend request", caller, gpu_device);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    const size_t count = vt::dev_count();
    if (static_cast<size_t>(gpu_device) >= count) {
      log(TRANSCRIBE_LOG_ERROR, "%s: gpu_device %d out of range [0, %zu)", caller, gpu_device, count);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    vt::Device* dev = vt::dev_get(static_cast<size_t>(gpu_device));
    if (!is_gpu(dev)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: gpu_device %d (%s) is not a GPU device", caller, gpu_device, or_q(vt::dev_name(dev)));
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    const DeviceKind kind = classify_device(dev);
    const int32_t wanted = request == TRANSCRIBE_BACKEND_METAL    ? kKindMetal
                           : request == TRANSCRIBE_BACKEND_VULKAN ? kKindVulkan
                           : request == TRANSCRIBE_BACKEND_CUDA   ? kKindCuda
                                                                  : kKindUnknown;
    if (wanted != kKindUnknown && kind != wanted) {
      log(TRANSCRIBE_LOG_ERROR, "%s: gpu_device %d is a %s device but %s was requested", caller, gpu_device,
          device_kind_name(kind), device_kind_name(wanted));
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    vt::Backend* b = init_device(dev, caller);
    if (b == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "%s: failed to initialize gpu_device %d (%s)", caller, gpu_device, or_q(vt::dev_name(dev)));
      return TRANSCRIBE_ERR_BACKEND;
    }
    log(TRANSCRIBE_LOG_INFO, "%s: using %s backend (gpu_device %d): %s", caller, device_kind_name(kind), gpu_device,
        or_q(vt::dev_name(dev)));
    set_primary(out, b, dev);
    return add_accels_and_cpu(caller, out);
  }
  switch (request) {
    case TRANSCRIBE_BACKEND_AUTO:
      for (size_t i = 0; i < vt::dev_count(); ++i) {
        vt::Device* dev = vt::dev_get(i);
        if (!is_gpu(dev)) continue;
        if (vt::Backend* b = init_device(dev, caller)) {
          log(TRANSCRIBE_LOG_INFO, "%s: using %s backend: %s", caller, device_kind_name(classify_device(dev)),
              or_q(vt::dev_name(dev)));
          set_primary(out, b, dev);
          break;
        }
      }
      return add_accels_and_cpu(caller, out);
    case TRANSCRIBE_BACKEND_CPU:
    case TRANSCRIBE_BACKEND_CPU_ACCEL: {
      vt::Backend* cpu = init_cpu(caller);
      if (cpu == nullptr) return TRANSCRIBE_ERR_BACKEND;
      log(TRANSCRIBE_LOG_INFO, "%s: using cpu backend (%s)", caller,
          request == TRANSCRIBE_BACKEND_CPU ? "strict" : "with accel");
      out->primary = cpu;
      out->primary_kind = kKindCpu;
      if (request == TRANSCRIBE_BACKEND_CPU_ACCEL) add_accels(caller, out);
      out->backends.push_back(cpu);
      return TRANSCRIBE_OK;
    }
    case TRANSCRIBE_BACKEND_METAL:
    case TRANSCRIBE_BACKEND_VULKAN:
    case TRANSCRIBE_BACKEND_CUDA: {
      const int32_t wanted = request == TRANSCRIBE_BACKEND_METAL    ? kKindMetal
                             : request == TRANSCRIBE_BACKEND_VULKAN ? kKindVulkan
                                                                    : kKindCuda;
      for (size_t i = 0; i < vt::dev_count(); ++i) {
        vt::Device* dev = vt::dev_get(i);
        if (classify_device(dev) != wanted) continue;
        if (vt::Backend* b = init_device(dev, caller)) {
          log(TRANSCRIBE_LOG_INFO, "%s: using %s backend: %s", caller, device_kind_name(wanted), or_q(vt::dev_name(dev)));
          set_primary(out, b, dev);
          return add_accels_and_cpu(caller, out);
        }
      }
      log(TRANSCRIBE_LOG_ERROR, "%s: %s backend requested but not available", caller, device_kind_name(wanted));
      return TRANSCRIBE_ERR_BACKEND;
    }
    default:
      log(TRANSCRIBE_LOG_ERROR, "%s: invalid transcribe_backend_request value %d", caller, req);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
}

void safe_backend_free(vt::Backend* b) { guarded_free(b, "backend_free", vt::backend_free); }
void safe_backend_buffer_free(vt::Buffer* b) { guarded_free(b, "backend_buffer_free", vt::backend_buffer_free); }
void safe_backend_sched_free(vt::Sched* s) { guarded_free(s, "sched_free", vt::sched_free); }

void free_context_and_buffer(vt::Context*& ctx, vt::Buffer*& buf) {
  safe_backend_buffer_free(buf);
  buf = nullptr;
  if (ctx) vt::free(ctx);
  ctx = nullptr;
}

int32_t set_sched_threads(vt::Sched* sched, int32_t requested) {
  if (requested < 1) requested = cap_threads(std::min(hardware_threads(), 8));
  const int32_t count = cap_threads(requested);
  if (sched == nullptr) return count;
  using SetThreads = void (*)(vt::Backend*, int);
  for (int i = 0; i < vt::sched_get_n_backends(sched); ++i) {
    vt::Backend* b = vt::sched_get_backend(sched, i);
    vt::Device* dev = b ? vt::backend_get_device(b) : nullptr;
    vt::Registry* reg = dev ? vt::dev_backend_reg(dev) : nullptr;
    void* proc = reg ? vt::reg_get_proc_address(reg, "backend_set_n_threads") : nullptr;
    if (proc != nullptr) reinterpret_cast<SetThreads>(proc)(b, count);
  }
  return count;
}

}  // namespace transcribe

using namespace transcribe;

extern "C" {

int32_t transcribe_backend_device_count(void) {
  return guarded_value<int32_t>("transcribe_backend_device_count", 0,
                                [] { return static_cast<int32_t>(vt::dev_count()); });
}

transcribe_status transcribe_get_backend_device(int32_t index, transcribe_backend_device* out) {
  return guarded("transcribe_get_backend_device", [&]() -> transcribe_status {
    if (out == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    if (out->struct_size < 32) return TRANSCRIBE_ERR_STRUCT_SIZE;
    if (index < 0 || static_cast<size_t>(index) >= vt::dev_count()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    vt::Device* dev = vt::dev_get(static_cast<size_t>(index));
    vt::DeviceProps props;
    vt::dev_get_props(dev, &props);
    const int32_t kind = classify_device(dev);
    transcribe_backend_device rec{};
    const char* name = vt::dev_name(dev);
    if (name == nullptr || *name == '\0') name = props.name;
    if (name == nullptr || *name == '\0') name = device_kind_name(kind);
    const char* desc = vt::dev_description(dev);
    if (desc == nullptr) desc = props.description;
    rec.name = name;
    rec.description = desc ? desc : "";
    rec.kind = device_kind_name(kind);
    rec.device_id = props.device_id;
    rec.memory_total = props.memory_total;
    rec.memory_free = props.memory_free;
    const int t = static_cast<int>(props.type);
    rec.device_type = (t >= 0 && t <= 3) ? static_cast<uint32_t>(t) : 1;
    const uint64_t size = out->struct_size;
    std::memcpy(static_cast<void*>(out), &rec, static_cast<size_t>(std::min<uint64_t>(size, sizeof rec)));
    out->struct_size = size;
    return TRANSCRIBE_OK;
  });
}

bool transcribe_backend_available(transcribe_backend_request request) {
  return guarded_value<bool>("transcribe_backend_available", false, [&] {
    switch (request) {
      case TRANSCRIBE_BACKEND_AUTO: return vt::dev_count() > 0;
      case TRANSCRIBE_BACKEND_CPU:
      case TRANSCRIBE_BACKEND_CPU_ACCEL: return kind_exists(kKindCpu);
      case TRANSCRIBE_BACKEND_METAL: return kind_exists(kKindMetal);
      case TRANSCRIBE_BACKEND_VULKAN: return kind_exists(kKindVulkan);
      case TRANSCRIBE_BACKEND_CUDA: return kind_exists(kKindCuda);
      default: return false;
    }
  });
}

}  // extern "C"
