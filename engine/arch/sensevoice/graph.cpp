// Building the sensevoice encoder graph.
#include "graph.h"

#include <cmath>

#include "debug_dump.h"
#include "log.h"
#include "nn.h"
#include "sanm.h"
#include "tensor/ops.h"

namespace transcribe::sensevoice {
namespace {

constexpr size_t kGraphNodes = 8192;

vt::Tensor* input(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

vt::Tensor* named(vt::Tensor* t, const char* name) { return nn_set_name(t, name); }

}  // namespace

EncoderGraph build_encoder_graph(vt::Context* ctx, const SenseVoiceWeights& w, const SenseVoiceHParams& hp, int T,
                                 int B, bool padded) {
  EncoderGraph g;
  if (ctx == nullptr || T < 1 || B < 1) {
    log(TRANSCRIBE_LOG_ERROR, "sensevoice encoder: invalid arg (ctx=%p, n_lfr_frames=%d, n_batch=%d)",
        static_cast<void*>(ctx), T, B);
    return g;
  }
  const int64_t I = hp.d_input, S = int64_t{T} + kPrefixFrames;
  g.features = input(vt::new_tensor_3d(ctx, vt::Type::F32, I, T, B), "features");
  g.lid_idx = input(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "prefix.lid_idx");
  g.event_emo_idx = input(vt::new_tensor_1d(ctx, vt::Type::I32, 2), "prefix.event_emo_idx");
  g.textnorm_idx = input(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "prefix.textnorm_idx");
  g.pe = input(vt::new_tensor_2d(ctx, vt::Type::F32, I, S), "pe.in");
  SanmOptions o;
  o.n_heads = hp.n_heads;
  o.d_att = hp.d_model;
  o.fsmn_kernel = hp.kernel_size;
  if (padded) {
    g.attn_mask = input(vt::new_tensor_4d(ctx, vt::Type::F32, S, 1, 1, B), "batch.attn_pad_mask");
    g.conv_mask = input(vt::new_tensor_3d(ctx, vt::Type::F32, 1, S, B), "batch.conv_pad_mask");
  }
  o.attn_pad_mask = g.attn_mask;
  o.conv_pad_mask = g.conv_mask;
  o.use_flash = !padded;

  // Language, event and emotion, text normalisation: rows of the prefix table.
  vt::Tensor* lid = named(vt::get_rows(ctx, w.embed, g.lid_idx), "enc.prefix.lid_emb");
  vt::Tensor* event_emo = named(vt::get_rows(ctx, w.embed, g.event_emo_idx), "enc.prefix.event_emo_emb");
  vt::Tensor* textnorm = named(vt::get_rows(ctx, w.embed, g.textnorm_idx), "enc.prefix.textnorm_emb");
  vt::Tensor* prefix = vt::concat(ctx, vt::concat(ctx, lid, event_emo, 1), textnorm, 1);  // [I, 4]
  prefix = vt::reshape_3d(ctx, prefix, I, kPrefixFrames, 1);
  if (B > 1) prefix = vt::repeat(ctx, prefix, vt::new_tensor_3d(ctx, vt::Type::F32, I, kPrefixFrames, B));
  vt::Tensor* x = named(vt::concat(ctx, prefix, g.features, 1), "enc.input.with_prefix");
  x = vt::add(ctx, vt::scale(ctx, x, std::sqrt(static_cast<float>(hp.d_model))), g.pe);
  g.embed_out = debug_dump_tag(named(x, "enc.embed.out"));

  x = pre_norm_block_ex(ctx, x, w.first, o);
  for (const SanmLayerWeights& b : w.blocks) x = pre_norm_block(ctx, x, b, o);
  x = named(layer_norm_eps12(ctx, x, w.after_norm_w, w.after_norm_b), "enc.after_norm");
  for (const SanmLayerWeights& b : w.tp_blocks) x = pre_norm_block(ctx, x, b, o);
  g.enc_out = named(layer_norm_eps12(ctx, x, w.tp_norm_w, w.tp_norm_b), "enc.tp_norm");
  if (g.enc_out != nullptr) vt::set_output(g.enc_out);  // kept readable beside the log-probabilities

  g.logits = named(vt::add(ctx, mul_mat_f32acc(ctx, w.ctc_w, g.enc_out), w.ctc_b), "ctc.logits.raw");
  g.log_probs = named(vt::log_soft_max(ctx, g.logits), "ctc.log_probs");
  if (g.log_probs == nullptr) return EncoderGraph{};
  vt::set_output(g.log_probs);
  g.graph = vt::new_graph_custom(ctx, kGraphNodes, false);
  vt::build_forward_expand(g.graph, g.log_probs);
  return g;
}

}  // namespace transcribe::sensevoice
