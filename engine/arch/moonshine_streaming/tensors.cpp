// Binding the moonshine_streaming weights by name, in catalogue order.
#include "tensors.h"

#include <cstdio>
#include <iterator>

#include "backend.h"

namespace transcribe::moonshine_streaming {
namespace {

constexpr const char* kName = "moonshine_streaming";
constexpr vt::Type kF32[] = {vt::Type::F32};
constexpr vt::Type kConv[] = {vt::Type::F32, vt::Type::F16};
constexpr vt::Type kMatrix[] = {vt::Type::F32,  vt::Type::F16,  vt::Type::BF16, vt::Type::Q4_0,
                                vt::Type::Q4_1, vt::Type::Q5_0, vt::Type::Q5_1, vt::Type::Q8_0,
                                vt::Type::Q4_K, vt::Type::Q5_K, vt::Type::Q6_K};

enum class Set { F32, Conv, Matrix };

struct Shape {
  int64_t ne[3];
  size_t n;
};

bool bind(const vt::Context* ctx, const char* name, Set set, const Shape& shape, vt::Tensor*& slot) {
  const vt::Type* types = set == Set::F32 ? kF32 : set == Set::Conv ? kConv : kMatrix;
  const size_t n = set == Set::F32 ? std::size(kF32) : set == Set::Conv ? std::size(kConv) : std::size(kMatrix);
  slot = require_tensor(ctx, name, types, n, shape.ne, shape.n, kName);
  return slot != nullptr;
}

template <typename Block>
struct Slot {
  const char* suffix;
  Set set;
  int shape;  // index into the block's shapes
  vt::Tensor* Block::*field;
};

template <typename Block, size_t N>
bool bind_blocks(const vt::Context* ctx, const char* prefix, int n, const Slot<Block> (&slots)[N], const Shape* shapes,
                 std::vector<Block>& blocks) {
  blocks.assign(static_cast<size_t>(n), {});
  for (int i = 0; i < n; ++i)
    for (const auto& s : slots) {
      char name[128];
      std::snprintf(name, sizeof name, "%s.blocks.%d.%s", prefix, i, s.suffix);
      if (!bind(ctx, name, s.set, shapes[s.shape], blocks[static_cast<size_t>(i)].*s.field)) return false;
    }
  return true;
}

// Shapes of a block: width W, attention width A, feed-forward width F (the decoder's fc1 is 2F).
enum { kW, kWA, kAW, kWF, kF, kFW };

}  // namespace

transcribe_status bind_weights(const vt::Context* ctx, const MoonshineStreamingHParams& hp,
                               MoonshineStreamingWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int64_t d = hp.enc_d_model, a = int64_t{hp.enc_n_heads} * hp.enc_head_dim, f = hp.enc_ffn_dim;
  const int64_t D = hp.dec_d_model, F = hp.dec_ffn_dim, V = hp.vocab_size, P = hp.max_position_embeddings;
  const int64_t L = hp.frame_len;
  if (!bind(ctx, "enc.embedder.comp.log_k", Set::F32, {{1}, 1}, w.comp_log_k) ||
      !bind(ctx, "enc.embedder.linear.weight", Set::Matrix, {{L, d}, 2}, w.linear) ||
      !bind(ctx, "enc.embedder.conv1.weight", Set::Conv, {{5, d, 2 * d}, 3}, w.conv1_w) ||
      !bind(ctx, "enc.embedder.conv1.bias", Set::F32, {{2 * d}, 1}, w.conv1_b) ||
      !bind(ctx, "enc.embedder.conv2.weight", Set::Conv, {{5, 2 * d, d}, 3}, w.conv2_w) ||
      !bind(ctx, "enc.embedder.conv2.bias", Set::F32, {{d}, 1}, w.conv2_b) ||
      !bind(ctx, "enc.final_norm.weight", Set::F32, {{d}, 1}, w.enc_final_norm))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  using E = EncoderBlockWeights;
  static const Slot<E> enc[] = {
      {"norm_attn.weight", Set::F32, kW, &E::norm_attn}, {"attn.q.weight", Set::Matrix, kWA, &E::q},
      {"attn.k.weight", Set::Matrix, kWA, &E::k},        {"attn.v.weight", Set::Matrix, kWA, &E::v},
      {"attn.out.weight", Set::Matrix, kAW, &E::out},    {"norm_ffn.weight", Set::F32, kW, &E::norm_ffn},
      {"ffn.fc1.weight", Set::Matrix, kWF, &E::fc1},     {"ffn.fc1.bias", Set::F32, kF, &E::fc1_b},
      {"ffn.fc2.weight", Set::Matrix, kFW, &E::fc2},     {"ffn.fc2.bias", Set::F32, kW, &E::fc2_b},
  };
  const Shape enc_shapes[] = {{{d}, 1}, {{d, a}, 2}, {{a, d}, 2}, {{d, f}, 2}, {{f}, 1}, {{f, d}, 2}};
  if (!bind_blocks(ctx, "enc", hp.enc_n_layers, enc, enc_shapes, w.enc_blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!bind(ctx, "adapter.pos_emb.weight", Set::Matrix, {{d, P}, 2}, w.pos_emb)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (hp.adapter_has_proj && !bind(ctx, "adapter.proj.weight", Set::Matrix, {{d, D}, 2}, w.proj))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!bind(ctx, "dec.token_embd.weight", Set::Matrix, {{D, V}, 2}, w.token_embd) ||
      !bind(ctx, "dec.final_norm.weight", Set::F32, {{D}, 1}, w.dec_final_norm) ||
      !bind(ctx, "dec.lm_head.weight", Set::Matrix, {{D, V}, 2}, w.lm_head))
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
  const Shape dec_shapes[] = {{{D}, 1}, {{D, D}, 2}, {{D, D}, 2}, {{D, 2 * F}, 2}, {{2 * F}, 1}, {{F, D}, 2}};
  if (!bind_blocks(ctx, "dec", hp.dec_n_layers, dec, dec_shapes, w.dec_blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::moonshine_streaming
