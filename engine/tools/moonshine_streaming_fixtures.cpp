// Tiny moonshine_streaming model files.
#include "moonshine_streaming_fixtures.h"

#include <algorithm>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

enum class Kind { Norm, Vector, Conv, Matrix };

struct Entry {
  std::string name;
  std::vector<int64_t> ne;
  Kind kind;
};

std::vector<Entry> catalogue(const MoonshineStreamingSpec& s) {
  const int64_t d = s.enc_d_model, a = int64_t{s.enc_heads} * s.enc_head_dim, f = s.enc_ffn;
  const int64_t D = s.dec_d_model, F = s.dec_ffn, V = kMsVocab, P = s.max_positions, L = s.frame_len;
  std::vector<Entry> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, Kind k) { t.push_back({std::move(n), std::move(ne), k}); };
  add("enc.embedder.comp.log_k", {1}, Kind::Vector);
  add("enc.embedder.linear.weight", {L, d}, Kind::Matrix);
  add("enc.embedder.conv1.weight", {5, d, 2 * d}, Kind::Conv);
  add("enc.embedder.conv1.bias", {2 * d}, Kind::Vector);
  add("enc.embedder.conv2.weight", {5, 2 * d, d}, Kind::Conv);
  add("enc.embedder.conv2.bias", {d}, Kind::Vector);
  add("enc.final_norm.weight", {d}, Kind::Norm);
  for (int i = 0; i < s.enc_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    add(p + "norm_attn.weight", {d}, Kind::Norm);
    for (const char* w : {"q", "k", "v"}) add(p + "attn." + w + ".weight", {d, a}, Kind::Matrix);
    add(p + "attn.out.weight", {a, d}, Kind::Matrix);
    add(p + "norm_ffn.weight", {d}, Kind::Norm);
    add(p + "ffn.fc1.weight", {d, f}, Kind::Matrix);
    add(p + "ffn.fc1.bias", {f}, Kind::Vector);
    add(p + "ffn.fc2.weight", {f, d}, Kind::Matrix);
    add(p + "ffn.fc2.bias", {d}, Kind::Vector);
  }
  add("adapter.pos_emb.weight", {d, P}, Kind::Matrix);
  if (s.adapter_proj) add("adapter.proj.weight", {d, D}, Kind::Matrix);
  add("dec.token_embd.weight", {D, V}, Kind::Matrix);
  add("dec.final_norm.weight", {D}, Kind::Norm);
  add("dec.lm_head.weight", {D, V}, Kind::Matrix);
  for (int i = 0; i < s.dec_layers; ++i) {
    const std::string p = "dec.blocks." + std::to_string(i) + ".";
    for (const char* part : {"self_attn", "cross_attn"}) {
      add(p + (part[0] == 's' ? "norm_self.weight" : "norm_cross.weight"), {D}, Kind::Norm);
      for (const char* w : {"q", "k", "v", "out"}) add(p + part + "." + w + ".weight", {D, D}, Kind::Matrix);
    }
    add(p + "norm_ffn.weight", {D}, Kind::Norm);
    add(p + "ffn.fc1.weight", {D, 2 * F}, Kind::Matrix);
    add(p + "ffn.fc1.bias", {2 * F}, Kind::Vector);
    add(p + "ffn.fc2.weight", {F, D}, Kind::Matrix);
    add(p + "ffn.fc2.bias", {D}, Kind::Vector);
  }
  return t;
}

// The scripted decoder (the moonshine fixtures' recipe with the separate head): script token k
// embeds as the unit vector of dimension k and the head reads dimension k as that token; the first
// block's gated feed-forward adds 100 times the next dimension; every other decoder projection is
// zero, so the next token is always the script's next one.
void scripted(const MoonshineStreamingSpec& s, const Entry& e, std::vector<float>& v) {
  const int64_t D = s.dec_d_model, F = s.dec_ffn, n_script = static_cast<int64_t>(s.script.size());
  std::fill(v.begin(), v.end(), 0.0f);
  if (e.kind == Kind::Norm) std::fill(v.begin(), v.end(), 1.0f);
  if (e.name == "dec.token_embd.weight" || e.name == "dec.lm_head.weight")
    for (int64_t k = 0; k < n_script && k < D; ++k) v[static_cast<size_t>(s.script[static_cast<size_t>(k)] * D + k)] = 1.0f;
  if (e.name == "dec.blocks.0.ffn.fc1.weight")
    for (int64_t j = 0; j < std::min(D, F); ++j) v[static_cast<size_t>(j * D + j)] = 1.0f;
  if (e.name == "dec.blocks.0.ffn.fc1.bias")
    for (int64_t j = F; j < 2 * F; ++j) v[static_cast<size_t>(j)] = 10.0f;
  if (e.name == "dec.blocks.0.ffn.fc2.weight") {  // output row i reads value i − 1; the last also itself
    const int64_t n = std::min({D, F, n_script});
    for (int64_t i = 1; i < n; ++i) v[static_cast<size_t>(i * F + i - 1)] = 10.0f;
    if (n >= 1) v[static_cast<size_t>((n - 1) * F + n - 1)] = 10.0f;
  }
}

void write_keys(const MoonshineStreamingSpec& s, vt::gguf::Writer& w) {
  const auto omitted = [&](const std::string& key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const std::string& k, int x) { if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(x)); };
  const auto str = [&](const std::string& k, const std::string& x) { if (!omitted(k)) w.set_string(k, x); };
  str("general.architecture", "moonshine_streaming");
  str("general.name", s.name);
  w.set_string_array("general.languages", {"en"});
  w.set_string("tokenizer.ggml.model", "unigram");
  w.set_string_array("tokenizer.ggml.tokens", {"<unk>", "<s>", "</s>", "<pad>", "\xE2\x96\x81hello",
                                               "\xE2\x96\x81world", "\xE2\x96\x81", "o"});
  w.set_array<int32_t>("tokenizer.ggml.token_type", {2, 3, 3, 3, 1, 1, 1, 1});
  const std::string e = "stt.moonshine_streaming.encoder.", d = "stt.moonshine_streaming.decoder.",
                    p = "stt.moonshine_streaming.";
  u32(e + "n_layers", s.enc_layers);
  u32(e + "d_model", s.enc_d_model);
  u32(e + "n_heads", s.enc_heads);
  u32(e + "head_dim", s.enc_head_dim);
  u32(e + "ffn_dim", s.enc_ffn);
  str(e + "activation", "gelu");
  if (!omitted(e + "frame_ms")) w.set<float>(e + "frame_ms", 1000.0f * s.frame_len / 16000.0f);
  u32(e + "frame_len", s.frame_len);
  if (!omitted(e + "sliding_windows")) w.set_array<uint32_t>(e + "sliding_windows", {s.windows.begin(), s.windows.end()});
  u32(d + "n_layers", s.dec_layers);
  u32(d + "d_model", s.dec_d_model);
  u32(d + "n_heads", s.dec_heads);
  u32(d + "head_dim", s.dec_d_model / s.dec_heads);
  u32(d + "ffn_dim", s.dec_ffn);
  str(d + "activation", "silu");
  u32(d + "vocab_size", kMsVocab);
  u32(d + "max_position_embeddings", s.max_positions);
  u32(p + "bos_token_id", kMsStart);
  u32(p + "eos_token_id", kMsEnd);
  u32(p + "pad_token_id", kMsPad);
  u32(p + "decoder_start_token_id", s.script.empty() ? kMsStart : s.script.front());
  if (s.adapter_proj) w.set<bool>(p + "adapter_has_proj", true);
  str("stt.frontend.type", "raw");
  u32("stt.frontend.sample_rate", 16000);
  if (s.edit_keys) s.edit_keys(w);
}

}  // namespace

vt::gguf::Result<void> write_moonshine_streaming(const MoonshineStreamingSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  write_keys(spec, w);
  const auto list = catalogue(spec);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  for (size_t i = 0; i < list.size(); ++i) {
    const Entry& e = list[i];
    const vt::Type type = e.kind == Kind::Matrix ? spec.weight_type : e.kind == Kind::Conv ? spec.conv_type : vt::Type::F32;
    const bool decoder = e.name.rfind("dec.", 0) == 0;
    const auto fill = [&](std::vector<float>& values, bool own_shape) {
      if (!spec.script.empty() && decoder && own_shape) return scripted(spec, e, values);
      if (e.kind == Kind::Norm)
        for (float& x : values) x += 1.0f;
    };
    if (auto r = add_catalogue_tensor(w, o, e.name, e.ne, type, spec.seed + static_cast<uint32_t>(i), spec.scale, fill);
        !r)
      return r;
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
