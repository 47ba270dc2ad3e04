// Loading a realtime voxtral model file: the keys and their checks, the decoding constants, the
// front end, the weights with the decoder's packed gate/up products; making sessions with their
// 2048-position decoder cache; and the delay-conditioned ada scale of the decoder's norms.
#include <cmath>
#include <cstdio>

#include "backend.h"
#include "env.h"
#include "frontend_keys.h"
#include "log.h"
#include "tensor/graph.h"
#include "tensor/ops.h"
#include "tensor/sched.h"
#include "voxtral_realtime.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::voxtral_realtime {
namespace {

constexpr const char* kFamily = "voxtral_realtime";

transcribe_status fail(transcribe_status st, const char* msg) {
  log(TRANSCRIBE_LOG_ERROR, "%s", msg);
  return st;
}

transcribe_status refuse(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

using namespace weights;

bool bind_encoder(const Binder& bind, const Hparams& hp, Weights& w) {
  const int64_t D = hp.enc_d_model, M = hp.num_mel_bins, F = hp.enc_ffn_dim;
  const int64_t Q = int64_t{hp.enc_n_heads} * hp.enc_head_dim;
  if (!bind("enc.conv.0.weight", Set::Conv, {3, M, D}, w.conv0_w) || !bind("enc.conv.0.bias", Set::F32, {D}, w.conv0_b) ||
      !bind("enc.conv.1.weight", Set::Conv, {3, D, D}, w.conv1_w) || !bind("enc.conv.1.bias", Set::F32, {D}, w.conv1_b) ||
      !bind("enc.final_norm.weight", Set::F32, {D}, w.enc_final_norm))
    return false;
  enum { kD, kDQ, kQ, kQD, kDF, kFD };
  const Shape shapes[] = {{D}, {D, Q}, {Q}, {Q, D}, {D, F}, {F, D}};
  using L = EncoderLayer;
  static const Slot<L> slots[] = {
      {"norm_attn.weight", Set::F32, kD, &L::norm_attn}, {"attn.q.weight", Set::Matrix, kDQ, &L::q},
      {"attn.q.bias", Set::F32, kQ, &L::q_b},            {"attn.k.weight", Set::Matrix, kDQ, &L::k},
      {"attn.v.weight", Set::Matrix, kDQ, &L::v},        {"attn.v.bias", Set::F32, kQ, &L::v_b},
      {"attn.out.weight", Set::Matrix, kQD, &L::out},    {"attn.out.bias", Set::F32, kD, &L::out_b},
      {"norm_ffn.weight", Set::F32, kD, &L::norm_ffn},   {"ffn.gate.weight", Set::Matrix, kDF, &L::gate},
      {"ffn.up.weight", Set::Matrix, kDF, &L::up},       {"ffn.down.weight", Set::Matrix, kFD, &L::down},
      {"ffn.down.bias", Set::F32, kD, &L::down_b},
  };
  w.enc.assign(static_cast<size_t>(hp.enc_n_layers), {});
  for (int i = 0; i < hp.enc_n_layers; ++i) {
    EncoderLayer& l = w.enc[static_cast<size_t>(i)];
    if (!bind.block("enc", i, slots, shapes, l)) return false;
    if (l.gate->type != l.up->type) {
      log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime: enc ffn gate/up dtype mismatch at layer %d", i);
      return false;
    }
  }
  return true;
}

bool bind_decoder(const Binder& bind, const Hparams& hp, Weights& w) {
  const int64_t H = hp.hidden_size, I = hp.intermediate_size, V = hp.vocab_size, P = hp.proj_input_dim;
  const int64_t A = hp.ada_hidden, E = hp.time_embed_dim;
  const int64_t Q = int64_t{hp.dec_n_heads} * hp.head_dim, KV = int64_t{hp.n_kv_heads} * hp.head_dim;
  if (!bind("proj.linear_1.weight", Set::Matrix, {P, H}, w.linear_1) ||
      !bind("proj.linear_2.weight", Set::Matrix, {H, H}, w.linear_2) ||
      !bind("dec.token_embd.weight", Set::Matrix, {H, V}, w.token_embd))
    return false;
  enum { kH, kHQ, kHKV, kQH, kHI, kIH, kHA, kAH };
  const Shape shapes[] = {{H}, {H, Q}, {H, KV}, {Q, H}, {H, I}, {I, H}, {H, A}, {A, H}};
  using L = DecoderLayer;
  static const Slot<L> slots[] = {
      {"norm_attn.weight", Set::F32, kH, &L::norm_attn}, {"norm_ffn.weight", Set::F32, kH, &L::norm_ffn},
      {"attn.q.weight", Set::Matrix, kHQ, &L::q},        {"attn.k.weight", Set::Matrix, kHKV, &L::k},
      {"attn.v.weight", Set::Matrix, kHKV, &L::v},       {"attn.o.weight", Set::Matrix, kQH, &L::o},
      {"ffn.gate.weight", Set::Matrix, kHI, &L::gate},   {"ffn.up.weight", Set::Matrix, kHI, &L::up},
      {"ffn.down.weight", Set::Matrix, kIH, &L::down},
  };
  static const Slot<AdaLayer> ada_slots[] = {
      {"ada.linear_1.weight", Set::Matrix, kHA, &AdaLayer::linear_1},
      {"ada.linear_2.weight", Set::Matrix, kAH, &AdaLayer::linear_2},
  };
  w.dec.assign(static_cast<size_t>(hp.dec_n_layers), {});
  w.ada.assign(static_cast<size_t>(hp.dec_n_layers), {});
  for (int i = 0; i < hp.dec_n_layers; ++i) {
    DecoderLayer& l = w.dec[static_cast<size_t>(i)];
    if (!bind.block("dec", i, slots, shapes, l) || !bind.block("dec", i, ada_slots, shapes, w.ada[static_cast<size_t>(i)]))
      return false;
    if (l.gate->type != l.up->type) {
      log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime: dec ffn gate/up dtype mismatch at layer %d", i);
      return false;
    }
  }
  return bind("dec.output_norm.weight", Set::F32, {H}, w.output_norm) &&
         bind("dec.time_embed.inv_freq", Set::F32, {E / 2}, w.inv_freq);
}

FrontendConfig frontend_config_of(const Hparams& hp) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = hp.pad_mode;
  c.window = hp.window;
  c.normalize = hp.normalize;
  c.global_log_mel_max = hp.global_log_mel_max;
  return c;
}

void set_capabilities(Model& m) {
  m.caps.sample_rate = 16000;
  m.caps.translate = 0;
  m.caps.streaming = 1;
  m.caps.arch_flag = 1;
  m.caps.timestamps = 0;
  m.caps.n_languages = 0;
  m.caps.languages = nullptr;
  m.features |= uint64_t{1} << 3;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params, Model& m) {
  m.backend_name.clear();
  set_capabilities(m);
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  Hparams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  m.caps.max_audio_ms = 0;
  hp.n_vocab = static_cast<int32_t>(m.tokenizer_.size());
  if (hp.n_vocab != hp.vocab_size)
    return refuse("voxtral_realtime: tokenizer vocab (%d) != decoder vocab_size (%d)", hp.n_vocab, hp.vocab_size);
  hp.bos_id = m.bos_id = m.tokenizer_.bos_id();
  hp.eos_id = m.eos_id = m.tokenizer_.eos_id();
  m.streaming_pad_id = hp.streaming_pad_token_id;
  m.n_left_pad_tokens = 32;
  if (m.bos_id < 0 || m.eos_id < 0) return refuse("voxtral_realtime: tokenizer missing bos/eos id");
  if (m.streaming_pad_id < 0) return refuse("voxtral_realtime: invalid streaming_pad token id");

  if (!install_mel_frontend(m, *g, req.path, kFamily, frontend_config_of(hp))) return TRANSCRIBE_ERR_GGUF_LOAD;

  const auto bind = [&](vt::Context* ctx) { return load_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  return audio_lm::pack_decoder(m, kFamily);
}

}  // namespace

transcribe_status load_hparams(const GgufFile* gguf, Hparams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  const auto u32 = [&](std::initializer_list<std::pair<std::string, int32_t*>> list) -> transcribe_status {
    for (const auto& [key, field] : list)
      if (const auto st = kv_require_u32(g, kFamily, key.c_str(), *field)) return st;
    return TRANSCRIBE_OK;
  };
  const auto str = [&](const std::string& key, std::string& out) { return kv_require_str(g, kFamily, key.c_str(), out); };
  const auto f32 = [&](const std::string& key, float& out) { return kv_require_f32(g, kFamily, key.c_str(), out); };
  const std::string e = "stt.voxtral_realtime.encoder.", p = "stt.voxtral_realtime.projector.",
                    d = "stt.voxtral_realtime.decoder.", t = "stt.voxtral_realtime.time.";
  if (const auto st = u32({{e + "n_layers", &hp.enc_n_layers},
                           {e + "d_model", &hp.enc_d_model},
                           {e + "n_heads", &hp.enc_n_heads},
                           {e + "n_kv_heads", &hp.enc_n_kv_heads},
                           {e + "head_dim", &hp.enc_head_dim},
                           {e + "ffn_dim", &hp.enc_ffn_dim},
                           {e + "num_mel_bins", &hp.num_mel_bins},
                           {e + "max_position_embeddings", &hp.enc_max_position_embeddings},
                           {e + "sliding_window", &hp.enc_sliding_window}}))
    return st;
  if (const auto st = f32(e + "rope_theta", hp.enc_rope_theta)) return st;
  if (const auto st = f32(e + "rms_norm_eps", hp.enc_rms_norm_eps)) return st;
  if (const auto st = str(e + "hidden_act", hp.enc_hidden_act)) return st;
  if (const auto st = u32({{p + "downsample_factor", &hp.downsample_factor}, {p + "input_dim", &hp.proj_input_dim}}))
    return st;
  if (const auto st = str(p + "hidden_act", hp.proj_hidden_act)) return st;
  if (const auto st = u32({{p + "audio_length_per_tok", &hp.audio_length_per_tok},
                           {d + "n_layers", &hp.dec_n_layers},
                           {d + "hidden_size", &hp.hidden_size},
                           {d + "intermediate_size", &hp.intermediate_size},
                           {d + "n_heads", &hp.dec_n_heads},
                           {d + "n_kv_heads", &hp.n_kv_heads},
                           {d + "head_dim", &hp.head_dim}}))
    return st;
  if (const auto st = str(d + "hidden_act", hp.hidden_act)) return st;
  if (const auto st = f32(d + "rms_norm_eps", hp.rms_norm_eps)) return st;
  if (const auto st = f32(d + "rope_theta", hp.rope_theta)) return st;
  if (const auto st = u32({{d + "sliding_window", &hp.dec_sliding_window},
                           {d + "max_position_embeddings", &hp.max_position_embeddings}}))
    return st;
  if (const auto st = kv_opt_bool(g, kFamily, (d + "tie_word_embeddings").c_str(), true, hp.tie_word_embeddings))
    return st;
  if (const auto st = u32({{d + "vocab_size", &hp.vocab_size}, {t + "default_num_delay_tokens", &hp.default_num_delay_tokens}}))
    return st;
  if (const auto st = f32(t + "embed_theta", hp.embed_theta)) return st;
  if (const auto st = u32({{t + "embed_dim", &hp.time_embed_dim}, {t + "ada_hidden", &hp.ada_hidden}})) return st;
  if (kv_get_u32(g, "stt.voxtral_realtime.streaming_pad_token_id", hp.streaming_pad_token_id) == 2)
    return refuse("voxtral_realtime: streaming_pad_token_id wrong type");
  if (const auto st = read_frontend_keys(g, kFamily, hp)) return st;
  if (const auto st = f32("stt.frontend.global_log_mel_max", hp.global_log_mel_max)) return st;
  return check_hparams(hp);
}

transcribe_status check_hparams(const Hparams& hp) {
  if (hp.enc_n_layers < 1 || hp.enc_d_model < 1 || hp.enc_n_heads < 1 || hp.enc_head_dim < 1 || hp.enc_ffn_dim < 1 ||
      hp.num_mel_bins < 1 || hp.enc_sliding_window <= 0)
    return refuse("voxtral_realtime: encoder hparams must be positive");
  if (hp.enc_n_heads != hp.enc_n_kv_heads)
    return refuse("voxtral_realtime: encoder expects full MHA (n_heads==n_kv_heads)");
  if (int64_t{hp.proj_input_dim} != int64_t{hp.enc_d_model} * hp.downsample_factor)
    return refuse("voxtral_realtime: projector input_dim (%d) != enc_d_model*downsample (%d)", hp.proj_input_dim,
                  hp.enc_d_model * hp.downsample_factor);
  if (const auto st = audio_lm::check_decoder_hparams(hp, kFamily)) return st;
  if (!hp.tie_word_embeddings) return refuse("voxtral_realtime: decoder expects tied lm_head");
  if (hp.enc_hidden_act != "silu" && hp.enc_hidden_act != "swish")
    return refuse("voxtral_realtime: unsupported encoder hidden_act \"%s\"", hp.enc_hidden_act.c_str());
  if (hp.proj_hidden_act != "gelu")
    return refuse("voxtral_realtime: unsupported projector hidden_act \"%s\"", hp.proj_hidden_act.c_str());
  if (hp.time_embed_dim != hp.hidden_size)
    return refuse("voxtral_realtime: time_embed_dim (%d) != dec_hidden (%d)", hp.time_embed_dim, hp.hidden_size);
  if (hp.frontend_type != "mel")
    return refuse("voxtral_realtime: unsupported frontend type \"%s\"", hp.frontend_type.c_str());
  // A hop past the FFT would step over samples that no frame reads.
  if (hp.hop_length > hp.n_fft)
    return refuse("voxtral_realtime: \"stt.frontend.hop_length\" is %d, out of range [1, %d]", hp.hop_length,
                  hp.n_fft);
  // Audio is padded in whole embeddings of audio_length_per_tok × hop_length samples.
  if (int64_t{hp.audio_length_per_tok} * hp.hop_length <= 0)
    return refuse("voxtral_realtime: audio_length_per_tok x hop_length must be positive");
  return TRANSCRIBE_OK;
}

transcribe_status load_tensors(const vt::Context* ctx, const Hparams& hp, Weights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  if (!bind_encoder(bind, hp, w) || !bind_decoder(bind, hp, w)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<Model>(req, params, out, kFamily, "voxtral-mini-4b-realtime-2602", load_into);
}

Session::~Session() {
  causal_lm::kv_free(enc_kv);
  vt::backend_buffer_free(ada_buf);
  vt::free(ada_ctx);
}

transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return audio_lm::init_session<Session, Model>(model, params, out, kFamily, kSessionKvPositions);
}

std::vector<float> time_embedding(const std::vector<float>& inv_freq, int32_t delay) {
  const size_t h = inv_freq.size();
  std::vector<float> t(2 * h);
  for (size_t i = 0; i < h; ++i) {
    const double a = static_cast<double>(delay) * static_cast<double>(inv_freq[i]);
    t[i] = static_cast<float>(std::cos(a));
    t[h + i] = static_cast<float>(std::sin(a));
  }
  return t;
}

transcribe_status update_ada_scale(Session& s, const Model& m, int32_t delay) {
  if (s.ada_scale != nullptr && s.ada_delay == delay) return TRANSCRIBE_OK;
  const Hparams& hp = m.hparams;
  const Weights& w = m.weights;
  const int64_t H = hp.hidden_size, L = hp.dec_n_layers;
  std::vector<float> inv_freq(static_cast<size_t>(vt::nelements(w.inv_freq)));
  vt::backend_tensor_get(w.inv_freq, inv_freq.data(), 0, inv_freq.size() * sizeof(float));
  std::vector<float> t = time_embedding(inv_freq, delay);
  t.resize(static_cast<size_t>(H), 0.0f);  // an odd width leaves the last value 0

  vt::backend_buffer_free(s.ada_buf);
  vt::free(s.ada_ctx);
  s.ada_buf = nullptr;
  s.ada_scale = nullptr;
  s.ada_delay = -1;
  s.ada_ctx = vt::init({4 * vt::tensor_overhead(), nullptr, true});
  if (s.ada_ctx == nullptr)
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                          "voxtral_realtime: ada-scale context allocation failed \xE2\x80\x94 out of memory.");
  vt::Tensor* all = vt::new_tensor_2d(s.ada_ctx, vt::Type::F32, H, L);
  vt::set_name(all, "ada.scale_all");
  s.ada_buf = vt::backend_alloc_ctx_tensors(s.ada_ctx, m.backends.primary);
  if (s.ada_buf == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;

  if (!audio_lm::new_compute_ctx(s, 16 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                          "voxtral_realtime: ada-scale compute context allocation failed \xE2\x80\x94 out of memory.");
  vt::Context* ctx = s.compute_ctx;
  vt::Tensor* t_in = vt::new_tensor_1d(ctx, vt::Type::F32, H);
  vt::set_name(t_in, "ada.t");
  vt::set_input(t_in);
  vt::Tensor* u = nullptr;
  for (int64_t j = 0; j < L; ++j) {
    const AdaLayer& a = w.ada[static_cast<size_t>(j)];
    vt::Tensor* hdn = vt::gelu_erf(ctx, vt::mul_mat(ctx, a.linear_1, t_in));
    vt::Tensor* uj = vt::reshape_2d(ctx, vt::mul_mat(ctx, a.linear_2, hdn), H, 1);
    u = u == nullptr ? uj : vt::concat(ctx, u, uj, 1);
  }
  vt::set_output(u);
  vt::Graph* graph = vt::new_graph(ctx);
  vt::build_forward_expand(graph, u);
  if (!audio_lm::ensure_sched(s)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                          "voxtral_realtime: ada-scale graph allocation failed \xE2\x80\x94 out of memory.");
  vt::backend_tensor_set(t_in, t.data(), 0, t.size() * sizeof(float));
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  std::vector<float> scale(static_cast<size_t>(H * L));
  vt::backend_tensor_get(u, scale.data(), 0, scale.size() * sizeof(float));
  std::vector<float> norm(static_cast<size_t>(H));
  for (int64_t j = 0; j < L; ++j) {
    vt::backend_tensor_get(w.dec[static_cast<size_t>(j)].norm_ffn, norm.data(), 0, norm.size() * sizeof(float));
    for (int64_t i = 0; i < H; ++i) {
      float& x = scale[static_cast<size_t>(j * H + i)];
      x = (1.0f + x) * norm[static_cast<size_t>(i)];
    }
  }
  vt::backend_tensor_set(all, scale.data(), 0, scale.size() * sizeof(float));
  s.ada_scale = all;
  s.ada_delay = delay;
  ++s.ada_computations;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::voxtral_realtime
