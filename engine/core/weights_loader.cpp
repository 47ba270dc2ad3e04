// Loading a model's weights from its file onto its back ends.
#include "weights_loader.h"

#include "log.h"
#include "tensor/gguf/context_tensors.h"
#include "tensor/gguf/file.h"

namespace transcribe {

transcribe_status place_weights(const transcribe_model_load_params* params, const char* caller,
                                const char* alloc_caller, const WeightsSlots& slots) {
  const transcribe_backend_request backend = params ? params->backend : 0;
  const int32_t gpu = params ? params->gpu_device : 0;
  if (const auto st = resolve_backend_request(backend, gpu, caller, &slots.backends)) return st;
  slots.backend_name = vt::backend_name(slots.backends.primary);
  slots.buffer = vt::backend_alloc_ctx_tensors(slots.ctx, slots.backends.primary);
  if (slots.buffer == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s: ggml_backend_alloc_ctx_tensors failed", alloc_caller);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  vt::backend_buffer_set_usage(slots.buffer, vt::BufferUsage::Weights);
  return TRANSCRIBE_OK;
}

transcribe_status load_weights(const transcribe_load_request& req, const transcribe_model_load_params* params,
                               const char* caller, const BindWeights& bind, const WeightsSlots& slots) {
  const vt::gguf::File& g = *req.gguf;
  auto ctx = vt::gguf::make_context(g);
  if (!ctx) {
    log(TRANSCRIBE_LOG_ERROR, "%s: %s", caller, ctx.error().message.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  slots.ctx = *ctx;
  if (const auto st = bind(slots.ctx)) return st;
  if (const auto st = place_weights(params, caller, caller, slots)) return st;
  return load_tensor_data(req.path, g, slots.ctx, caller);
}

}  // namespace transcribe
