// The refinement pass: the slots around the first-pass tokens, the language model's one
// bidirectional pass over the audio embeddings and the slots (no mask: every position sees every
// other), and the collapse of the slots' best tokens with the end token as blank.
#include <algorithm>
#include <cmath>

#include "granite_nar.h"
#include "log.h"
#include "nn.h"
#include "tensor/ops.h"

namespace transcribe::granite_nar {
namespace {

constexpr int kDecoderGraphNodes = 16384;

vt::Tensor* rms_with(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, float eps) {
  return vt::mul(ctx, vt::rms_norm(ctx, x, eps), w);
}

vt::Tensor* rope(vt::Context* ctx, vt::Tensor* x, vt::Tensor* positions, const GraniteNarParams& hp) {
  return vt::rope_ext(ctx, x, positions, nullptr, hp.text_head_dim, vt::kRopeModeNeox, hp.text_max_position_embeddings,
                      hp.text_rope_theta, 1.0f, 0.0f, 1.0f, 32.0f, 1.0f);
}

// One layer over x [Ht, N]; key/value head j serves query heads j·g … j·g + g − 1.
vt::Tensor* layer(vt::Context* ctx, vt::Tensor* x, const DecoderLayer& l, const GraniteNarParams& hp,
                  vt::Tensor* positions) {
  const int64_t N = x->ne[1], dt = hp.text_head_dim;
  vt::Tensor* z = rms_with(ctx, x, l.norm_attn, hp.text_rms_norm_eps);
  const auto heads = [&](vt::Tensor* w, int64_t n) { return vt::reshape_3d(ctx, vt::mul_mat(ctx, w, z), dt, n, N); };
  // head_attention scales scores by 1/√dt; the model's own scale is the attention multiplier.
  vt::Tensor* q = vt::scale(ctx, rope(ctx, heads(l.q, hp.text_n_heads), positions, hp),
                            hp.text_attention_multiplier * std::sqrt(static_cast<float>(dt)));
  vt::Tensor* k = rope(ctx, heads(l.k, hp.text_n_kv_heads), positions, hp);
  vt::Tensor* v = heads(l.v, hp.text_n_kv_heads);
  const auto by_head = [&](vt::Tensor* t) { return vt::cont(ctx, vt::permute(ctx, t, 0, 2, 1, 3)); };  // [dt, N, h]
  vt::Tensor* a = head_attention(ctx, by_head(q), by_head(k), by_head(v), nullptr, false);
  a = vt::reshape_2d(ctx, a, dt * hp.text_n_heads, N);
  x = vt::add(ctx, x, vt::scale(ctx, vt::mul_mat(ctx, l.o, a), hp.text_residual_multiplier));
  z = rms_with(ctx, x, l.norm_ffn, hp.text_rms_norm_eps);
  vt::Tensor* f = vt::mul(ctx, vt::silu(ctx, vt::mul_mat(ctx, l.gate, z)), vt::mul_mat(ctx, l.up, z));
  return vt::add(ctx, x, vt::scale(ctx, vt::mul_mat(ctx, l.down, f), hp.text_residual_multiplier));
}

}  // namespace

std::vector<int32_t> slot_sequence(const std::vector<int32_t>& tokens, int32_t eos) {
  const size_t n = std::max<size_t>(8, 2 * tokens.size() + 1);
  std::vector<int32_t> slots(n, eos);
  for (size_t k = 0; k < tokens.size(); ++k) slots[2 * k + 1] = tokens[k];
  return slots;
}

DecoderGraph build_decoder_graph(vt::Context* ctx, const GraniteNarWeights& w, const GraniteNarParams& hp,
                                 int32_t n_audio, int32_t n_text) {
  DecoderGraph g;
  if (ctx == nullptr || n_audio < 1 || n_text < 1) {
    log(TRANSCRIBE_LOG_ERROR, "granite_nar decoder: invalid (n_audio=%d, n_text=%d)", n_audio, n_text);
    return g;
  }
  g.graph = vt::new_graph_custom(ctx, kDecoderGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "granite_nar decoder: ggml_new_graph_custom failed");
    return g;
  }
  const int64_t Ht = hp.text_hidden, N = int64_t{n_audio} + n_text;
  g.audio_in = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, Ht, n_audio), "dec.audio_in");
  g.text_ids = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, n_text), "dec.text_ids");
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, N), "dec.positions");
  vt::Tensor* slots = vt::get_rows(ctx, w.token_embd, g.text_ids);
  if (slots->type != vt::Type::F32) slots = vt::cast(ctx, slots, vt::Type::F32);
  g.flat_embeds = vt::set_name(vt::concat(ctx, g.audio_in, slots, 1), "dec.flat_embeds");
  vt::Tensor* x = vt::scale(ctx, g.flat_embeds, hp.text_embedding_multiplier);
  for (const DecoderLayer& l : w.dec) x = layer(ctx, x, l, hp, g.positions);
  x = rms_with(ctx, x, w.output_norm, hp.text_rms_norm_eps);
  vt::Tensor* h = vt::view_2d(ctx, x, Ht, n_text, x->nb[1], static_cast<size_t>(n_audio) * x->nb[1]);
  vt::Tensor* logits = vt::mul_mat(ctx, w.token_embd, vt::cont(ctx, h));
  if (hp.text_logits_scaling > 0.0f && hp.text_logits_scaling != 1.0f)
    logits = vt::scale(ctx, logits, 1.0f / hp.text_logits_scaling);
  g.logits = vt::set_name(logits, "dec.text_logits");
  vt::set_output(g.logits);
  vt::build_forward_expand(g.graph, g.logits);
  vt::build_forward_expand(g.graph, g.flat_embeds);
  return g;
}

std::vector<int32_t> collapse_slots(const std::vector<float>& logits, int32_t V, int32_t n_text, int32_t eos) {
  std::vector<int32_t> out;
  int32_t prev = -1;
  for (int32_t i = 0; i < n_text; ++i) {
    int32_t d = 0;
    if (V >= 2) {
      const auto row = logits.begin() + static_cast<std::ptrdiff_t>(i) * V;
      d = static_cast<int32_t>(std::max_element(row, row + V) - row);
    }
    if (d != eos && d != prev) out.push_back(d);
    prev = d;
  }
  return out;
}

}  // namespace transcribe::granite_nar
