// Tiny canary_qwen model files.
#include "canary_qwen_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

using Role = WeightRole;
using Weight = CatalogueWeight;

const char* const kSpaceGlyph = "\xC4\xA0";    // the byte-level piece of a blank
const char* const kNewlineGlyph = "\xC4\x8A";  // and of a line feed

std::vector<Weight> catalogue(const CanaryQwenSpec& s, int64_t V) {
  const int64_t D = s.d_model, H = s.hidden, I = s.intermediate, KV = int64_t{s.kv_heads} * s.head_dim;
  std::vector<Weight> list;
  const auto w = [&](std::string n, std::vector<int64_t> ne, Role r) { list.push_back({std::move(n), std::move(ne), r}); };
  add_conformer_encoder(list, {s.enc_layers, s.d_model, s.enc_heads, s.d_ff, s.conv_kernel, s.channels, s.num_mels,
                               s.subsampling_factor});
  w("enc.proj.weight", {D, H}, Role::Matrix);
  w("enc.proj.bias", {H}, Role::Small);
  w("dec.token_embd.weight", {H, V}, Role::Matrix);
  w("dec.output_norm.weight", {H}, Role::Small);
  for (int l = 0; l < s.dec_layers; ++l) {
    const std::string p = "dec.blocks." + std::to_string(l) + ".";
    w(p + "norm_attn.weight", {H}, Role::Small);
    w(p + "norm_ffn.weight", {H}, Role::Small);
    w(p + "attn.q.weight", {H, H}, Role::Matrix);
    w(p + "attn.k.weight", {H, KV}, Role::Matrix);
    w(p + "attn.v.weight", {H, KV}, Role::Matrix);
    w(p + "attn.o.weight", {H, H}, Role::Matrix);
    w(p + "attn.q_norm.weight", {s.head_dim}, Role::Small);
    w(p + "attn.k_norm.weight", {s.head_dim}, Role::Small);
    w(p + "ffn.gate.weight", {H, I}, Role::Matrix);
    w(p + "ffn.up.weight", {H, I}, Role::Matrix);
    w(p + "ffn.down.weight", {I, H}, Role::Matrix);
  }
  return list;
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Layer-norm and RMS-norm gains and the batch-norm gain: around 1 rather than around 0.
bool is_gain(const std::string& n) {
  return ends_with(n, ".weight") && (n.find("norm") != std::string::npos || ends_with(n, "conv.bn.weight"));
}

// The scripted chain: slot i's piece is followed by slot i + 1's; the last is the end token.
std::vector<std::string> script_chain(const CanaryQwenSpec& s) {
  if (s.script_empty) return {kNewlineGlyph, "<|endoftext|>"};
  std::vector<std::string> chain = {kNewlineGlyph, "<asr_text>", "hi"};
  for (int i = 0; i < s.script_words; ++i) chain.push_back(numbered_piece(i));
  chain.push_back("<|endoftext|>");
  return chain;
}

int piece_index(const std::vector<std::string>& pieces, const std::string& piece) {
  return static_cast<int>(std::find(pieces.begin(), pieces.end(), piece) - pieces.begin());
}

std::vector<float> weight_values(const CanaryQwenSpec& s, const std::vector<std::string>& pieces, const Weight& t,
                                 size_t count, uint32_t seed) {
  std::vector<float> v = seeded_values(count, seed, s.scale);
  if (!s.scripted || t.name.rfind("dec.", 0) != 0) {
    if (ends_with(t.name, "running_var"))
      for (float& x : v) x = 0.5f + std::abs(x);
    else if (is_gain(t.name))
      for (float& x : v) x += 1.0f;
    return v;
  }
  // Scripted decoder: attention adds nothing; layer 0's feed-forward moves slot j to slot j + 1.
  std::fill(v.begin(), v.end(), 0.0f);
  if (is_gain(t.name)) std::fill(v.begin(), v.end(), 1.0f);
  const auto chain = script_chain(s);
  const int64_t n = static_cast<int64_t>(chain.size()), H = s.hidden, I = s.intermediate;
  if (t.name == "dec.token_embd.weight")
    for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(piece_index(pieces, chain[static_cast<size_t>(i)]) * H + i)] = 1.0f;
  if (t.name == "dec.blocks.0.ffn.gate.weight" || t.name == "dec.blocks.0.ffn.up.weight")
    for (int64_t j = 0; j < n; ++j) v[static_cast<size_t>(j * H + j)] = 1.0f;
  if (t.name == "dec.blocks.0.ffn.down.weight")
    for (int64_t j = 0; j + 1 < n; ++j) {
      const int64_t next = (!s.script_eos && j + 2 == n) ? j : j + 1;  // "hi" loops without an end
      v[static_cast<size_t>(next * I + j)] = 100.0f;
    }
  return v;
}

// Merges that make "user" and "assistant" single pieces.
std::vector<std::string> merges() {
  std::vector<std::string> out;
  for (const char* word : {"user", "assistant"}) {
    std::string left(1, word[0]);
    for (size_t i = 1; word[i] != '\0'; ++i) {
      out.push_back(left + " " + word[i]);
      left += word[i];
    }
  }
  return out;
}

void write_keys(const CanaryQwenSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const auto omitted = [&](const std::string& key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const std::string& k, int v) { if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(v)); };
  const auto f32 = [&](const std::string& k, float v) { if (!omitted(k)) w.set<float>(k, v); };
  const auto str = [&](const std::string& k, const std::string& v) { if (!omitted(k)) w.set_string(k, v); };
  str("general.architecture", "canary_qwen");
  str("general.name", s.name);
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "qwen2");
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  w.set_string_array("tokenizer.ggml.merges", merges());
  std::vector<int32_t> types;
  for (const std::string& p : pieces) types.push_back(p.rfind("<|", 0) == 0 ? 3 : p == "<asr_text>" ? 4 : 1);
  w.set_array<int32_t>("tokenizer.ggml.token_type", types);
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", 0);
  w.set_string_array("general.languages", {"en"});
  const std::string e = "stt.canary_qwen.encoder.", d = "stt.canary_qwen.decoder.";
  const std::pair<const char*, int> encoder[] = {
      {"n_layers", s.enc_layers},     {"d_model", s.d_model},
      {"n_heads", s.enc_heads},       {"d_ff", s.d_ff},
      {"conv_kernel", s.conv_kernel}, {"subsampling_factor", s.subsampling_factor},
      {"subsampling_channels", s.channels}, {"pos_emb_max_len", 5000}};
  for (const auto& [k, v] : encoder) u32(e + k, v);
  u32("stt.canary_qwen.perception.output_dim", s.hidden);
  if (!omitted("stt.canary_qwen.perception.audio_locator_id"))
    w.set<int32_t>("stt.canary_qwen.perception.audio_locator_id", canary_qwen_piece_id("<|audio|>"));
  const std::pair<const char*, int> decoder[] = {
      {"n_layers", s.dec_layers},   {"hidden_size", s.hidden},   {"intermediate_size", s.intermediate},
      {"n_heads", s.dec_heads},     {"n_kv_heads", s.kv_heads},  {"head_dim", s.head_dim},
      {"max_position_embeddings", s.max_positions}, {"vocab_size", static_cast<int>(pieces.size())}};
  for (const auto& [k, v] : decoder) u32(d + k, v);
  f32(d + "rms_norm_eps", 1e-6f);
  f32(d + "rope_theta", 1000000.0f);
  if (!omitted(d + "tie_word_embeddings")) w.set<bool>(d + "tie_word_embeddings", true);
  u32("stt.frontend.sample_rate", 16000);
  u32("stt.frontend.num_mels", s.num_mels);
  u32("stt.frontend.n_fft", 512);
  u32("stt.frontend.win_length", 400);
  u32("stt.frontend.hop_length", 160);
  str("stt.frontend.window", "hann");
  f32("stt.frontend.pre_emphasis", 0.97f);
  f32("stt.frontend.f_min", 0.0f);
  f32("stt.frontend.f_max", 8000.0f);
  str("stt.frontend.pad_mode", "constant");
  str("stt.frontend.normalize", "per_feature");
  if (s.edit_keys) s.edit_keys(w);
}

}  // namespace

std::vector<std::string> canary_qwen_pieces(const CanaryQwenSpec& spec) {
  std::vector<std::string> p = {"<|endoftext|>", "<|im_start|>", "<|im_end|>", "<|audio|>", "<asr_text>",
                                kNewlineGlyph,   kSpaceGlyph,    ":",          "hi"};
  // The characters of the prompt's words, then the merged forms of "user" and "assistant".
  std::string chars;
  for (const char* word : {"user", "assistant", "Transcribe", "the", "following"})
    for (const char* c = word; *c != '\0'; ++c)
      if (chars.find(*c) == std::string::npos) chars += *c;
  for (const char c : chars) p.emplace_back(1, c);
  for (const std::string& m : merges()) {
    std::string merged = m;
    merged.erase(merged.find(' '), 1);
    p.push_back(merged);
  }
  const int standard = static_cast<int>(p.size());
  for (int i = 0; i < spec.vocab_size - standard; ++i) p.push_back(numbered_piece(i));
  return p;
}

int canary_qwen_piece_id(const std::string& piece) {
  static const std::vector<std::string> pieces = canary_qwen_pieces();
  const auto it = std::find(pieces.begin(), pieces.end(), piece);
  return it == pieces.end() ? -1 : static_cast<int>(it - pieces.begin());
}

vt::gguf::Result<void> write_canary_qwen(const CanaryQwenSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = canary_qwen_pieces(spec);
  write_keys(spec, pieces, w);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  const auto list = catalogue(spec, static_cast<int64_t>(pieces.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const Weight& t = list[i];
    const vt::Type type = t.role == Role::Matrix ? spec.weight_type
                          : t.role == Role::Kernel ? spec.conv_type
                                                   : vt::Type::F32;
    const uint32_t seed = spec.seed + static_cast<uint32_t>(i);
    auto r = add_catalogue_tensor(w, o, t.name, t.ne, type, seed, spec.scale, [&](std::vector<float>& v, bool own) {
      if (own) v = weight_values(spec, pieces, t, v.size(), seed);
    });
    if (!r) return r;
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
