// Binding the sensevoice weights by name, in catalogue order.
#include "tensors.h"

#include <string>

#include "log.h"
#include "weight_binding.h"

namespace transcribe::sensevoice {
namespace {

constexpr const char* kName = "sensevoice";
using namespace weights;

bool bind_block(const Binder& bind, const std::string& p, int64_t w, const SenseVoiceHParams& hp,
                SanmLayerWeights& b) {
  return bind_sanm_block(bind, p, w, hp.d_model, hp.d_ff, hp.kernel_size, b);
}

bool bind_stack(const Binder& bind, const char* prefix, int n, const SenseVoiceHParams& hp,
                std::vector<SanmLayerWeights>& blocks) {
  blocks.assign(static_cast<size_t>(n), {});
  for (int i = 0; i < n; ++i)
    if (!bind_block(bind, prefix + std::to_string(i), hp.d_model, hp, blocks[static_cast<size_t>(i)])) return false;
  return true;
}

}  // namespace

transcribe_status build_sensevoice_weights(const vt::Context* ctx, const SenseVoiceHParams& hp, int32_t vocab_size,
                                           SenseVoiceWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (vocab_size <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "sensevoice: build_sensevoice_weights called before tokenizer load (vocab_size=%d)",
        vocab_size);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const Binder bind(ctx, kName);
  const int64_t I = hp.d_input, d = hp.d_model, V = vocab_size;
  const bool ok = bind("frontend.cmvn.shift", Set::F32, {I}, w.cmvn_shift) &&
                  bind("frontend.cmvn.scale", Set::F32, {I}, w.cmvn_scale) &&
                  bind("enc.embed.weight", Set::F32, {I, kPrefixRows}, w.embed) &&
                  bind_block(bind, "enc.encoders0.0", I, hp, w.first) &&
                  bind_stack(bind, "enc.encoders.", hp.n_blocks - 1, hp, w.blocks) &&
                  bind("enc.after_norm.weight", Set::F32, {d}, w.after_norm_w) &&
                  bind("enc.after_norm.bias", Set::F32, {d}, w.after_norm_b) &&
                  bind_stack(bind, "enc.tp_encoders.", hp.tp_blocks, hp, w.tp_blocks) &&
                  bind("enc.tp_norm.weight", Set::F32, {d}, w.tp_norm_w) &&
                  bind("enc.tp_norm.bias", Set::F32, {d}, w.tp_norm_b) &&
                  bind("ctc.head.weight", Set::Matrix, {d, V}, w.ctc_w) &&
                  bind("ctc.head.bias", Set::F32, {V}, w.ctc_b);
  return ok ? TRANSCRIBE_OK : TRANSCRIBE_ERR_GGUF_LOAD;
}

}  // namespace transcribe::sensevoice
