// Tiny medasr model files.
#include "medasr_fixtures.h"

#include <algorithm>
#include <cmath>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

std::vector<CatalogueWeight> medasr_catalogue(const MedasrSpec& s, int64_t vocab) {
  const int64_t H = s.hidden, I = s.intermediate, M = s.num_mels, k = s.sub_kernel, Cs = s.sub_channels,
                K = s.conv_kernel;
  std::vector<CatalogueWeight> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, WeightRole role) {
    t.push_back({std::move(n), std::move(ne), role});
  };
  const std::string sub = "enc.subsampling.";
  add(sub + "dense_0.weight", {M, H}, WeightRole::Matrix);
  add(sub + "dense_0.bias", {H}, WeightRole::Small);
  add(sub + "conv_0.weight", {k, H, H}, WeightRole::Kernel);
  add(sub + "conv_0.bias", {H}, WeightRole::Small);
  add(sub + "conv_1.weight", {k, H, Cs}, WeightRole::Kernel);
  add(sub + "conv_1.bias", {Cs}, WeightRole::Small);
  add(sub + "dense_1.weight", {Cs, H}, WeightRole::Matrix);
  add(sub + "dense_1.bias", {H}, WeightRole::Small);
  for (int i = 0; i < s.n_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    for (const char* n : {"norm_ff1", "norm_attn", "norm_conv", "norm_ff2", "norm_post"})
      add(p + n + ".weight", {H}, WeightRole::Small);
    for (const char* ff : {"ff1", "ff2"}) {
      add(p + ff + "_up.weight", {H, I}, WeightRole::Matrix);
      add(p + ff + "_down.weight", {I, H}, WeightRole::Matrix);
    }
    for (const char* a : {"attn_q", "attn_k", "attn_v", "attn_o"}) add(p + a + ".weight", {H, H}, WeightRole::Matrix);
    add(p + "conv_pointwise1.weight", {1, H, 2 * H}, WeightRole::Kernel);
    add(p + "conv_depthwise.weight", {K, 1, H}, WeightRole::Kernel);
    add(p + "conv_pointwise2.weight", {1, H, H}, WeightRole::Kernel);
    add(p + "conv_bn.weight", {H}, WeightRole::Small);
    add(p + "conv_bn.bias", {H}, WeightRole::Small);
    add(p + "conv_bn.running_mean", {H}, WeightRole::Small);
    add(p + "conv_bn.running_var", {H}, WeightRole::Small);
  }
  add("enc.out_norm.weight", {H}, WeightRole::Small);
  add("ctc.proj.weight", {1, H, vocab}, WeightRole::Kernel);
  add("ctc.proj.bias", {vocab}, WeightRole::Small);
  return t;
}

// Norm and batch-norm weights near 1, variances positive, a seeded head's blank held back; the
// scripted head has zero weights and one lit bias.
void medasr_values(const MedasrSpec& s, const std::vector<std::string>& pieces, const CatalogueWeight& t,
                   std::vector<float>& v) {
  const bool norm_weight = t.name.find(".norm_") != std::string::npos || t.name == "enc.out_norm.weight" ||
                           t.name.find("conv_bn.weight") != std::string::npos;
  if (norm_weight)
    for (float& x : v) x += 1.0f;
  if (t.name.ends_with("conv_bn.running_var"))
    for (float& x : v) x = std::abs(x) + 0.5f;
  if (!s.scripted && t.name == "ctc.proj.bias") v[0] -= 3.0f;  // seeded files say something beside blanks
  if (s.scripted && t.name.rfind("ctc.proj.", 0) == 0) {
    std::fill(v.begin(), v.end(), 0.0f);
    if (t.name == "ctc.proj.bias" && !s.script.empty()) {
      const auto it = std::find(pieces.begin(), pieces.end(), s.script[0]);
      v[static_cast<size_t>(it - pieces.begin())] = 5.0f;
    }
  }
  s.apply_value(t.name, v);
}

void write_medasr_keys(const MedasrSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  KeyWriter k(w, s);
  k.general("medasr", s.name, s.variant);
  add_unigram_tokenizer(w, pieces, [](size_t i) { return i < 4; }, 3);
  const std::string e = "stt.medasr.encoder.";
  k.u32(e + "n_layers", s.n_layers);
  k.u32(e + "hidden", s.hidden);
  k.u32(e + "n_heads", s.n_heads);
  k.u32(e + "n_kv_heads", s.n_heads);
  k.u32(e + "head_dim", s.n_heads > 0 ? s.hidden / s.n_heads : 0);
  k.u32(e + "intermediate", s.intermediate);
  k.str(e + "hidden_act", "silu");
  k.u32(e + "conv_kernel", s.conv_kernel);
  k.f32(e + "conv_residual_w0", s.conv_residual_w0);
  k.f32(e + "conv_residual_w1", s.conv_residual_w1);
  k.f32(e + "ff_residual_w0", s.ff_residual_w0);
  k.f32(e + "ff_residual_w1", s.ff_residual_w1);
  k.f32(e + "layer_norm_eps", s.layer_norm_eps);
  k.u32(e + "max_pos_emb", s.max_pos_emb);
  k.f32(e + "batch_norm_momentum", 0.01f);
  k.f32(e + "rope_theta", s.rope_theta);
  k.str(e + "rope_type", "default");
  k.u32(e + "num_mel_bins", s.num_mels);
  k.u32(e + "sub_kernel", s.sub_kernel);
  k.u32(e + "sub_stride", 2);
  k.u32(e + "sub_channels", s.sub_channels);
  k.u32(e + "sub_n_layers", 2);
  k.u32("stt.medasr.ctc.vocab_size", static_cast<int64_t>(pieces.size()));
  k.u32("stt.medasr.ctc.blank_id", 0);
  k.frontend("medasr_mel", s.num_mels, s.n_fft, s.win_length, s.hop_length);
  k.str("stt.frontend.pad_mode", "none");
  k.str("stt.frontend.mel_norm", "slaney");
  k.f32("stt.frontend.log_clamp_min", 1e-5f);
  k.f32("stt.frontend.mel_lower_hz", 125.0f);
  k.f32("stt.frontend.mel_upper_hz", 7500.0f);
  k.finish();
}

// Triangular filters over the transform's bins, stored bin by bin (the mels of each bin
// together), and a symmetric Hann window.
vt::gguf::Result<void> add_medasr_frontend(const MedasrSpec& s, const TensorOverrides& o, vt::gguf::Writer& w) {
  const int bins = s.n_fft / 2 + 1;
  const auto fb = triangular_filterbank(s.num_mels, bins, 1, static_cast<size_t>(s.num_mels));
  const auto win = hann_window(s.win_length, s.win_length - 1);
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
  const TensorOverrides o = spec.overrides();
  if (auto r = add_medasr_frontend(spec, o, w); !r) return r;
  auto r = add_catalogue(w, o, medasr_catalogue(spec, static_cast<int64_t>(pieces.size())), spec.weight_type,
                         spec.conv_type, spec.seed, spec.scale,
                         [&](const CatalogueWeight& t, std::vector<float>& v, uint32_t) { medasr_values(spec, pieces, t, v); });
  if (!r) return r;
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
