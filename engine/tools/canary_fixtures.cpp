// Tiny canary model files.
#include "canary_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

using Role = WeightRole;
using Weight = CatalogueWeight;

std::vector<Weight> canary_weights(const CanarySpec& s, int64_t V) {
  const int64_t d = s.enc_d_model, D = s.dec_d_model, FF = s.dec_d_ff, P = s.max_position;
  std::vector<Weight> list;
  const auto w = [&](std::string n, std::vector<int64_t> ne, Role r) { list.push_back({std::move(n), std::move(ne), r}); };
  add_conformer_encoder(list, {s.enc_layers, s.enc_d_model, s.enc_heads, s.enc_d_ff, s.conv_kernel, s.channels,
                               s.num_mels, s.subsampling_factor});
  if (s.encoder_decoder_proj) {
    w("enc.proj.weight", {d, D}, Role::Matrix);
    w("enc.proj.bias", {D}, Role::Small);
  }
  w("dec.embed.token.weight", {D, V}, Role::Matrix);
  w("dec.embed.pos_enc", {D, P}, Role::Small);
  w("dec.embed.norm.weight", {D}, Role::Small);
  w("dec.embed.norm.bias", {D}, Role::Small);
  for (int l = 0; l < s.dec_layers; ++l) {
    const std::string b = "dec.layer." + std::to_string(l) + ".";
    for (const char* n : {"norm1", "norm2", "norm3"})
      for (const char* part : {".weight", ".bias"}) w(b + n + part, {D}, Role::Small);
    for (const char* a : {"self_attn.", "cross_attn."})
      for (const char* m : {"q", "k", "v", "o"}) {
        w(b + a + m + ".weight", {D, D}, Role::Matrix);
        w(b + a + m + ".bias", {D}, Role::Small);
      }
    w(b + "ffn.up.weight", {D, FF}, Role::Matrix);
    w(b + "ffn.up.bias", {FF}, Role::Small);
    w(b + "ffn.down.weight", {FF, D}, Role::Matrix);
    w(b + "ffn.down.bias", {D}, Role::Small);
  }
  w("dec.norm.weight", {D}, Role::Small);
  w("dec.norm.bias", {D}, Role::Small);
  w("dec.head.weight", {D, V}, Role::Matrix);
  w("dec.head.bias", {V}, Role::Small);
  return list;
}

bool has_suffix(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Layer-norm gains and the batch-norm gain: around 1 rather than around 0.
bool is_gain(const std::string& n) {
  if (!has_suffix(n, ".weight")) return false;
  return n.find("norm") != std::string::npos || has_suffix(n, "conv.bn.weight");
}

// Token v's code: D/2 entries +1 and D/2 entries −1, distinct for every v below 2^(D/2) − 1, so
// that a norm leaves it as it is and its dot product with itself beats every other code's.
std::vector<float> code_of(int64_t v, int64_t D) {
  std::vector<float> c(static_cast<size_t>(D), -1.0f);
  const int64_t half = D / 2;
  for (int64_t i = 0; i < half; ++i) {
    const bool bit = i < 62 && (((v + 1) >> i) & 1) != 0;
    c[static_cast<size_t>(bit ? i : half + i)] = 1.0f;
  }
  return c;
}

// The token greedy decoding must give after position p (the prompt fills 0 … n − 1).
int64_t next_token(const CanarySpec& s, int64_t p) {
  const int64_t k = p - (canary_prompt_length(s) - 1);
  if (k >= 0 && k < static_cast<int64_t>(s.script.size())) return canary_piece_id(s, s.script[static_cast<size_t>(k)]);
  if (k == static_cast<int64_t>(s.script.size()) && s.script_eos) return canary_piece_id(s, "<|endoftext|>");
  return canary_piece_id(s, "\xE2\x96\x81la");
}

std::vector<float> weight_values(const CanarySpec& s, const Weight& t, size_t count, uint32_t seed) {
  std::vector<float> v = seeded_values(count, seed, s.scale);
  const bool decoder = t.name.rfind("dec.", 0) == 0;
  if (!s.scripted || !decoder) {
    if (has_suffix(t.name, "running_var"))
      for (float& x : v) x = 0.5f + std::abs(x);
    else if (is_gain(t.name))
      for (float& x : v) x += 1.0f;
    return v;
  }
  // Scripted decoder: every layer adds zero, the position row decides the state, and the head
  // picks the token whose code it is.
  std::fill(v.begin(), v.end(), 0.0f);
  const int64_t D = s.dec_d_model;
  if (is_gain(t.name)) std::fill(v.begin(), v.end(), 1.0f);
  if (t.name == "dec.embed.token.weight" || t.name == "dec.head.weight")
    for (int64_t tok = 0; tok < t.ne[1]; ++tok) {
      const auto c = code_of(tok, D);
      std::copy(c.begin(), c.end(), v.begin() + tok * D);
    }
  if (t.name == "dec.embed.pos_enc")
    for (int64_t p = 0; p < t.ne[1]; ++p) {
      const auto c = code_of(next_token(s, p), D);
      for (int64_t e = 0; e < D; ++e) v[static_cast<size_t>(p * D + e)] = 1000.0f * c[static_cast<size_t>(e)];
    }
  return v;
}

void write_canary_keys(const CanarySpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const auto omitted = [&](const std::string& key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const std::string& k, int v) { if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(v)); };
  const auto i32 = [&](const std::string& k, int v) { if (!omitted(k) && v >= 0) w.set<int32_t>(k, v); };
  const auto f32 = [&](const std::string& k, float v) { if (!omitted(k)) w.set<float>(k, v); };
  const auto str = [&](const std::string& k, const std::string& v) { if (!omitted(k)) w.set_string(k, v); };
  const auto flag = [&](const std::string& k, bool v) { if (!omitted(k)) w.set<bool>(k, v); };
  const auto strs = [&](const std::string& k, const std::vector<std::string>& v) {
    if (!omitted(k) && !v.empty()) w.set_string_array(k, v);
  };
  str("general.architecture", "canary");
  str("general.name", s.name);
  if (!omitted("tokenizer.ggml.tokens")) {  // leaving the pieces out leaves the whole tokenizer out
    add_unigram_tokenizer(w, pieces, [&](size_t i) { return is_angle_piece(pieces[i]); }, 0);
    if (s.with_eos) w.set<int32_t>("tokenizer.ggml.eos_token_id", canary_piece_id(s, "<|endoftext|>"));
  }
  strs("general.languages", s.general_languages);
  strs("stt.canary.tokenizer.lang_codes", s.lang_codes);
  strs("stt.translation.pairs", s.pairs);
  const std::string e = "stt.canary.encoder.", d = "stt.canary.decoder.", t = "stt.canary.special.";
  const std::pair<const char*, int> encoder[] = {
      {"n_layers", s.enc_layers},         {"d_model", s.enc_d_model},
      {"n_heads", s.enc_heads},           {"d_ff", s.enc_d_ff},
      {"conv_kernel", s.conv_kernel},     {"subsampling_factor", s.subsampling_factor},
      {"subsampling_channels", s.channels}, {"pos_emb_max_len", s.pos_emb_max_len}};
  for (const auto& [k, v] : encoder) u32(e + k, v);
  flag(e + "use_bias", true);
  const int vocab = s.vocab_size > static_cast<int>(pieces.size()) ? s.vocab_size : static_cast<int>(pieces.size());
  const std::pair<const char*, int> decoder[] = {{"n_layers", s.dec_layers}, {"d_model", s.dec_d_model},
                                                 {"n_heads", s.dec_heads},   {"d_ff", s.dec_d_ff},
                                                 {"max_position", s.max_position}, {"vocab_size", vocab}};
  for (const auto& [k, v] : decoder) u32(d + k, v);
  str(d + "activation", s.activation);
  flag(d + "pre_ln", true);
  flag(d + "learn_positional_encodings", false);
  flag(d + "encoder_decoder_proj", s.encoder_decoder_proj);
  str("stt.canary.tokenizer.prompt_format", s.prompt_format);
  flag("stt.canary.tokenizer.single_sp", s.single_sp);
  const std::pair<const char*, const char*> specials[] = {
      {"startoftranscript_id", "<|startoftranscript|>"}, {"endoftext_id", "<|endoftext|>"},
      {"pad_id", "<pad>"},                               {"startofcontext_id", "<|startofcontext|>"},
      {"pnc_id", "<|pnc|>"},                             {"nopnc_id", "<|nopnc|>"},
      {"noitn_id", "<|noitn|>"},                         {"notimestamp_id", "<|notimestamp|>"},
      {"nodiarize_id", "<|nodiarize|>"},                 {"transcribe_id", "<|transcribe|>"},
      {"translate_id", "<|translate|>"}};
  for (const auto& [k, piece] : specials) i32(t + k, canary_piece_id(s, piece));
  for (const std::string& code : s.lang_keys) i32(t + "lang." + code + "_id", canary_piece_id(s, "<|" + code + "|>"));
  str("stt.frontend.type", "mel");
  u32("stt.frontend.num_mels", s.num_mels);
  u32("stt.frontend.sample_rate", 16000);
  u32("stt.frontend.n_fft", s.n_fft);
  u32("stt.frontend.win_length", 400);
  u32("stt.frontend.hop_length", 160);
  str("stt.frontend.window", "hann");
  str("stt.frontend.normalize", "per_feature");
  f32("stt.frontend.dither", 0.0f);
  f32("stt.frontend.pre_emphasis", 0.97f);
  f32("stt.frontend.f_min", 0.0f);
  f32("stt.frontend.f_max", 8000.0f);
  if (s.edit_keys) s.edit_keys(w);
}

// A triangular mel filterbank and a symmetric Hann window for the fixture's front end.
void write_frontend(const CanarySpec& s, vt::gguf::Writer& w) {
  const int bins = s.n_fft / 2 + 1;
  std::vector<float> bank(static_cast<size_t>(s.num_mels) * static_cast<size_t>(bins), 0.0f);
  const double spacing = (bins - 2.0) / s.num_mels;
  for (int m = 0; m < s.num_mels; ++m)
    for (int b = 0; b < bins; ++b) {
      const double x = 1.0 - std::abs(b - (1.0 + spacing * (m + 0.5))) / (spacing + 1.0);
      if (x > 0) bank[static_cast<size_t>(m) * static_cast<size_t>(bins) + static_cast<size_t>(b)] = static_cast<float>(x);
    }
  std::vector<float> hann(400);
  for (size_t i = 0; i < hann.size(); ++i) hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / 399.0));
  (void)add_typed_tensor(w, "frontend.mel_filterbank", vt::Type::F32, {bins, s.num_mels}, bank);
  (void)add_typed_tensor(w, "frontend.window", vt::Type::F32, {400}, hann);
}

}  // namespace

std::vector<std::string> canary_pieces(const CanarySpec& spec) {
  std::vector<std::string> p = {"<unk>",           "<|endoftext|>",        "<|startofcontext|>", "<|startoftranscript|>",
                                "<|emo:undefined|>", "<|pnc|>",            "<|nopnc|>",          "<|noitn|>",
                                "<|notimestamp|>", "<|nodiarize|>",        "<|transcribe|>",     "<|translate|>",
                                "<pad>",           "\xE2\x96\x81hello",    "\xE2\x96\x81world",  "\xE2\x96\x81la",
                                "s"};
  if (spec.space_piece) p.insert(p.begin() + 2, "\xE2\x96\x81");
  std::vector<std::string> codes = spec.lang_codes;
  for (const auto* list : {&spec.general_languages, &spec.lang_keys})
    for (const std::string& c : *list)
      if (std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
  for (const std::string& c : codes) p.push_back("<|" + c + "|>");
  for (int i = static_cast<int>(p.size()); i < spec.vocab_size; ++i) p.push_back("\xE2\x96\x81w" + std::to_string(i));
  return p;
}

int canary_piece_id(const CanarySpec& spec, const std::string& piece) {
  const auto p = canary_pieces(spec);
  const auto it = std::find(p.begin(), p.end(), piece);
  return it == p.end() ? -1 : static_cast<int>(it - p.begin());
}

int canary_prompt_length(const CanarySpec& spec) {
  if (spec.prompt_format == "canary") return 5;
  return spec.single_sp ? 10 : 9;
}

vt::gguf::Result<void> write_canary(const CanarySpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = canary_pieces(spec);
  write_canary_keys(spec, pieces, w);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  const auto list = canary_weights(spec, static_cast<int64_t>(pieces.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const Weight& t = list[i];
    const vt::Type type = t.role == Role::Matrix ? spec.weight_type
                          : t.role == Role::Kernel ? spec.conv_type
                                                   : vt::Type::F32;
    const uint32_t seed = spec.seed + static_cast<uint32_t>(i);
    auto r = add_catalogue_tensor(w, o, t.name, t.ne, type, seed, spec.scale, [&](std::vector<float>& v, bool own) {
      if (own) v = weight_values(spec, t, v.size(), seed);
    });
    if (!r) return r;
  }
  if (spec.frontend_tensors) write_frontend(spec, w);
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
