// Binding the moonshine weights by name, in catalogue order.
#include "tensors.h"

#include <cstdio>
#include <iterator>

#include "backend.h"

namespace transcribe::moonshine {
namespace {

constexpr const char* kName = "moonshine";
constexpr vt::Type kF32[] = {vt::Type::F32};
constexpr vt::Type kConv[] = {vt::Type::F32, vt::Type::F16};
constexpr vt::Type kLinear[] = {vt::Type::F32,  vt::Type::F16,  vt::Type::BF16, vt::Type::Q4_0,
                                vt::Type::Q4_1, vt::Type::Q5_0, vt::Type::Q5_1, vt::Type::Q8_0,
                                vt::Type::Q4_K, vt::Type::Q5_K, vt::Type::Q6_K};

enum class Set { F32, Conv, Linear };

struct Shape {
  int64_t ne[3];
  size_t n;
};

bool bind(const vt::Context* ctx, const char* name, Set set, const Shape& shape, vt::Tensor*& slot) {
  const vt::Type* types = set == Set::F32 ? kF32 : set == Set::Conv ? kConv : kLinear;
  const size_t n_types = set == Set::F32 ? std::size(kF32) : set == Set::Conv ? std::size(kConv) : std::size(kLinear);
  slot = require_tensor(ctx, name, types, n_types, shape.ne, shape.n, kName);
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

enum { kW, kWW, kWF, kF, kFW };  // shapes of a block of width W and feed-forward width F

}  // namespace

transcribe_status bind_tensors(const vt::Context* ctx, const MoonshineHParams& hp, MoonshineTensors& t) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int64_t De = hp.enc_d_model, Dd = hp.dec_d_model, Fe = hp.enc_ffn_dim, Fd = hp.dec_ffn_dim;
  const auto& k = hp.conv_kernel_sizes;
  const auto& c = hp.conv_channels;
  if (!bind(ctx, "enc.conv.0.weight", Set::Conv, {{k[0], 1, c[0]}, 3}, t.conv0_w) ||
      !bind(ctx, "enc.conv.1.weight", Set::Conv, {{k[1], c[0], c[1]}, 3}, t.conv1_w) ||
      !bind(ctx, "enc.conv.1.bias", Set::F32, {{c[1]}, 1}, t.conv1_b) ||
      !bind(ctx, "enc.conv.2.weight", Set::Conv, {{k[2], c[1], c[2]}, 3}, t.conv2_w) ||
      !bind(ctx, "enc.conv.2.bias", Set::F32, {{c[2]}, 1}, t.conv2_b) ||
      !bind(ctx, "enc.conv.norm.weight", Set::F32, {{De}, 1}, t.conv_norm_w) ||
      !bind(ctx, "enc.conv.norm.bias", Set::F32, {{De}, 1}, t.conv_norm_b) ||
      !bind(ctx, "enc.final_norm.weight", Set::F32, {{De}, 1}, t.enc_final_norm))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  using E = MoonshineEncoderBlock;
  static const Slot<E> enc[] = {
      {"norm_attn.weight", Set::F32, kW, &E::norm_attn}, {"attn.q.weight", Set::Linear, kWW, &E::q},
      {"attn.k.weight", Set::Linear, kWW, &E::k},        {"attn.v.weight", Set::Linear, kWW, &E::v},
      {"attn.out.weight", Set::Linear, kWW, &E::out},    {"norm_ffn.weight", Set::F32, kW, &E::norm_ffn},
      {"ffn.fc1.weight", Set::Linear, kWF, &E::fc1},     {"ffn.fc1.bias", Set::F32, kF, &E::fc1_b},
      {"ffn.fc2.weight", Set::Linear, kFW, &E::fc2},     {"ffn.fc2.bias", Set::F32, kW, &E::fc2_b},
  };
  const Shape enc_shapes[] = {{{De}, 1}, {{De, De}, 2}, {{De, Fe}, 2}, {{Fe}, 1}, {{Fe, De}, 2}};
  if (!bind_blocks(ctx, "enc", hp.enc_n_layers, enc, enc_shapes, t.enc_blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!bind(ctx, "dec.token_embd.weight", Set::Linear, {{Dd, hp.vocab_size}, 2}, t.token_embd) ||
      !bind(ctx, "dec.final_norm.weight", Set::F32, {{Dd}, 1}, t.dec_final_norm))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  using D = MoonshineDecoderBlock;
  static const Slot<D> dec[] = {
      {"norm_self.weight", Set::F32, kW, &D::norm_self},
      {"self_attn.q.weight", Set::Linear, kWW, &D::self_q},
      {"self_attn.k.weight", Set::Linear, kWW, &D::self_k},
      {"self_attn.v.weight", Set::Linear, kWW, &D::self_v},
      {"self_attn.out.weight", Set::Linear, kWW, &D::self_out},
      {"norm_cross.weight", Set::F32, kW, &D::norm_cross},
      {"cross_attn.q.weight", Set::Linear, kWW, &D::cross_q},
      {"cross_attn.k.weight", Set::Linear, kWW, &D::cross_k},
      {"cross_attn.v.weight", Set::Linear, kWW, &D::cross_v},
      {"cross_attn.out.weight", Set::Linear, kWW, &D::cross_out},
      {"norm_ffn.weight", Set::F32, kW, &D::norm_ffn},
      {"ffn.fc1.weight", Set::Linear, kWF, &D::fc1},
      {"ffn.fc1.bias", Set::F32, kF, &D::fc1_b},
      {"ffn.fc2.weight", Set::Linear, kFW, &D::fc2},
      {"ffn.fc2.bias", Set::F32, kW, &D::fc2_b},
  };
  // The gated feed-forward's first projection is twice as wide: value and gate halves.
  const Shape dec_shapes[] = {{{Dd}, 1}, {{Dd, Dd}, 2}, {{Dd, 2 * Fd}, 2}, {{2 * Fd}, 1}, {{Fd, Dd}, 2}};
  if (!bind_blocks(ctx, "dec", hp.dec_n_layers, dec, dec_shapes, t.dec_blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::moonshine
