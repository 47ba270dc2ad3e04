// Binding the whisper weights by name, in catalogue order.
#include "tensors.h"

#include "weight_binding.h"

namespace transcribe::whisper {
namespace {

constexpr const char* kName = "whisper";
using namespace weights;

enum { kW, kWW, kWF, kF, kFW };  // shapes of a block of width W and feed-forward width F

bool bind_encoder(const Binder& bind, const WhisperHParams& hp, WhisperTensors& t) {
  using L = WhisperEncoderLayerTensors;
  static const Slot<L> slots[] = {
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
  if (!bind("frontend.mel_filterbank", Set::F32, {N / 2 + 1, M}, t.mel_filterbank) ||
      !bind("frontend.window", Set::F32, {N}, t.window) ||
      !bind("enc.conv.0.weight", Set::Conv, {3, M, E}, t.conv0_weight) ||
      !bind("enc.conv.0.bias", Set::F32, {E}, t.conv0_bias) ||
      !bind("enc.conv.1.weight", Set::Conv, {3, E, E}, t.conv1_weight) ||
      !bind("enc.conv.1.bias", Set::F32, {E}, t.conv1_bias) ||
      !bind("enc.pos_emb.weight", Set::F32, {E, hp.max_source_positions}, t.enc_pos_emb) ||
      !bind("enc.final_norm.weight", Set::F32, {E}, t.enc_final_norm_weight) ||
      !bind("enc.final_norm.bias", Set::F32, {E}, t.enc_final_norm_bias))
    return false;
  const Shape shapes[] = {{E}, {E, E}, {E, Fe}, {Fe}, {Fe, E}};
  return bind.blocks("enc", hp.enc_n_layers, slots, shapes, t.enc_layers);
}

bool bind_decoder(const Binder& bind, const WhisperHParams& hp, WhisperTensors& t) {
  using L = WhisperDecoderLayerTensors;
  static const Slot<L> slots[] = {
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
  if (!bind("dec.token_embd.weight", Set::Matrix, {D, hp.vocab_size}, t.dec_token_embd) ||
      !bind("dec.pos_emb.weight", Set::F32, {D, hp.max_target_positions}, t.dec_pos_emb) ||
      !bind("dec.final_norm.weight", Set::F32, {D}, t.dec_final_norm_weight) ||
      !bind("dec.final_norm.bias", Set::F32, {D}, t.dec_final_norm_bias))
    return false;
  const Shape shapes[] = {{D}, {D, D}, {D, Fd}, {Fd}, {Fd, D}};
  return bind.blocks("dec", hp.dec_n_layers, slots, shapes, t.dec_layers);
}

}  // namespace

transcribe_status bind_tensors(const vt::Context* ctx, const WhisperHParams& hp, WhisperTensors& t) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kName);
  if (!bind_encoder(bind, hp, t) || !bind_decoder(bind, hp, t)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::whisper
