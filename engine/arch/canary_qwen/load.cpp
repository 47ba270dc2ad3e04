// Loading a canary_qwen model file: the keys and their checks, the chat pieces and the fixed
// prompt ids, the front end, the weights with their preparation at load (batch-norm folding,
// F32 copies of 16-bit weights, the packed gate/up products), and making sessions with their cache.
#include <tuple>

#include "canary_qwen.h"
#include "conformer_keys.h"
#include "env.h"
#include "frontend_keys.h"
#include "log.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::canary_qwen {
namespace {

constexpr const char* kFamily = "canary_qwen";

transcribe_status refuse(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

transcribe_status check_hparams(const CanaryQwenHparams& hp) {
  // The encoder's sizes divide one another when its weights are bound.
  if (hp.enc_n_layers < 0 || hp.enc_d_model < 1 || hp.enc_n_heads < 1 || hp.enc_d_ff < 1 || hp.conv_kernel < 1 ||
      hp.subsampling_channels < 1)
    return refuse("%s: encoder hparams must be positive", kFamily);
  if (hp.enc_d_model % hp.enc_n_heads != 0)
    return refuse("%s: encoder d_model (%d) not divisible by n_heads (%d)", kFamily, hp.enc_d_model, hp.enc_n_heads);
  if (hp.n_kv_heads == 0 || hp.dec_n_heads % hp.n_kv_heads != 0)
    return refuse("%s: dec.n_heads (%d) must be divisible by dec.n_kv_heads (%d)", kFamily, hp.dec_n_heads,
                  hp.n_kv_heads);
  const int64_t q_width = int64_t{hp.dec_n_heads} * hp.head_dim;  // both as read: their product may pass 2^31
  if (q_width != hp.hidden_size)
    return refuse("%s: dec.n_heads(%d) * dec.head_dim(%d) != dec.hidden(%d)", kFamily, hp.dec_n_heads, hp.head_dim,
                  hp.hidden_size);
  if (hp.output_dim != hp.hidden_size)
    return refuse("%s: perception.output_dim(%d) must equal dec.hidden(%d) for direct concat into LM embedding stream",
                  kFamily, hp.output_dim, hp.hidden_size);
  if (hp.audio_locator_id < 0) return refuse("%s: audio_locator_id must be >= 0", kFamily);
  if (hp.subsampling_factor != 8 || hp.num_mels != 128)
    return refuse("%s: only subsampling_factor=8 num_mels=128 supported (got %d, %d)", kFamily, hp.subsampling_factor,
                  hp.num_mels);
  return TRANSCRIBE_OK;
}

transcribe_status chat_template_ids(const Tokenizer& tok, ChatTemplateIds& out) {
  const std::pair<const char*, int32_t*> pieces[] = {
      {"<|im_start|>", &out.im_start}, {"<|im_end|>", &out.im_end}, {"user", &out.user}, {"assistant", &out.assistant}};
  for (const auto& [piece, field] : pieces) {
    *field = tok.token_to_id(piece);
    if (*field < 0) return refuse("canary_qwen: chat-template piece \"%s\" not in tokenizer", piece);
  }
  return TRANSCRIBE_OK;
}

using namespace weights;

bool bind_decoder(const Binder& bind, const CanaryQwenHparams& hp, CanaryQwenWeights& w) {
  const int64_t H = hp.hidden_size, I = hp.intermediate_size, hd = hp.head_dim, KV = int64_t{hp.n_kv_heads} * hd;
  enum { kH, kHH, kHKV, kHd, kHI, kIH };
  const Shape shapes[] = {{H}, {H, H}, {H, KV}, {hd}, {H, I}, {I, H}};
  using L = DecoderLayer;
  static const Slot<L> slots[] = {
      {"norm_attn.weight", Set::F32, kH, &L::norm_attn}, {"norm_ffn.weight", Set::F32, kH, &L::norm_ffn},
      {"attn.q.weight", Set::Matrix, kHH, &L::q},        {"attn.k.weight", Set::Matrix, kHKV, &L::k},
      {"attn.v.weight", Set::Matrix, kHKV, &L::v},       {"attn.o.weight", Set::Matrix, kHH, &L::o},
      {"attn.q_norm.weight", Set::F32, kHd, &L::q_norm}, {"attn.k_norm.weight", Set::F32, kHd, &L::k_norm},
      {"ffn.gate.weight", Set::Matrix, kHI, &L::gate},   {"ffn.up.weight", Set::Matrix, kHI, &L::up},
      {"ffn.down.weight", Set::Matrix, kIH, &L::down},
  };
  return bind.blocks("dec", hp.dec_n_layers, slots, shapes, w.dec);
}

FrontendConfig frontend_config_of(const CanaryQwenHparams& hp) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = hp.pad_mode;
  c.window = "hann_symmetric";  // whatever the file names
  c.normalize = hp.normalize;
  return c;
}

// The F32 copies of `list` (tensors of type `from`) in a context and buffer of the model's.
transcribe_status promote(CanaryQwenModel& m, const std::vector<std::pair<vt::Tensor**, vt::Tensor*>>& list,
                          vt::Type from, const PromotionMessages& msg, vt::Context*& ctx, vt::Buffer*& buffer) {
  if (list.empty()) return TRANSCRIBE_OK;
  return promote_to_f32(m.backends.primary, list, from, msg, kFamily, &ctx, &buffer);
}

void collect(vt::Tensor** slot, vt::Type type, std::vector<std::pair<vt::Tensor**, vt::Tensor*>>& list) {
  if (*slot != nullptr && (*slot)->type == type) list.emplace_back(slot, *slot);
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            CanaryQwenModel& m) {
  m.caps.sample_rate = 16000;
  m.features |= uint64_t{1} << 3;
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  CanaryQwenHparams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  m.caps.max_audio_ms = static_cast<int64_t>(compute_max_audio_ms(hp));
  hp.n_vocab = static_cast<int32_t>(m.tokenizer_.size());
  hp.bos_id = m.tokenizer_.bos_id();
  hp.eos_id = m.tokenizer_.eos_id();
  if (hp.n_vocab != hp.vocab_size)
    return refuse("canary_qwen: tokenizer vocab (%d) != decoder vocab_size (%d)", hp.n_vocab, hp.vocab_size);
  if (hp.eos_id < 0) return refuse("canary_qwen: GGUF tokenizer has no eos_token_id");
  if (const auto st = chat_template_ids(m.tokenizer_, m.chat)) return st;
  if (const auto st = build_chat_prompt(m)) return st;

  if (!set_mel_frontend(m, *g, req.path, kFamily, hp, frontend_config_of(hp))) return TRANSCRIBE_ERR_GGUF_LOAD;

  const auto bind = [&](vt::Context* ctx) { return load_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  if (const auto st = fold_batch_norm(m)) return st;
  if (const auto st = promote_conv_f16(m)) return st;
  if (const auto st = promote_linear_bf16(m)) return st;
  return audio_lm::pack_decoder(m, kFamily);
}

}  // namespace

transcribe_status load_hparams(const GgufFile* gguf, CanaryQwenHparams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  const ConformerKeyFields encoder = {&hp.enc_n_layers, &hp.enc_d_model, &hp.enc_n_heads, &hp.enc_d_ff, &hp.conv_kernel,
                                      &hp.subsampling_factor, &hp.subsampling_channels, &hp.pos_emb_max_len};
  if (const auto st = read_conformer_keys(g, kFamily, "stt.canary_qwen.encoder.", encoder)) return st;
  // Optional in effect: a file without it logs the missing-key line and takes the decoder's width.
  if (kv_require_u32(g, kFamily, "stt.canary_qwen.perception.output_dim", hp.output_dim) != TRANSCRIBE_OK)
    hp.output_dim = 0;
  if (kv_get_int(g, "stt.canary_qwen.perception.audio_locator_id", hp.audio_locator_id) != 1)
    return refuse("%s: missing or invalid stt.canary_qwen.perception.audio_locator_id", kFamily);
  if (const auto st =
          audio_lm::read_decoder_sizes(g, kFamily, "stt.canary_qwen.decoder.", audio_lm::decoder_sizes_of(hp)))
    return st;
  const std::pair<const char*, int32_t*> decoder[] = {
      {"stt.canary_qwen.decoder.max_position_embeddings", &hp.max_position_embeddings},
      {"stt.canary_qwen.decoder.vocab_size", &hp.vocab_size}};
  for (const auto& [key, field] : decoder)
    if (const auto st = kv_require_u32(g, kFamily, key, *field)) return st;
  if (const auto st = kv_require_f32(g, kFamily, "stt.canary_qwen.decoder.rms_norm_eps", hp.rms_norm_eps)) return st;
  if (const auto st = kv_require_f32(g, kFamily, "stt.canary_qwen.decoder.rope_theta", hp.rope_theta)) return st;
  if (const auto st =
          kv_opt_bool(g, kFamily, "stt.canary_qwen.decoder.tie_word_embeddings", true, hp.tie_word_embeddings))
    return st;
  if (hp.output_dim == 0) hp.output_dim = hp.hidden_size;
  const std::pair<const char*, int32_t*> sizes[] = {{"stt.frontend.sample_rate", &hp.sample_rate},
                                                    {"stt.frontend.num_mels", &hp.num_mels},
                                                    {"stt.frontend.n_fft", &hp.n_fft},
                                                    {"stt.frontend.win_length", &hp.win_length},
                                                    {"stt.frontend.hop_length", &hp.hop_length}};
  for (const auto& [key, field] : sizes)
    if (const auto st = kv_require_u32(g, kFamily, key, *field)) return st;
  if (const auto st = check_frontend_sizes_of(kFamily, hp)) return st;
  const std::pair<const char*, float*> floats[] = {{"stt.frontend.pre_emphasis", &hp.pre_emphasis},
                                                   {"stt.frontend.f_min", &hp.f_min},
                                                   {"stt.frontend.f_max", &hp.f_max}};
  for (const auto& [key, field] : floats)
    if (const auto st = kv_require_f32(g, kFamily, key, *field)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.frontend.pad_mode", hp.pad_mode)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.frontend.normalize", hp.normalize)) return st;
  return check_hparams(hp);
}

uint64_t compute_max_audio_ms(const CanaryQwenHparams& hp) {
  const int64_t P = hp.max_position_embeddings, f = hp.subsampling_factor, hop = hp.hop_length, sr = hp.sample_rate;
  if (P <= 0 || f <= 0 || hop <= 0 || P <= kReservedPositions || sr <= 0) return 0;
  return uint64_t(f) * uint64_t(P - kReservedPositions) * uint64_t(hop) * 1000u / uint64_t(sr);
}

canary::ConformerSizes encoder_sizes(const CanaryQwenHparams& hp) {
  return {hp.enc_n_layers, hp.enc_d_model,        hp.enc_n_heads,          hp.enc_d_ff,
          hp.conv_kernel,  hp.subsampling_factor, hp.subsampling_channels, hp.num_mels};
}

transcribe_status load_tensors(const vt::Context* ctx, const CanaryQwenHparams& hp, CanaryQwenWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  const int64_t D = hp.enc_d_model, O = hp.output_dim, H = hp.hidden_size, V = hp.vocab_size;
  const bool ok = canary::bind_conformer(bind, encoder_sizes(hp), w.pre, w.enc) &&
                  bind("enc.proj.weight", Set::Matrix, {D, O}, w.proj_w) &&
                  bind("enc.proj.bias", Set::F32, {O}, w.proj_b) &&
                  bind("dec.token_embd.weight", Set::Matrix, {H, V}, w.token_embd) &&
                  bind("dec.output_norm.weight", Set::F32, {H}, w.output_norm) && bind_decoder(bind, hp, w);
  return ok ? TRANSCRIBE_OK : TRANSCRIBE_ERR_GGUF_LOAD;
}

audio_lm::Lm lm_view(const CanaryQwenWeights& w, const CanaryQwenHparams& hp, vt::Backend* backend) {
  return audio_lm::lm_view(kFamily, w, hp, backend);
}

transcribe_status build_chat_prompt(CanaryQwenModel& m) {
  const Tokenizer& tok = m.tokenizer_;
  if (tok.kind() != Tokenizer::kByteLevelBpe)
    return refuse("canary_qwen: tokenizer has no BPE encoder \xE2\x80\x94 cannot tokenize chat template at load time");
  std::vector<int32_t> ids;
  if (const auto st = tok.encode("user\nTranscribe the following: ", ids)) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen: prefix BPE encode failed");
    return st;
  }
  m.prefix_ids = {m.chat.im_start};
  m.prefix_ids.insert(m.prefix_ids.end(), ids.begin(), ids.end());
  m.suffix_ids = {m.chat.im_end};
  if (const auto st = tok.encode("\n", ids)) return st;
  m.suffix_ids.insert(m.suffix_ids.end(), ids.begin(), ids.end());
  m.suffix_ids.push_back(m.chat.im_start);
  if (const auto st = tok.encode("assistant\n", ids)) return st;
  m.suffix_ids.insert(m.suffix_ids.end(), ids.begin(), ids.end());
  return TRANSCRIBE_OK;
}

transcribe_status fold_batch_norm(CanaryQwenModel& m) {
  return fold_block_batch_norms(m.weights.enc, m.hparams.enc_d_model, m.backends.backends.back(), m.bn_ctx,
                                m.bn_buffer);
}

transcribe_status promote_conv_f16(CanaryQwenModel& m) {
  std::vector<std::pair<vt::Tensor**, vt::Tensor*>> list;
  for (EncoderBlock& b : m.weights.enc)
    for (vt::Tensor** slot : {&b.w.pointwise1_w, &b.w.depthwise_w, &b.w.pointwise2_w})
      collect(slot, vt::Type::F16, list);
  static constexpr PromotionMessages kConv = {
      "%s: conv F16->F32 promotion buffer alloc failed",
      "%s: no f16 to_float trait \xE2\x80\x94 skipping conv promotion",
      "%s: promoted %zu F16 conv weights to F32"};
  return promote(m, list, vt::Type::F16, kConv, m.conv_ctx, m.conv_buffer);
}

transcribe_status promote_linear_bf16(CanaryQwenModel& m) {
  if (m.backends.primary_kind != kKindCpu) return TRANSCRIBE_OK;
  CanaryQwenWeights& w = m.weights;
  std::vector<std::pair<vt::Tensor**, vt::Tensor*>> list;
  const auto add = [&](vt::Tensor*& slot) { collect(&slot, vt::Type::BF16, list); };
  add(w.pre.out_w);
  for (EncoderBlock& b : w.enc)
    for (vt::Tensor** slot : {&b.w.ff1_l1_w, &b.w.ff1_l2_w, &b.w.linear_q_w, &b.w.linear_k_w, &b.w.linear_v_w,
                              &b.w.linear_out_w, &b.w.linear_pos_w, &b.w.ff2_l1_w, &b.w.ff2_l2_w})
      add(*slot);
  add(w.proj_w);
  add(w.token_embd);
  for (DecoderLayer& l : w.dec)
    for (vt::Tensor** slot : {&l.q, &l.k, &l.v, &l.o, &l.gate, &l.up, &l.down}) add(*slot);
  static constexpr PromotionMessages kLinear = {
      "%s: BF16\xE2\x86\x92" "F32 linear promotion buffer alloc failed",
      "%s: no bf16 to_float trait \xE2\x80\x94 skipping linear promotion",
      "%s: promoted %zu BF16 linear weights to F32 for CPU backend"};
  return promote(m, list, vt::Type::BF16, kLinear, m.linear_ctx, m.linear_buffer);
}

CanaryQwenModel::~CanaryQwenModel() {
  free_context_and_buffer(bn_ctx, bn_buffer);
  free_context_and_buffer(conv_ctx, conv_buffer);
  free_context_and_buffer(linear_ctx, linear_buffer);
}

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<CanaryQwenModel>(req, params, out, kFamily, "canary-qwen-2.5b", load_into);
}

transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return audio_lm::init_session<CanaryQwenSession, CanaryQwenModel>(model, params, out, kFamily, kSessionKvPositions);
}

}  // namespace transcribe::canary_qwen
