// Loading a granite_speech model file: the keys and their checks, the tokenizer's pieces, the front
// end, the weights with the encoder's fused batch norms and the decoder's packed gate/up products,
// and making sessions.
#include <array>
#include <cstdio>
#include <iterator>

#include "backend.h"
#include "env.h"
#include "granite.h"
#include "log.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::granite {
namespace {

constexpr const char* kFamily = "granite";

using namespace weights;

bool bind_projector(const Binder& bind, const GraniteParams& hp, GraniteWeights& w) {
  const int64_t Q = hp.prj_hidden, F = hp.prj_intermediate, Ce = hp.prj_encoder_hidden_size, D = hp.dec_hidden_size;
  if (!bind("proj.query", Set::Matrix, {Q, kQueriesPerWindow, 1}, w.query) ||
      !bind("proj.linear.weight", Set::Matrix, {Q, D}, w.linear_w) || !bind("proj.linear.bias", Set::F32, {D}, w.linear_b) ||
      !bind("proj.qformer.final_norm.weight", Set::F32, {Q}, w.final_norm_w) ||
      !bind("proj.qformer.final_norm.bias", Set::F32, {Q}, w.final_norm_b))
    return false;
  enum { kQ, kQQ, kCQ, kQF, kF, kFQ };
  const Shape shapes[] = {{Q}, {Q, Q}, {Ce, Q}, {Q, F}, {F}, {F, Q}};
  using L = QformerLayer;
  static const Slot<L> slots[] = {
      {"self_attn.q.weight", Set::Matrix, kQQ, &L::sa_q_w},    {"self_attn.q.bias", Set::F32, kQ, &L::sa_q_b},
      {"self_attn.k.weight", Set::Matrix, kQQ, &L::sa_k_w},    {"self_attn.k.bias", Set::F32, kQ, &L::sa_k_b},
      {"self_attn.v.weight", Set::Matrix, kQQ, &L::sa_v_w},    {"self_attn.v.bias", Set::F32, kQ, &L::sa_v_b},
      {"self_attn.out.weight", Set::Matrix, kQQ, &L::sa_out_w}, {"self_attn.out.bias", Set::F32, kQ, &L::sa_out_b},
      {"norm_self_attn.weight", Set::F32, kQ, &L::norm_sa_w},  {"norm_self_attn.bias", Set::F32, kQ, &L::norm_sa_b},
      {"cross_attn.q.weight", Set::Matrix, kQQ, &L::ca_q_w},   {"cross_attn.q.bias", Set::F32, kQ, &L::ca_q_b},
      {"cross_attn.k.weight", Set::Matrix, kCQ, &L::ca_k_w},   {"cross_attn.k.bias", Set::F32, kQ, &L::ca_k_b},
      {"cross_attn.v.weight", Set::Matrix, kCQ, &L::ca_v_w},   {"cross_attn.v.bias", Set::F32, kQ, &L::ca_v_b},
      {"cross_attn.out.weight", Set::Matrix, kQQ, &L::ca_out_w}, {"cross_attn.out.bias", Set::F32, kQ, &L::ca_out_b},
      {"norm_cross_attn.weight", Set::F32, kQ, &L::norm_ca_w}, {"norm_cross_attn.bias", Set::F32, kQ, &L::norm_ca_b},
      {"ffn.up.weight", Set::Matrix, kQF, &L::ffn_up_w},       {"ffn.up.bias", Set::F32, kF, &L::ffn_up_b},
      {"ffn.down.weight", Set::Matrix, kFQ, &L::ffn_down_w},   {"ffn.down.bias", Set::F32, kQ, &L::ffn_down_b},
      {"norm_ffn.weight", Set::F32, kQ, &L::norm_ffn_w},       {"norm_ffn.bias", Set::F32, kQ, &L::norm_ffn_b},
  };
  return bind.blocks("proj.qformer", hp.prj_n_layers, slots, shapes, w.qformer);
}


bool bind_decoder(const Binder& bind, const GraniteParams& hp, GraniteWeights& w) {
  const auto same_ffn_types = [](int i, const DecoderLayer& l) {
    if (l.gate->type == l.up->type) return true;
    log(TRANSCRIBE_LOG_ERROR, "granite: ffn gate/up dtype mismatch at dec layer %d", i);
    return false;
  };
  if (!bind_decoder_layers(bind, hp.dec_hidden_size, hp.dec_intermediate_size, hp.dec_vocab_size,
                           int64_t{hp.dec_n_heads} * hp.dec_head_dim, int64_t{hp.dec_n_kv_heads} * hp.dec_head_dim,
                           hp.dec_n_layers, w.token_embd, w.dec, same_ffn_types))
    return false;
  const int64_t D = hp.dec_hidden_size;
  if (!bind("dec.output_norm.weight", Set::F32, {D}, w.output_norm)) return false;
  return hp.dec_tie_word_embeddings || bind("dec.output.weight", Set::Matrix, {D, hp.dec_vocab_size}, w.output);
}

transcribe_status check_hparams(const GraniteParams& hp) {
  const EncoderParams& e = hp.enc;
  for (const int32_t v : {e.n_layers, e.hidden, e.n_heads, e.head_dim, e.input_dim, e.output_dim, e.feedforward_mult,
                          e.conv_kernel_size, e.conv_expansion, e.max_pos_emb, e.context_size})
    if (v < 1) return refuse_file("granite: encoder hparams must be positive");
  if (e.n_heads * e.head_dim != e.hidden)
    return refuse_file("granite: encoder n_heads * head_dim (%d * %d) != hidden (%d)", e.n_heads, e.head_dim, e.hidden);
  if (e.context_size > e.max_pos_emb)
    return refuse_file("granite: context_size (%d) > max_pos_emb (%d)", e.context_size, e.max_pos_emb);
  const int32_t n_cat = static_cast<int32_t>(e.cat_hidden_layers.size()), width = e.hidden * (1 + n_cat);
  if (hp.prj_encoder_hidden_size != width)
    return refuse_file("granite: prj.encoder_hidden_size (%d) does not match hidden*(1+|cat_hidden_layers|) = %d * (1 + %d) = %d",
                       hp.prj_encoder_hidden_size, e.hidden, n_cat, width);
  for (const int32_t c : e.cat_hidden_layers)
    if (c < 0 || c >= e.n_layers) return refuse_file("granite: cat_hidden_layers entry %d out of range [0, %d)", c, e.n_layers);
  for (const int32_t v : {hp.prj_n_layers, hp.prj_hidden, hp.prj_intermediate, hp.prj_n_heads, width})
    if (v < 1) return refuse_file("granite: projector hparams must be positive");
  if (hp.prj_hidden % hp.prj_n_heads != 0)
    return refuse_file("granite: projector hidden (%d) not divisible by n_heads (%d)", hp.prj_hidden, hp.prj_n_heads);
  if (hp.prj_hidden_act != "gelu")
    return refuse_file("granite: unsupported projector hidden_act \"%s\" (only gelu)", hp.prj_hidden_act.c_str());
  if (hp.prj_position_embedding_type != "absolute")
    return refuse_file("granite: unsupported projector position_embedding_type \"%s\" (only absolute)",
                       hp.prj_position_embedding_type.c_str());
  for (const int32_t v : {hp.dec_n_layers, hp.dec_hidden_size, hp.dec_n_heads, hp.dec_n_kv_heads, hp.dec_head_dim,
                          hp.dec_intermediate_size})
    if (v < 1) return refuse_file("granite: decoder hparams must be positive");
  if (hp.dec_n_heads % hp.dec_n_kv_heads != 0)
    return refuse_file("granite: dec n_heads (%d) not divisible by n_kv_heads (%d)", hp.dec_n_heads, hp.dec_n_kv_heads);
  if (int64_t{hp.dec_n_heads} * hp.dec_head_dim != hp.dec_hidden_size)
    return refuse_file("granite: dec n_heads * head_dim (%d * %d) != hidden (%d)", hp.dec_n_heads, hp.dec_head_dim,
                       hp.dec_hidden_size);
  if (hp.dec_hidden_act != "silu" && hp.dec_hidden_act != "swish")
    return refuse_file("granite: unsupported decoder hidden_act \"%s\" (only silu/swish)", hp.dec_hidden_act.c_str());
  if (!(hp.dec_embedding_multiplier > 0) || !(hp.dec_logits_scaling > 0) || !(hp.dec_attention_multiplier > 0) ||
      !(hp.dec_residual_multiplier > 0))
    return refuse_file("granite: decoder multipliers must be > 0 (emb=%g, logits=%g, attn=%g, residual=%g)",
                       static_cast<double>(hp.dec_embedding_multiplier), static_cast<double>(hp.dec_logits_scaling),
                       static_cast<double>(hp.dec_attention_multiplier), static_cast<double>(hp.dec_residual_multiplier));
  if (hp.frontend_type != "mel") return refuse_file("granite: unsupported frontend type \"%s\"", hp.frontend_type.c_str());
  if (hp.normalize != "per_utterance")
    return refuse_file("granite: unsupported frontend normalize \"%s\" (only \"per_utterance\")", hp.normalize.c_str());
  if (hp.mel_norm != "htk") return refuse_file("granite: unsupported frontend mel_norm \"%s\" (only \"htk\")", hp.mel_norm.c_str());
  // Files the graphs cannot run: refused here rather than at the first run.
  if (e.input_dim != 2 * hp.num_mels)
    return refuse_file("granite: encoder input_dim (%d) != 2 * num_mels (%d)", e.input_dim, 2 * hp.num_mels);
  if (hp.downsample_rate < 1 || hp.window_size / hp.downsample_rate != kQueriesPerWindow)
    return refuse_file("granite: window_size / downsample_rate (%d / %d) != %d query vectors", hp.window_size,
                       hp.downsample_rate, kQueriesPerWindow);
  for (const int32_t c : e.cat_hidden_layers)
    if (c == 0) return refuse_file("granite: cat_hidden_layers entry 0 selects no block (blocks are counted from 1)");
  return TRANSCRIBE_OK;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            GraniteModel& m) {
  init_capabilities(m);
  m.set_languages({});
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  bool word_timestamps = false;
  if (const auto st = kv_opt_bool(*g, kFamily, "stt.capability.word_timestamps", false, word_timestamps)) return st;
  if (!word_timestamps) m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  std::string tmpl;
  if (kv_get_str(*g, "tokenizer.chat_template", tmpl) == 1) m.chat_template = tmpl;
  if (const auto st = resolve_special_tokens(m.tokenizer_, m.special)) return st;
  GraniteParams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  m.caps.max_audio_ms = static_cast<int64_t>(max_audio_ms(hp));
  hp.bos_id = m.tokenizer_.bos_id();
  hp.eos_id = m.tokenizer_.eos_id();
  hp.pad_id = m.special.pad;
  hp.n_vocab = static_cast<int32_t>(m.tokenizer_.size());
  if (hp.n_vocab != hp.dec_vocab_size)
    return refuse_file("granite: tokenizer vocab (%d) != decoder vocab_size (%d)", hp.n_vocab, hp.dec_vocab_size);
  if (hp.eos_id < 0) return refuse_file("granite: tokenizer has no eos_token_id");

  if (!install_mel_frontend(m, *g, req.path, kFamily, frontend_config_of(hp))) return TRANSCRIBE_ERR_GGUF_LOAD;
  const auto bind = [&](vt::Context* ctx) { return bind_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  if (const auto st = fuse_batch_norm(m)) return st;
  return audio_lm::pack_decoder(m.backends.primary, hp.dec_hidden_size, hp.dec_intermediate_size, m.weights.dec,
                                m.packed, kFamily);
}

}  // namespace

bool bind_decoder_layers(const weights::Binder& bind, int64_t hidden, int64_t intermediate, int64_t vocab, int64_t q_width,
                         int64_t kv_width, int layers, vt::Tensor*& token_embd, std::vector<DecoderLayer>& dec,
                         const std::function<bool(int, const DecoderLayer&)>& check_layer) {
  const int64_t D = hidden, F = intermediate;
  if (!bind("dec.token_embd.weight", Set::Matrix, {D, vocab}, token_embd)) return false;
  enum { kD, kDA, kDK, kAD, kDF, kFD };
  const Shape shapes[] = {{D}, {D, q_width}, {D, kv_width}, {q_width, D}, {D, F}, {F, D}};
  using L = DecoderLayer;
  using weights::Set;
  using weights::Shape;
  using weights::Slot;
  static const Slot<L> slots[] = {
      {"norm_attn.weight", Set::F32, kD, &L::norm_attn}, {"norm_ffn.weight", Set::F32, kD, &L::norm_ffn},
      {"attn.q.weight", Set::Matrix, kDA, &L::q},         {"attn.k.weight", Set::Matrix, kDK, &L::k},
      {"attn.v.weight", Set::Matrix, kDK, &L::v},         {"attn.o.weight", Set::Matrix, kAD, &L::o},
      {"ffn.gate.weight", Set::Matrix, kDF, &L::gate},   {"ffn.up.weight", Set::Matrix, kDF, &L::up},
      {"ffn.down.weight", Set::Matrix, kFD, &L::down},
  };
  // The list grows by each layer found: a count the file claims but does not hold ends at the first
  // missing tensor, not in a table of that size.
  dec.clear();
  for (int i = 0; i < layers; ++i) {
    DecoderLayer l{};
    if (!bind.block("dec", i, slots, shapes, l)) return false;
    if (check_layer && !check_layer(i, l)) return false;
    dec.push_back(l);
  }
  return true;
}

bool bind_encoder(const weights::Binder& bind, const EncoderParams& e, EncoderWeights& w, bool joined_names) {
  const int64_t H = e.hidden, I = e.input_dim, O = e.output_dim, M = int64_t{e.feedforward_mult} * H;
  const int64_t E = int64_t{e.conv_expansion} * H, K = e.conv_kernel_size, A = int64_t{e.n_heads} * e.head_dim;
  const int64_t hd = e.head_dim, P = e.max_pos_emb;
  if (!bind("enc.input_linear.weight", Set::Matrix, {I, H}, w.input_linear_w) ||
      !bind("enc.input_linear.bias", Set::F32, {H}, w.input_linear_b) ||
      !bind("enc.ctc_proj.weight", Set::Matrix, {H, O}, w.ctc_proj_w) ||
      !bind("enc.ctc_proj.bias", Set::F32, {O}, w.ctc_proj_b) ||
      !bind("enc.ctc_bypass.weight", Set::Matrix, {O, H}, w.ctc_bypass_w) ||
      !bind("enc.ctc_bypass.bias", Set::F32, {H}, w.ctc_bypass_b))
    return false;
  enum { kH, kHM, kM, kMH, kHA, kH2A, kAH, kRel, kPw1, k2E, kDw, kE, kPw2 };
  const Shape shapes[] = {{H},          {H, M}, {M},       {M, H},    {H, A}, {H, 2 * A}, {A, H},
                          {hd, 2 * P + 1}, {1, H, 2 * E}, {2 * E}, {K, 1, E}, {E}, {1, E, H}};
  using B = EncoderBlock;
  static const Slot<B> slots[] = {
      {"norm_ff1.weight", Set::F32, kH, &B::norm_ff1_w},
      {"norm_ff1.bias", Set::F32, kH, &B::norm_ff1_b},
      {"ff1.up.weight", Set::Matrix, kHM, &B::ff1_up_w},
      {"ff1.up.bias", Set::F32, kM, &B::ff1_up_b},
      {"ff1.down.weight", Set::Matrix, kMH, &B::ff1_down_w},
      {"ff1.down.bias", Set::F32, kH, &B::ff1_down_b},
      {"norm_attn.weight", Set::F32, kH, &B::norm_attn_w},
      {"norm_attn.bias", Set::F32, kH, &B::norm_attn_b},
      {"attn.q.weight", Set::Matrix, kHA, &B::attn_q},
      {"attn.kv.weight", Set::Matrix, kH2A, &B::attn_kv},
      {"attn.out.weight", Set::Matrix, kAH, &B::attn_out_w},
      {"attn.out.bias", Set::F32, kH, &B::attn_out_b},
      {"attn.rel_pos_emb.weight", Set::Matrix, kRel, &B::rel_pos_emb},
      {"norm_conv.weight", Set::F32, kH, &B::norm_conv_w},
      {"norm_conv.bias", Set::F32, kH, &B::norm_conv_b},
      {"conv.pointwise1.weight", Set::Conv, kPw1, &B::pw1_w},
      {"conv.pointwise1.bias", Set::F32, k2E, &B::pw1_b},
      {"conv.depthwise.weight", Set::Conv, kDw, &B::dw_w},
      {"conv.bn.weight", Set::F32, kE, &B::bn_w},
      {"conv.bn.bias", Set::F32, kE, &B::bn_b},
      {"conv.bn.running_mean", Set::F32, kE, &B::bn_mean},
      {"conv.bn.running_var", Set::F32, kE, &B::bn_var},
      {"conv.pointwise2.weight", Set::Conv, kPw2, &B::pw2_w},
      {"conv.pointwise2.bias", Set::F32, kH, &B::pw2_b},
      {"norm_ff2.weight", Set::F32, kH, &B::norm_ff2_w},
      {"norm_ff2.bias", Set::F32, kH, &B::norm_ff2_b},
      {"ff2.up.weight", Set::Matrix, kHM, &B::ff2_up_w},
      {"ff2.up.bias", Set::F32, kM, &B::ff2_up_b},
      {"ff2.down.weight", Set::Matrix, kMH, &B::ff2_down_w},
      {"ff2.down.bias", Set::F32, kH, &B::ff2_down_b},
      {"norm_post.weight", Set::F32, kH, &B::norm_post_w},
      {"norm_post.bias", Set::F32, kH, &B::norm_post_b},
  };
  if (!joined_names) return bind.blocks("enc", e.n_layers, slots, shapes, w.blocks);
  constexpr size_t N = std::size(slots);
  struct Joined {
    std::array<std::string, N> names;
    Slot<B> list[N]{};
    Joined() {
      for (size_t i = 0; i < N; ++i) {
        names[i] = slots[i].suffix;
        const size_t dot = names[i].find('.');
        if (names[i].find('.', dot + 1) != std::string::npos) names[i][dot] = '_';
        list[i] = {names[i].c_str(), slots[i].set, slots[i].shape, slots[i].field};
      }
    }
  };
  static const Joined joined;
  return bind.blocks("enc", e.n_layers, joined.list, shapes, w.blocks);
}



void init_capabilities(GraniteModel& m) {
  m.caps.sample_rate = 16000;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_WORD;
  m.caps.translate = 1;
  m.features |= uint64_t{1} << 3;
}

transcribe_status resolve_special_tokens(const Tokenizer& tok, GraniteSpecialTokens& out) {
  const std::pair<const char*, int32_t*> required[] = {
      {"<|audio|>", &out.audio}, {"<|end_of_text|>", &out.end_of_text}, {"<|pad|>", &out.pad}};
  for (const auto& [piece, field] : required) {
    *field = tok.token_to_id(piece);
    if (*field < 0) return refuse_file("granite: tokenizer missing required piece \"%s\"", piece);
  }
  out.start_of_role = tok.token_to_id("<|start_of_role|>");
  out.end_of_role = tok.token_to_id("<|end_of_role|>");
  return TRANSCRIBE_OK;
}

transcribe_status load_hparams(const GgufFile* gguf, GraniteParams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  EncoderParams& e = hp.enc;
  using Ints = std::initializer_list<std::pair<const char*, int*>>;
  using Floats = std::initializer_list<std::pair<const char*, float*>>;
  const Ints encoder = {{"stt.granite.encoder.n_layers", &e.n_layers},
                        {"stt.granite.encoder.hidden", &e.hidden},
                        {"stt.granite.encoder.n_heads", &e.n_heads},
                        {"stt.granite.encoder.head_dim", &e.head_dim},
                        {"stt.granite.encoder.input_dim", &e.input_dim},
                        {"stt.granite.encoder.output_dim", &e.output_dim},
                        {"stt.granite.encoder.feedforward_mult", &e.feedforward_mult},
                        {"stt.granite.encoder.conv_kernel_size", &e.conv_kernel_size},
                        {"stt.granite.encoder.conv_expansion", &e.conv_expansion},
                        {"stt.granite.encoder.max_pos_emb", &e.max_pos_emb},
                        {"stt.granite.encoder.context_size", &e.context_size}};
  const Ints projector = {{"stt.granite.projector.n_layers", &hp.prj_n_layers},
                          {"stt.granite.projector.hidden", &hp.prj_hidden},
                          {"stt.granite.projector.intermediate", &hp.prj_intermediate},
                          {"stt.granite.projector.n_heads", &hp.prj_n_heads},
                          {"stt.granite.projector.encoder_hidden_size", &hp.prj_encoder_hidden_size},
                          {"stt.granite.projector.cross_attn_frequency", &hp.prj_cross_attn_frequency}};
  const Ints decoder = {{"stt.granite.decoder.n_layers", &hp.dec_n_layers},
                        {"stt.granite.decoder.hidden_size", &hp.dec_hidden_size},
                        {"stt.granite.decoder.intermediate_size", &hp.dec_intermediate_size},
                        {"stt.granite.decoder.n_heads", &hp.dec_n_heads},
                        {"stt.granite.decoder.n_kv_heads", &hp.dec_n_kv_heads},
                        {"stt.granite.decoder.head_dim", &hp.dec_head_dim}};
  const Floats multipliers = {{"stt.granite.decoder.embedding_multiplier", &hp.dec_embedding_multiplier},
                              {"stt.granite.decoder.logits_scaling", &hp.dec_logits_scaling},
                              {"stt.granite.decoder.attention_multiplier", &hp.dec_attention_multiplier},
                              {"stt.granite.decoder.residual_multiplier", &hp.dec_residual_multiplier}};
  const Ints windows = {{"stt.granite.audio_token_id", &hp.audio_token_id},
                        {"stt.granite.downsample_rate", &hp.downsample_rate},
                        {"stt.granite.window_size", &hp.window_size}};
  const Floats frontend_values = {{"stt.frontend.dither", &hp.dither},
                                  {"stt.frontend.pre_emphasis", &hp.pre_emphasis},
                                  {"stt.frontend.f_min", &hp.f_min},
                                  {"stt.frontend.f_max", &hp.f_max}};
  if (const auto st = kv_opt_str(g, kFamily, "stt.variant", "", hp.variant)) return st;
  if (const auto st = kv_require_all(g, kFamily, encoder)) return st;
  std::vector<int> cat;
  if (kv_get_i32_array(g, "stt.granite.encoder.cat_hidden_layers", cat) == 2)
    return refuse_file("granite: stt.granite.encoder.cat_hidden_layers has wrong type");
  e.cat_hidden_layers.assign(cat.begin(), cat.end());
  if (const auto st = kv_require_all(g, kFamily, projector)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.granite.projector.hidden_act", hp.prj_hidden_act)) return st;
  if (const auto st = kv_require_f32(g, kFamily, "stt.granite.projector.layer_norm_eps", hp.prj_layer_norm_eps))
    return st;
  if (const auto st = kv_require_u32(g, kFamily, "stt.granite.projector.max_pos_emb", hp.prj_max_pos_emb)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.granite.projector.position_embedding_type",
                                     hp.prj_position_embedding_type))
    return st;
  if (const auto st = kv_require_all(g, kFamily, decoder)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.granite.decoder.hidden_act", hp.dec_hidden_act)) return st;
  if (const auto st = kv_require_all(g, kFamily, Floats{{"stt.granite.decoder.rms_norm_eps", &hp.dec_rms_norm_eps},
                                                        {"stt.granite.decoder.rope_theta", &hp.dec_rope_theta}}))
    return st;
  if (const auto st = kv_require_u32(g, kFamily, "stt.granite.decoder.max_position_embeddings",
                                     hp.dec_max_position_embeddings))
    return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.granite.decoder.tie_word_embeddings", false,
                                  hp.dec_tie_word_embeddings))
    return st;
  if (const auto st = kv_require_u32(g, kFamily, "stt.granite.decoder.vocab_size", hp.dec_vocab_size)) return st;
  if (const auto st = kv_require_all(g, kFamily, multipliers)) return st;
  if (const auto st = kv_require_all(g, kFamily, windows)) return st;
  if (const auto st = read_frontend_keys(g, kFamily, hp)) return st;
  if (const auto st = kv_require_all(g, kFamily, frontend_values)) return st;
  if (const auto st = kv_opt_str(g, kFamily, "stt.frontend.pad_mode", "reflect", hp.pad_mode)) return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.frontend.center", true, hp.center)) return st;
  if (const auto st = kv_opt_str(g, kFamily, "stt.frontend.mel_norm", "htk", hp.mel_norm)) return st;
  return check_hparams(hp);
}

uint64_t max_audio_ms(const GraniteParams& hp) {
  const int64_t W = hp.window_size, ds = hp.downsample_rate, hop = hp.hop_length, sr = hp.sample_rate;
  const int64_t P = hp.dec_max_position_embeddings;
  if (W < 1 || hop < 1 || sr < 1 || ds > W || P <= kReservedPositions) return 0;
  const uint64_t q = ds >= 1 ? static_cast<uint64_t>(W / ds) : uint64_t{kQueriesPerWindow};
  if (q == 0) return 0;
  return static_cast<uint64_t>(W) * static_cast<uint64_t>(hop) * (static_cast<uint64_t>(P - kReservedPositions) / q) *
         2000u / static_cast<uint64_t>(sr);
}

transcribe_status bind_tensors(const vt::Context* ctx, const GraniteParams& hp, GraniteWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  if (!bind_encoder(bind, hp.enc, w.enc, false) || !bind_projector(bind, hp, w) || !bind_decoder(bind, hp, w))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

transcribe_status fuse_encoder_batch_norms(EncoderWeights& w, const EncoderParams& e, vt::Backend* backend,
                                           vt::Context*& ctx, vt::Buffer*& buffer, const char* family) {
  std::vector<BatchNormFold> folds;
  for (EncoderBlock& b : w.blocks) folds.push_back({b.bn_w, b.bn_b, b.bn_mean, b.bn_var, &b.fused});
  const int64_t E = int64_t{e.conv_expansion} * e.hidden;
  if (fold_batch_norms(folds, E, backend, ctx, buffer) == TRANSCRIBE_OK) return TRANSCRIBE_OK;
  log(TRANSCRIBE_LOG_ERROR, ctx == nullptr ? "%s: BatchNorm-fusion context allocation failed \xE2\x80\x94 out of memory."
                                           : "%s: BatchNorm-fusion buffer allocation failed \xE2\x80\x94 out of memory.",
      family);
  return TRANSCRIBE_ERR_OUT_OF_MEMORY;
}

transcribe_status fuse_batch_norm(GraniteModel& m) {
  return fuse_encoder_batch_norms(m.weights.enc, m.hparams.enc, m.backends.backends.back(), m.bn_ctx, m.bn_buffer,
                                  kFamily);
}

GraniteModel::~GraniteModel() { free_context_and_buffer(bn_ctx, bn_buffer); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<GraniteModel>(req, params, out, "granite_speech", "granite-speech", load_into);
}

transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<GraniteSession, GraniteModel>(model, params, out, "granite_speech", [&](GraniteSession& s) {
    s.n_ctx = params != nullptr && params->struct_size >= 20 ? params->n_ctx : 0;
    s.enc_flash = false;
    s.dec_flash = true;
    read_flash_attn_env(&s.enc_flash, &s.dec_flash);
  });
}

}  // namespace transcribe::granite
