// Binding the moonshine weights by name, in catalogue order.
#include "tensors.h"

#include "weight_binding.h"

namespace transcribe::moonshine {
namespace {

constexpr const char* kName = "moonshine";
using namespace weights;

enum { kW, kWW, kWF, kF, kFW };  // shapes of a block of width W and feed-forward width F

}  // namespace

transcribe_status bind_tensors(const vt::Context* ctx, const MoonshineHParams& hp, MoonshineTensors& t) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kName);
  const int64_t De = hp.enc_d_model, Dd = hp.dec_d_model, Fe = hp.enc_ffn_dim, Fd = hp.dec_ffn_dim;
  const auto& k = hp.conv_kernel_sizes;
  const auto& c = hp.conv_channels;
  if (!bind("enc.conv.0.weight", Set::Conv, {k[0], 1, c[0]}, t.conv0_w) ||
      !bind("enc.conv.1.weight", Set::Conv, {k[1], c[0], c[1]}, t.conv1_w) ||
      !bind("enc.conv.1.bias", Set::F32, {c[1]}, t.conv1_b) ||
      !bind("enc.conv.2.weight", Set::Conv, {k[2], c[1], c[2]}, t.conv2_w) ||
      !bind("enc.conv.2.bias", Set::F32, {c[2]}, t.conv2_b) ||
      !bind("enc.conv.norm.weight", Set::F32, {De}, t.conv_norm_w) ||
      !bind("enc.conv.norm.bias", Set::F32, {De}, t.conv_norm_b) ||
      !bind("enc.final_norm.weight", Set::F32, {De}, t.enc_final_norm))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  using E = MoonshineEncoderBlock;
  static const Slot<E> enc[] = {
      {"norm_attn.weight", Set::F32, kW, &E::norm_attn}, {"attn.q.weight", Set::Matrix, kWW, &E::q},
      {"attn.k.weight", Set::Matrix, kWW, &E::k},        {"attn.v.weight", Set::Matrix, kWW, &E::v},
      {"attn.out.weight", Set::Matrix, kWW, &E::out},    {"norm_ffn.weight", Set::F32, kW, &E::norm_ffn},
      {"ffn.fc1.weight", Set::Matrix, kWF, &E::fc1},     {"ffn.fc1.bias", Set::F32, kF, &E::fc1_b},
      {"ffn.fc2.weight", Set::Matrix, kFW, &E::fc2},     {"ffn.fc2.bias", Set::F32, kW, &E::fc2_b},
  };
  const Shape enc_shapes[] = {{De}, {De, De}, {De, Fe}, {Fe}, {Fe, De}};
  if (!bind.blocks("enc", hp.enc_n_layers, enc, enc_shapes, t.enc_blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!bind("dec.token_embd.weight", Set::Matrix, {Dd, hp.vocab_size}, t.token_embd) ||
      !bind("dec.final_norm.weight", Set::F32, {Dd}, t.dec_final_norm))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  using D = MoonshineDecoderBlock;
  static const Slot<D> dec[] = {
      {"norm_self.weight", Set::F32, kW, &D::norm_self},
      {"self_attn.q.weight", Set::Matrix, kWW, &D::self_q},
      {"self_attn.k.weight", Set::Matrix, kWW, &D::self_k},
      {"self_attn.v.weight", Set::Matrix, kWW, &D::self_v},
      {"self_attn.out.weight", Set::Matrix, kWW, &D::self_out},
      {"norm_cross.weight", Set::F32, kW, &D::norm_cross},
      {"cross_attn.q.weight", Set::Matrix, kWW, &D::cross_q},
      {"cross_attn.k.weight", Set::Matrix, kWW, &D::cross_k},
      {"cross_attn.v.weight", Set::Matrix, kWW, &D::cross_v},
      {"cross_attn.out.weight", Set::Matrix, kWW, &D::cross_out},
      {"norm_ffn.weight", Set::F32, kW, &D::norm_ffn},
      {"ffn.fc1.weight", Set::Matrix, kWF, &D::fc1},
      {"ffn.fc1.bias", Set::F32, kF, &D::fc1_b},
      {"ffn.fc2.weight", Set::Matrix, kFW, &D::fc2},
      {"ffn.fc2.bias", Set::F32, kW, &D::fc2_b},
  };
  // The gated feed-forward's first projection is twice as wide: value and gate halves.
  const Shape dec_shapes[] = {{Dd}, {Dd, Dd}, {Dd, 2 * Fd}, {2 * Fd}, {Fd, Dd}};
  if (!bind.blocks("dec", hp.dec_n_layers, dec, dec_shapes, t.dec_blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::moonshine
