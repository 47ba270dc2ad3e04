// Turning a GGUF file's tensor infos into context tensors.
#include "tensor/gguf/context_tensors.h"

#include "tensor/gguf/message.h"

namespace vt::gguf {

using detail::error;

Result<Context*> make_context(const File& file) {
  InitParams params;
  params.mem_size = (file.tensor_count() + 1) * tensor_overhead();
  params.no_alloc = true;
  Context* ctx = init(params);
  if (ctx == nullptr) return error("cannot make a context for ", file.tensor_count(), " tensors");
  for (size_t i = 0; i < file.tensor_count(); ++i) {
    const TensorInfo& info = file.tensor(i);
    Tensor* t = new_tensor(ctx, info.type, static_cast<int>(info.n_dims), info.ne.data());
    if (t == nullptr) {
      vt::free(ctx);
      return error("cannot add tensor \"", info.name, "\" to the context");
    }
    set_name(t, info.name);
  }
  return ctx;
}

}  // namespace vt::gguf
