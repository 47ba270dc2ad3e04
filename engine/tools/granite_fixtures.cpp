// Tiny granite_speech model files.
#include "granite_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

using Entry = CatalogueWeight;
using Kind = WeightRole;

constexpr int kNfft = 512, kWin = 400;

// The UTF-8 text of code point `cp` (below 0x800, which is all the byte glyphs need).
std::string utf8(unsigned cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

// The byte-level glyph of every byte: printable Latin-1 bytes stand for themselves, the others for
// code points from 256 on, in byte order.
std::vector<std::string> byte_glyphs() {
  std::vector<std::string> g(256);
  unsigned next = 256;
  for (unsigned b = 0; b < 256; ++b) {
    const bool own = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
    g[b] = utf8(own ? b : next++);
  }
  return g;
}

std::vector<Entry> catalogue(const GraniteSpec& s, int64_t V) {
  const int64_t H = s.enc_hidden, Q = s.prj_hidden, Fq = s.prj_intermediate;
  const int64_t Ce = H * (1 + static_cast<int64_t>(s.cat_hidden_layers.size()));
  const int64_t D = s.dec_hidden, Fd = s.dec_intermediate, Ad = int64_t{s.dec_heads} * s.head_dim;
  const int64_t Kd = int64_t{s.kv_heads} * s.head_dim;
  std::vector<Entry> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, Kind k) { t.push_back({std::move(n), std::move(ne), k}); };
  add_granite_encoder(t, {s.enc_layers, s.enc_hidden, s.enc_heads, s.enc_head_dim, s.num_mels, s.ctc_classes, s.ff_mult,
                          s.conv_kernel, s.conv_expansion, s.max_pos_emb},
                      false);
  add("proj.query", {Q, 3, 1}, Kind::Matrix);
  add("proj.linear.weight", {Q, D}, Kind::Matrix);
  add("proj.linear.bias", {D}, Kind::Small);
  add("proj.qformer.final_norm.weight", {Q}, Kind::Small);
  add("proj.qformer.final_norm.bias", {Q}, Kind::Small);
  for (int i = 0; i < s.prj_layers; ++i) {
    const std::string p = "proj.qformer.blocks." + std::to_string(i) + ".";
    for (const char* a : {"q", "k", "v", "out"}) {
      add(p + "self_attn." + a + ".weight", {Q, Q}, Kind::Matrix);
      add(p + "self_attn." + a + ".bias", {Q}, Kind::Small);
    }
    add(p + "norm_self_attn.weight", {Q}, Kind::Small);
    add(p + "norm_self_attn.bias", {Q}, Kind::Small);
    for (const char* a : {"q", "k", "v", "out"}) {
      const bool from_encoder = std::strcmp(a, "k") == 0 || std::strcmp(a, "v") == 0;
      add(p + "cross_attn." + a + ".weight", {from_encoder ? Ce : Q, Q}, Kind::Matrix);
      add(p + "cross_attn." + a + ".bias", {Q}, Kind::Small);
    }
    add(p + "norm_cross_attn.weight", {Q}, Kind::Small);
    add(p + "norm_cross_attn.bias", {Q}, Kind::Small);
    add(p + "ffn.up.weight", {Q, Fq}, Kind::Matrix);
    add(p + "ffn.up.bias", {Fq}, Kind::Small);
    add(p + "ffn.down.weight", {Fq, Q}, Kind::Matrix);
    add(p + "ffn.down.bias", {Q}, Kind::Small);
    add(p + "norm_ffn.weight", {Q}, Kind::Small);
    add(p + "norm_ffn.bias", {Q}, Kind::Small);
  }
  add("dec.token_embd.weight", {D, V}, Kind::Matrix);
  for (int l = 0; l < s.dec_layers; ++l) {
    const std::string p = "dec.blocks." + std::to_string(l) + ".";
    add(p + "norm_attn.weight", {D}, Kind::Small);
    add(p + "norm_ffn.weight", {D}, Kind::Small);
    add(p + "attn.q.weight", {D, Ad}, Kind::Matrix);
    add(p + "attn.k.weight", {D, Kd}, Kind::Matrix);
    add(p + "attn.v.weight", {D, Kd}, Kind::Matrix);
    add(p + "attn.o.weight", {Ad, D}, Kind::Matrix);
    add(p + "ffn.gate.weight", {D, Fd}, Kind::Matrix);
    add(p + "ffn.up.weight", {D, Fd}, Kind::Matrix);
    add(p + "ffn.down.weight", {Fd, D}, Kind::Matrix);
  }
  add("dec.output_norm.weight", {D}, Kind::Small);
  if (!s.tied) add("dec.output.weight", {D, V}, Kind::Matrix);
  return t;
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Scale-like vectors around 1: layer norm weights, the decoder's RMS norm weights, batch-norm variances.
bool is_unit_scale(const std::string& n) {
  return (n.find("norm") != std::string::npos && ends_with(n, ".weight")) || ends_with(n, "conv.bn.weight") ||
         ends_with(n, "running_var");
}

// The scripted chain: the prompt's last token, the script's pieces, then the end token.
std::vector<std::string> script_chain(const GraniteSpec& s) {
  std::vector<std::string> chain = {s.role_tokens ? "<|end_of_role|>" : ":"};
  chain.insert(chain.end(), s.script.begin(), s.script.end());
  if (s.script_eos) chain.push_back("<|end_of_text|>");
  return chain;
}

std::vector<float> scripted_values(const GraniteSpec& s, const std::vector<std::string>& pieces, const Entry& t,
                                   std::vector<float> v) {
  if (t.name.rfind("dec.", 0) != 0) return v;  // finite is all the encoder and projector need
  std::fill(v.begin(), v.end(), 0.0f);
  if (is_unit_scale(t.name)) std::fill(v.begin(), v.end(), 1.0f);
  const auto chain = script_chain(s);
  const int64_t n = static_cast<int64_t>(chain.size()), D = s.dec_hidden, F = s.dec_intermediate;
  if (t.name == "dec.token_embd.weight" || t.name == "dec.output.weight")
    for (int64_t i = 0; i < n; ++i) {
      const auto it = std::find(pieces.begin(), pieces.end(), chain[static_cast<size_t>(i)]);
      if (it != pieces.end()) v[static_cast<size_t>((it - pieces.begin()) * D + i)] = 1.0f;
    }
  if (t.name == "dec.blocks.0.ffn.gate.weight" || t.name == "dec.blocks.0.ffn.up.weight")
    for (int64_t j = 0; j < n; ++j) v[static_cast<size_t>(j * D + j)] = 1.0f;
  if (t.name == "dec.blocks.0.ffn.down.weight")
    for (int64_t j = 0; j < n; ++j) {
      const int64_t next = j + 1 < n ? j + 1 : (s.script_eos ? -1 : j);  // the last piece loops without an end
      if (next >= 0) v[static_cast<size_t>(next * F + j)] = 100.0f;
    }
  return v;
}

void write_keys(const GraniteSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const auto u32 = [&](const std::string& k, int v) { if (!s.omits(k)) w.set<uint32_t>(k, static_cast<uint32_t>(v)); };
  const auto f32 = [&](const std::string& k, float v) { if (!s.omits(k)) w.set<float>(k, v); };
  const auto str = [&](const std::string& k, const std::string& v) { if (!s.omits(k)) w.set_string(k, v); };
  const auto flag = [&](const std::string& k, bool v) { if (!s.omits(k)) w.set<bool>(k, v); };
  str("general.architecture", "granite_speech");
  str("general.name", s.name);
  if (!s.variant.empty()) str("stt.variant", s.variant);
  flag("stt.capability.word_timestamps", s.word_timestamps);
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "granite");
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  w.set_string_array("tokenizer.ggml.merges", {"U S"});
  std::vector<int32_t> types;
  for (const std::string& p : pieces) types.push_back(p.rfind("<|", 0) == 0 ? 3 : 1);
  w.set_array<int32_t>("tokenizer.ggml.token_type", types);
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", 0);
  w.set<uint32_t>("tokenizer.ggml.bos_token_id", 0);
  if (s.role_tokens)
    str("tokenizer.chat_template", "{% for m in messages %}<|start_of_role|>{{ m.role }}<|end_of_role|>{{ m.content }}"
                                   "<|end_of_text|>\n{% endfor %}");
  w.set_string_array("general.languages", {"en"});
  const std::string e = "stt.granite.encoder.", p = "stt.granite.projector.", d = "stt.granite.decoder.";
  u32(e + "n_layers", s.enc_layers);
  u32(e + "hidden", s.enc_hidden);
  u32(e + "n_heads", s.enc_heads);
  u32(e + "head_dim", s.enc_head_dim);
  u32(e + "input_dim", 2 * s.num_mels);
  u32(e + "output_dim", s.ctc_classes);
  u32(e + "feedforward_mult", s.ff_mult);
  u32(e + "conv_kernel_size", s.conv_kernel);
  u32(e + "conv_expansion", s.conv_expansion);
  u32(e + "max_pos_emb", s.max_pos_emb);
  u32(e + "context_size", s.context_size);
  if (!s.cat_hidden_layers.empty() && !s.omits(e + "cat_hidden_layers"))
    w.set_array<int32_t>(e + "cat_hidden_layers", s.cat_hidden_layers);
  u32(p + "n_layers", s.prj_layers);
  u32(p + "hidden", s.prj_hidden);
  u32(p + "intermediate", s.prj_intermediate);
  u32(p + "n_heads", s.prj_heads);
  u32(p + "encoder_hidden_size", s.enc_hidden * (1 + static_cast<int>(s.cat_hidden_layers.size())));
  u32(p + "cross_attn_frequency", 1);
  str(p + "hidden_act", "gelu");
  f32(p + "layer_norm_eps", 1e-12f);
  u32(p + "max_pos_emb", 2048);
  str(p + "position_embedding_type", "absolute");
  u32(d + "n_layers", s.dec_layers);
  u32(d + "hidden_size", s.dec_hidden);
  u32(d + "intermediate_size", s.dec_intermediate);
  u32(d + "n_heads", s.dec_heads);
  u32(d + "n_kv_heads", s.kv_heads);
  u32(d + "head_dim", s.head_dim);
  str(d + "hidden_act", "silu");
  f32(d + "rms_norm_eps", 1e-5f);
  f32(d + "rope_theta", 10000.0f);
  u32(d + "max_position_embeddings", s.max_positions);
  flag(d + "tie_word_embeddings", s.tied);
  u32(d + "vocab_size", static_cast<int>(pieces.size()));
  f32(d + "embedding_multiplier", s.embedding_multiplier);
  f32(d + "logits_scaling", s.logits_scaling);
  f32(d + "attention_multiplier", s.attention_multiplier);
  f32(d + "residual_multiplier", s.residual_multiplier);
  u32("stt.granite.audio_token_id", 1);
  u32("stt.granite.downsample_rate", s.downsample_rate);
  u32("stt.granite.window_size", s.window_size);
  str("stt.frontend.type", "mel");
  u32("stt.frontend.num_mels", s.num_mels);
  u32("stt.frontend.sample_rate", 16000);
  u32("stt.frontend.n_fft", kNfft);
  u32("stt.frontend.win_length", kWin);
  u32("stt.frontend.hop_length", 160);
  str("stt.frontend.window", "hann");
  str("stt.frontend.normalize", "per_utterance");
  f32("stt.frontend.dither", 0.0f);
  f32("stt.frontend.pre_emphasis", 0.0f);
  f32("stt.frontend.f_min", 0.0f);
  f32("stt.frontend.f_max", 8000.0f);
  str("stt.frontend.mel_norm", "htk");
  if (s.edit_keys) s.edit_keys(w);
}

// A triangular mel filterbank and a periodic Hann window of the fixture's front end.
void add_frontend_tensors(const GraniteSpec& s, vt::gguf::Writer& w) {
  const int bins = kNfft / 2 + 1;
  std::vector<float> fb(static_cast<size_t>(s.num_mels) * bins, 0.0f);
  for (int m = 0; m < s.num_mels; ++m) {
    const double centre = 1.0 + (bins - 2.0) * (m + 0.5) / s.num_mels, width = (bins - 2.0) / s.num_mels + 1.0;
    for (int b = 0; b < bins; ++b) {
      const double x = 1.0 - std::abs(b - centre) / width;
      if (x > 0) fb[static_cast<size_t>(m) * bins + static_cast<size_t>(b)] = static_cast<float>(x);
    }
  }
  std::vector<float> win(kWin);
  for (int i = 0; i < kWin; ++i) win[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / kWin));
  (void)add_typed_tensor(w, "frontend.mel_filterbank", vt::Type::F32, {bins, s.num_mels}, fb);
  (void)add_typed_tensor(w, "frontend.window", vt::Type::F32, {kWin}, win);
}

}  // namespace

void add_granite_encoder(std::vector<CatalogueWeight>& t, const GraniteEncoderSizes& s, bool joined_names) {
  const int64_t H = s.hidden, I = 2 * int64_t{s.num_mels}, O = s.ctc_classes, M = int64_t{s.ff_mult} * H;
  const int64_t E = int64_t{s.conv_expansion} * H, K = s.conv_kernel, A = int64_t{s.heads} * s.head_dim;
  const int64_t P = s.max_pos_emb;
  const auto add = [&](std::string n, std::vector<int64_t> ne, WeightRole k) { t.push_back({std::move(n), std::move(ne), k}); };
  add("enc.input_linear.weight", {I, H}, WeightRole::Matrix);
  add("enc.input_linear.bias", {H}, WeightRole::Small);
  add("enc.ctc_proj.weight", {H, O}, WeightRole::Matrix);
  add("enc.ctc_proj.bias", {O}, WeightRole::Small);
  add("enc.ctc_bypass.weight", {O, H}, WeightRole::Matrix);
  add("enc.ctc_bypass.bias", {H}, WeightRole::Small);
  for (int i = 0; i < s.layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    // A block's three-part names ("ff1.up.weight") join their first two parts in the joined form.
    const auto part = [&](std::string n, std::vector<int64_t> ne, WeightRole k) {
      const size_t dot = n.find('.');
      if (joined_names && n.find('.', dot + 1) != std::string::npos) n[dot] = '_';
      add(p + n, std::move(ne), k);
    };
    const auto norm = [&](const std::string& n) {
      part(n + ".weight", {H}, WeightRole::Small);
      part(n + ".bias", {H}, WeightRole::Small);
    };
    const auto ffn = [&](const std::string& n) {
      part(n + ".up.weight", {H, M}, WeightRole::Matrix);
      part(n + ".up.bias", {M}, WeightRole::Small);
      part(n + ".down.weight", {M, H}, WeightRole::Matrix);
      part(n + ".down.bias", {H}, WeightRole::Small);
    };
    norm("norm_ff1");
    ffn("ff1");
    norm("norm_attn");
    part("attn.q.weight", {H, A}, WeightRole::Matrix);
    part("attn.kv.weight", {H, 2 * A}, WeightRole::Matrix);
    part("attn.out.weight", {A, H}, WeightRole::Matrix);
    part("attn.out.bias", {H}, WeightRole::Small);
    part("attn.rel_pos_emb.weight", {s.head_dim, 2 * P + 1}, WeightRole::Matrix);
    norm("norm_conv");
    part("conv.pointwise1.weight", {1, H, 2 * E}, WeightRole::Kernel);
    part("conv.pointwise1.bias", {2 * E}, WeightRole::Small);
    part("conv.depthwise.weight", {K, 1, E}, WeightRole::Kernel);
    for (const char* n : {"weight", "bias", "running_mean", "running_var"}) part(std::string("conv.bn.") + n, {E}, WeightRole::Small);
    part("conv.pointwise2.weight", {1, E, H}, WeightRole::Kernel);
    part("conv.pointwise2.bias", {H}, WeightRole::Small);
    norm("norm_ff2");
    ffn("ff2");
    norm("norm_post");
  }
}

std::vector<std::string> granite_pieces(const GraniteSpec& spec) {
  std::vector<std::string> p = {"<|end_of_text|>", "<|audio|>", "<|pad|>"};
  if (spec.role_tokens) p.insert(p.end(), {"<|start_of_role|>", "<|end_of_role|>"});
  for (std::string& g : byte_glyphs()) p.push_back(std::move(g));
  p.push_back("US");
  for (const std::string& s : spec.script)
    if (std::find(p.begin(), p.end(), s) == p.end()) p.push_back(s);
  finish_vocabulary(p, spec.omit_pieces, spec.vocab_size);
  return p;
}

vt::gguf::Result<void> write_granite(const GraniteSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = granite_pieces(spec);
  write_keys(spec, pieces, w);
  auto r = add_catalogue(w, spec.overrides(), catalogue(spec, static_cast<int64_t>(pieces.size())), spec.weight_type,
                         spec.conv_type, spec.seed, spec.scale, [&](const Entry& t, std::vector<float>& v, uint32_t) {
                           if (is_unit_scale(t.name))
                             for (float& x : v) x = 1.0f + x;
                           if (spec.scripted) v = scripted_values(spec, pieces, t, std::move(v));
                         });
  if (!r) return r;
  if (spec.frontend_tensors) add_frontend_tensors(spec, w);
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
