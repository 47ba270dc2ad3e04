// Tiny parakeet model files.
#include "parakeet_fixtures.h"

#include <algorithm>
#include <cstring>

#include "fixtures.h"
#include "tensor/quant.h"

namespace transcribe::fixtures {
namespace {

struct Tensor {
  std::string name;
  std::vector<int64_t> ne;
  enum Kind { Norm, Conv, Weight } kind;
};

int64_t freq_after_pre_encode(const ParakeetSpec& s) {
  int64_t x = s.num_mels;
  for (int i = 0; i < 3; ++i) x = s.style == "chunked_limited" ? x / 2 + 1 : (x - 1) / 2 + 1;
  return x;
}

std::vector<Tensor> tensor_list(const ParakeetSpec& s) {
  const int64_t Ch = s.channels, D = s.d_model, F = s.d_ff, K = s.conv_kernel, H = s.n_heads;
  std::vector<Tensor> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, Tensor::Kind k) { t.push_back({std::move(n), std::move(ne), k}); };
  for (const char* c : {"0", "2", "5"}) {
    add(std::string("enc.pre_encode.conv.") + c + ".weight", {3, 3, 1, Ch}, Tensor::Conv);
    add(std::string("enc.pre_encode.conv.") + c + ".bias", {Ch}, Tensor::Norm);
  }
  for (const char* c : {"3", "6"}) {
    add(std::string("enc.pre_encode.conv.") + c + ".weight", {1, 1, Ch, Ch}, Tensor::Conv);
    add(std::string("enc.pre_encode.conv.") + c + ".bias", {Ch}, Tensor::Norm);
  }
  add("enc.pre_encode.out.weight", {Ch * freq_after_pre_encode(s), D}, Tensor::Weight);
  add("enc.pre_encode.out.bias", {D}, Tensor::Norm);
  for (int i = 0; i < s.n_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    for (const char* n : {"norm_ff1", "norm_attn", "norm_conv", "norm_ff2", "norm_out", "conv.bn"}) {
      add(p + n + ".weight", {D}, Tensor::Norm);
      add(p + n + ".bias", {D}, Tensor::Norm);
    }
    if (!s.layer_norm) {
      add(p + "conv.bn.running_mean", {D}, Tensor::Norm);
      add(p + "conv.bn.running_var", {D}, Tensor::Norm);
    }
    for (const char* ff : {"ff1", "ff2"}) {
      add(p + ff + ".linear1.weight", {D, F}, Tensor::Weight);
      add(p + ff + ".linear2.weight", {F, D}, Tensor::Weight);
      if (s.use_bias) {
        add(p + ff + ".linear1.bias", {F}, Tensor::Norm);
        add(p + ff + ".linear2.bias", {D}, Tensor::Norm);
      }
    }
    for (const char* a : {"linear_q", "linear_k", "linear_v", "linear_out"}) {
      add(p + "attn." + a + ".weight", {D, D}, Tensor::Weight);
      if (s.use_bias) add(p + "attn." + a + ".bias", {D}, Tensor::Norm);
    }
    add(p + "attn.linear_pos.weight", {D, D}, Tensor::Weight);
    add(p + "attn.pos_bias_u", {D / H, H}, Tensor::Norm);
    add(p + "attn.pos_bias_v", {D / H, H}, Tensor::Norm);
    add(p + "conv.pointwise1.weight", {1, D, 2 * D}, Tensor::Conv);
    add(p + "conv.depthwise.weight", {K, 1, D}, Tensor::Conv);
    add(p + "conv.pointwise2.weight", {1, D, D}, Tensor::Conv);
    if (s.use_bias) {
      add(p + "conv.pointwise1.bias", {2 * D}, Tensor::Norm);
      add(p + "conv.depthwise.bias", {D}, Tensor::Norm);
      add(p + "conv.pointwise2.bias", {D}, Tensor::Norm);
    }
  }
  const int64_t V = static_cast<int64_t>(parakeet_pieces(s).size()) + 1;
  if (s.head == "ctc") {
    add("head.ctc.weight", {1, D, V}, Tensor::Weight);
    add("head.ctc.bias", {V}, Tensor::Norm);
  } else {
    const int64_t P = s.pred_hidden, J = s.joint_hidden;
    const int64_t E = s.head == "tdt" ? static_cast<int64_t>(s.durations.size()) : 0;
    add("pred.embed.weight", {P, V}, Tensor::Weight);
    for (int l = 0; l < s.pred_layers; ++l) {
      const std::string p = "pred.lstm." + std::to_string(l) + ".";
      add(p + "Wx", {P, 4 * P}, Tensor::Weight);
      add(p + "Wh", {P, 4 * P}, Tensor::Weight);
      add(p + "bias", {4 * P}, Tensor::Norm);
    }
    add("joint.enc.weight", {D, J}, Tensor::Weight);
    add("joint.enc.bias", {J}, Tensor::Norm);
    add("joint.pred.weight", {P, J}, Tensor::Weight);
    add("joint.pred.bias", {J}, Tensor::Norm);
    add("joint.out.weight", {J, V + E}, Tensor::Weight);
    add("joint.out.bias", {V + E}, Tensor::Norm);
  }
  if (!s.prompt_locales.empty()) {
    add("prompt.mlp.0.weight", {D + s.num_prompts, s.prompt_hidden}, Tensor::Weight);
    add("prompt.mlp.0.bias", {s.prompt_hidden}, Tensor::Norm);
    add("prompt.mlp.2.weight", {s.prompt_hidden, D}, Tensor::Weight);
    add("prompt.mlp.2.bias", {D}, Tensor::Norm);
  }
  return t;
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int32_t piece_id(const std::string& piece) {
  const auto& p = parakeet_pieces();
  return static_cast<int32_t>(std::find(p.begin(), p.end(), piece) - p.begin());
}

// Zero weights but for an LSTM that writes the one-hot slot of the last token into h and a joint
// that maps each slot (and the start) to the next piece of the script and its duration.
std::vector<float> scripted_values(const ParakeetSpec& s, const Tensor& t, size_t count) {
  std::vector<float> v(count, 0.0f);
  const int64_t P = s.pred_hidden, J = s.joint_hidden;
  const int32_t V = static_cast<int32_t>(parakeet_pieces(s).size()) + 1;
  const auto dur_index = [&](int d) {
    return static_cast<int64_t>(std::find(s.durations.begin(), s.durations.end(), d) - s.durations.begin());
  };
  if (ends_with(t.name, "running_var")) std::fill(v.begin(), v.end(), 1.0f);
  if (t.name == "pred.embed.weight")
    for (size_t k = 0; k < s.script.size(); ++k) v[static_cast<size_t>(piece_id(s.script[k].first) * P) + k] = 5.0f;
  if (t.name == "pred.lstm.0.Wx")
    for (int64_t j = 0; j < P; ++j) v[static_cast<size_t>((2 * P + j) * P + j)] = 1.0f;
  if (t.name == "pred.lstm.0.bias")
    for (int64_t j = 0; j < P; ++j) {
      v[static_cast<size_t>(j)] = 20.0f;          // input gate open
      v[static_cast<size_t>(P + j)] = -20.0f;     // forget gate shut
      v[static_cast<size_t>(3 * P + j)] = 20.0f;  // output gate open
    }
  if (t.name == "joint.pred.weight")
    for (int64_t j = 0; j < std::min(P, J - 1); ++j) v[static_cast<size_t>(j * P + j)] = 1.0f;
  if (t.name == "joint.pred.bias") v[static_cast<size_t>(J - 1)] = 1.0f;  // the start unit, always on
  if (t.name == "joint.out.weight") {
    const bool tdt = s.head == "tdt";
    const auto set = [&](int64_t out, int64_t unit, float w) { v[static_cast<size_t>(out * J + unit)] = w; };
    for (size_t k = 0; k <= s.script.size(); ++k) {
      const int64_t unit = k == 0 ? J - 1 : static_cast<int64_t>(k - 1);
      const float w = k == 0 ? 1.0f : 10.0f;
      const bool end = k == s.script.size();
      set(end ? V - 1 : piece_id(s.script[k].first), unit, w);
      if (tdt) set(V + dur_index(end ? 1 : s.script[k].second), unit, w);
    }
  }
  return v;
}

std::vector<float> random_values(const ParakeetSpec& s, const Tensor& t, size_t count, uint32_t seed) {
  std::vector<float> v = seeded_values(count, seed, s.scale);
  if (ends_with(t.name, "running_var"))
    for (float& x : v) x = 0.5f + std::abs(x);
  else if (t.kind == Tensor::Norm && ends_with(t.name, ".weight"))
    for (float& x : v) x += 1.0f;
  return v;
}

void write_keys(const ParakeetSpec& s, vt::gguf::Writer& w) {
  const auto omitted = [&](const char* key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const char* k, int v) { if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(v)); };
  const auto i32 = [&](const char* k, int v) { if (!omitted(k)) w.set<int32_t>(k, v); };
  const auto f32 = [&](const char* k, float v) { if (!omitted(k)) w.set<float>(k, v); };
  const auto str = [&](const char* k, const std::string& v) { if (!omitted(k)) w.set_string(k, v); };
  const auto arr = [&](const char* k, const std::vector<int>& v) {
    if (!omitted(k) && !v.empty()) w.set_array<int32_t>(k, std::vector<int32_t>(v.begin(), v.end()));
  };
  str("general.architecture", "parakeet");
  str("general.name", s.name);
  if (!s.variant.empty()) str("stt.variant", s.variant);
  w.set_string("tokenizer.ggml.model", "unigram");
  const auto pieces = parakeet_pieces(s);
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  std::vector<float> scores;
  for (size_t i = 0; i < pieces.size(); ++i) scores.push_back(-static_cast<float>(i));
  w.set_array<float>("tokenizer.ggml.scores", scores);
  w.set<int32_t>("tokenizer.ggml.unknown_token_id", 0);
  u32("stt.parakeet.encoder.n_layers", s.n_layers);
  u32("stt.parakeet.encoder.d_model", s.d_model);
  u32("stt.parakeet.encoder.n_heads", s.n_heads);
  u32("stt.parakeet.encoder.d_ff", s.d_ff);
  u32("stt.parakeet.encoder.conv_kernel", s.conv_kernel);
  u32("stt.parakeet.encoder.subsampling_factor", 8);
  u32("stt.parakeet.encoder.subsampling_channels", s.channels);
  u32("stt.parakeet.encoder.pos_emb_max_len", 5000);
  if (!omitted("stt.parakeet.encoder.use_bias")) w.set<bool>("stt.parakeet.encoder.use_bias", s.use_bias);
  if (!omitted("stt.parakeet.encoder.xscaling")) w.set<bool>("stt.parakeet.encoder.xscaling", s.xscaling);
  i32("stt.parakeet.encoder.att_context_left", s.att_left);
  i32("stt.parakeet.encoder.att_context_right", s.att_right);
  arr("stt.parakeet.encoder.att_context_size_choices", s.att_choices);
  arr("stt.parakeet.encoder.att_chunk_left_choices", s.chunk_left);
  arr("stt.parakeet.encoder.att_chunk_chunk_choices", s.chunk_chunk);
  arr("stt.parakeet.encoder.att_chunk_right_choices", s.chunk_right);
  str("stt.parakeet.encoder.att_context_style", s.style);
  if (s.conv_left >= 0) i32("stt.parakeet.encoder.conv_context_left", s.conv_left);
  if (s.conv_right >= 0) i32("stt.parakeet.encoder.conv_context_right", s.conv_right);
  str("stt.parakeet.encoder.conv_norm_type", s.layer_norm ? "layer_norm" : "batch_norm");
  str("stt.parakeet.head_kind", s.head);
  if (s.head != "ctc") {
    u32("stt.parakeet.predictor.hidden", s.pred_hidden);
    u32("stt.parakeet.predictor.n_layers", s.pred_layers);
    u32("stt.parakeet.predictor.vocab", static_cast<int>(pieces.size()) + 1);
    u32("stt.parakeet.joint.hidden", s.joint_hidden);
    u32("stt.parakeet.joint.num_extra_outputs", s.head == "tdt" ? static_cast<int>(s.durations.size()) : 0);
    str("stt.parakeet.joint.activation", "relu");
    if (s.head == "tdt") arr("stt.parakeet.tdt.durations", s.durations);
  }
  str("stt.frontend.type", "mel");
  u32("stt.frontend.num_mels", s.num_mels);
  u32("stt.frontend.sample_rate", 16000);
  u32("stt.frontend.n_fft", 512);
  u32("stt.frontend.win_length", 400);
  u32("stt.frontend.hop_length", 160);
  str("stt.frontend.window", "hann");
  str("stt.frontend.normalize", "per_feature");
  f32("stt.frontend.dither", 0.0f);
  f32("stt.frontend.pre_emphasis", 0.97f);
  f32("stt.frontend.f_min", 0.0f);
  f32("stt.frontend.f_max", 8000.0f);
  if (!s.prompt_locales.empty()) {
    u32("stt.parakeet.prompt.num_prompts", s.num_prompts);
    u32("stt.parakeet.prompt.hidden", s.prompt_hidden);
    str("stt.parakeet.prompt.field", "target_lang");
    str("stt.parakeet.prompt.activation", "relu");
    std::vector<std::string> locales;
    std::vector<int> ids;
    for (const auto& [l, id] : s.prompt_locales) {
      locales.push_back(l);
      ids.push_back(id);
    }
    if (!omitted("stt.parakeet.prompt.dictionary.locales"))
      w.set_string_array("stt.parakeet.prompt.dictionary.locales", locales);
    arr("stt.parakeet.prompt.dictionary.indices", ids);
  }
  if (s.edit_keys) s.edit_keys(w);
}

}  // namespace

const std::vector<std::string>& parakeet_pieces() {
  static const std::vector<std::string> pieces = {
      "<unk>", "\xE2\x96\x81he", "llo", "\xE2\x96\x81world", "\xE2\x96\x81hi", "\xE2\x96\x81there", "s",
      "\xE2\x96\x81", "<en-US>", "\xE2\x96\x81new", "\xE2\x96\x81line"};
  return pieces;
}

ParakeetSpec cache_aware_streaming_spec(bool scripted) {
  ParakeetSpec s;
  s.head = "rnnt";
  s.style = "chunked_limited";
  s.att_left = 8;
  s.att_right = 1;
  s.att_choices = {8, 1, 8, 0};
  s.conv_left = s.conv_kernel - 1;
  s.conv_right = 0;
  if (scripted) s.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
  return s;
}

std::vector<std::string> parakeet_pieces(const ParakeetSpec& spec) {
  std::vector<std::string> p = parakeet_pieces();
  for (int i = static_cast<int>(p.size()); i < spec.vocab_size; ++i) p.push_back("\xE2\x96\x81w" + std::to_string(i));
  return p;
}

vt::gguf::Result<void> write_parakeet(const ParakeetSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  write_keys(spec, w);
  const auto list = tensor_list(spec);
  for (size_t i = 0; i < list.size(); ++i) {
    Tensor t = list[i];
    if (std::find(spec.omit_tensors.begin(), spec.omit_tensors.end(), t.name) != spec.omit_tensors.end()) continue;
    if (auto it = spec.tensor_shapes.find(t.name); it != spec.tensor_shapes.end()) t.ne = it->second;
    size_t count = 1;
    for (int64_t d : t.ne) count *= static_cast<size_t>(d);
    std::vector<float> v = spec.script.empty() ? random_values(spec, t, count, spec.seed + static_cast<uint32_t>(i))
                                               : scripted_values(spec, t, count);
    if (auto it = spec.tensor_values.find(t.name); it != spec.tensor_values.end()) v = it->second;
    v.resize(count, 0.0f);
    vt::Type type = t.kind == Tensor::Weight ? spec.weight_type : t.kind == Tensor::Conv ? spec.conv_type : vt::Type::F32;
    if (auto it = spec.tensor_types.find(t.name); it != spec.tensor_types.end()) type = it->second;
    std::vector<uint8_t> bytes(vt::row_size(type, static_cast<int64_t>(count)));
    const vt::TypeConversions* conv = vt::get_type_traits(type);
    if (conv != nullptr && conv->from_float != nullptr)  // other types (I32) stay zero
      conv->from_float(v.data(), bytes.data(), static_cast<int64_t>(count));
    if (auto r = w.add_tensor(t.name, type, t.ne, bytes); !r) return r;
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
