// Loading a voxtral model file: the keys and their checks, the control tokens, the front end, the
// weights with the decoder's packed gate/up products, and making sessions with their cache.
#include <cstdio>

#include "env.h"
#include "frontend_keys.h"
#include "log.h"
#include "voxtral.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::voxtral {
namespace {

constexpr const char* kFamily = "voxtral";

transcribe_status refuse(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

using namespace weights;

bool bind_encoder(const Binder& bind, const VoxtralHparams& hp, VoxtralWeights& w) {
  const int64_t D = hp.enc_d_model, M = hp.num_mel_bins, F = hp.enc_ffn_dim, S = hp.max_source_positions;
  if (!bind("enc.conv.0.weight", Set::Conv, {3, M, D}, w.conv0_w) || !bind("enc.conv.0.bias", Set::F32, {D}, w.conv0_b) ||
      !bind("enc.conv.1.weight", Set::Conv, {3, D, D}, w.conv1_w) || !bind("enc.conv.1.bias", Set::F32, {D}, w.conv1_b) ||
      !bind("enc.pos_emb.weight", Set::F32, {D, S}, w.pos_emb) ||
      !bind("enc.ln_post.weight", Set::F32, {D}, w.ln_post_w) || !bind("enc.ln_post.bias", Set::F32, {D}, w.ln_post_b))
    return false;
  enum { kD, kDD, kDF, kF, kFD };
  const Shape shapes[] = {{D}, {D, D}, {D, F}, {F}, {F, D}};
  using B = EncoderBlock;
  static const Slot<B> slots[] = {
      {"norm_attn.weight", Set::F32, kD, &B::norm_attn_w}, {"norm_attn.bias", Set::F32, kD, &B::norm_attn_b},
      {"attn.q.weight", Set::Matrix, kDD, &B::q_w},        {"attn.q.bias", Set::F32, kD, &B::q_b},
      {"attn.k.weight", Set::Matrix, kDD, &B::k_w},        {"attn.v.weight", Set::Matrix, kDD, &B::v_w},
      {"attn.v.bias", Set::F32, kD, &B::v_b},              {"attn.out.weight", Set::Matrix, kDD, &B::out_w},
      {"attn.out.bias", Set::F32, kD, &B::out_b},          {"norm_ffn.weight", Set::F32, kD, &B::norm_ffn_w},
      {"norm_ffn.bias", Set::F32, kD, &B::norm_ffn_b},     {"ffn.fc1.weight", Set::Matrix, kDF, &B::fc1_w},
      {"ffn.fc1.bias", Set::F32, kF, &B::fc1_b},           {"ffn.fc2.weight", Set::Matrix, kFD, &B::fc2_w},
      {"ffn.fc2.bias", Set::F32, kD, &B::fc2_b},
  };
  return bind.blocks("enc", hp.enc_n_layers, slots, shapes, w.enc);
}

bool bind_decoder(const Binder& bind, const VoxtralHparams& hp, VoxtralWeights& w) {
  const int64_t H = hp.hidden_size, I = hp.intermediate_size, V = hp.vocab_size, In = hp.proj_input_dim;
  const int64_t Q = int64_t{hp.dec_n_heads} * hp.head_dim, KV = int64_t{hp.n_kv_heads} * hp.head_dim;
  if (!bind("proj.linear_1.weight", Set::Matrix, {In, H}, w.linear_1) ||
      !bind("proj.linear_2.weight", Set::Matrix, {H, H}, w.linear_2) ||
      !bind("dec.token_embd.weight", Set::Matrix, {H, V}, w.token_embd) ||
      !bind("dec.output.weight", Set::Matrix, {H, V}, w.output))
    return false;
  enum { kH, kHQ, kHKV, kQH, kHI, kIH };
  const Shape shapes[] = {{H}, {H, Q}, {H, KV}, {Q, H}, {H, I}, {I, H}};
  using L = DecoderLayer;
  static const Slot<L> slots[] = {
      {"norm_attn.weight", Set::F32, kH, &L::norm_attn}, {"norm_ffn.weight", Set::F32, kH, &L::norm_ffn},
      {"attn.q.weight", Set::Matrix, kHQ, &L::q},        {"attn.k.weight", Set::Matrix, kHKV, &L::k},
      {"attn.v.weight", Set::Matrix, kHKV, &L::v},       {"attn.o.weight", Set::Matrix, kQH, &L::o},
      {"ffn.gate.weight", Set::Matrix, kHI, &L::gate},   {"ffn.up.weight", Set::Matrix, kHI, &L::up},
      {"ffn.down.weight", Set::Matrix, kIH, &L::down},
  };
  return bind.blocks("dec", hp.dec_n_layers, slots, shapes, w.dec) &&
         bind("dec.output_norm.weight", Set::F32, {H}, w.output_norm);
}

FrontendConfig frontend_config_of(const VoxtralHparams& hp) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = hp.pad_mode;
  c.window = hp.window;
  c.normalize = hp.normalize;
  c.global_log_mel_max = 1.5f;
  return c;
}

void set_capability_defaults(VoxtralModel& m) {
  m.caps.sample_rate = 16000;
  m.caps.timestamps = 0;
  m.caps.translate = 1;
  m.caps.lang_detect = 0;
  m.caps.streaming = 0;
  m.features |= (uint64_t{1} << 0) | (uint64_t{1} << 3);
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            VoxtralModel& m) {
  set_capability_defaults(m);
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  VoxtralHparams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  if (const auto st = check_hparams(hp)) return st;
  m.caps.max_audio_ms = compute_max_audio_ms(hp);
  hp.bos_id = m.tokenizer_.bos_id();
  hp.eos_id = m.tokenizer_.eos_id();
  hp.n_vocab = static_cast<int32_t>(m.tokenizer_.size());
  if (hp.n_vocab != hp.vocab_size)
    return refuse("voxtral: tokenizer vocab (%d) != decoder vocab_size (%d)", hp.n_vocab, hp.vocab_size);
  if (hp.eos_id < 0) return refuse("voxtral: GGUF tokenizer has no eos_token_id");
  if (const auto st = read_control_tokens(m.tokenizer_, m.control)) return st;

  FrontendConfig c = frontend_config_of(hp);
  if (!load_frontend_tables(*g, req.path, kFamily, hp.num_mels, hp.n_fft, hp.win_length, c.mel_filterbank,
                            c.window_values))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  m.frontend_config = c;
  m.frontend.emplace(*m.frontend_config);

  const auto bind = [&](vt::Context* ctx) { return load_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  return audio_lm::pack_decoder(m, kFamily);
}

}  // namespace

transcribe_status read_control_tokens(const Tokenizer& tok, VoxtralControlTokens& out) {
  const std::pair<const char*, int32_t*> pieces[] = {{"[INST]", &out.inst},
                                                     {"[BEGIN_AUDIO]", &out.begin_audio},
                                                     {"[/INST]", &out.inst_end},
                                                     {"[TRANSCRIBE]", &out.transcribe}};
  for (const auto& [piece, field] : pieces) {
    *field = tok.token_to_id(piece);
    if (*field < 0) return refuse("voxtral: control token \"%s\" not in tokenizer", piece);
  }
  out.bos_id = tok.bos_id();
  out.eos_id = tok.eos_id();
  if (out.bos_id < 0 || out.eos_id < 0) return refuse("voxtral: tokenizer missing bos/eos id");
  return TRANSCRIBE_OK;
}

transcribe_status load_hparams(const GgufFile* gguf, VoxtralHparams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  const auto u32 = [&](std::initializer_list<std::pair<std::string, int32_t*>> list) -> transcribe_status {
    for (const auto& [key, field] : list)
      if (const auto st = kv_require_u32(g, kFamily, key.c_str(), *field)) return st;
    return TRANSCRIBE_OK;
  };
  const auto str = [&](const std::string& key, std::string& out) { return kv_require_str(g, kFamily, key.c_str(), out); };
  const std::string e = "stt.voxtral.encoder.", p = "stt.voxtral.projector.", d = "stt.voxtral.decoder.";
  if (const auto st = u32({{e + "n_layers", &hp.enc_n_layers},
                           {e + "d_model", &hp.enc_d_model},
                           {e + "n_heads", &hp.enc_n_heads},
                           {e + "head_dim", &hp.enc_head_dim},
                           {e + "ffn_dim", &hp.enc_ffn_dim},
                           {e + "num_mel_bins", &hp.num_mel_bins},
                           {e + "max_source_positions", &hp.max_source_positions}}))
    return st;
  if (const auto st = str(e + "activation", hp.activation)) return st;
  if (const auto st = u32({{p + "downsample_factor", &hp.downsample_factor}, {p + "input_dim", &hp.proj_input_dim}}))
    return st;
  if (const auto st = str(p + "hidden_act", hp.proj_hidden_act)) return st;
  if (const auto st = audio_lm::read_decoder_keys(g, kFamily, d, hp)) return st;
  if (const auto st = u32({{d + "max_position_embeddings", &hp.max_position_embeddings}})) return st;
  if (const auto st = kv_opt_bool(g, kFamily, (d + "tie_word_embeddings").c_str(), false, hp.tie_word_embeddings))
    return st;
  if (const auto st = u32({{d + "vocab_size", &hp.vocab_size}, {"stt.voxtral.audio_token_id", &hp.audio_token_id}}))
    return st;
  if (const auto st = read_frontend_keys(g, kFamily, hp)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status check_hparams(const VoxtralHparams& hp) {
  if (hp.enc_n_layers <= 0 || hp.enc_d_model <= 0 || hp.enc_n_heads <= 0 || hp.enc_ffn_dim <= 0 ||
      hp.num_mel_bins <= 0 || hp.max_source_positions <= 0)
    return refuse("voxtral: encoder hparams must be positive");
  if (hp.enc_d_model % hp.enc_n_heads != 0)
    return refuse("voxtral: encoder d_model (%d) not divisible by n_heads (%d)", hp.enc_d_model, hp.enc_n_heads);
  if (hp.enc_head_dim != hp.enc_d_model / hp.enc_n_heads)
    return refuse("voxtral: encoder head_dim (%d) != d_model/n_heads (%d)", hp.enc_head_dim,
                  hp.enc_d_model / hp.enc_n_heads);
  if (hp.downsample_factor <= 0 || hp.proj_input_dim <= 0) return refuse("voxtral: projector hparams must be positive");
  if (int64_t{hp.proj_input_dim} != int64_t{hp.enc_d_model} * hp.downsample_factor)
    return refuse("voxtral: projector input_dim (%d) != enc_d_model*downsample (%d)", hp.proj_input_dim,
                  hp.enc_d_model * hp.downsample_factor);
  if (hp.max_source_positions % hp.downsample_factor != 0)
    return refuse("voxtral: max_source_positions (%d) not divisible by downsample (%d)", hp.max_source_positions,
                  hp.downsample_factor);
  if (const auto st = audio_lm::check_decoder_hparams(hp, kFamily)) return st;
  if (hp.activation != "gelu")
    return refuse("voxtral: unsupported encoder activation \"%s\" (only gelu)", hp.activation.c_str());
  if (hp.proj_hidden_act != "gelu")
    return refuse("voxtral: unsupported projector hidden_act \"%s\" (only gelu)", hp.proj_hidden_act.c_str());
  if (hp.frontend_type != "mel") return refuse("voxtral: unsupported frontend type \"%s\"", hp.frontend_type.c_str());
  return TRANSCRIBE_OK;
}

uint64_t compute_max_audio_ms(const VoxtralHparams& hp) {
  const int64_t S = hp.max_source_positions, k = hp.downsample_factor, N = hp.nb_max_frames, hop = hp.hop_length;
  const int64_t sr = hp.sample_rate, P = hp.max_position_embeddings;
  if (S < 1 || k < 1 || k > S || N < 1 || hop < 1 || sr < 1 || P < 465) return 0;
  const uint64_t chunk_ms = static_cast<uint64_t>(N) * static_cast<uint64_t>(hop) * 1000u / static_cast<uint64_t>(sr);
  return chunk_ms * static_cast<uint64_t>(P - 464) / static_cast<uint64_t>(S / k);
}

transcribe_status load_tensors(const vt::Context* ctx, const VoxtralHparams& hp, VoxtralWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  if (!bind_encoder(bind, hp, w) || !bind_decoder(bind, hp, w)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return audio_lm::check_gate_up_types(w.dec, kFamily);
}

audio_lm::Lm lm_view(const VoxtralWeights& w, const VoxtralHparams& hp, vt::Backend* backend) {
  return audio_lm::lm_view(kFamily, w, hp, backend);
}

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<VoxtralModel>(req, params, out, kFamily, "voxtral-mini-3b-2507", load_into);
}

transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return audio_lm::init_session<VoxtralSession, VoxtralModel>(model, params, out, kFamily, kSessionKvPositions);
}

}  // namespace transcribe::voxtral
