// Tiny GGUF model fixtures.
#include "fixtures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>

#include "tensor/quant.h"
#include "unicode.h"

namespace transcribe::fixtures {

std::vector<float> seeded_values(size_t count, uint32_t seed, float scale) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-scale, scale);
  std::vector<float> v(count);
  for (auto& x : v) x = dist(rng);
  return v;
}

std::vector<float> noisy_tone(double seconds, double hz, unsigned seed) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  unsigned x = seed;
  for (size_t i = 0; i < v.size(); ++i) {
    x = x * 1103515245u + 12345u;
    const float noise = static_cast<float>((x >> 16) & 0x7fff) / 32768.0f - 0.5f;
    v[i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0)) + 0.05f * noise;
  }
  return v;
}

vt::gguf::Result<void> add_typed_tensor(vt::gguf::Writer& w, const std::string& name, vt::Type type,
                                        const std::vector<int64_t>& ne, const std::vector<float>& values) {
  std::vector<uint8_t> bytes(vt::row_size(type, static_cast<int64_t>(values.size())));
  const vt::TypeConversions* conv = vt::get_type_traits(type);
  if (conv != nullptr && conv->from_float != nullptr)
    conv->from_float(values.data(), bytes.data(), static_cast<int64_t>(values.size()));
  return w.add_tensor(name, type, ne, bytes);
}

void MelFrontendKeys::write(const KeyWriter& k) const {
  k.str("stt.frontend.type", "mel");
  k.u32("stt.frontend.num_mels", num_mels);
  k.u32("stt.frontend.sample_rate", 16000);
  k.u32("stt.frontend.n_fft", n_fft);
  k.u32("stt.frontend.win_length", 400);
  k.u32("stt.frontend.hop_length", 160);
  k.str("stt.frontend.window", window);
  k.str("stt.frontend.normalize", normalize);
  k.f32("stt.frontend.dither", 0.0f);
  k.f32("stt.frontend.pre_emphasis", 0.0f);
  k.f32("stt.frontend.f_min", 0.0f);
  k.f32("stt.frontend.f_max", 8000.0f);
  if (padding) {
    k.str("stt.frontend.pad_mode", "reflect");
    k.str("stt.frontend.mel_norm", "slaney");
    k.flag("stt.frontend.center", true);
  }
  k.u32("stt.frontend.chunk_length", chunk_length);
  k.u32("stt.frontend.n_samples", n_samples);
  k.u32("stt.frontend.nb_max_frames", nb_max_frames);
}

std::string numbered_piece(int i) {
  std::string piece = "w";  // appended, not "w" + …: g++ 12 warns falsely about that form
  piece += std::to_string(i);
  return piece;
}

void finish_vocabulary(std::vector<std::string>& pieces, const std::vector<std::string>& omit, int size) {
  std::erase_if(pieces, [&](const std::string& x) { return std::find(omit.begin(), omit.end(), x) != omit.end(); });
  for (int i = static_cast<int>(pieces.size()); i < size; ++i) pieces.push_back(numbered_piece(i));
}

vt::gguf::Result<void> add_catalogue_tensor(vt::gguf::Writer& w, const TensorOverrides& o, const std::string& name,
                                            const std::vector<int64_t>& ne, vt::Type type, uint32_t seed, float scale,
                                            const std::function<void(std::vector<float>&, bool)>& fill) {
  if (std::find(o.omit.begin(), o.omit.end(), name) != o.omit.end()) return {};
  std::vector<int64_t> sizes = ne;
  if (auto it = o.shapes.find(name); it != o.shapes.end()) sizes = it->second;
  int64_t count = 1;
  for (int64_t n : sizes) count *= n;
  std::vector<float> values = seeded_values(static_cast<size_t>(count), seed, scale);
  fill(values, sizes == ne);
  if (auto it = o.types.find(name); it != o.types.end()) type = it->second;
  return add_typed_tensor(w, name, type, sizes, values);
}

vt::gguf::Result<void> add_catalogue(vt::gguf::Writer& w, const TensorOverrides& o,
                                     const std::vector<CatalogueWeight>& list, vt::Type matrix, vt::Type kernel,
                                     uint32_t seed, float scale,
                                     const std::function<void(const CatalogueWeight&, std::vector<float>&, uint32_t)>& fill) {
  for (size_t i = 0; i < list.size(); ++i) {
    const CatalogueWeight& t = list[i];
    const vt::Type type = t.role == WeightRole::Matrix ? matrix : t.role == WeightRole::Kernel ? kernel : vt::Type::F32;
    const uint32_t s = seed + static_cast<uint32_t>(i);
    auto r = add_catalogue_tensor(w, o, t.name, t.ne, type, s, scale, [&](std::vector<float>& v, bool own) {
      if (own) fill(t, v, s);
    });
    if (!r) return r;
  }
  return {};
}

void FileEdits::apply_value(const std::string& name, std::vector<float>& v) const {
  if (auto it = tensor_values.find(name); it != tensor_values.end()) std::fill(v.begin(), v.end(), it->second);
}

KeyWriter::KeyWriter(vt::gguf::Writer& w, const FileEdits& e) : w_(w), omit_(e.omit_keys), edit_(&e.edit_keys) {}

bool KeyWriter::omitted(const std::string& key) const {
  return std::find(omit_.begin(), omit_.end(), key) != omit_.end();
}
void KeyWriter::u32(const std::string& key, int64_t v) const {
  if (!omitted(key)) w_.set<uint32_t>(key, static_cast<uint32_t>(v));
}
void KeyWriter::f32(const std::string& key, float v) const {
  if (!omitted(key)) w_.set<float>(key, v);
}
void KeyWriter::str(const std::string& key, const std::string& v) const {
  if (!omitted(key)) w_.set_string(key, v);
}
void KeyWriter::flag(const std::string& key, bool v) const {
  if (!omitted(key)) w_.set<bool>(key, v);
}
void KeyWriter::general(const std::string& architecture, const std::string& name, const std::string& variant) const {
  str("general.architecture", architecture);
  str("general.name", name);
  if (!variant.empty()) str("stt.variant", variant);
}
void KeyWriter::frontend(const std::string& type, int num_mels, int n_fft, int win_length, int hop_length) const {
  str("stt.frontend.type", type);
  u32("stt.frontend.sample_rate", 16000);
  u32("stt.frontend.num_mels", num_mels);
  u32("stt.frontend.n_fft", n_fft);
  u32("stt.frontend.win_length", win_length);
  u32("stt.frontend.hop_length", hop_length);
  str("stt.frontend.window", "hann");
  str("stt.frontend.normalize", "none");
}
void KeyWriter::finish() const {
  if (edit_ && *edit_) (*edit_)(w_);
}

void add_unigram_tokenizer(vt::gguf::Writer& w, const std::vector<std::string>& pieces,
                           const std::function<bool(size_t)>& control, int32_t unk) {
  w.set_string("tokenizer.ggml.model", "unigram");
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  std::vector<float> scores;
  std::vector<int32_t> types;
  for (size_t i = 0; i < pieces.size(); ++i) {
    scores.push_back(-static_cast<float>(i));
    types.push_back(control(i) ? 3 : 1);
  }
  w.set_array<float>("tokenizer.ggml.scores", scores);
  w.set_array<int32_t>("tokenizer.ggml.token_type", types);
  w.set<int32_t>("tokenizer.ggml.unknown_token_id", unk);
}

bool is_angle_piece(const std::string& p) { return p.rfind("<", 0) == 0 && p.size() > 2; }

std::vector<float> triangular_filterbank(int mels, int bins, size_t mel_stride, size_t bin_stride) {
  std::vector<float> fb(static_cast<size_t>(mels) * static_cast<size_t>(bins), 0.0f);
  for (int m = 0; m < mels; ++m) {
    const double centre = 1.0 + (bins - 2.0) * (m + 0.5) / mels, width = (bins - 2.0) / mels + 1.0;
    for (int b = 0; b < bins; ++b) {
      const double x = 1.0 - std::abs(b - centre) / width;
      if (x > 0) fb[static_cast<size_t>(m) * mel_stride + static_cast<size_t>(b) * bin_stride] = static_cast<float>(x);
    }
  }
  return fb;
}

std::vector<float> hann_window(int n, int denominator) {
  std::vector<float> win(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    win[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / std::max(1, denominator)));
  return win;
}

bool FileEdits::omits(const std::string& key) const {
  return std::find(omit_keys.begin(), omit_keys.end(), key) != omit_keys.end();
}

vt::gguf::Result<void> fill_writer(const ModelSpec& spec, vt::gguf::Writer& w) {
  w.set_string("general.architecture", spec.architecture);
  w.set_string("general.name", spec.name);
  if (!spec.variant.empty()) w.set_string("stt.variant", spec.variant);
  if (!spec.languages.empty()) w.set_string_array("general.languages", spec.languages);
  if (!spec.vocabulary.empty()) {
    w.set_string("tokenizer.ggml.model", "gpt2");
    w.set_string("tokenizer.ggml.pre", "gpt2");
    w.set_string_array("tokenizer.ggml.tokens", spec.vocabulary);
    if (!spec.merges.empty()) w.set_string_array("tokenizer.ggml.merges", spec.merges);
  }
  for (size_t i = 0; i < spec.tensors.size(); ++i) {
    const TensorSpec& t = spec.tensors[i];
    size_t count = 1;
    for (int64_t d : t.ne) count *= static_cast<size_t>(d);
    const auto values = seeded_values(count, spec.seed + static_cast<uint32_t>(i), t.scale);
    auto r = w.add_tensor(t.name, vt::Type::F32, t.ne,
                          {reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(float)});
    if (!r) return r;
  }
  return {};
}

vt::gguf::Result<void> write_model(const ModelSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  if (auto r = fill_writer(spec, w); !r) return r;
  return w.write_file(path);
}

ModelSpec tokenizer_fixture(const std::string& architecture) {
  const auto bl = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) out += unicode::byte_to_char(c);
    return out;
  };
  ModelSpec spec;
  spec.architecture = architecture;
  spec.languages = {"en"};
  spec.vocabulary = {"h", "e", "l", "o", bl(" "), "w", "r", "d", "he", "ll", "hell", "hello", bl(" w"), "or", bl(" wor"),
                     bl(" world")};
  spec.merges = {"h e", "l l", "he ll", "hell o", bl(" ") + " w", "o r", bl(" w") + " or", bl(" wor") + " ld",
                 "l d"};
  spec.vocabulary.push_back("ld");
  spec.tensors = {{"test.weight", {4, 3}, 0.5f}};
  return spec;
}

void add_conformer_encoder(std::vector<CatalogueWeight>& out, const ConformerFixtureSizes& s) {
  const int64_t ch = s.channels, d = s.d_model, ff = s.d_ff, k = s.kernel, h = s.heads;
  const auto w = [&](std::string n, std::vector<int64_t> ne, WeightRole r) {
    out.push_back({std::move(n), std::move(ne), r});
  };
  const std::string pre = "enc.pre_encode.";
  for (const char* c : {"0", "2", "5"}) w(pre + "conv." + c + ".weight", {3, 3, 1, ch}, WeightRole::Kernel);
  for (const char* c : {"3", "6"}) w(pre + "conv." + c + ".weight", {1, 1, ch, ch}, WeightRole::Kernel);
  for (const char* c : {"0", "2", "3", "5", "6"}) w(pre + "conv." + c + ".bias", {ch}, WeightRole::Small);
  w(pre + "out.weight", {ch * (s.mels / std::max(1, s.factor)), d}, WeightRole::Matrix);
  w(pre + "out.bias", {d}, WeightRole::Small);
  for (int i = 0; i < s.layers; ++i) {
    const std::string b = "enc.blocks." + std::to_string(i) + ".";
    for (const char* n : {"norm_ff1", "norm_attn", "norm_conv", "norm_ff2", "norm_out"})
      for (const char* part : {".weight", ".bias"}) w(b + n + part, {d}, WeightRole::Small);
    for (const char* f : {"ff1.", "ff2."}) {
      w(b + f + "linear1.weight", {d, ff}, WeightRole::Matrix);
      w(b + f + "linear1.bias", {ff}, WeightRole::Small);
      w(b + f + "linear2.weight", {ff, d}, WeightRole::Matrix);
      w(b + f + "linear2.bias", {d}, WeightRole::Small);
    }
    for (const char* a : {"q", "k", "v", "out"}) {
      w(b + "attn.linear_" + a + ".weight", {d, d}, WeightRole::Matrix);
      w(b + "attn.linear_" + a + ".bias", {d}, WeightRole::Small);
    }
    w(b + "attn.linear_pos.weight", {d, d}, WeightRole::Matrix);
    w(b + "attn.pos_bias_u", {d / h, h}, WeightRole::Small);
    w(b + "attn.pos_bias_v", {d / h, h}, WeightRole::Small);
    w(b + "conv.pointwise1.weight", {1, d, 2 * d}, WeightRole::Kernel);
    w(b + "conv.pointwise1.bias", {2 * d}, WeightRole::Small);
    w(b + "conv.depthwise.weight", {k, 1, d}, WeightRole::Kernel);
    w(b + "conv.depthwise.bias", {d}, WeightRole::Small);
    w(b + "conv.pointwise2.weight", {1, d, d}, WeightRole::Kernel);
    w(b + "conv.pointwise2.bias", {d}, WeightRole::Small);
    for (const char* n : {"weight", "bias", "running_mean", "running_var"}) w(b + "conv.bn." + n, {d}, WeightRole::Small);
  }
}

void add_causal_lm_decoder(std::vector<CatalogueWeight>& out, const CausalLmFixtureSizes& s, int64_t vocab) {
  const int64_t H = s.hidden, I = s.intermediate, hd = s.head_dim;
  const int64_t Q = int64_t{s.heads} * hd, KV = int64_t{s.kv_heads} * hd;
  const auto w = [&](std::string n, std::vector<int64_t> ne, WeightRole r) {
    out.push_back({std::move(n), std::move(ne), r});
  };
  w("dec.token_embd.weight", {H, vocab}, WeightRole::Matrix);
  for (int l = 0; l < s.layers; ++l) {
    std::string p = "dec.";
    p.append(s.group).append(".").append(std::to_string(l)).append(".");
    w(p + "norm_attn.weight", {H}, WeightRole::Small);
    w(p + "norm_ffn.weight", {H}, WeightRole::Small);
    w(p + "attn.q.weight", {H, Q}, WeightRole::Matrix);
    w(p + "attn.k.weight", {H, KV}, WeightRole::Matrix);
    w(p + "attn.v.weight", {H, KV}, WeightRole::Matrix);
    w(p + "attn.o.weight", {Q, H}, WeightRole::Matrix);
    w(p + "attn.q_norm.weight", {hd}, WeightRole::Small);
    w(p + "attn.k_norm.weight", {hd}, WeightRole::Small);
    w(p + "ffn.gate.weight", {H, I}, WeightRole::Matrix);
    w(p + "ffn.up.weight", {H, I}, WeightRole::Matrix);
    w(p + "ffn.down.weight", {I, H}, WeightRole::Matrix);
  }
  w("dec.output_norm.weight", {H}, WeightRole::Small);
}

std::vector<std::string> script_chain(std::vector<std::string> head, const std::vector<std::string>& pieces,
                                      int words, const std::string& end) {
  int added = 0;
  for (const std::string& p : pieces)
    if (added < words && p.size() > 1 && p[0] == 'w' && std::isdigit(static_cast<unsigned char>(p[1]))) {
      head.push_back(p);
      ++added;
    }
  head.push_back(end);
  return head;
}

std::vector<float> scripted_decoder_values(const CausalLmFixtureSizes& s, const std::string& name, size_t count,
                                           const std::vector<std::string>& pieces,
                                           const std::vector<std::string>& chain, bool loop) {
  std::vector<float> v(count, 0.0f);
  const size_t k = name.size();
  if (name.find("norm") != std::string::npos && k > 7 && name.compare(k - 7, 7, ".weight") == 0)
    std::fill(v.begin(), v.end(), 1.0f);
  const int64_t n = static_cast<int64_t>(chain.size()), H = s.hidden, I = s.intermediate;
  std::string first = "dec.";
  first.append(s.group).append(".0.ffn.");
  if (name == "dec.token_embd.weight")
    for (int64_t i = 0; i < n; ++i) {
      const auto it = std::find(pieces.begin(), pieces.end(), chain[static_cast<size_t>(i)]);
      if (it != pieces.end()) v[static_cast<size_t>((it - pieces.begin()) * H + i)] = 1.0f;
    }
  if (name == first + "gate.weight" || name == first + "up.weight")
    for (int64_t j = 0; j < n; ++j) v[static_cast<size_t>(j * H + j)] = 1.0f;
  if (name == first + "down.weight")
    for (int64_t j = 0; j + 1 < n; ++j) {
      const int64_t next = (loop && j + 2 == n) ? j : j + 1;
      v[static_cast<size_t>(next * I + j)] = 100.0f;
    }
  return v;
}

}  // namespace transcribe::fixtures
