// Tiny cohere_asr model files.
#include "cohere_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

using Entry = CatalogueWeight;

std::vector<Entry> catalogue(const CohereSpec& s, int64_t V) {
  const int64_t D = s.d_model;
  const int64_t E = s.hidden, I = s.inner, P = s.max_seq_len;
  std::vector<Entry> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, WeightRole k) { t.push_back({std::move(n), std::move(ne), k}); };
  add_conformer_encoder(t, {s.enc_layers, s.d_model, s.enc_heads, s.d_ff, s.conv_kernel, s.channels, s.num_mels,
                            s.subsampling_factor});
  add("enc_dec_proj.weight", {D, E}, WeightRole::Matrix);
  add("enc_dec_proj.bias", {E}, WeightRole::Small);
  add("dec.embed.token.weight", {E, V}, WeightRole::Matrix);
  add("dec.embed.pos_enc", {E, P}, WeightRole::Small);
  add("dec.embed.norm.weight", {E}, WeightRole::Small);
  add("dec.embed.norm.bias", {E}, WeightRole::Small);
  for (int l = 0; l < s.dec_layers; ++l) {
    const std::string p = "dec.blocks." + std::to_string(l) + ".";
    for (const char* n : {"norm_self", "norm_cross", "norm_ff"}) {
      add(p + n + ".weight", {E}, WeightRole::Small);
      add(p + n + ".bias", {E}, WeightRole::Small);
    }
    for (const char* a : {"self_attn", "cross_attn"})
      for (const char* m : {"q", "k", "v", "out"}) {
        add(p + a + "." + m + ".weight", {E, E}, WeightRole::Matrix);
        add(p + a + "." + m + ".bias", {E}, WeightRole::Small);
      }
    add(p + "ff.dense_in.weight", {E, I}, WeightRole::Matrix);
    add(p + "ff.dense_in.bias", {I}, WeightRole::Small);
    add(p + "ff.dense_out.weight", {I, E}, WeightRole::Matrix);
    add(p + "ff.dense_out.bias", {E}, WeightRole::Small);
  }
  add("dec.final_norm.weight", {E}, WeightRole::Small);
  add("dec.final_norm.bias", {E}, WeightRole::Small);
  add("head.bias", {V}, WeightRole::Small);
  return t;
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_norm_weight(const std::string& n) {
  return (n.find(".norm_") != std::string::npos || n.find("_norm.") != std::string::npos ||
          n.find("embed.norm.") != std::string::npos || ends_with(n, "conv.bn.weight")) &&
         ends_with(n, ".weight");
}

// Code c_v of token v: E/2 entries +1 and E/2 entries −1, distinct for every token (zero mean and
// unit variance, so the norms leave it as it is).
std::vector<float> token_code(int64_t v, int64_t E) {
  std::vector<float> c(static_cast<size_t>(E), -1.0f);
  // The v-th E/2-subset of E positions in lexicographic order of a simple enumeration: the
  // binary digits of v + 1 spread over the first half, mirrored in the second, keep the count.
  const int64_t half = E / 2;
  for (int64_t i = 0; i < half; ++i) {
    const bool bit = i < 62 && (((v + 1) >> i) & 1) != 0;
    c[static_cast<size_t>(bit ? i : half + i)] = 1.0f;
  }
  return c;
}

// The token the decoder must give at position p.
int64_t scripted_target(const CohereSpec& s, const std::vector<std::string>& pieces, int64_t p) {
  const auto id = [&](const std::string& piece) {
    return static_cast<int64_t>(std::find(pieces.begin(), pieces.end(), piece) - pieces.begin());
  };
  const int64_t k = std::max<int64_t>(0, p - 9);
  if (k < static_cast<int64_t>(s.script.size())) return id(s.script[static_cast<size_t>(k)]);
  if (k == static_cast<int64_t>(s.script.size()) && s.script_eos) return id("<|endoftext|>");
  return id("\xE2\x96\x81la");
}

std::vector<float> scripted_values(const CohereSpec& s, const std::vector<std::string>& pieces, const Entry& t,
                                   size_t count, uint32_t seed) {
  const bool decoder = t.name.rfind("dec.", 0) == 0 || t.name == "head.bias";
  if (!decoder) {  // the encoder only has to give finite values
    std::vector<float> v = seeded_values(count, seed, s.scale);
    if (ends_with(t.name, "running_var")) std::fill(v.begin(), v.end(), 1.0f);
    return v;
  }
  std::vector<float> v(count, 0.0f);
  const int64_t E = s.hidden;
  if (is_norm_weight(t.name)) std::fill(v.begin(), v.end(), 1.0f);
  if (t.name == "dec.embed.token.weight")
    for (int64_t tok = 0; tok < t.ne[1]; ++tok) {
      const auto c = token_code(tok, E);
      std::copy(c.begin(), c.end(), v.begin() + tok * E);
    }
  if (t.name == "dec.embed.pos_enc")  // dominates the token embedding, so the position decides
    for (int64_t p = 0; p < t.ne[1]; ++p) {
      const auto c = token_code(scripted_target(s, pieces, p), E);
      for (int64_t e = 0; e < E; ++e) v[static_cast<size_t>(p * E + e)] = 1000.0f * c[static_cast<size_t>(e)];
    }
  return v;
}

std::vector<float> random_values(const CohereSpec& s, const Entry& t, size_t count, uint32_t seed) {
  std::vector<float> v = seeded_values(count, seed, s.scale);
  if (ends_with(t.name, "running_var"))
    for (float& x : v) x = 0.5f + std::abs(x);
  else if (is_norm_weight(t.name))
    for (float& x : v) x += 1.0f;
  return v;
}

void write_keys(const CohereSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const auto omitted = [&](const char* key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const char* k, int v) { if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(v)); };
  const auto f32 = [&](const char* k, float v) { if (!omitted(k)) w.set<float>(k, v); };
  const auto str = [&](const char* k, const std::string& v) { if (!omitted(k)) w.set_string(k, v); };
  const auto flag = [&](const char* k, bool v) { if (!omitted(k)) w.set<bool>(k, v); };
  str("general.architecture", "cohere_asr");
  str("general.name", s.name);
  if (!s.variant.empty()) str("stt.variant", s.variant);
  add_unigram_tokenizer(w, pieces, [&](size_t i) { return is_angle_piece(pieces[i]); }, 0);
  if (s.with_eos) w.set<int32_t>("tokenizer.ggml.eos_token_id", 1);
  if (!s.languages.empty()) w.set_string_array("general.languages", s.languages);
  const std::string e = "stt.cohere.encoder.", d = "stt.cohere.decoder.";
  u32((e + "n_layers").c_str(), s.enc_layers);
  u32((e + "d_model").c_str(), s.d_model);
  u32((e + "n_heads").c_str(), s.enc_heads);
  u32((e + "d_ff").c_str(), s.d_ff);
  u32((e + "conv_kernel").c_str(), s.conv_kernel);
  u32((e + "subsampling_factor").c_str(), s.subsampling_factor);
  u32((e + "subsampling_channels").c_str(), s.channels);
  u32((e + "pos_emb_max_len").c_str(), s.pos_emb_max_len);
  flag((e + "use_bias").c_str(), true);
  u32((d + "n_layers").c_str(), s.dec_layers);
  u32((d + "hidden_size").c_str(), s.hidden);
  u32((d + "n_heads").c_str(), s.dec_heads);
  u32((d + "inner_size").c_str(), s.inner);
  u32((d + "max_seq_len").c_str(), s.max_seq_len);
  str((d + "activation").c_str(), s.activation);
  u32("stt.cohere.decoder_start_token_id", 3);
  flag("stt.cohere.head.log_softmax", true);
  flag("stt.cohere.head.tied_weights", true);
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
  if (!s.pad_mode.empty()) str("stt.frontend.pad_mode", s.pad_mode);
  if (s.edit_keys) s.edit_keys(w);
}

// A triangular mel filterbank and a symmetric Hann window of the fixture's front end.
void add_frontend_tensors(const CohereSpec& s, vt::gguf::Writer& w) {
  const int bins = 512 / 2 + 1;
  std::vector<float> fb(static_cast<size_t>(s.num_mels) * bins, 0.0f);
  for (int m = 0; m < s.num_mels; ++m) {
    const double centre = 1.0 + (bins - 2.0) * (m + 0.5) / s.num_mels, width = (bins - 2.0) / s.num_mels + 1.0;
    for (int b = 0; b < bins; ++b) {
      const double x = 1.0 - std::abs(b - centre) / width;
      if (x > 0) fb[static_cast<size_t>(m) * bins + static_cast<size_t>(b)] = static_cast<float>(x);
    }
  }
  std::vector<float> win(400);
  for (int i = 0; i < 400; ++i) win[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / 399.0));
  (void)add_typed_tensor(w, "frontend.mel_filterbank", vt::Type::F32, {bins, s.num_mels}, fb);
  (void)add_typed_tensor(w, "frontend.window", vt::Type::F32, {400}, win);
}

}  // namespace

std::vector<std::string> cohere_pieces(const CohereSpec& spec) {
  std::vector<std::string> p = {"<unk>",
                                "<|endoftext|>",
                                "\xE2\x96\x81",
                                "<|startofcontext|>",
                                "<|startoftranscript|>",
                                "<|emo:undefined|>",
                                "<|pnc|>",
                                "<|noitn|>",
                                "<|notimestamp|>",
                                "<|nodiarize|>",
                                "\xE2\x96\x81hello",
                                "\xE2\x96\x81world",
                                "\xE2\x96\x81la",
                                "s"};
  for (const std::string& l : spec.languages) p.push_back("<|" + l + "|>");
  for (int i = static_cast<int>(p.size()); i < spec.vocab_size; ++i) p.push_back("\xE2\x96\x81w" + std::to_string(i));
  return p;
}

vt::gguf::Result<void> write_cohere(const CohereSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = cohere_pieces(spec);
  write_keys(spec, pieces, w);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  const auto list = catalogue(spec, static_cast<int64_t>(pieces.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const Entry& t = list[i];
    const vt::Type type = t.role == WeightRole::Matrix ? spec.weight_type : t.role == WeightRole::Kernel ? spec.conv_type : vt::Type::F32;
    const uint32_t seed = spec.seed + static_cast<uint32_t>(i);
    auto r = add_catalogue_tensor(w, o, t.name, t.ne, type, seed, spec.scale, [&](std::vector<float>& v, bool own) {
      if (!own) return;
      v = spec.scripted ? scripted_values(spec, pieces, t, v.size(), seed) : random_values(spec, t, v.size(), seed);
    });
    if (!r) return r;
  }
  if (spec.frontend_tensors) add_frontend_tensors(spec, w);
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
