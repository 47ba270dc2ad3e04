// Loading a funasr_nano model file: the keys and their checks, the chat pieces, the audio and
// context sizes, the weights with the decoder's packed gate/up products, the filterbank front
// end, and making sessions with their cache.
#include <cstdio>
#include <utility>

#include "env.h"
#include "funasr_nano.h"
#include "frontend_keys.h"
#include "log.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::funasr_nano {
namespace {

constexpr const char* kFamily = "funasr_nano";

transcribe_status refuse(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

using namespace weights;

// One key of the table: its name, its GGUF type and where it goes; a BOOL key is optional with
// its default, every other key is required.
struct Key {
  enum Kind { U32, F32, STR, BOOL } kind;
  const char* name;
  void* field;
  bool def = false;
};

transcribe_status read_key(const GgufFile& g, const Key& k) {
  switch (k.kind) {
    case Key::U32: return kv_require_u32(g, kFamily, k.name, *static_cast<int32_t*>(k.field));
    case Key::F32: return kv_require_f32(g, kFamily, k.name, *static_cast<float*>(k.field));
    case Key::STR: return kv_require_str(g, kFamily, k.name, *static_cast<std::string*>(k.field));
    case Key::BOOL: return kv_opt_bool(g, kFamily, k.name, k.def, *static_cast<bool*>(k.field));
  }
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

transcribe_status check_hparams(const FunAsrNanoHparams& hp) {
  if (hp.n_blocks < 2 || hp.tp_blocks < 0 || hp.d_model < 1 || hp.d_input < 1 || hp.n_heads < 1 || hp.d_ff < 1 ||
      hp.kernel_size < 1 || hp.kernel_size % 2 == 0)
    return refuse(
        "funasr_nano: encoder hparams invalid (n_blocks=%d tp_blocks=%d d_model=%d d_input=%d n_heads=%d d_ff=%d "
        "kernel=%d \xE2\x80\x94 kernel must be positive and odd)",
        hp.n_blocks, hp.tp_blocks, hp.d_model, hp.d_input, hp.n_heads, hp.d_ff, hp.kernel_size);
  if (hp.d_model % hp.n_heads != 0)
    return refuse("funasr_nano: encoder d_model (%d) not divisible by n_heads (%d)", hp.d_model, hp.n_heads);
  if (static_cast<int64_t>(hp.d_input) != static_cast<int64_t>(hp.num_mels) * hp.lfr_m)
    return refuse("funasr_nano: encoder d_input (%d) must equal num_mels (%d) \xC3\x97 lfr_m (%d) = %d", hp.d_input,
                  hp.num_mels, hp.lfr_m, hp.num_mels * hp.lfr_m);
  if (hp.attention_type != "sanm")
    return refuse("funasr_nano: unsupported encoder attention type \"%s\"", hp.attention_type.c_str());
  if (hp.adaptor_n_heads < 1 || hp.adaptor_d_head < 1 ||
      static_cast<int64_t>(hp.llm_dim) != static_cast<int64_t>(hp.adaptor_n_heads) * hp.adaptor_d_head)
    return refuse("funasr_nano: adaptor llm_dim (%d) != n_heads (%d) * d_head (%d)", hp.llm_dim, hp.adaptor_n_heads,
                  hp.adaptor_d_head);
  if (hp.adaptor_activation != "relu")
    return refuse("funasr_nano: unsupported adaptor activation \"%s\" (only \"relu\" is implemented)",
                  hp.adaptor_activation.c_str());
  if (hp.n_layers < 1 || hp.hidden_size < 1 || hp.dec_n_heads < 1 || hp.n_kv_heads < 1 || hp.head_dim < 1 ||
      hp.intermediate_size < 1)
    return refuse("funasr_nano: decoder hparams must be positive");
  if (hp.dec_n_heads % hp.n_kv_heads != 0)
    return refuse("funasr_nano: dec n_heads (%d) not divisible by n_kv_heads (%d)", hp.dec_n_heads, hp.n_kv_heads);
  if (hp.dec_activation != "silu" && hp.dec_activation != "swish")
    return refuse("funasr_nano: unsupported decoder activation \"%s\"", hp.dec_activation.c_str());
  if (!hp.tie_word_embeddings)
    return refuse(
        "funasr_nano: decoder.tie_word_embeddings=false is not supported (graph reuses dec.token_embd.weight as the "
        "lm_head)");
  if (hp.llm_dim != hp.hidden_size)
    return refuse("funasr_nano: adaptor.llm_dim (%d) != decoder.hidden_size (%d)", hp.llm_dim, hp.hidden_size);
  // The adaptor's input receives the encoder output: a narrower input would be written past.
  if (hp.encoder_dim != hp.d_model)
    return refuse("funasr_nano: adaptor.encoder_dim (%d) != encoder.d_model (%d)", hp.encoder_dim, hp.d_model);
  if (hp.frontend_type != "kaldi_fbank_lfr")
    return refuse("funasr_nano: unsupported frontend type \"%s\"", hp.frontend_type.c_str());
  if (hp.window != "hamming") return refuse("funasr_nano: unsupported frontend window \"%s\"", hp.window.c_str());
  if (hp.normalize != "none")
    return refuse(
        "funasr_nano: unsupported frontend normalize \"%s\" (only \"none\" is implemented; CMVN was dropped at "
        "convert)",
        hp.normalize.c_str());
  if (hp.fbank_style != "kaldi_htk") return refuse("funasr_nano: unsupported fbank_style \"%s\"", hp.fbank_style.c_str());
  // The front end frames by these: a zero window or shift cannot be framed at all.
  if (hp.win_length < 1 || hp.hop_length < 1 || hp.lfr_n < 1)
    return refuse("funasr_nano: frontend win_length (%d), hop_length (%d) and lfr_n (%d) must be positive",
                  hp.win_length, hp.hop_length, hp.lfr_n);
  // The file carries no statistics for the front end to apply.
  if (hp.apply_cmvn) return refuse("funasr_nano: stt.frontend.apply_cmvn is set but the model has no CMVN statistics");
  return TRANSCRIBE_OK;
}

bool bind_stack(const Binder& bind, const char* prefix, int n, const FunAsrNanoHparams& hp,
                std::vector<SanmLayerWeights>& out) {
  out.assign(static_cast<size_t>(std::max(n, 0)), {});
  for (int i = 0; i < n; ++i)
    if (!bind_sanm_block(bind, prefix + std::to_string(i), hp.d_model, hp.d_model, hp.d_ff, hp.kernel_size,
                         out[static_cast<size_t>(i)]))
      return false;
  return true;
}

bool bind_encoder(const Binder& bind, const FunAsrNanoHparams& hp, FunAsrNanoWeights& w) {
  const int64_t D = hp.d_model;
  return bind_sanm_block(bind, "enc.encoders0.0", hp.d_input, D, hp.d_ff, hp.kernel_size, w.first) &&
         bind_stack(bind, "enc.encoders.", hp.n_blocks - 1, hp, w.blocks) &&
         bind("enc.after_norm.weight", Set::F32, {D}, w.after_norm_w) &&
         bind("enc.after_norm.bias", Set::F32, {D}, w.after_norm_b) &&
         bind_stack(bind, "enc.tp_encoders.", hp.tp_blocks, hp, w.tp_blocks) &&
         bind("enc.tp_norm.weight", Set::F32, {D}, w.tp_norm_w) && bind("enc.tp_norm.bias", Set::F32, {D}, w.tp_norm_b);
}

bool bind_adaptor(const Binder& bind, const FunAsrNanoHparams& hp, FunAsrNanoWeights& w) {
  const int64_t E = hp.encoder_dim, P = hp.pre_ffn_dim, L = hp.llm_dim, F = hp.block_ffn_dim;
  if (!bind("adaptor.linear1.weight", Set::Matrix, {E, P}, w.linear1_w) ||
      !bind("adaptor.linear1.bias", Set::F32, {P}, w.linear1_b) ||
      !bind("adaptor.linear2.weight", Set::Matrix, {P, L}, w.linear2_w) ||
      !bind("adaptor.linear2.bias", Set::F32, {L}, w.linear2_b))
    return false;
  enum { kL, kLL, kLF, kF, kFL };
  const Shape shapes[] = {{L}, {L, L}, {L, F}, {F}, {F, L}};
  using B = AdaptorBlock;
  static const Slot<B> slots[] = {
      {"norm_attn.weight", Set::F32, kL, &B::norm_attn_w}, {"norm_attn.bias", Set::F32, kL, &B::norm_attn_b},
      {"attn.q.weight", Set::Matrix, kLL, &B::q_w},        {"attn.q.bias", Set::F32, kL, &B::q_b},
      {"attn.k.weight", Set::Matrix, kLL, &B::k_w},        {"attn.k.bias", Set::F32, kL, &B::k_b},
      {"attn.v.weight", Set::Matrix, kLL, &B::v_w},        {"attn.v.bias", Set::F32, kL, &B::v_b},
      {"attn.out.weight", Set::Matrix, kLL, &B::out_w},    {"attn.out.bias", Set::F32, kL, &B::out_b},
      {"norm_ffn.weight", Set::F32, kL, &B::norm_ffn_w},   {"norm_ffn.bias", Set::F32, kL, &B::norm_ffn_b},
      {"ffn.fc1.weight", Set::Matrix, kLF, &B::fc1_w},     {"ffn.fc1.bias", Set::F32, kF, &B::fc1_b},
      {"ffn.fc2.weight", Set::Matrix, kFL, &B::fc2_w}, {"ffn.fc2.bias", Set::F32, kL, &B::fc2_b},
  };
  return bind.blocks("adaptor", hp.adaptor_n_blocks, slots, shapes, w.adaptor);
}

bool bind_decoder(const Binder& bind, const FunAsrNanoHparams& hp, FunAsrNanoWeights& w) {
  const int64_t H = hp.hidden_size, I = hp.intermediate_size, hd = hp.head_dim;
  const int64_t Q = int64_t{hp.dec_n_heads} * hd, KV = int64_t{hp.n_kv_heads} * hd;
  enum { kH, kHQ, kHKV, kQH, kHd, kHI, kIH };
  const Shape shapes[] = {{H}, {H, Q}, {H, KV}, {Q, H}, {hd}, {H, I}, {I, H}};
  using L = DecoderLayer;
  static const Slot<L> slots[] = {
      {"norm_attn.weight", Set::F32, kH, &L::norm_attn}, {"norm_ffn.weight", Set::F32, kH, &L::norm_ffn},
      {"attn.q.weight", Set::Matrix, kHQ, &L::q},        {"attn.k.weight", Set::Matrix, kHKV, &L::k},
      {"attn.v.weight", Set::Matrix, kHKV, &L::v},       {"attn.o.weight", Set::Matrix, kQH, &L::o},
      {"attn.q_norm.weight", Set::F32, kHd, &L::q_norm}, {"attn.k_norm.weight", Set::F32, kHd, &L::k_norm},
      {"ffn.gate.weight", Set::Matrix, kHI, &L::gate},   {"ffn.up.weight", Set::Matrix, kHI, &L::up},
      {"ffn.down.weight", Set::Matrix, kIH, &L::down},
  };
  w.dec.assign(static_cast<size_t>(hp.n_layers), {});
  for (int l = 0; l < hp.n_layers; ++l) {
    DecoderLayer& d = w.dec[static_cast<size_t>(l)];
    for (const auto& s : slots) {
      char name[128];
      std::snprintf(name, sizeof name, "dec.layers.%d.%s", l, s.suffix);
      if (!bind(name, s.set, shapes[s.shape], d.*s.field)) return false;
    }
    if (d.gate->type != d.up->type) {
      log(TRANSCRIBE_LOG_ERROR, "funasr_nano: ffn gate/up dtype mismatch at layer %d", l);
      return false;
    }
  }
  return bind("dec.output_norm.weight", Set::F32, {H}, w.output_norm);
}

FbankLfrConfig frontend_config_of(const FunAsrNanoHparams& hp) {
  FbankLfrConfig c;
  c.num_mels = hp.num_mels;
  c.sample_rate = hp.sample_rate;
  c.frame_length = hp.win_length;
  c.frame_shift = hp.hop_length;
  c.lfr_m = hp.lfr_m;
  c.lfr_n = hp.lfr_n;
  c.feature_dim = hp.d_input;
  c.upscale_samples = hp.upscale_samples;
  c.apply_cmvn = hp.apply_cmvn;  // refused at load when set: the file has no statistics
  return c;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            FunAsrNanoModel& m) {
  m.backend_name.clear();
  m.caps.sample_rate = 16000;
  m.caps.timestamps = 0;
  m.caps.translate = 0;
  m.features |= (uint64_t{1} << 3) | (uint64_t{1} << TRANSCRIBE_FEATURE_ITN);
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  std::string tmpl;
  if (kv_opt_str(*g, kFamily, "tokenizer.chat_template", "", tmpl) == TRANSCRIBE_OK) m.chat_template = tmpl;
  if (const auto st = audio_lm::chat_piece_ids(m.tokenizer_, m.chat, kFamily)) return st;
  FunAsrNanoHparams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  m.caps.max_audio_ms = compute_max_audio_ms(hp);
  m.budget = compute_context_budget(hp);
  hp.n_vocab = static_cast<int32_t>(m.tokenizer_.size());
  hp.eos_id = m.tokenizer_.eos_id();
  if (hp.n_vocab != hp.vocab_size)
    return refuse("funasr_nano: tokenizer vocab (%d) != decoder vocab_size (%d)", hp.n_vocab, hp.vocab_size);
  if (hp.eos_id < 0) return refuse("funasr_nano: GGUF tokenizer has no eos_token_id");
  const auto bind = [&](vt::Context* ctx) { return load_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  if (const auto st = audio_lm::pack_decoder(m, kFamily)) return st;
  m.frontend = std::make_unique<FbankLfrFrontend>(frontend_config_of(hp));
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status load_hparams(const GgufFile* gguf, FunAsrNanoHparams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Key keys[] = {
      {Key::U32, "stt.funasr_nano.encoder.n_blocks", &hp.n_blocks},
      {Key::U32, "stt.funasr_nano.encoder.tp_blocks", &hp.tp_blocks},
      {Key::U32, "stt.funasr_nano.encoder.d_model", &hp.d_model},
      {Key::U32, "stt.funasr_nano.encoder.d_input", &hp.d_input},
      {Key::U32, "stt.funasr_nano.encoder.n_heads", &hp.n_heads},
      {Key::U32, "stt.funasr_nano.encoder.d_ff", &hp.d_ff},
      {Key::U32, "stt.funasr_nano.encoder.kernel_size", &hp.kernel_size},
      {Key::U32, "stt.funasr_nano.encoder.sanm_shift", &hp.sanm_shift},
      {Key::STR, "stt.funasr_nano.encoder.attention_type", &hp.attention_type},
      {Key::BOOL, "stt.funasr_nano.encoder.normalize_before", &hp.normalize_before, true},
      {Key::U32, "stt.funasr_nano.adaptor.n_blocks", &hp.adaptor_n_blocks},
      {Key::U32, "stt.funasr_nano.adaptor.encoder_dim", &hp.encoder_dim},
      {Key::U32, "stt.funasr_nano.adaptor.llm_dim", &hp.llm_dim},
      {Key::U32, "stt.funasr_nano.adaptor.pre_ffn_dim", &hp.pre_ffn_dim},
      {Key::U32, "stt.funasr_nano.adaptor.block_ffn_dim", &hp.block_ffn_dim},
      {Key::U32, "stt.funasr_nano.adaptor.n_heads", &hp.adaptor_n_heads},
      {Key::U32, "stt.funasr_nano.adaptor.d_head", &hp.adaptor_d_head},
      {Key::F32, "stt.funasr_nano.adaptor.layer_norm_eps", &hp.adaptor_eps},
      {Key::STR, "stt.funasr_nano.adaptor.activation", &hp.adaptor_activation},
      {Key::U32, "stt.funasr_nano.adaptor.downsample_rate", &hp.downsample_rate},
      {Key::BOOL, "stt.funasr_nano.adaptor.use_low_frame_rate", &hp.use_low_frame_rate, true},
  };
  for (const Key& k : keys)
    if (const auto st = read_key(*gguf, k)) return st;
  const audio_lm::DecoderSizes sizes = {&hp.n_layers,   &hp.hidden_size, &hp.intermediate_size,
                                        &hp.dec_n_heads, &hp.n_kv_heads,  &hp.head_dim};
  if (const auto st = audio_lm::read_decoder_sizes(*gguf, kFamily, "stt.funasr_nano.decoder.", sizes)) return st;
  const Key rest[] = {
      {Key::U32, "stt.funasr_nano.decoder.vocab_size", &hp.vocab_size},
      {Key::U32, "stt.funasr_nano.decoder.max_position_embeddings", &hp.max_position_embeddings},
      {Key::F32, "stt.funasr_nano.decoder.rms_norm_eps", &hp.rms_norm_eps},
      {Key::F32, "stt.funasr_nano.decoder.rope_theta", &hp.rope_theta},
      {Key::BOOL, "stt.funasr_nano.decoder.tie_word_embeddings", &hp.tie_word_embeddings, true},
      {Key::STR, "stt.funasr_nano.decoder.activation", &hp.dec_activation},
      {Key::STR, "stt.frontend.type", &hp.frontend_type},
      {Key::U32, "stt.frontend.num_mels", &hp.num_mels},
      {Key::U32, "stt.frontend.sample_rate", &hp.sample_rate},
      {Key::U32, "stt.frontend.n_fft", &hp.n_fft},
      {Key::U32, "stt.frontend.win_length", &hp.win_length},
      {Key::U32, "stt.frontend.hop_length", &hp.hop_length},
      {Key::STR, "stt.frontend.window", &hp.window},
      {Key::STR, "stt.frontend.normalize", &hp.normalize},
      {Key::STR, "stt.frontend.fbank_style", &hp.fbank_style},
      {Key::F32, "stt.frontend.dither", &hp.dither},
      {Key::BOOL, "stt.frontend.upscale_samples", &hp.upscale_samples, true},
      {Key::BOOL, "stt.frontend.snip_edges", &hp.snip_edges, true},
      {Key::U32, "stt.frontend.lfr_m", &hp.lfr_m},
      {Key::U32, "stt.frontend.lfr_n", &hp.lfr_n},
      {Key::BOOL, "stt.frontend.apply_cmvn", &hp.apply_cmvn, false},
  };
  for (const Key& k : rest)
    if (const auto st = read_key(*gguf, k)) return st;
  if (const auto st = check_frontend_sizes_of(kFamily, hp)) return st;
  return check_hparams(hp);
}

uint64_t compute_max_audio_ms(const FunAsrNanoHparams& hp) {
  if (hp.max_position_embeddings < kReservedPositions + 1 || hp.hop_length < 1 || hp.sample_rate < 1 || hp.lfr_n < 1)
    return 0;
  const uint64_t frames = static_cast<uint64_t>(hp.max_position_embeddings - kReservedPositions) *
                          (hp.use_low_frame_rate ? 8u : 1u);
  return frames * static_cast<uint64_t>(hp.hop_length) * static_cast<uint64_t>(hp.lfr_n) * 1000u /
         static_cast<uint64_t>(hp.sample_rate);
}

ContextBudget compute_context_budget(const FunAsrNanoHparams& hp) {
  ContextBudget b;
  if (hp.max_position_embeddings < 1 || hp.hop_length < 1 || hp.sample_rate < 1 || hp.lfr_n < 1) return b;
  b.valid = true;
  b.context_tokens = hp.max_position_embeddings;
  b.prompt_overhead = kPromptOverhead;
  b.output_reserve = kMaxNewTokens;
  b.audio_ms_per_token = (hp.use_low_frame_rate ? 8.0 : 1.0) * hp.lfr_n * hp.hop_length * 1000.0 / hp.sample_rate;
  b.kv_elements_per_token = int64_t{2} * hp.n_kv_heads * hp.head_dim * hp.n_layers;
  return b;
}

transcribe_status load_sanm_block_tensors(const vt::Context* ctx, const std::string& prefix, int32_t in,
                                          int32_t d_model, int32_t d_ff, int32_t kernel_size, SanmLayerWeights& b) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  return bind_sanm_block(Binder(ctx, kFamily), prefix, in, d_model, d_ff, kernel_size, b) ? TRANSCRIBE_OK
                                                                                          : TRANSCRIBE_ERR_GGUF_LOAD;
}

transcribe_status load_tensors(const vt::Context* ctx, const FunAsrNanoHparams& hp, FunAsrNanoWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  if (!bind_encoder(bind, hp, w) || !bind_adaptor(bind, hp, w)) return TRANSCRIBE_ERR_GGUF_LOAD;
  // The token embedding doubles as the output head; any element type will do.
  w.token_embd = vt::get_tensor(ctx, "dec.token_embd.weight");
  if (w.token_embd == nullptr) return refuse("funasr_nano: missing tensor \"dec.token_embd.weight\"");
  if (w.token_embd->ne[0] != hp.hidden_size)
    return refuse("funasr_nano: dec.token_embd.weight ne[0]=%lld, expected %lld",
                  static_cast<long long>(w.token_embd->ne[0]), static_cast<long long>(hp.hidden_size));
  if (w.token_embd->ne[1] != hp.vocab_size)
    return refuse("funasr_nano: dec.token_embd.weight ne[1]=%lld, expected %lld",
                  static_cast<long long>(w.token_embd->ne[1]), static_cast<long long>(hp.vocab_size));
  return bind_decoder(bind, hp, w) ? TRANSCRIBE_OK : TRANSCRIBE_ERR_GGUF_LOAD;
}

FunAsrNanoModel::~FunAsrNanoModel() { causal_lm::pack_free(packed); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<FunAsrNanoModel>(req, params, out, kFamily, "fun-asr-nano-2512", load_into);
}

transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return audio_lm::init_session<FunAsrNanoSession, FunAsrNanoModel>(model, params, out, kFamily, kSessionKvPositions);
}

audio_lm::Lm lm_view(const FunAsrNanoModel& m) {
  return audio_lm::lm_view(kFamily, m.weights, m.hparams, m.backends.primary);
}

}  // namespace transcribe::funasr_nano
