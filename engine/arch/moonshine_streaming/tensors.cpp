// Binding the moonshine_streaming weights by name, in catalogue order.
#include "tensors.h"

#include "weight_binding.h"

namespace transcribe::moonshine_streaming {
namespace {

constexpr const char* kName = "moonshine_streaming";
using namespace weights;

// Shapes of a block: width W, attention width A, feed-forward width F (the decoder's fc1 is 2F).
enum { kW, kWA, kAW, kWF, kF, kFW };

}  // namespace

transcribe_status bind_weights(const vt::Context* ctx, const MoonshineStreamingHParams& hp,
                               MoonshineStreamingWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kName);
  const int64_t d = hp.enc_d_model, a = int64_t{hp.enc_n_heads} * hp.enc_head_dim, f = hp.enc_ffn_dim;
  const int64_t D = hp.dec_d_model, F = hp.dec_ffn_dim, V = hp.vocab_size, P = hp.max_position_embeddings;
  const int64_t L = hp.frame_len;
  if (!bind("enc.embedder.comp.log_k", Set::F32, {1}, w.comp_log_k) ||
      !bind("enc.embedder.linear.weight", Set::Matrix, {L, d}, w.linear) ||
      !bind("enc.embedder.conv1.weight", Set::Conv, {5, d, 2 * d}, w.conv1_w) ||
      !bind("enc.embedder.conv1.bias", Set::F32, {2 * d}, w.conv1_b) ||
      !bind("enc.embedder.conv2.weight", Set::Conv, {5, 2 * d, d}, w.conv2_w) ||
      !bind("enc.embedder.conv2.bias", Set::F32, {d}, w.conv2_b) ||
      !bind("enc.final_norm.weight", Set::F32, {d}, w.enc_final_norm))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  using E = EncoderBlockWeights;
  static const Slot<E> enc[] = {
      {"norm_attn.weight", Set::F32, kW, &E::norm_attn}, {"attn.q.weight", Set::Matrix, kWA, &E::q},
      {"attn.k.weight", Set::Matrix, kWA, &E::k},        {"attn.v.weight", Set::Matrix, kWA, &E::v},
      {"attn.out.weight", Set::Matrix, kAW, &E::out},    {"norm_ffn.weight", Set::F32, kW, &E::norm_ffn},
      {"ffn.fc1.weight", Set::Matrix, kWF, &E::fc1},     {"ffn.fc1.bias", Set::F32, kF, &E::fc1_b},
      {"ffn.fc2.weight", Set::Matrix, kFW, &E::fc2},     {"ffn.fc2.bias", Set::F32, kW, &E::fc2_b},
  };
  const Shape enc_shapes[] = {{d}, {d, a}, {a, d}, {d, f}, {f}, {f, d}};
  if (!bind.blocks("enc", hp.enc_n_layers, enc, enc_shapes, w.enc_blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!bind("adapter.pos_emb.weight", Set::Matrix, {d, P}, w.pos_emb)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (hp.adapter_has_proj && !bind("adapter.proj.weight", Set::Matrix, {d, D}, w.proj))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!bind("dec.token_embd.weight", Set::Matrix, {D, V}, w.token_embd) ||
      !bind("dec.final_norm.weight", Set::F32, {D}, w.dec_final_norm) ||
      !bind("dec.lm_head.weight", Set::Matrix, {D, V}, w.lm_head))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  using B = DecoderBlockWeights;
  static const Slot<B> dec[] = {
      {"norm_self.weight", Set::F32, kW, &B::norm_self},
      {"self_attn.q.weight", Set::Matrix, kWA, &B::self_q},
      {"self_attn.k.weight", Set::Matrix, kWA, &B::self_k},
      {"self_attn.v.weight", Set::Matrix, kWA, &B::self_v},
      {"self_attn.out.weight", Set::Matrix, kAW, &B::self_out},
      {"norm_cross.weight", Set::F32, kW, &B::norm_cross},
      {"cross_attn.q.weight", Set::Matrix, kWA, &B::cross_q},
      {"cross_attn.k.weight", Set::Matrix, kWA, &B::cross_k},
      {"cross_attn.v.weight", Set::Matrix, kWA, &B::cross_v},
      {"cross_attn.out.weight", Set::Matrix, kAW, &B::cross_out},
      {"norm_ffn.weight", Set::F32, kW, &B::norm_ffn},
      {"ffn.fc1.weight", Set::Matrix, kWF, &B::fc1},
      {"ffn.fc1.bias", Set::F32, kF, &B::fc1_b},
      {"ffn.fc2.weight", Set::Matrix, kFW, &B::fc2},
      {"ffn.fc2.bias", Set::F32, kW, &B::fc2_b},
  };
  // The gated feed-forward's first projection is twice as wide: value and gate halves.
  const Shape dec_shapes[] = {{D}, {D, D}, {D, D}, {D, 2 * F}, {2 * F}, {F, D}};
  if (!bind.blocks("dec", hp.dec_n_layers, dec, dec_shapes, w.dec_blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::moonshine_streaming
