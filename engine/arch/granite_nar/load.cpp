// Loading a non-autoregressive granite_speech model file: the keys and their checks, the tokenizer,
// the front end, the weights (granite's encoder blocks under this family's names, the BPE head
// when the file has one) and the encoder's fused batch norms; and making sessions.
#include <cstdio>

#include "env.h"
#include "granite_nar.h"
#include "log.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::granite_nar {
namespace {

constexpr const char* kFamily = "granite_nar";
constexpr const char* kRowName = "granite_speech_nar";
constexpr int32_t kReservedPositions = 256;

using namespace weights;

bool bind_heads(const Binder& bind, const GraniteNarParams& hp, GraniteNarWeights& w) {
  const int64_t H = hp.enc.hidden, B = hp.bpe_output_dim;
  if (B <= 0) return true;
  return bind("enc.ctc_bpe.weight", Set::Matrix, {H, B}, w.ctc_bpe_w) &&
         bind("enc.ctc_bpe.bias", Set::F32, {B}, w.ctc_bpe_b);
}

bool bind_projector(const Binder& bind, const GraniteNarParams& hp, GraniteNarWeights& w) {
  const int64_t Q = hp.prj_hidden, R = int64_t{hp.prj_mlp_ratio} * Q, Ed = hp.prj_encoder_dim;
  const int64_t L = hp.prj_num_encoder_layers, W = hp.prj_block_size, Dl = hp.prj_llm_dim;
  const int64_t nq = hp.prj_downsample_rate > 0 ? W / hp.prj_downsample_rate : 0;
  if (!bind("prj.layer_projector.weight", Set::Matrix, {Ed * L, Q}, w.layer_projector_w) ||
      !bind("prj.layer_projector.bias", Set::F32, {Q}, w.layer_projector_b) ||
      !bind("prj.out_norm.weight", Set::F32, {Q}, w.out_norm_w) || !bind("prj.out_norm.bias", Set::F32, {Q}, w.out_norm_b) ||
      !bind("prj.out_linear.weight", Set::Matrix, {Q, Dl}, w.out_linear_w) ||
      !bind("prj.out_linear.bias", Set::F32, {Dl}, w.out_linear_b) ||
      !bind("prj.query", Set::Matrix, {Q, nq, 1}, w.query) ||
      !bind("prj.window_positions", Set::Matrix, {Q, W, 1}, w.window_positions))
    return false;
  w.layer_norms.assign(static_cast<size_t>(L), {});
  for (int64_t i = 0; i < L; ++i) {
    char name[64];
    LayerNormWeights& n = w.layer_norms[static_cast<size_t>(i)];
    std::snprintf(name, sizeof name, "prj.layer_norms.%d.weight", static_cast<int>(i));
    if (!bind(name, Set::F32, {Ed}, n.w)) return false;
    std::snprintf(name, sizeof name, "prj.layer_norms.%d.bias", static_cast<int>(i));
    if (!bind(name, Set::F32, {Ed}, n.b)) return false;
  }
  enum { kQ, kQQ, kQR, kR, kRQ };
  const Shape shapes[] = {{Q}, {Q, Q}, {Q, R}, {R}, {R, Q}};
  using P = ProjectorBlock;
  static const Slot<P> slots[] = {
      {"norm_attn.weight", Set::F32, kQ, &P::norm_attn_w}, {"norm_attn.bias", Set::F32, kQ, &P::norm_attn_b},
      {"cross_attn_q.weight", Set::Matrix, kQQ, &P::q_w},  {"cross_attn_q.bias", Set::F32, kQ, &P::q_b},
      {"cross_attn_k.weight", Set::Matrix, kQQ, &P::k_w},  {"cross_attn_k.bias", Set::F32, kQ, &P::k_b},
      {"cross_attn_v.weight", Set::Matrix, kQQ, &P::v_w},  {"cross_attn_v.bias", Set::F32, kQ, &P::v_b},
      {"cross_attn_o.weight", Set::Matrix, kQQ, &P::o_w},  {"cross_attn_o.bias", Set::F32, kQ, &P::o_b},
      {"norm_ffn.weight", Set::F32, kQ, &P::norm_ffn_w},   {"norm_ffn.bias", Set::F32, kQ, &P::norm_ffn_b},
      {"ffn_fc1.weight", Set::Matrix, kQR, &P::fc1_w},     {"ffn_fc1.bias", Set::F32, kR, &P::fc1_b},
      {"ffn_fc2.weight", Set::Matrix, kRQ, &P::fc2_w},       {"ffn_fc2.bias", Set::F32, kQ, &P::fc2_b},
  };
  return bind.blocks("prj", hp.prj_n_layers, slots, shapes, w.prj);
}

bool bind_decoder(const Binder& bind, const GraniteNarParams& hp, GraniteNarWeights& w) {
  return granite::bind_decoder_layers(bind, hp.text_hidden, hp.text_intermediate, hp.text_vocab_size,
                                      int64_t{hp.text_n_heads} * hp.text_head_dim,
                                      int64_t{hp.text_n_kv_heads} * hp.text_head_dim, hp.text_n_layers, w.token_embd,
                                      w.dec) &&
         bind("dec.output_norm.weight", Set::F32, {hp.text_hidden}, w.output_norm);
}

// Sizes the graphs divide by or index with, and the files the run cannot serve.
transcribe_status check_hparams(const GraniteNarParams& hp) {
  const EncoderParams& e = hp.enc;
  for (const int32_t v : {e.hidden, e.n_heads, e.head_dim, e.input_dim, e.output_dim, e.feedforward_mult,
                          e.conv_kernel_size, e.conv_expansion, e.max_pos_emb, e.context_size, hp.prj_n_layers,
                          hp.prj_hidden, hp.prj_mlp_ratio, hp.prj_n_heads, hp.prj_encoder_dim, hp.prj_block_size,
                          hp.text_n_layers, hp.text_hidden, hp.text_intermediate, hp.text_n_heads, hp.text_n_kv_heads,
                          hp.text_head_dim})
    if (v < 1) return refuse_file("%s: model sizes must be positive", kFamily);
  if (e.n_layers < 2)
    return refuse_file("%s: encoder n_layers (%d) < 2: no self-conditioning block", kFamily, e.n_layers);
  if (hp.prj_downsample_rate < 1 || hp.prj_block_size % hp.prj_downsample_rate != 0)
    return refuse_file("%s: prj_block_size (%d) is not a multiple of prj_downsample_rate (%d)", kFamily,
                       hp.prj_block_size, hp.prj_downsample_rate);
  if (e.input_dim != 2 * hp.num_mels)
    return refuse_file("%s: encoder input_dim (%d) != 2 * num_mels (%d)", kFamily, e.input_dim, 2 * hp.num_mels);
  if (hp.prj_encoder_dim != e.hidden)
    return refuse_file("%s: prj_encoder_dim (%d) != encoder hidden (%d)", kFamily, hp.prj_encoder_dim, e.hidden);
  if (hp.text_n_heads % hp.text_n_kv_heads != 0)
    return refuse_file("%s: text n_heads (%d) not divisible by n_kv_heads (%d)", kFamily, hp.text_n_heads,
                       hp.text_n_kv_heads);
  return TRANSCRIBE_OK;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            GraniteNarModel& m) {
  m.backend_name.clear();
  m.caps.sample_rate = 16000;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  m.caps.translate = 0;
  m.features |= uint64_t{1} << 3;
  m.set_languages({});
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  GraniteNarParams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  hp.text_bos_id = m.tokenizer_.bos_id();
  hp.text_eos_id = m.tokenizer_.eos_id();
  if (hp.text_eos_id < 0) return refuse_file("%s: tokenizer has no eos_token_id", kFamily);
  const int32_t pieces = static_cast<int32_t>(m.tokenizer_.size());
  if (pieces != hp.text_vocab_size)
    return refuse_file("%s: tokenizer vocab (%d) != dec_vocab_size (%d)", kFamily, pieces, hp.text_vocab_size);
  m.caps.max_audio_ms = static_cast<int64_t>(max_audio_ms(hp));
  if (!install_mel_frontend(m, *g, req.path, kFamily, granite::frontend_config_of(hp))) return TRANSCRIBE_ERR_GGUF_LOAD;
  const auto bind = [&](vt::Context* ctx) { return bind_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  return fuse_batch_norm(m);
}

}  // namespace

int32_t captured_block(int32_t index, int32_t n_layers) {
  const int32_t b = index >= 1 ? index : index == 0 ? 1 : n_layers + index + 1;
  return b >= 1 && b <= n_layers ? b : 0;
}

transcribe_status load_hparams(const GgufFile* gguf, GraniteNarParams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  EncoderParams& e = hp.enc;
  using Ints = std::initializer_list<std::pair<const char*, int*>>;
  using Floats = std::initializer_list<std::pair<const char*, float*>>;
  const Ints encoder = {{"stt.granite_nar.encoder.n_layers", &e.n_layers},
                        {"stt.granite_nar.encoder.hidden", &e.hidden},
                        {"stt.granite_nar.encoder.n_heads", &e.n_heads},
                        {"stt.granite_nar.encoder.head_dim", &e.head_dim},
                        {"stt.granite_nar.encoder.input_dim", &e.input_dim},
                        {"stt.granite_nar.encoder.output_dim", &e.output_dim},
                        {"stt.granite_nar.encoder.bpe_output_dim", &hp.bpe_output_dim},
                        {"stt.granite_nar.encoder.bpe_pool_window", &hp.bpe_pool_window}};
  const Ints encoder_rest = {{"stt.granite_nar.encoder.self_cond_layer", &hp.self_cond_layer},
                             {"stt.granite_nar.encoder.feedforward_mult", &e.feedforward_mult},
                             {"stt.granite_nar.encoder.conv_kernel_size", &e.conv_kernel_size},
                             {"stt.granite_nar.encoder.conv_expansion", &e.conv_expansion},
                             {"stt.granite_nar.encoder.max_pos_emb", &e.max_pos_emb},
                             {"stt.granite_nar.encoder.context_size", &e.context_size}};
  const Ints projector = {{"stt.granite_nar.projector.n_layers", &hp.prj_n_layers},
                          {"stt.granite_nar.projector.hidden", &hp.prj_hidden},
                          {"stt.granite_nar.projector.mlp_ratio", &hp.prj_mlp_ratio},
                          {"stt.granite_nar.projector.n_heads", &hp.prj_n_heads},
                          {"stt.granite_nar.projector.encoder_dim", &hp.prj_encoder_dim},
                          {"stt.granite_nar.projector.num_encoder_layers", &hp.prj_num_encoder_layers},
                          {"stt.granite_nar.projector.block_size", &hp.prj_block_size},
                          {"stt.granite_nar.projector.downsample_rate", &hp.prj_downsample_rate},
                          {"stt.granite_nar.projector.llm_dim", &hp.prj_llm_dim}};
  const Ints text = {{"stt.granite_nar.text.n_layers", &hp.text_n_layers},
                     {"stt.granite_nar.text.hidden", &hp.text_hidden},
                     {"stt.granite_nar.text.intermediate", &hp.text_intermediate},
                     {"stt.granite_nar.text.n_heads", &hp.text_n_heads},
                     {"stt.granite_nar.text.n_kv_heads", &hp.text_n_kv_heads},
                     {"stt.granite_nar.text.head_dim", &hp.text_head_dim}};
  const Floats text_floats = {{"stt.granite_nar.text.rms_norm_eps", &hp.text_rms_norm_eps},
                              {"stt.granite_nar.text.rope_theta", &hp.text_rope_theta}};
  const Floats multipliers = {{"stt.granite_nar.text.embedding_multiplier", &hp.text_embedding_multiplier},
                              {"stt.granite_nar.text.logits_scaling", &hp.text_logits_scaling},
                              {"stt.granite_nar.text.attention_multiplier", &hp.text_attention_multiplier},
                              {"stt.granite_nar.text.residual_multiplier", &hp.text_residual_multiplier}};
  const Ints ids = {{"stt.granite_nar.text.bos_id", &hp.text_bos_id},
                    {"stt.granite_nar.text.eos_id", &hp.text_eos_id},
                    {"stt.granite_nar.text.pad_id", &hp.text_pad_id}};
  if (const auto st = kv_require_all(g, kFamily, encoder)) return st;
  if (kv_require_u32(g, kFamily, "stt.granite_nar.encoder.bpe_blank_id", hp.bpe_blank_id) != TRANSCRIBE_OK)
    hp.bpe_blank_id = 0;  // logged by the reader; not fatal
  if (const auto st = kv_require_all(g, kFamily, encoder_rest)) return st;
  std::vector<int> indices;
  switch (kv_get_i32_array(g, "stt.granite_nar.encoder.layer_indices", indices)) {
    case 0: hp.layer_indices = {-1}; break;
    case 1: hp.layer_indices.assign(indices.begin(), indices.end()); break;
    default: return refuse_file("%s: encoder.layer_indices wrong type", kFamily);
  }
  if (const auto st = kv_require_all(g, kFamily, projector)) return st;
  if (const auto st = kv_require_f32(g, kFamily, "stt.granite_nar.projector.layernorm_eps", hp.prj_layernorm_eps))
    return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.granite_nar.projector.attn_bias", true, hp.prj_attn_bias)) return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.granite_nar.projector.mlp_bias", true, hp.prj_mlp_bias)) return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.granite_nar.scale_projected_embeddings", true,
                                  hp.scale_projected_embeddings))
    return st;
  if (const auto st = kv_require_all(g, kFamily, text)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.granite_nar.text.hidden_act", hp.text_hidden_act)) return st;
  if (const auto st = kv_require_all(g, kFamily, text_floats)) return st;
  if (const auto st = kv_require_u32(g, kFamily, "stt.granite_nar.text.max_position_embeddings",
                                     hp.text_max_position_embeddings))
    return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.granite_nar.text.tie_word_embeddings", true,
                                  hp.text_tie_word_embeddings))
    return st;
  if (const auto st = kv_require_u32(g, kFamily, "stt.granite_nar.text.vocab_size", hp.text_vocab_size)) return st;
  if (const auto st = kv_require_all(g, kFamily, multipliers)) return st;
  if (const auto st = kv_require_all(g, kFamily, ids)) return st;
  if (const auto st = granite::read_frontend_keys(g, kFamily, hp)) return st;
  if (const auto st = kv_opt_str(g, kFamily, "stt.frontend.pad_mode", "reflect", hp.pad_mode)) return st;
  if (const auto st = kv_opt_str(g, kFamily, "stt.frontend.mel_norm", "htk", hp.mel_norm)) return st;
  if (kv_get_str_array(g, "stt.granite_nar.ctc_chars", hp.ctc_chars) == 2)
    return refuse_file("%s: ctc_chars wrong type", kFamily);
  hp.f_max = static_cast<float>(hp.sample_rate) / 2.0f;
  if (hp.prj_num_encoder_layers != static_cast<int32_t>(hp.layer_indices.size()))
    return refuse_file("%s: prj_num_encoder_layers (%d) != len(enc_layer_indices) (%zu)", kFamily,
                       hp.prj_num_encoder_layers, hp.layer_indices.size());
  if (hp.text_hidden != hp.prj_llm_dim)
    return refuse_file("%s: dec_hidden (%d) != prj_llm_dim (%d)", kFamily, hp.text_hidden, hp.prj_llm_dim);
  return check_hparams(hp);
}

uint64_t max_audio_ms(const GraniteNarParams& hp) {
  const int64_t W = hp.prj_block_size, D = hp.prj_downsample_rate, hop = hp.hop_length, sr = hp.sample_rate;
  const int64_t P = hp.text_max_position_embeddings;
  if (W < 1 || hop < 1 || sr < 1 || P <= kReservedPositions) return 0;
  const uint64_t q = D >= 1 ? static_cast<uint64_t>(W / D) : 3u;
  if (q == 0) return 0;
  return static_cast<uint64_t>(W) * static_cast<uint64_t>(hop) * (static_cast<uint64_t>(P - kReservedPositions) / q) *
         2000u / static_cast<uint64_t>(sr);
}

transcribe_status bind_tensors(const vt::Context* ctx, const GraniteNarParams& hp, GraniteNarWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  if (!granite::bind_encoder(bind, hp.enc, w.enc, true) || !bind_heads(bind, hp, w) || !bind_projector(bind, hp, w) ||
      !bind_decoder(bind, hp, w))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

transcribe_status fuse_batch_norm(GraniteNarModel& m) {
  return granite::fuse_encoder_batch_norms(m.weights.enc, m.hparams.enc, m.backends.backends.back(), m.bn_ctx,
                                           m.bn_buffer, kFamily);
}

int32_t context_limit(const GraniteNarSession& s) {
  const int32_t max = s.nmodel().hparams.text_max_position_embeddings;
  return s.n_ctx > 0 && s.n_ctx < max ? s.n_ctx : max;
}

GraniteNarModel::~GraniteNarModel() { free_context_and_buffer(bn_ctx, bn_buffer); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<GraniteNarModel>(req, params, out, kRowName, "granite-speech-nar", load_into);
}

transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<GraniteNarSession, GraniteNarModel>(model, params, out, kRowName, [&](GraniteNarSession& s) {
    s.n_ctx = params != nullptr && params->struct_size >= 20 ? params->n_ctx : 0;
    read_flash_attn_env(&s.enc_flash, &s.dec_flash);
  });
}

}  // namespace transcribe::granite_nar
