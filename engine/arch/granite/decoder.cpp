// The granite_speech language model as the shared audio-LM graphs read it, and the sizes of its
// context and caches.
#include <algorithm>

#include "granite.h"

namespace transcribe::granite {

audio_lm::Lm lm_view(const GraniteModel& m) {
  const GraniteParams& hp = m.hparams;
  const GraniteWeights& w = m.weights;
  audio_lm::Lm lm;
  lm.family = "granite";
  lm.token_embd = w.token_embd;
  lm.output = w.output != nullptr ? w.output : w.token_embd;
  lm.output_norm = w.output_norm;
  lm.layers = &w.dec;
  lm.block.n_head = hp.dec_n_heads;
  lm.block.n_kv_head = hp.dec_n_kv_heads;
  lm.block.head_dim = hp.dec_head_dim;
  lm.block.rope_n_ctx_orig = hp.dec_max_position_embeddings;
  lm.block.rms_eps = hp.dec_rms_norm_eps;
  lm.block.rope_freq_base = hp.dec_rope_theta;
  lm.block.attn_scale = hp.dec_attention_multiplier;
  lm.block.residual_scale = hp.dec_residual_multiplier;
  lm.hidden = hp.dec_hidden_size;
  lm.vocab = hp.dec_vocab_size;
  lm.eos = hp.eos_id;
  lm.input_scale = hp.dec_embedding_multiplier;
  lm.logits_scale = 1.0f / hp.dec_logits_scaling;
  lm.backend = m.backends.primary;
  return lm;
}

int32_t context_cap(const GraniteSession& s) {
  return audio_lm::context_limit(s, s.gmodel().hparams.dec_max_position_embeddings);
}

int32_t single_cache_length(int32_t T_prompt) {
  const int64_t need = int64_t{T_prompt} + kMaxNewTokens;
  return static_cast<int32_t>((need + 255) / 256 * 256);
}

int32_t batched_cache_length(int32_t T_max, int32_t cap) { return audio_lm::kv_positions(T_max + kMaxNewTokens, cap); }

}  // namespace transcribe::granite
