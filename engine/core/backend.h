// Back ends and devices: the once-only initialisation, device classification, the model's set of
// back ends, guarded frees, and the shared routines that check weight tensors and read tensor
// data out of a model file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tensor/backend.h"
#include "tensor/sched.h"
#include "transcribe.h"

namespace vt::gguf {
class File;
}

namespace transcribe {

// The engine's one-time back-end initialisation (the back ends are linked in; the registry
// builds itself on first use). Safe to call from any number of threads.
void backend_init_once();

enum DeviceKind : int32_t {
  kKindUnknown = 0,
  kKindCpu = 1,
  kKindMetal = 2,
  kKindVulkan = 3,
  kKindCuda = 4,
  kKindSycl = 5,
  kKindAccel = 6,
  kKindGpu = 7,
};

DeviceKind classify_device(const vt::Device* dev);
const char* device_kind_name(int32_t kind);

// Whether a device of this kind is a GPU (Metal, Vulkan, CUDA, SYCL or another GPU).
bool gpu_kind(int32_t kind);

// A new back end on the device, or null; an exception during initialisation (including the
// "TRANSCRIBE_TEST_DEV_INIT_THROW" fault) is logged as a warning and skips the device.
vt::Backend* init_device(vt::Device* dev, const char* caller);

// The back ends one model computes on; owns them.
struct BackendSet {
  BackendSet() = default;
  ~BackendSet();
  BackendSet(const BackendSet&) = delete;
  BackendSet& operator=(const BackendSet&) = delete;

  transcribe_backend_request request = 0;
  vt::Backend* primary = nullptr;
  int32_t primary_kind = kKindUnknown;
  std::vector<vt::Backend*> backends;  // chosen GPU first, accelerators, the CPU back end last
};

transcribe_status resolve_backend_request(transcribe_backend_request request, int32_t gpu_device, const char* caller,
                                          BackendSet* out);

// Frees inside a catch-all, then runs the "TRANSCRIBE_TEST_TEARDOWN_THROW" fault hook; null does nothing.
void safe_backend_free(vt::Backend* b);
void safe_backend_buffer_free(vt::Buffer* b);
void safe_backend_sched_free(vt::Sched* s);

// Frees a buffer (guarded) and its context (either may be null) and nulls both.
void free_context_and_buffer(vt::Context*& ctx, vt::Buffer*& buf);

// The named tensor of `ctx` when its type is allowed and its sizes are `expected_ne` (further
// dimensions 1); null with an error line otherwise.
vt::Tensor* require_tensor(const vt::Context* ctx, const char* name, const vt::Type* allowed, size_t n_allowed,
                           const int64_t* expected_ne, size_t n_ne, const char* caller);

// Reads the data of every tensor of `ctx` (allocated in back-end buffers) from the file.
transcribe_status load_tensor_data(const std::string& path, const vt::gguf::File& gguf, const vt::Context* ctx,
                                   const char* caller);

// A tensor kept on the host as floats: 0 ok, 1 absent, 2 not F32, 3 bad size, 4 read failure.
int load_host_f32(const vt::gguf::File& gguf, const std::string& path, const char* name, size_t expected,
                  const char* caller, std::vector<float>& out);

// The front end's two optional tables, "frontend.mel_filterbank" (`num_mels` rows of `n_fft`/2 + 1
// values) and "frontend.window" (`win_length` values), into `filterbank` and `window`, each left
// as it is where the file has none; false when one is there but cannot be read.
bool load_frontend_tables(const vt::gguf::File& gguf, const std::string& path, const char* caller, int num_mels,
                          int n_fft, int win_length, std::vector<float>& filterbank, std::vector<float>& window);
// A model's log-mel front end: `config` with those tables (for `hp`'s `num_mels`, `n_fft` and
// `win_length`) becomes `m.frontend_config` and a front end made from it `m.frontend`; false, with
// neither set, when a table cannot be read.
template <typename Model, typename Hparams, typename Config>
bool set_mel_frontend(Model& m, const vt::gguf::File& gguf, const std::string& path, const char* caller,
                      const Hparams& hp, Config config) {
  if (!load_frontend_tables(gguf, path, caller, hp.num_mels, hp.n_fft, hp.win_length, config.mel_filterbank,
                            config.window_values))
    return false;
  m.frontend_config = std::move(config);
  m.frontend.emplace(*m.frontend_config);
  return true;
}

// The three log lines of a promotion to F32, each a format with the caller's "%s" (the last also
// with the count's "%zu").
struct PromotionMessages {
  const char* alloc_failed;  // error
  const char* no_trait;      // warning: nothing promoted
  const char* done;          // information
};

// Replaces each listed tensor of element type `from` by an F32 copy of the same shape and name on
// `backend` (the slot receives the copy); the caller owns the context and buffer returned.
// TRANSCRIBE_ERR_BACKEND when they cannot be made; nothing to do for no back end or an empty list.
transcribe_status promote_to_f32(vt::Backend* backend, const std::vector<std::pair<vt::Tensor**, vt::Tensor*>>& list,
                                 vt::Type from, const PromotionMessages& msg, const char* caller, vt::Context** out_ctx,
                                 vt::Buffer** out_buf);

// On a CPU primary back end, replaces each listed F16 pointwise-convolution weight by an F32 copy
// (the slot receives the new tensor); the caller owns the returned context and buffer.
transcribe_status promote_conv_pw_f16(const BackendSet& set, const std::vector<std::pair<vt::Tensor**, vt::Tensor*>>& list,
                                      const char* caller, vt::Context** out_ctx, vt::Buffer** out_buf);

// Pushes a thread count into every back end of the scheduler; returns the count used.
int32_t set_sched_threads(vt::Sched* sched, int32_t requested);

}  // namespace transcribe
