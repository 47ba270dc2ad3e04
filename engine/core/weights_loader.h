// Loading a model's weights: the model file's tensors in one context, bound to the family's tensor
// structs, placed on the chosen back ends in one weights buffer and filled from the file.
#pragma once

#include <functional>
#include <string>

#include "arch.h"
#include "backend.h"

namespace transcribe {

// Where a model keeps its weights; the model owns what the loader stores there and frees it in
// its destructor, on failure paths too. Must remain live while the loader runs.
struct WeightsSlots {
  vt::Context*& ctx;
  BackendSet& backends;
  std::string& backend_name;
  vt::Buffer*& buffer;
};

// The slots of a model that names them `weights_ctx`, `backends`, `backend_name` and `weights_buffer`.
template <typename Model>
WeightsSlots weights_slots(Model& m) {
  return {m.weights_ctx, m.backends, m.backend_name, m.weights_buffer};
}

// Binds the family's tensor structs to the tensors of `ctx` (checking names, types and shapes).
using BindWeights = std::function<transcribe_status(vt::Context* ctx)>;

// Resolves the back ends that `params` asks for (null: the defaults), names the primary one and
// allocates the weights buffer on it for every tensor of `slots.ctx`. `caller` prefixes the
// back-end errors, `alloc_caller` the error of a failed allocation.
transcribe_status place_weights(const transcribe_model_load_params* params, const char* caller,
                                const char* alloc_caller, const WeightsSlots& slots);

// The tensors of the request's file as the model's weights: a context made from the file (stored
// in `slots.ctx` at once, so the model frees it whatever fails next), bound by `bind`, placed as
// `place_weights` does, then filled with the file's data. Every error line starts with `caller`.
transcribe_status load_weights(const transcribe_load_request& req, const transcribe_model_load_params* params,
                               const char* caller, const BindWeights& bind, const WeightsSlots& slots);

}  // namespace transcribe
