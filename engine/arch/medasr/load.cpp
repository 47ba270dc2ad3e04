// Loading a medasr model file: the keys and their checks, the weights, the batch norm folded to
// host arrays, the front end from the file's tables, and making sessions.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <variant>

#include "frontend_keys.h"
#include "log.h"
#include "medasr.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::medasr {
namespace {

constexpr const char* kFamily = "medasr";
constexpr float kBatchNormEps = 0.00001f;

template <typename... Args>
transcribe_status refuse(const char* fmt, Args... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

using Field = std::variant<int32_t*, float*, std::string*>;
struct Key {
  const char* name;
  Field field;
};

transcribe_status read_keys(const GgufFile& g, std::initializer_list<Key> keys) {
  for (const Key& k : keys) {
    transcribe_status st = TRANSCRIBE_OK;
    if (auto* i = std::get_if<int32_t*>(&k.field)) st = kv_require_u32(g, kFamily, k.name, **i);
    else if (auto* f = std::get_if<float*>(&k.field)) st = kv_require_f32(g, kFamily, k.name, **f);
    else st = kv_require_str(g, kFamily, k.name, *std::get<std::string*>(k.field));
    if (st != TRANSCRIBE_OK) return st;
  }
  return TRANSCRIBE_OK;
}

// The checks between the encoder's keys and the head's: shapes the graph is built for.
transcribe_status check_shape(const MedAsrParams& p) {
  if (p.n_heads <= 0 || p.hidden % p.n_heads != 0)
    return refuse("medasr: invariant hidden %% n_heads != 0 (hidden=%d, n_heads=%d)", p.hidden, p.n_heads);
  if (p.sub_n_layers != 2 || p.sub_stride != 2)
    return refuse("medasr: unsupported subsampling shape (n_layers=%d, stride=%d) \xE2\x80\x94 only 2 stride-2 convs "
                  "implemented",
                  p.sub_n_layers, p.sub_stride);
  if (p.rope_type != "default") return refuse("medasr: unsupported rope_type=%s (expected default)", p.rope_type.c_str());
  return TRANSCRIBE_OK;
}

void host_values(const vt::Tensor* t, std::vector<float>& out) {
  out.resize(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, out.data(), 0, out.size() * sizeof(float));
}

// The front end of the file's keys and tables; the filterbank tensor holds the mels of one bin
// after another, the front end wants each filter's bins together.
FrontendConfig frontend_config_of(const MedAsrParams& p, const MedAsrWeights& w) {
  const MedAsrFrontendParams& fe = p.fe;
  FrontendConfig c;
  c.sample_rate = fe.sample_rate;
  c.num_mels = fe.num_mels;
  c.n_fft = fe.n_fft;
  c.win_length = fe.win_length;
  c.hop_length = fe.hop_length;
  c.pre_emphasis = 0.0f;
  c.f_min = fe.mel_lower_hz;
  c.f_max = fe.mel_upper_hz;
  c.pad_mode = "none";
  c.window = "hann_symmetric";
  c.normalize = "none";
  c.global_log_mel_max = 1.5f;
  c.log_clamp_min = fe.log_clamp_min;
  host_values(w.window, c.window_values);
  std::vector<float> by_bin;
  host_values(w.mel_filterbank, by_bin);
  const size_t mels = static_cast<size_t>(fe.num_mels), bins = static_cast<size_t>(fe.n_fft / 2 + 1);
  c.mel_filterbank.assign(mels * bins, 0.0f);
  for (size_t b = 0; b < bins; ++b)
    for (size_t m = 0; m < mels; ++m) c.mel_filterbank[m * bins + b] = by_bin[b * mels + m];
  return c;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            MedAsrModel& m) {
  m.backend_name.clear();
  m.caps.sample_rate = 16000;
  m.caps.lang_detect = 0;
  m.caps.streaming = 0;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_TOKEN;
  m.features |= uint64_t{1} << 3;
  m.set_languages({});
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  MedAsrParams& p = m.params;
  if (const auto st = load_hparams(g, p)) return st;
  if (p.num_mel_bins != p.fe.num_mels)
    return refuse("medasr: num_mel_bins (%d) != frontend num_mels (%d)", p.num_mel_bins, p.fe.num_mels);
  m.caps.max_audio_ms = max_audio_ms(p);
  std::vector<RawBatchNorm> raw_bn;
  const auto bind = [&](vt::Context* ctx) { return bind_tensors(ctx, p, m.weights, raw_bn); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  if (const auto st = fuse_batch_norm(p, raw_bn, m)) return st;
  m.frontend_config = frontend_config_of(p, m.weights);
  m.frontend.emplace(*m.frontend_config);
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status load_hparams(const GgufFile* gguf, MedAsrParams& p) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  const std::string e = "stt.medasr.encoder.";
  const auto k = [&](const char* name) { return e + name; };
  const std::string ek[] = {k("n_layers"),        k("hidden"),           k("n_heads"),
                            k("n_kv_heads"),      k("head_dim"),         k("intermediate"),
                            k("hidden_act"),      k("conv_kernel"),      k("conv_residual_w0"),
                            k("conv_residual_w1"), k("ff_residual_w0"),  k("ff_residual_w1"),
                            k("layer_norm_eps"),  k("max_pos_emb"),      k("batch_norm_momentum"),
                            k("rope_theta"),      k("rope_type"),        k("num_mel_bins"),
                            k("sub_kernel"),      k("sub_stride"),       k("sub_channels"),
                            k("sub_n_layers")};
  if (const auto st = read_keys(g, {{ek[0].c_str(), &p.n_layers},
                                    {ek[1].c_str(), &p.hidden},
                                    {ek[2].c_str(), &p.n_heads},
                                    {ek[3].c_str(), &p.n_kv_heads},
                                    {ek[4].c_str(), &p.head_dim},
                                    {ek[5].c_str(), &p.intermediate},
                                    {ek[6].c_str(), &p.hidden_act},
                                    {ek[7].c_str(), &p.conv_kernel},
                                    {ek[8].c_str(), &p.conv_residual_w0},
                                    {ek[9].c_str(), &p.conv_residual_w1},
                                    {ek[10].c_str(), &p.ff_residual_w0},
                                    {ek[11].c_str(), &p.ff_residual_w1},
                                    {ek[12].c_str(), &p.layer_norm_eps},
                                    {ek[13].c_str(), &p.max_pos_emb},
                                    {ek[14].c_str(), &p.batch_norm_momentum},
                                    {ek[15].c_str(), &p.rope_theta},
                                    {ek[16].c_str(), &p.rope_type},
                                    {ek[17].c_str(), &p.num_mel_bins},
                                    {ek[18].c_str(), &p.sub_kernel},
                                    {ek[19].c_str(), &p.sub_stride},
                                    {ek[20].c_str(), &p.sub_channels},
                                    {ek[21].c_str(), &p.sub_n_layers}}))
    return st;
  if (const auto st = check_shape(p)) return st;
  MedAsrFrontendParams& fe = p.fe;
  if (const auto st = read_keys(g, {{"stt.medasr.ctc.vocab_size", &p.ctc_vocab_size},
                       {"stt.medasr.ctc.blank_id", &p.ctc_blank_id},
                       {"stt.frontend.type", &fe.type},
                       {"stt.frontend.sample_rate", &fe.sample_rate},
                       {"stt.frontend.num_mels", &fe.num_mels},
                       {"stt.frontend.n_fft", &fe.n_fft},
                       {"stt.frontend.win_length", &fe.win_length},
                       {"stt.frontend.hop_length", &fe.hop_length},
                       {"stt.frontend.window", &fe.window},
                       {"stt.frontend.normalize", &fe.normalize},
                       {"stt.frontend.pad_mode", &fe.pad_mode},
                       {"stt.frontend.mel_norm", &fe.mel_norm},
                       {"stt.frontend.log_clamp_min", &fe.log_clamp_min},
                       {"stt.frontend.mel_lower_hz", &fe.mel_lower_hz},
                       {"stt.frontend.mel_upper_hz", &fe.mel_upper_hz}}))
    return st;
  return check_frontend_sizes_of(kFamily, fe);
}

transcribe_status bind_tensors(const vt::Context* ctx, const MedAsrParams& p, MedAsrWeights& w,
                               std::vector<RawBatchNorm>& raw_bn) {
  using namespace weights;
  const Binder bind(ctx, kFamily);
  const int64_t H = p.hidden, I = p.intermediate, M = p.num_mel_bins, k = p.sub_kernel, Cs = p.sub_channels,
                K = p.conv_kernel, Vc = p.ctc_vocab_size;
  raw_bn.assign(static_cast<size_t>(std::max(p.n_layers, 0)), {});
  if (!bind("frontend.mel_filterbank", Set::F32, {p.fe.num_mels, p.fe.n_fft / 2 + 1}, w.mel_filterbank) ||
      !bind("frontend.window", Set::F32, {p.fe.win_length}, w.window) ||
      !bind("enc.subsampling.dense_0.weight", Set::Matrix, {M, H}, w.dense_0_w) ||
      !bind("enc.subsampling.dense_0.bias", Set::F32, {H}, w.dense_0_b) ||
      !bind("enc.subsampling.conv_0.weight", Set::Conv, {k, H, H}, w.conv_0_w) ||
      !bind("enc.subsampling.conv_0.bias", Set::F32, {H}, w.conv_0_b) ||
      !bind("enc.subsampling.conv_1.weight", Set::Conv, {k, H, Cs}, w.conv_1_w) ||
      !bind("enc.subsampling.conv_1.bias", Set::F32, {Cs}, w.conv_1_b) ||
      !bind("enc.subsampling.dense_1.weight", Set::Matrix, {Cs, H}, w.dense_1_w) ||
      !bind("enc.subsampling.dense_1.bias", Set::F32, {H}, w.dense_1_b))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  enum { kH, kHI, kIH, kHH, kPw1, kDw, kPw2 };
  const Shape shapes[] = {{H}, {H, I}, {I, H}, {H, H}, {1, H, 2 * H}, {K, 1, H}, {1, H, H}};
  using B = MedAsrBlockWeights;
  static const Slot<B> slots[] = {
      {"norm_ff1.weight", Set::F32, kH, &B::norm_ff1},
      {"norm_attn.weight", Set::F32, kH, &B::norm_attn},
      {"norm_conv.weight", Set::F32, kH, &B::norm_conv},
      {"norm_ff2.weight", Set::F32, kH, &B::norm_ff2},
      {"norm_post.weight", Set::F32, kH, &B::norm_post},
      {"ff1_up.weight", Set::Matrix, kHI, &B::ff1_up},
      {"ff1_down.weight", Set::Matrix, kIH, &B::ff1_down},
      {"ff2_up.weight", Set::Matrix, kHI, &B::ff2_up},
      {"ff2_down.weight", Set::Matrix, kIH, &B::ff2_down},
      {"attn_q.weight", Set::Matrix, kHH, &B::attn_q},
      {"attn_k.weight", Set::Matrix, kHH, &B::attn_k},
      {"attn_v.weight", Set::Matrix, kHH, &B::attn_v},
      {"attn_o.weight", Set::Matrix, kHH, &B::attn_o},
      {"conv_pointwise1.weight", Set::Conv, kPw1, &B::conv_pointwise1},
      {"conv_depthwise.weight", Set::Conv, kDw, &B::conv_depthwise},
      {"conv_pointwise2.weight", Set::Conv, kPw2, &B::conv_pointwise2},
      {"conv_bn.weight", Set::F32, kH, &B::bn_weight},
      {"conv_bn.bias", Set::F32, kH, &B::bn_bias},
      {"conv_bn.running_mean", Set::F32, kH, &B::bn_mean},
      {"conv_bn.running_var", Set::F32, kH, &B::bn_var},
  };
  if (!bind.blocks("enc", p.n_layers, slots, shapes, w.blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  for (size_t i = 0; i < raw_bn.size(); ++i) {
    const B& b = w.blocks[i];
    raw_bn[i] = {b.bn_weight, b.bn_bias, b.bn_mean, b.bn_var};
  }
  if (!bind("enc.out_norm.weight", Set::F32, {H}, w.out_norm) ||
      !bind("ctc.proj.weight", Set::Conv, {1, H, Vc}, w.ctc_w) || !bind("ctc.proj.bias", Set::F32, {Vc}, w.ctc_b))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

transcribe_status fuse_batch_norm(const MedAsrParams& p, std::vector<RawBatchNorm>& raw_bn, MedAsrModel& m) {
  const int n = p.n_layers, H = p.hidden;
  if (n <= 0 || H <= 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (raw_bn.size() != static_cast<size_t>(n))
    return refuse("medasr fuse_batch_norm: raw BN catalog size %zu != n_layers %d", raw_bn.size(), n);
  const size_t uH = static_cast<size_t>(H);
  m.bn_scale.assign(static_cast<size_t>(n), std::vector<float>(uH, 0.0f));
  m.bn_shift.assign(static_cast<size_t>(n), std::vector<float>(uH, 0.0f));
  std::vector<float> weight, bias, mean, var;
  for (int l = 0; l < n; ++l) {
    const RawBatchNorm& r = raw_bn[static_cast<size_t>(l)];
    if (!r.weight || !r.bias || !r.mean || !r.var)
      return refuse("medasr fuse_batch_norm: missing raw BN tensor at layer %d", l);
    host_values(r.weight, weight);
    host_values(r.bias, bias);
    host_values(r.mean, mean);
    host_values(r.var, var);
    std::vector<float>& scale = m.bn_scale[static_cast<size_t>(l)];
    std::vector<float>& shift = m.bn_shift[static_cast<size_t>(l)];
    for (size_t c = 0; c < uH; ++c) {
      scale[c] = weight[c] / std::sqrt(var[c] + kBatchNormEps);
      shift[c] = std::fma(-mean[c], scale[c], bias[c]);
    }
  }
  raw_bn.clear();
  return TRANSCRIBE_OK;
}

int64_t ms_per_encoder_frame(const MedAsrParams& p) {
  int64_t s = 4;
  if (p.sub_stride >= 1 && p.sub_n_layers >= 1) {
    s = 1;
    for (int i = 0; i < p.sub_n_layers; ++i) s *= p.sub_stride;
  }
  if (p.fe.hop_length <= 0 || p.fe.sample_rate <= 0) return 0;
  return int64_t{p.fe.hop_length} * s * 1000 / p.fe.sample_rate;
}

int64_t max_audio_ms(const MedAsrParams& p) {
  const int64_t f = ms_per_encoder_frame(p);
  return f <= 0 || p.max_pos_emb <= 0 ? 0 : f * p.max_pos_emb;
}

int32_t encoder_frames(int32_t frames, int32_t kernel) {
  const auto conv = [kernel](int32_t x) { return x < kernel ? 0 : (x - kernel) / 2 + 1; };
  return conv(conv(frames));
}

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<MedAsrModel>(req, params, out, kFamily, kFamily, load_into);
}

transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<MedAsrSession, MedAsrModel>(model, params, out, kFamily);
}

}  // namespace transcribe::medasr
