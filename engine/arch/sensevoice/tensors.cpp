// Binding the sensevoice weights by name, in catalogue order.
#include "tensors.h"

#include <iterator>
#include <string>

#include "backend.h"
#include "log.h"

namespace transcribe::sensevoice {
namespace {

constexpr const char* kName = "sensevoice";
constexpr vt::Type kF32[] = {vt::Type::F32};
constexpr vt::Type kMemory[] = {vt::Type::F32, vt::Type::F16};
constexpr vt::Type kMatrix[] = {vt::Type::F32,  vt::Type::F16,  vt::Type::BF16, vt::Type::Q4_0,
                                vt::Type::Q4_1, vt::Type::Q5_0, vt::Type::Q5_1, vt::Type::Q8_0,
                                vt::Type::Q4_K, vt::Type::Q5_K, vt::Type::Q6_K};

enum class Set { F32, Memory, Matrix };

bool bind(const vt::Context* ctx, const std::string& name, Set set, std::initializer_list<int64_t> ne,
          vt::Tensor*& slot) {
  const vt::Type* types = set == Set::F32 ? kF32 : set == Set::Memory ? kMemory : kMatrix;
  const size_t n = set == Set::F32 ? std::size(kF32) : set == Set::Memory ? std::size(kMemory) : std::size(kMatrix);
  slot = require_tensor(ctx, name.c_str(), types, n, std::data(ne), ne.size(), kName);
  return slot != nullptr;
}

// The thirteen tensors of one block of input width `w`, in file order.
bool bind_block(const vt::Context* ctx, const std::string& p, int64_t w, const SenseVoiceHParams& hp,
                SanmLayerWeights& b) {
  const int64_t d = hp.d_model, f = hp.d_ff, k = hp.kernel_size;
  return bind(ctx, p + ".norm_attn.weight", Set::F32, {w}, b.norm_attn_w) &&
         bind(ctx, p + ".norm_attn.bias", Set::F32, {w}, b.norm_attn_b) &&
         bind(ctx, p + ".attn.qkv.weight", Set::Matrix, {w, 3 * d}, b.qkv_w) &&
         bind(ctx, p + ".attn.qkv.bias", Set::F32, {3 * d}, b.qkv_b) &&
         bind(ctx, p + ".attn.out.weight", Set::Matrix, {d, d}, b.out_w) &&
         bind(ctx, p + ".attn.out.bias", Set::F32, {d}, b.out_b) &&
         bind(ctx, p + ".attn.fsmn.weight", Set::Memory, {k, 1, d}, b.fsmn_w) &&
         bind(ctx, p + ".norm_ffn.weight", Set::F32, {d}, b.norm_ffn_w) &&
         bind(ctx, p + ".norm_ffn.bias", Set::F32, {d}, b.norm_ffn_b) &&
         bind(ctx, p + ".ffn.fc1.weight", Set::Matrix, {d, f}, b.fc1_w) &&
         bind(ctx, p + ".ffn.fc1.bias", Set::F32, {f}, b.fc1_b) &&
         bind(ctx, p + ".ffn.fc2.weight", Set::Matrix, {f, d}, b.fc2_w) &&
         bind(ctx, p + ".ffn.fc2.bias", Set::F32, {d}, b.fc2_b);
}

bool bind_stack(const vt::Context* ctx, const char* prefix, int n, const SenseVoiceHParams& hp,
                std::vector<SanmLayerWeights>& blocks) {
  blocks.assign(static_cast<size_t>(n), {});
  for (int i = 0; i < n; ++i)
    if (!bind_block(ctx, prefix + std::to_string(i), hp.d_model, hp, blocks[static_cast<size_t>(i)])) return false;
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
  const int64_t I = hp.d_input, d = hp.d_model, V = vocab_size;
  const bool ok = bind(ctx, "frontend.cmvn.shift", Set::F32, {I}, w.cmvn_shift) &&
                  bind(ctx, "frontend.cmvn.scale", Set::F32, {I}, w.cmvn_scale) &&
                  bind(ctx, "enc.embed.weight", Set::F32, {I, kPrefixRows}, w.embed) &&
                  bind_block(ctx, "enc.encoders0.0", I, hp, w.first) &&
                  bind_stack(ctx, "enc.encoders.", hp.n_blocks - 1, hp, w.blocks) &&
                  bind(ctx, "enc.after_norm.weight", Set::F32, {d}, w.after_norm_w) &&
                  bind(ctx, "enc.after_norm.bias", Set::F32, {d}, w.after_norm_b) &&
                  bind_stack(ctx, "enc.tp_encoders.", hp.tp_blocks, hp, w.tp_blocks) &&
                  bind(ctx, "enc.tp_norm.weight", Set::F32, {d}, w.tp_norm_w) &&
                  bind(ctx, "enc.tp_norm.bias", Set::F32, {d}, w.tp_norm_b) &&
                  bind(ctx, "ctc.head.weight", Set::Matrix, {d, V}, w.ctc_w) &&
                  bind(ctx, "ctc.head.bias", Set::F32, {V}, w.ctc_b);
  return ok ? TRANSCRIBE_OK : TRANSCRIBE_ERR_GGUF_LOAD;
}

}  // namespace transcribe::sensevoice
