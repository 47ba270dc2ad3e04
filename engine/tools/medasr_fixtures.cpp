// Tiny medasr model files.
#include "medasr_fixtures.h"

#include <algorithm>
#include <cmath>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

enum class MedasrKind { Vector, Conv, Matrix, Variance };

struct MedasrEntry {
  std::string name;
  std::vector<int64_t> ne;
  MedasrKind kind;
};

std::vector<MedasrEntry> medasr_catalogue(const MedasrSpec& s, int64_t vocab) {
  const int64_t H = s.hidden, I = s.intermediate, M = s.num_mels, k = s.sub_kernel, Cs = s.sub_channels,
                K = s.conv_kernel;
  std::vector<MedasrEntry> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, MedasrKind kind) {
    t.push_back({std::move(n), std::move(ne), kind});
  };
  const std::string sub = "enc.subsampling.";
  add(sub + "dense_0.weight", {M, H}, MedasrKind::Matrix);
  add(sub + "dense_0.bias", {H}, MedasrKind::Vector);
  add(sub + "conv_0.weight", {k, H, H}, MedasrKind::Conv);
  add(sub + "conv_0.bias", {H}, MedasrKind::Vector);
  add(sub + "conv_1.weight", {k, H, Cs}, MedasrKind::Conv);
  add(sub + "conv_1.bias", {Cs}, MedasrKind::Vector);
  add(sub + "dense_1.weight", {Cs, H}, MedasrKind::Matrix);
  add(sub + "dense_1.bias", {H}, MedasrKind::Vector);
  for (int i = 0; i < s.n_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    for (const char* n : {"norm_ff1", "norm_attn", "norm_conv", "norm_ff2", "norm_post"})
      add(p + n + ".weight", {H}, MedasrKind::Vector);
    for (const char* ff : {"ff1", "ff2"}) {
      add(p + ff + "_up.weight", {H, I}, MedasrKind::Matrix);
      add(p + ff + "_down.weight", {I, H}, MedasrKind::Matrix);
    }
    for (const char* a : {"attn_q", "attn_k", "attn_v", "attn_o"}) add(p + a + ".weight", {H, H}, MedasrKind::Matrix);
    add(p + "conv_pointwise1.weight", {1, H, 2 * H}, MedasrKind::Conv);
    add(p + "conv_depthwise.weight", {K, 1, H}, MedasrKind::Conv);
    add(p + "conv_pointwise2.weight", {1, H, H}, MedasrKind::Conv);
    add(p + "conv_bn.weight", {H}, MedasrKind::Vector);
    add(p + "conv_bn.bias", {H}, MedasrKind::Vector);
    add(p + "conv_bn.running_mean", {H}, MedasrKind::Vector);
    add(p + "conv_bn.running_var", {H}, MedasrKind::Variance);
  }
  add("enc.out_norm.weight", {H}, MedasrKind::Vector);
  add("ctc.proj.weight", {1, H, vocab}, MedasrKind::Conv);
  add("ctc.proj.bias", {vocab}, MedasrKind::Vector);
  return t;
}

// Norm and batch-norm weights near 1, variances positive, a seeded head's blank held back; the
// scripted head has zero weights and one lit bias.
void medasr_values(const MedasrSpec& s, const std::vector<std::string>& pieces, const MedasrEntry& t,
                   std::vector<float>& v) {
  const bool norm_weight = t.name.find(".norm_") != std::string::npos || t.name == "enc.out_norm.weight" ||
                           t.name.find("conv_bn.weight") != std::string::npos;
  if (norm_weight)
    for (float& x : v) x += 1.0f;
  if (t.kind == MedasrKind::Variance)
    for (float& x : v) x = std::abs(x) + 0.5f;
  if (!s.scripted && t.name == "ctc.proj.bias") v[0] -= 3.0f;  // seeded files say something beside blanks
  if (s.scripted && t.name.rfind("ctc.proj.", 0) == 0) {
    std::fill(v.begin(), v.end(), 0.0f);
    if (t.name == "ctc.proj.bias" && !s.script.empty()) {
      const auto it = std::find(pieces.begin(), pieces.end(), s.script[0]);
      v[static_cast<size_t>(it - pieces.begin())] = 5.0f;
    }
  }
  if (auto it = s.tensor_values.find(t.name); it != s.tensor_values.end()) std::fill(v.begin(), v.end(), it->second);
}

void write_medasr_keys(const MedasrSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const auto omitted = [&](const std::string& key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const std::string& k, int64_t v) {
    if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(v));
  };
  const auto f32 = [&](const std::string& k, float v) {
    if (!omitted(k)) w.set<float>(k, v);
  };
  const auto str = [&](const std::string& k, const std::string& v) {
    if (!omitted(k)) w.set_string(k, v);
  };
  str("general.architecture", "medasr");
  str("general.name", s.name);
  if (!s.variant.empty()) str("stt.variant", s.variant);
  w.set_string("tokenizer.ggml.model", "unigram");
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  std::vector<float> scores;
  std::vector<int32_t> types;
  for (size_t i = 0; i < pieces.size(); ++i) {
    scores.push_back(-static_cast<float>(i));
    types.push_back(i < 4 ? 3 : 1);
  }
  w.set_array<float>("tokenizer.ggml.scores", scores);
  w.set_array<int32_t>("tokenizer.ggml.token_type", types);
  w.set<int32_t>("tokenizer.ggml.unknown_token_id", 3);
  const std::string e = "stt.medasr.encoder.";
  u32(e + "n_layers", s.n_layers);
  u32(e + "hidden", s.hidden);
  u32(e + "n_heads", s.n_heads);
  u32(e + "n_kv_heads", s.n_heads);
  u32(e + "head_dim", s.n_heads > 0 ? s.hidden / s.n_heads : 0);
  u32(e + "intermediate", s.intermediate);
  str(e + "hidden_act", "silu");
  u32(e + "conv_kernel", s.conv_kernel);
  f32(e + "conv_residual_w0", s.conv_residual_w0);
  f32(e + "conv_residual_w1", s.conv_residual_w1);
  f32(e + "ff_residual_w0", s.ff_residual_w0);
  f32(e + "ff_residual_w1", s.ff_residual_w1);
  f32(e + "layer_norm_eps", s.layer_norm_eps);
  u32(e + "max_pos_emb", s.max_pos_emb);
  f32(e + "batch_norm_momentum", 0.01f);
  f32(e + "rope_theta", s.rope_theta);
  str(e + "rope_type", "default");
  u32(e + "num_mel_bins", s.num_mels);
  u32(e + "sub_kernel", s.sub_kernel);
  u32(e + "sub_stride", 2);
  u32(e + "sub_channels", s.sub_channels);
  u32(e + "sub_n_layers", 2);
  u32("stt.medasr.ctc.vocab_size", static_cast<int64_t>(pieces.size()));
  u32("stt.medasr.ctc.blank_id", 0);
  str("stt.frontend.type", "medasr_mel");
  u32("stt.frontend.sample_rate", 16000);
  u32("stt.frontend.num_mels", s.num_mels);
  u32("stt.frontend.n_fft", s.n_fft);
  u32("stt.frontend.win_length", s.win_length);
  u32("stt.frontend.hop_length", s.hop_length);
  str("stt.frontend.window", "hann");
  str("stt.frontend.normalize", "none");
  str("stt.frontend.pad_mode", "none");
  str("stt.frontend.mel_norm", "slaney");
  f32("stt.frontend.log_clamp_min", 1e-5f);
  f32("stt.frontend.mel_lower_hz", 125.0f);
  f32("stt.frontend.mel_upper_hz", 7500.0f);
  if (s.edit_keys) s.edit_keys(w);
}

// Triangular filters over the transform's bins, stored bin by bin (the mels of each bin
// together), and a symmetric Hann window.
vt::gguf::Result<void> add_medasr_frontend(const MedasrSpec& s, const TensorOverrides& o, vt::gguf::Writer& w) {
  const int bins = s.n_fft / 2 + 1;
  std::vector<float> fb(static_cast<size_t>(s.num_mels) * static_cast<size_t>(bins), 0.0f);
  for (int m = 0; m < s.num_mels; ++m) {
    const double centre = 1.0 + (bins - 2.0) * (m + 0.5) / s.num_mels, width = (bins - 2.0) / s.num_mels + 1.0;
    for (int b = 0; b < bins; ++b) {
      const double x = 1.0 - std::abs(b - centre) / width;
      if (x > 0) fb[static_cast<size_t>(b) * static_cast<size_t>(s.num_mels) + static_cast<size_t>(m)] = static_cast<float>(x);
    }
  }
  std::vector<float> win(static_cast<size_t>(s.win_length));
  for (int i = 0; i < s.win_length; ++i)
    win[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / std::max(1, s.win_length - 1)));
  auto r = add_catalogue_tensor(w, o, "frontend.mel_filterbank", {s.num_mels, bins}, vt::Type::F32, 0, 0.0f,
                                [&](std::vector<float>& v, bool own) { if (own) v = fb; });
  if (!r) return r;
  return add_catalogue_tensor(w, o, "frontend.window", {s.win_length}, vt::Type::F32, 0, 0.0f,
                              [&](std::vector<float>& v, bool own) { if (own) v = win; });
}

}  // namespace

std::vector<std::string> medasr_pieces(const MedasrSpec& spec) {
  std::vector<std::string> p = {"<blank>", "<s>", "</s>", "<unk>", "\xE2\x96\x81hello", "\xE2\x96\x81world",
                                "\xE2\x96\x81la", "s", "\xE2\x96\x81"};
  for (int i = 0; i < spec.extra_pieces; ++i) p.push_back("\xE2\x96\x81w" + std::to_string(i));
  return p;
}

vt::gguf::Result<void> write_medasr(const MedasrSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = medasr_pieces(spec);
  write_medasr_keys(spec, pieces, w);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  if (auto r = add_medasr_frontend(spec, o, w); !r) return r;
  const auto list = medasr_catalogue(spec, static_cast<int64_t>(pieces.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const MedasrEntry& t = list[i];
    const vt::Type type = t.kind == MedasrKind::Matrix ? spec.weight_type
                          : t.kind == MedasrKind::Conv ? spec.conv_type
                                                       : vt::Type::F32;
    const uint32_t seed = spec.seed + static_cast<uint32_t>(i);
    auto r = add_catalogue_tensor(w, o, t.name, t.ne, type, seed, spec.scale, [&](std::vector<float>& v, bool own) {
      if (own) medasr_values(spec, pieces, t, v);
    });
    if (!r) return r;
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
