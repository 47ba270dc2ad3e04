// Binding the whisper weights by name, in catalogue order.
#include "tensors.h"

#include <cstdio>
#include <iterator>

#include "backend.h"

namespace transcribe::whisper {
namespace {

constexpr const char* kName = "whisper";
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
  const size_t n_types = set == Set::F32 ? std::size(kF32) : set == Set::Conv ? std::size(kConv) : std::size(kMatrix);
  slot = require_tensor(ctx, name, types, n_types, shape.ne, shape.n, kName);
  return slot != nullptr;
}

template <typename Layer>
struct LayerSlot {
  const char* suffix;
  Set set;
  int shape;  // index into the block's shapes
  vt::Tensor* Layer::*field;
};

template <typename Layer, size_t N>
bool bind_layer(const vt::Context* ctx, const char* prefix, int i, const LayerSlot<Layer> (&slots)[N],
                const Shape* shapes, Layer& layer) {
  for (const auto& s : slots) {
    char name[128];
    std::snprintf(name, sizeof name, "%s.blocks.%d.%s", prefix, i, s.suffix);
    if (!bind(ctx, name, s.set, shapes[s.shape], layer.*s.field)) return false;
  }
  return true;
}

enum { kW, kWW, kWF, kF, kFW };  // shapes of a block of width W and feed-forward width F

bool bind_encoder(const vt::Context* ctx, const WhisperHParams& hp, WhisperTensors& t) {
  using L = WhisperEncoderLayerTensors;
  static const LayerSlot<L> slots[] = {
      {"norm_attn.weight", Set::F32, kW, &L::norm_attn_weight}, {"norm_attn.bias", Set::F32, kW, &L::norm_attn_bias},
      {"attn.q.weight", Set::Matrix, kWW, &L::attn_q_weight},   {"attn.q.bias", Set::F32, kW, &L::attn_q_bias},
      {"attn.k.weight", Set::Matrix, kWW, &L::attn_k_weight},   {"attn.v.weight", Set::Matrix, kWW, &L::attn_v_weight},
      {"attn.v.bias", Set::F32, kW, &L::attn_v_bias},           {"attn.out.weight", Set::Matrix, kWW, &L::attn_out_weight},
      {"attn.out.bias", Set::F32, kW, &L::attn_out_bias},       {"norm_ffn.weight", Set::F32, kW, &L::norm_ffn_weight},
      {"norm_ffn.bias", Set::F32, kW, &L::norm_ffn_bias},       {"ffn.fc1.weight", Set::Matrix, kWF, &L::ffn_fc1_weight},
      {"ffn.fc1.bias", Set::F32, kF, &L::ffn_fc1_bias},         {"ffn.fc2.weight", Set::Matrix, kFW, &L::ffn_fc2_weight},
      {"ffn.fc2.bias", Set::F32, kW, &L::ffn_fc2_bias},
  };
  const int64_t E = hp.enc_d_model, M = hp.num_mel_bins, Fe = hp.enc_ffn_dim, N = hp.n_fft;
  if (!bind(ctx, "frontend.mel_filterbank", Set::F32, {{N / 2 + 1, M}, 2}, t.mel_filterbank) ||
      !bind(ctx, "frontend.window", Set::F32, {{N}, 1}, t.window) ||
      !bind(ctx, "enc.conv.0.weight", Set::Conv, {{3, M, E}, 3}, t.conv0_weight) ||
      !bind(ctx, "enc.conv.0.bias", Set::F32, {{E}, 1}, t.conv0_bias) ||
      !bind(ctx, "enc.conv.1.weight", Set::Conv, {{3, E, E}, 3}, t.conv1_weight) ||
      !bind(ctx, "enc.conv.1.bias", Set::F32, {{E}, 1}, t.conv1_bias) ||
      !bind(ctx, "enc.pos_emb.weight", Set::F32, {{E, hp.max_source_positions}, 2}, t.enc_pos_emb) ||
      !bind(ctx, "enc.final_norm.weight", Set::F32, {{E}, 1}, t.enc_final_norm_weight) ||
      !bind(ctx, "enc.final_norm.bias", Set::F32, {{E}, 1}, t.enc_final_norm_bias))
    return false;
  const Shape shapes[] = {{{E}, 1}, {{E, E}, 2}, {{E, Fe}, 2}, {{Fe}, 1}, {{Fe, E}, 2}};
  t.enc_layers.assign(static_cast<size_t>(hp.enc_n_layers), {});
  for (int i = 0; i < hp.enc_n_layers; ++i)
    if (!bind_layer(ctx, "enc", i, slots, shapes, t.enc_layers[static_cast<size_t>(i)])) return false;
  return true;
}

bool bind_decoder(const vt::Context* ctx, const WhisperHParams& hp, WhisperTensors& t) {
  using L = WhisperDecoderLayerTensors;
  static const LayerSlot<L> slots[] = {
      {"norm_self.weight", Set::F32, kW, &L::norm_self_weight},
      {"norm_self.bias", Set::F32, kW, &L::norm_self_bias},
      {"self_attn.q.weight", Set::Matrix, kWW, &L::self_q_weight},
      {"self_attn.q.bias", Set::F32, kW, &L::self_q_bias},
      {"self_attn.k.weight", Set::Matrix, kWW, &L::self_k_weight},
      {"self_attn.v.weight", Set::Matrix, kWW, &L::self_v_weight},
      {"self_attn.v.bias", Set::F32, kW, &L::self_v_bias},
      {"self_attn.out.weight", Set::Matrix, kWW, &L::self_out_weight},
      {"self_attn.out.bias", Set::F32, kW, &L::self_out_bias},
      {"norm_cross.weight", Set::F32, kW, &L::norm_cross_weight},
      {"norm_cross.bias", Set::F32, kW, &L::norm_cross_bias},
      {"cross_attn.q.weight", Set::Matrix, kWW, &L::cross_q_weight},
      {"cross_attn.q.bias", Set::F32, kW, &L::cross_q_bias},
      {"cross_attn.k.weight", Set::Matrix, kWW, &L::cross_k_weight},
      {"cross_attn.v.weight", Set::Matrix, kWW, &L::cross_v_weight},
      {"cross_attn.v.bias", Set::F32, kW, &L::cross_v_bias},
      {"cross_attn.out.weight", Set::Matrix, kWW, &L::cross_out_weight},
      {"cross_attn.out.bias", Set::F32, kW, &L::cross_out_bias},
      {"norm_ffn.weight", Set::F32, kW, &L::norm_ffn_weight},
      {"norm_ffn.bias", Set::F32, kW, &L::norm_ffn_bias},
      {"ffn.fc1.weight", Set::Matrix, kWF, &L::ffn_fc1_weight},
      {"ffn.fc1.bias", Set::F32, kF, &L::ffn_fc1_bias},
      {"ffn.fc2.weight", Set::Matrix, kFW, &L::ffn_fc2_weight},
      {"ffn.fc2.bias", Set::F32, kW, &L::ffn_fc2_bias},
  };
  const int64_t D = hp.dec_d_model, Fd = hp.dec_ffn_dim;
  if (!bind(ctx, "dec.token_embd.weight", Set::Matrix, {{D, hp.vocab_size}, 2}, t.dec_token_embd) ||
      !bind(ctx, "dec.pos_emb.weight", Set::F32, {{D, hp.max_target_positions}, 2}, t.dec_pos_emb) ||
      !bind(ctx, "dec.final_norm.weight", Set::F32, {{D}, 1}, t.dec_final_norm_weight) ||
      !bind(ctx, "dec.final_norm.bias", Set::F32, {{D}, 1}, t.dec_final_norm_bias))
    return false;
  const Shape shapes[] = {{{D}, 1}, {{D, D}, 2}, {{D, Fd}, 2}, {{Fd}, 1}, {{Fd, D}, 2}};
  t.dec_layers.assign(static_cast<size_t>(hp.dec_n_layers), {});
  for (int i = 0; i < hp.dec_n_layers; ++i)
    if (!bind_layer(ctx, "dec", i, slots, shapes, t.dec_layers[static_cast<size_t>(i)])) return false;
  return true;
}

}  // namespace

transcribe_status bind_tensors(const vt::Context* ctx, const WhisperHParams& hp, WhisperTensors& t) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (!bind_encoder(ctx, hp, t) || !bind_decoder(ctx, hp, t)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::whisper
