// Tiny qwen3_asr model files.
#include "qwen3_asr_fixtures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

const char* const kGlyphSpace = "\xC4\xA0";  // the byte-level piece of a blank
const char* const kGlyphNewline = "\xC4\x8A";

int64_t after_three_halvings(int64_t n) {
  for (int i = 0; i < 3; ++i) n = (n + 1) / 2;
  return n;
}

CausalLmFixtureSizes decoder_sizes(const Qwen3AsrSpec& s) {
  return {"blocks", s.dec_layers, s.hidden, s.intermediate, s.dec_heads, s.kv_heads, s.head_dim};
}

std::vector<CatalogueWeight> catalogue(const Qwen3AsrSpec& s, int64_t V) {
  const int64_t Ch = s.channels, D = s.d_model, F = s.ffn_dim, H = s.hidden;
  std::vector<CatalogueWeight> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, WeightRole r) { t.push_back({std::move(n), std::move(ne), r}); };
  for (int i = 0; i < 3; ++i) {
    const std::string c = "enc.conv." + std::to_string(i);
    add(c + ".weight", {3, 3, i == 0 ? 1 : Ch, Ch}, WeightRole::Kernel);
    add(c + ".bias", {Ch}, WeightRole::Small);
  }
  add("enc.conv_out.weight", {Ch * after_three_halvings(s.num_mels), D}, WeightRole::Matrix);
  for (int i = 0; i < s.enc_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    for (const char* n : {"norm_attn", "norm_ffn"}) {
      add(p + n + ".weight", {D}, WeightRole::Small);
      add(p + n + ".bias", {D}, WeightRole::Small);
    }
    for (const char* a : {"q", "k", "v", "out"}) {
      add(p + "attn." + a + ".weight", {D, D}, WeightRole::Matrix);
      add(p + "attn." + a + ".bias", {D}, WeightRole::Small);
    }
    add(p + "ffn.fc1.weight", {D, F}, WeightRole::Matrix);
    add(p + "ffn.fc1.bias", {F}, WeightRole::Small);
    add(p + "ffn.fc2.weight", {F, D}, WeightRole::Matrix);
    add(p + "ffn.fc2.bias", {D}, WeightRole::Small);
  }
  add("enc.ln_post.weight", {D}, WeightRole::Small);
  add("enc.ln_post.bias", {D}, WeightRole::Small);
  add("enc.proj1.weight", {D, D}, WeightRole::Matrix);
  add("enc.proj1.bias", {D}, WeightRole::Small);
  add("enc.proj2.weight", {D, H}, WeightRole::Matrix);
  add("enc.proj2.bias", {H}, WeightRole::Small);
  add_causal_lm_decoder(t, decoder_sizes(s), V);
  return t;
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_norm_weight(const std::string& n) {
  return (n.find("norm") != std::string::npos || n.find("ln_post") != std::string::npos) && ends_with(n, ".weight");
}

std::vector<float> scripted_values(const Qwen3AsrSpec& s, const std::vector<std::string>& pieces,
                                   const CatalogueWeight& t, size_t count, uint32_t seed) {
  if (t.name.rfind("dec.", 0) != 0) return seeded_values(count, seed, s.scale);  // finite is all the encoder needs
  const auto chain =
      s.script_empty ? std::vector<std::string>{kGlyphNewline, "<|endoftext|>"}
                     : script_chain({kGlyphNewline, "language", std::string(kGlyphSpace) + "English", "<asr_text>", "hi"},
                                    pieces, s.script_words, "<|endoftext|>");
  return scripted_decoder_values(decoder_sizes(s), t.name, count, pieces, chain, !s.script_eos);
}

std::vector<float> random_values(const Qwen3AsrSpec& s, const CatalogueWeight& t, size_t count, uint32_t seed) {
  std::vector<float> v = seeded_values(count, seed, s.scale);
  if (is_norm_weight(t.name))
    for (float& x : v) x += 1.0f;
  return v;
}

void write_keys(const Qwen3AsrSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const KeyWriter k(w, s.omit_keys);
  k.str("general.architecture", "qwen3_asr");
  k.str("general.name", s.name);
  if (!s.variant.empty()) k.str("stt.variant", s.variant);
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "qwen2");
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  const std::string sp = kGlyphSpace;
  std::vector<std::string> merges = {"l a", "la n", "lan g", "lang u", "langu a", "langua g", "languag e"};
  for (const char* m : {" E", "E n", "En g", "Eng l", "Engl i", "Engli s", "Englis h"}) merges.push_back(sp + m);
  w.set_string_array("tokenizer.ggml.merges", merges);
  std::vector<int32_t> types;
  for (const std::string& p : pieces) types.push_back(p.rfind("<|", 0) == 0 ? 3 : p == "<asr_text>" ? 4 : 1);
  w.set_array<int32_t>("tokenizer.ggml.token_type", types);
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", 0);
  w.set_string("tokenizer.chat_template", "{% for m in messages %}{{ m.content }}{% endfor %}");
  w.set_string_array("general.languages", {"en", "de"});
  const std::string e = "stt.qwen3_asr.encoder.", d = "stt.qwen3_asr.decoder.";
  k.u32(e + "n_layers", s.enc_layers);
  k.u32(e + "d_model", s.d_model);
  k.u32(e + "n_heads", s.enc_heads);
  k.u32(e + "ffn_dim", s.ffn_dim);
  k.u32(e + "num_mel_bins", s.num_mels);
  k.u32(e + "downsample_hidden", s.channels);
  k.u32(e + "output_dim", s.hidden);
  k.u32(e + "max_source_positions", 1500);
  k.u32(e + "n_window", s.n_window);
  k.u32(e + "n_window_infer", 400);
  k.u32(e + "conv_chunksize", 500);
  k.str(e + "activation", "gelu");
  write_lm_sizes(k, d, s);
  k.f32(d + "rms_norm_eps", 1e-6f);
  k.f32(d + "rope_theta", 1000000.0f);
  k.u32(d + "rope_mrope_section_t", s.mrope_t);
  k.u32(d + "rope_mrope_section_h", s.mrope_h);
  k.u32(d + "rope_mrope_section_w", s.mrope_w);
  k.flag(d + "rope_mrope_interleaved", true);
  k.u32(d + "max_position_embeddings", s.max_positions);
  k.flag(d + "tie_word_embeddings", true);
  k.u32(d + "vocab_size", static_cast<int>(pieces.size()));
  const auto id = [&](const char* piece) {
    return static_cast<int>(std::find(pieces.begin(), pieces.end(), piece) - pieces.begin());
  };
  k.u32("stt.qwen3_asr.audio_token_id", id("<|audio_pad|>"));
  k.u32("stt.qwen3_asr.audio_start_token_id", id("<|audio_start|>"));
  k.u32("stt.qwen3_asr.audio_end_token_id", id("<|audio_end|>"));
  MelFrontendKeys mel;
  mel.num_mels = s.num_mels;
  mel.n_fft = 512;
  mel.write(k);
  if (s.edit_keys) s.edit_keys(w);
}

// A triangular mel filterbank and a periodic Hann window of the fixture's front end.
void add_frontend_tensors(const Qwen3AsrSpec& s, vt::gguf::Writer& w) {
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
  for (int i = 0; i < 400; ++i) win[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / 400.0));
  (void)add_typed_tensor(w, "frontend.mel_filterbank", vt::Type::F32, {bins, s.num_mels}, fb);
  (void)add_typed_tensor(w, "frontend.window", vt::Type::F32, {400}, win);
}

}  // namespace

std::vector<std::string> qwen3_asr_pieces(const Qwen3AsrSpec& spec) {
  const std::string sp = kGlyphSpace;
  std::vector<std::string> p = {"<|endoftext|>", "<|im_start|>", "<|im_end|>", "<|audio_start|>", "<|audio_end|>",
                                "<|audio_pad|>", "<asr_text>",   kGlyphNewline, "system",          "user",
                                "assistant",     "language",     sp + "English", "hi"};
  for (const char* c : {"l", "a", "n", "g", "u", "e", "E", "i", "s", "h", "la", "lan", "lang", "langu", "langua",
                        "languag"})
    p.push_back(c);
  for (const char* c : {"", "E", "En", "Eng", "Engl", "Engli", "Englis"}) {
    std::string piece = sp;
    piece.append(c);
    p.push_back(std::move(piece));
  }
  finish_vocabulary(p, spec.omit_pieces, spec.vocab_size);
  return p;
}

vt::gguf::Result<void> write_qwen3_asr(const Qwen3AsrSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = qwen3_asr_pieces(spec);
  write_keys(spec, pieces, w);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  const auto fill = [&](const CatalogueWeight& t, std::vector<float>& v, uint32_t seed) {
    v = spec.scripted ? scripted_values(spec, pieces, t, v.size(), seed) : random_values(spec, t, v.size(), seed);
  };
  if (auto r = add_catalogue(w, o, catalogue(spec, static_cast<int64_t>(pieces.size())), spec.weight_type,
                             spec.conv_type, spec.seed, spec.scale, fill);
      !r)
    return r;
  if (spec.frontend_tensors) add_frontend_tensors(spec, w);
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
