// Loading a qwen3_asr model file: the keys and their checks, the chat pieces, the front end, the
// weights with the decoder's packed gate/up products, and making sessions with their cache.
#include <cstdio>
#include <tuple>

#include "env.h"
#include "frontend_keys.h"
#include "log.h"
#include "qwen3_asr.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::qwen3_asr {
namespace {

constexpr const char* kFamily = "qwen3_asr";

transcribe_status refuse(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

using namespace weights;

bool bind_encoder(const Binder& bind, const QwenAsrHparams& hp, QwenAsrWeights& w) {
  const int64_t Ch = hp.downsample_hidden, D = hp.enc_d_model, F = hp.enc_ffn_dim, O = hp.output_dim;
  const int64_t freq = after_cnn(hp.num_mel_bins);
  for (int i = 0; i < 3; ++i) {
    const std::string c = "enc.conv." + std::to_string(i);
    if (!bind(c + ".weight", Set::Conv, {3, 3, i == 0 ? 1 : Ch, Ch}, w.conv_w[i]) ||
        !bind(c + ".bias", Set::F32, {Ch}, w.conv_b[i]))
      return false;
  }
  if (!bind("enc.conv_out.weight", Set::Matrix, {Ch * freq, D}, w.conv_out)) return false;
  enum { kD, kDD, kDF, kF, kFD };
  const Shape shapes[] = {{D}, {D, D}, {D, F}, {F}, {F, D}};
  using B = EncoderBlock;
  static const Slot<B> slots[] = {
      {"norm_attn.weight", Set::F32, kD, &B::norm_attn_w}, {"norm_attn.bias", Set::F32, kD, &B::norm_attn_b},
      {"attn.q.weight", Set::Matrix, kDD, &B::q_w},        {"attn.q.bias", Set::F32, kD, &B::q_b},
      {"attn.k.weight", Set::Matrix, kDD, &B::k_w},        {"attn.k.bias", Set::F32, kD, &B::k_b},
      {"attn.v.weight", Set::Matrix, kDD, &B::v_w},        {"attn.v.bias", Set::F32, kD, &B::v_b},
      {"attn.out.weight", Set::Matrix, kDD, &B::out_w},    {"attn.out.bias", Set::F32, kD, &B::out_b},
      {"norm_ffn.weight", Set::F32, kD, &B::norm_ffn_w},   {"norm_ffn.bias", Set::F32, kD, &B::norm_ffn_b},
      {"ffn.fc1.weight", Set::Matrix, kDF, &B::fc1_w},     {"ffn.fc1.bias", Set::F32, kF, &B::fc1_b},
      {"ffn.fc2.weight", Set::Matrix, kFD, &B::fc2_w},     {"ffn.fc2.bias", Set::F32, kD, &B::fc2_b},
  };
  return bind.blocks("enc", hp.enc_n_layers, slots, shapes, w.enc) &&
         bind("enc.ln_post.weight", Set::F32, {D}, w.ln_post_w) && bind("enc.ln_post.bias", Set::F32, {D}, w.ln_post_b) &&
         bind("enc.proj1.weight", Set::Matrix, {D, D}, w.proj1_w) && bind("enc.proj1.bias", Set::F32, {D}, w.proj1_b) &&
         bind("enc.proj2.weight", Set::Matrix, {D, O}, w.proj2_w) && bind("enc.proj2.bias", Set::F32, {O}, w.proj2_b);
}

bool bind_decoder(const Binder& bind, const QwenAsrHparams& hp, QwenAsrWeights& w) {
  const int64_t H = hp.hidden_size, I = hp.intermediate_size, hd = hp.head_dim;
  const int64_t Q = hp.dec_n_heads * hd, KV = hp.n_kv_heads * hd;
  enum { kH, kHQ, kHKV, kQH, kHd, kHI, kIH };
  const Shape shapes[] = {{H}, {H, Q}, {H, KV}, {Q, H}, {hd}, {H, I}, {I, H}};
  using L = DecoderLayer;
  static const Slot<L> slots[] = {
      {"norm_attn.weight", Set::F32, kH, &L::norm_attn},      {"norm_ffn.weight", Set::F32, kH, &L::norm_ffn},
      {"attn.q.weight", Set::Matrix, kHQ, &L::q},             {"attn.k.weight", Set::Matrix, kHKV, &L::k},
      {"attn.v.weight", Set::Matrix, kHKV, &L::v},            {"attn.o.weight", Set::Matrix, kQH, &L::o},
      {"attn.q_norm.weight", Set::F32, kHd, &L::q_norm},      {"attn.k_norm.weight", Set::F32, kHd, &L::k_norm},
      {"ffn.gate.weight", Set::Matrix, kHI, &L::gate},        {"ffn.up.weight", Set::Matrix, kHI, &L::up},
      {"ffn.down.weight", Set::Matrix, kIH, &L::down},
  };
  return bind.blocks("dec", hp.dec_n_layers, slots, shapes, w.dec) &&
         bind("dec.output_norm.weight", Set::F32, {H}, w.output_norm);
}

FrontendConfig frontend_config_of(const QwenAsrHparams& hp) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = hp.pad_mode;
  c.window = hp.window;
  c.normalize = hp.normalize;
  c.global_log_mel_max = 1.5f;
  return c;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            QwenAsrModel& m) {
  m.caps.sample_rate = 16000;
  m.features |= uint64_t{1} << 3;
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  std::string tmpl;
  if (kv_get_str(*g, "tokenizer.chat_template", tmpl) == 1) m.chat_template = tmpl;
  if (const auto st = audio_lm::chat_piece_ids(m.tokenizer_, m.chat, kFamily)) return st;
  QwenAsrHparams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  if (const auto st = check_hparams(hp)) return st;
  m.caps.max_audio_ms = compute_max_audio_ms(hp);
  hp.bos_id = m.tokenizer_.bos_id();
  hp.eos_id = m.tokenizer_.eos_id();
  hp.n_vocab = static_cast<int32_t>(m.tokenizer_.size());
  if (hp.n_vocab != hp.vocab_size)
    return refuse("qwen3_asr: tokenizer vocab (%d) != decoder vocab_size (%d)", hp.n_vocab, hp.vocab_size);
  if (hp.eos_id < 0) return refuse("qwen3_asr: GGUF tokenizer has no eos_token_id");

  if (!set_mel_frontend(m, *g, req.path, kFamily, hp, frontend_config_of(hp))) return TRANSCRIBE_ERR_GGUF_LOAD;

  const auto bind = [&](vt::Context* ctx) { return load_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  return audio_lm::pack_decoder(m, kFamily);
}

}  // namespace

transcribe_status load_hparams(const GgufFile* gguf, QwenAsrHparams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  const auto u32 = [&](std::initializer_list<std::pair<const char*, int32_t*>> list) -> transcribe_status {
    for (const auto& [key, field] : list)
      if (const auto st = kv_require_u32(g, kFamily, key, *field)) return st;
    return TRANSCRIBE_OK;
  };
  const std::string e = "stt.qwen3_asr.encoder.", d = "stt.qwen3_asr.decoder.";
  const auto k = [](const std::string& prefix, const char* name) { return prefix + name; };
  const std::string ek[] = {k(e, "n_layers"),     k(e, "d_model"),      k(e, "n_heads"),
                            k(e, "ffn_dim"),      k(e, "num_mel_bins"), k(e, "downsample_hidden"),
                            k(e, "output_dim"),   k(e, "max_source_positions"), k(e, "n_window"),
                            k(e, "n_window_infer"), k(e, "conv_chunksize")};
  int32_t* const ef[] = {&hp.enc_n_layers, &hp.enc_d_model,       &hp.enc_n_heads, &hp.enc_ffn_dim,
                         &hp.num_mel_bins, &hp.downsample_hidden, &hp.output_dim,  &hp.max_source_positions,
                         &hp.n_window,     &hp.n_window_infer,    &hp.conv_chunksize};
  for (size_t i = 0; i < std::size(ek); ++i)
    if (const auto st = kv_require_u32(g, kFamily, ek[i].c_str(), *ef[i])) return st;
  if (const auto st = kv_require_str(g, kFamily, k(e, "activation").c_str(), hp.activation)) return st;
  if (const auto st = audio_lm::read_decoder_keys(g, kFamily, d, hp)) return st;
  const std::string mk[] = {k(d, "rope_mrope_section_t"), k(d, "rope_mrope_section_h"), k(d, "rope_mrope_section_w")};
  int32_t* const mf[] = {&hp.mrope_t, &hp.mrope_h, &hp.mrope_w};
  for (size_t i = 0; i < std::size(mk); ++i)
    if (const auto st = kv_require_u32(g, kFamily, mk[i].c_str(), *mf[i])) return st;
  if (const auto st = kv_opt_bool(g, kFamily, k(d, "rope_mrope_interleaved").c_str(), true, hp.mrope_interleaved))
    return st;
  if (const auto st = kv_require_u32(g, kFamily, k(d, "max_position_embeddings").c_str(), hp.max_position_embeddings))
    return st;
  if (const auto st = kv_opt_bool(g, kFamily, k(d, "tie_word_embeddings").c_str(), true, hp.tie_word_embeddings))
    return st;
  if (const auto st = u32({{"stt.qwen3_asr.decoder.vocab_size", &hp.vocab_size},
                           {"stt.qwen3_asr.audio_token_id", &hp.audio_token_id},
                           {"stt.qwen3_asr.audio_start_token_id", &hp.audio_start_token_id},
                           {"stt.qwen3_asr.audio_end_token_id", &hp.audio_end_token_id}}))
    return st;
  if (const auto st = read_frontend_keys(g, kFamily, hp)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status check_hparams(const QwenAsrHparams& hp) {
  if (hp.enc_n_layers <= 0 || hp.enc_d_model <= 0 || hp.enc_n_heads <= 0 || hp.enc_ffn_dim <= 0 ||
      hp.num_mel_bins <= 0 || hp.downsample_hidden <= 0 || hp.output_dim <= 0)
    return refuse("qwen3_asr: encoder hparams must be positive");
  if (hp.enc_d_model % hp.enc_n_heads != 0)
    return refuse("qwen3_asr: encoder d_model (%d) not divisible by n_heads (%d)", hp.enc_d_model, hp.enc_n_heads);
  if (const auto st = audio_lm::check_decoder_hparams(hp, kFamily)) return st;
  if (hp.activation != "gelu")
    return refuse("qwen3_asr: unsupported encoder activation \"%s\" (only gelu)", hp.activation.c_str());
  if (hp.frontend_type != "mel") return refuse("qwen3_asr: unsupported frontend type \"%s\"", hp.frontend_type.c_str());
  if (!hp.tie_word_embeddings)
    return refuse(
        "qwen3_asr: decoder.tie_word_embeddings=false is not supported in this port (graph assumes tied lm_head)");
  const int32_t sections = hp.mrope_t + hp.mrope_h + hp.mrope_w;
  if (sections != hp.head_dim / 2)
    return refuse("qwen3_asr: mrope_section t+h+w (%d) != head_dim/2 (%d); single-modality RoPE reduction no longer valid",
                  sections, hp.head_dim / 2);
  if (!hp.mrope_interleaved)
    return refuse("qwen3_asr: dec_rope_mrope_interleaved=false is not supported; the decoder graph assumes the "
                  "interleaved MRoPE layout");
  if (hp.output_dim != hp.hidden_size)
    return refuse("qwen3_asr: enc_output_dim (%d) != dec_hidden (%d); audio injection requires matching dims",
                  hp.output_dim, hp.hidden_size);
  return TRANSCRIBE_OK;
}

uint64_t compute_max_audio_ms(const QwenAsrHparams& hp) {
  if (hp.max_position_embeddings <= kReservedPositions || hp.hop_length < 1 || hp.sample_rate < 1) return 0;
  return static_cast<uint64_t>(hp.hop_length) * static_cast<uint64_t>(hp.max_position_embeddings - kReservedPositions) *
         8000u / static_cast<uint64_t>(hp.sample_rate);
}

transcribe_status load_tensors(const vt::Context* ctx, const QwenAsrHparams& hp, QwenAsrWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  if (!bind_encoder(bind, hp, w)) return TRANSCRIBE_ERR_GGUF_LOAD;
  // The token embedding doubles as the output head; any element type will do.
  w.token_embd = vt::get_tensor(ctx, "dec.token_embd.weight");
  if (w.token_embd == nullptr) return refuse("qwen3_asr: missing tensor \"dec.token_embd.weight\"");
  if (w.token_embd->ne[0] != hp.hidden_size)
    return refuse("qwen3_asr: dec.token_embd.weight ne[0]=%lld, expected %lld",
                  static_cast<long long>(w.token_embd->ne[0]), static_cast<long long>(hp.hidden_size));
  if (w.token_embd->ne[1] != hp.vocab_size)
    return refuse("qwen3_asr: dec.token_embd.weight ne[1]=%lld, expected %lld",
                  static_cast<long long>(w.token_embd->ne[1]), static_cast<long long>(hp.vocab_size));
  if (!bind_decoder(bind, hp, w)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return audio_lm::check_gate_up_types(w.dec, kFamily);
}

audio_lm::Lm lm_view(const QwenAsrWeights& w, const QwenAsrHparams& hp, vt::Backend* backend) {
  return audio_lm::lm_view(kFamily, w, hp, backend);
}

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<QwenAsrModel>(req, params, out, kFamily, "qwen3-asr", load_into);
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return audio_lm::init_session<QwenAsrSession, QwenAsrModel>(model, params, out, kFamily, kSessionKvPositions);
}

}  // namespace transcribe::qwen3_asr
