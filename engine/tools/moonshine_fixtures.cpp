// Tiny moonshine model files.
#include "moonshine_fixtures.h"

#include <algorithm>

#include "fixtures.h"
#include "tensor/quant.h"
#include "unicode.h"

namespace transcribe::fixtures {
namespace {

std::string byte_level(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += unicode::byte_to_char(c);
  return out;
}

struct Vocab {
  std::vector<std::string> pieces, merges;
  std::vector<int32_t> types;  // 1 normal, 3 control
  MoonshineTokenIds ids;
};

Vocab vocab(int extra_pieces) {
  Vocab v;
  for (int b = 0; b < 256; ++b) v.pieces.push_back(unicode::byte_to_char(static_cast<uint8_t>(b)));
  const std::string sp = byte_level(" ");
  const std::pair<std::string, std::string> merges[] = {{"h", "e"},       {"l", "l"},       {"he", "ll"},
                                                         {"hell", "o"},    {sp, "hello"},    {sp, "w"},
                                                         {"o", "r"},       {sp + "w", "or"}, {"l", "d"},
                                                         {sp + "wor", "ld"}};
  for (const auto& [a, b] : merges) {
    v.merges.push_back(a + " " + b);
    v.pieces.push_back(a + b);
  }
  v.types.assign(v.pieces.size(), 1);
  const auto find = [&](const std::string& p) {
    return static_cast<int32_t>(std::find(v.pieces.begin(), v.pieces.end(), p) - v.pieces.begin());
  };
  v.ids.hello = find("hello");
  v.ids.space_hello = find(sp + "hello");
  v.ids.space_world = find(sp + "world");
  v.ids.space = find(sp);
  for (auto [piece, id] : {std::pair{"<s>", &v.ids.bos}, std::pair{"</s>", &v.ids.eos}, std::pair{"<pad>", &v.ids.pad}}) {
    *id = static_cast<int32_t>(v.pieces.size());
    v.pieces.push_back(piece);
    v.types.push_back(3);
  }
  for (int i = 0; i < extra_pieces; ++i) {
    v.pieces.push_back("<extra_" + std::to_string(i) + ">");
    v.types.push_back(1);
  }
  v.ids.vocab_size = static_cast<int32_t>(v.pieces.size());
  return v;
}

enum class Kind { Norm, Bias, Conv, Weight };

struct Entry {
  std::string name;
  std::vector<int64_t> ne;
  Kind kind;
};

std::vector<Entry> catalogue(const MoonshineSpec& s, int64_t V) {
  const int64_t D = s.d_model, Fe = s.enc_ffn, Fd = s.dec_ffn;
  const auto& k = s.conv_kernels;
  std::vector<Entry> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, Kind kind) { t.push_back({std::move(n), std::move(ne), kind}); };
  add("enc.conv.0.weight", {k[0], 1, D}, Kind::Conv);
  add("enc.conv.1.weight", {k[1], D, 2 * D}, Kind::Conv);
  add("enc.conv.1.bias", {2 * D}, Kind::Bias);
  add("enc.conv.2.weight", {k[2], 2 * D, D}, Kind::Conv);
  add("enc.conv.2.bias", {D}, Kind::Bias);
  add("enc.conv.norm.weight", {D}, Kind::Norm);
  add("enc.conv.norm.bias", {D}, Kind::Bias);
  add("enc.final_norm.weight", {D}, Kind::Norm);
  const auto attn = [&](const std::string& p) {
    for (const char* w : {"q", "k", "v", "out"}) add(p + "." + w + ".weight", {D, D}, Kind::Weight);
  };
  for (int i = 0; i < s.enc_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    add(p + "norm_attn.weight", {D}, Kind::Norm);
    attn(p + "attn");
    add(p + "norm_ffn.weight", {D}, Kind::Norm);
    add(p + "ffn.fc1.weight", {D, Fe}, Kind::Weight);
    add(p + "ffn.fc1.bias", {Fe}, Kind::Bias);
    add(p + "ffn.fc2.weight", {Fe, D}, Kind::Weight);
    add(p + "ffn.fc2.bias", {D}, Kind::Bias);
  }
  add("dec.token_embd.weight", {D, V}, Kind::Weight);
  add("dec.final_norm.weight", {D}, Kind::Norm);
  for (int i = 0; i < s.dec_layers; ++i) {
    const std::string p = "dec.blocks." + std::to_string(i) + ".";
    add(p + "norm_self.weight", {D}, Kind::Norm);
    attn(p + "self_attn");
    add(p + "norm_cross.weight", {D}, Kind::Norm);
    attn(p + "cross_attn");
    add(p + "norm_ffn.weight", {D}, Kind::Norm);
    add(p + "ffn.fc1.weight", {D, 2 * Fd}, Kind::Weight);
    add(p + "ffn.fc1.bias", {2 * Fd}, Kind::Bias);
    add(p + "ffn.fc2.weight", {Fd, D}, Kind::Weight);
    add(p + "ffn.fc2.bias", {D}, Kind::Bias);
  }
  return t;
}

// The scripted decoder's values: script token k embeds as the unit vector of dimension k; the
// first block's gated feed-forward adds 100 times the next dimension (gate bias 10, value the
// input, fc2 a shifted identity); every other decoder projection is zero, so the next token is
// always the script's next one, whatever the audio.
bool scripted_values(const MoonshineSpec& s, const Entry& e, std::vector<float>& v) {
  const int64_t D = s.d_model, Fd = s.dec_ffn;
  const int64_t n_script = static_cast<int64_t>(s.script.size());
  if (e.name.rfind("dec.", 0) != 0) return false;
  std::fill(v.begin(), v.end(), 0.0f);
  if (e.kind == Kind::Norm) std::fill(v.begin(), v.end(), 1.0f);
  if (e.name == "dec.token_embd.weight")
    for (int64_t k = 0; k < n_script && k < D; ++k) v[static_cast<size_t>(s.script[static_cast<size_t>(k)] * D + k)] = 1.0f;
  if (e.name == "dec.blocks.0.ffn.fc1.weight")
    for (int64_t j = 0; j < std::min(D, Fd); ++j) v[static_cast<size_t>(j * D + j)] = 1.0f;
  if (e.name == "dec.blocks.0.ffn.fc1.bias")
    for (int64_t j = Fd; j < 2 * Fd; ++j) v[static_cast<size_t>(j)] = 10.0f;
  if (e.name == "dec.blocks.0.ffn.fc2.weight") {  // output row i reads value i − 1; the last also itself
    const int64_t n = std::min({D, Fd, n_script});
    for (int64_t i = 1; i < n; ++i) v[static_cast<size_t>(i * Fd + i - 1)] = 10.0f;
    if (n >= 1) v[static_cast<size_t>((n - 1) * Fd + n - 1)] = 10.0f;
  }
  return true;
}

void write_keys(const MoonshineSpec& s, const Vocab& v, vt::gguf::Writer& w) {
  const auto omitted = [&](const char* key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const char* k, int x) { if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(x)); };
  const auto str = [&](const char* k, const std::string& x) { if (!omitted(k)) w.set_string(k, x); };
  const auto list = [&](const char* k, std::vector<int32_t> x) { if (!omitted(k)) w.set_array<int32_t>(k, x); };
  str("general.architecture", "moonshine");
  str("general.name", s.name);
  w.set_string_array("general.languages", {"en"});
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "gpt2");
  w.set_string_array("tokenizer.ggml.tokens", v.pieces);
  w.set_string_array("tokenizer.ggml.merges", v.merges);
  w.set_array<int32_t>("tokenizer.ggml.token_type", v.types);
  w.set<uint32_t>("tokenizer.ggml.bos_token_id", static_cast<uint32_t>(v.ids.bos));
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", static_cast<uint32_t>(v.ids.eos));
  u32("stt.moonshine.encoder.n_layers", s.enc_layers);
  u32("stt.moonshine.encoder.d_model", s.d_model);
  u32("stt.moonshine.encoder.n_heads", s.n_heads);
  u32("stt.moonshine.encoder.ffn_dim", s.enc_ffn);
  str("stt.moonshine.encoder.activation", "gelu");
  u32("stt.moonshine.decoder.n_layers", s.dec_layers);
  u32("stt.moonshine.decoder.d_model", s.d_model);
  u32("stt.moonshine.decoder.n_heads", s.n_heads);
  u32("stt.moonshine.decoder.ffn_dim", s.dec_ffn);
  str("stt.moonshine.decoder.activation", "silu");
  u32("stt.moonshine.decoder.vocab_size", v.ids.vocab_size);
  u32("stt.moonshine.decoder.max_position_embeddings", s.max_positions);
  u32("stt.moonshine.bos_token_id", v.ids.bos);
  u32("stt.moonshine.eos_token_id", v.ids.eos);
  u32("stt.moonshine.pad_token_id", v.ids.pad);
  u32("stt.moonshine.decoder_start_token_id", s.script.empty() ? v.ids.bos : s.script.front());
  if (!omitted("stt.moonshine.partial_rotary_factor")) w.set<float>("stt.moonshine.partial_rotary_factor", s.partial_rotary);
  if (s.pad_head_dim > 0) u32("stt.moonshine.pad_head_dim_to_multiple_of", s.pad_head_dim);
  list("stt.moonshine.conv_stem.channels", {s.d_model, 2 * s.d_model, s.d_model});
  list("stt.moonshine.conv_stem.kernel_sizes", s.conv_kernels);
  list("stt.moonshine.conv_stem.strides", s.conv_strides);
  str("stt.frontend.type", "raw");
  u32("stt.frontend.sample_rate", 16000);
  if (s.edit_keys) s.edit_keys(w);
}

}  // namespace

MoonshineTokenIds moonshine_token_ids(int extra_pieces) { return vocab(extra_pieces).ids; }

vt::gguf::Result<void> write_moonshine(const MoonshineSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const Vocab v = vocab(spec.extra_pieces);
  write_keys(spec, v, w);
  const auto list = catalogue(spec, v.ids.vocab_size);
  for (size_t i = 0; i < list.size(); ++i) {
    const Entry& e = list[i];
    if (std::find(spec.omit_tensors.begin(), spec.omit_tensors.end(), e.name) != spec.omit_tensors.end()) continue;
    std::vector<int64_t> ne = e.ne;
    if (auto it = spec.tensor_shapes.find(e.name); it != spec.tensor_shapes.end()) ne = it->second;
    int64_t count = 1;
    for (int64_t d : ne) count *= d;
    std::vector<float> values = seeded_values(static_cast<size_t>(count), spec.seed + static_cast<uint32_t>(i), spec.scale);
    if (e.kind == Kind::Norm)
      for (float& x : values) x += 1.0f;
    if (!spec.script.empty() && ne == e.ne) scripted_values(spec, e, values);
    vt::Type type = e.kind == Kind::Weight ? spec.weight_type : e.kind == Kind::Conv ? spec.conv_type : vt::Type::F32;
    if (auto it = spec.tensor_types.find(e.name); it != spec.tensor_types.end()) type = it->second;
    std::vector<uint8_t> bytes(vt::row_size(type, count));
    const vt::TypeConversions* conv = vt::get_type_traits(type);
    if (conv != nullptr && conv->from_float != nullptr) conv->from_float(values.data(), bytes.data(), count);
    if (auto r = w.add_tensor(e.name, type, ne, bytes); !r) return r;
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
