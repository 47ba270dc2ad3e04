// Tiny realtime voxtral model files.
#include "voxtral_realtime_fixtures.h"

#include <algorithm>
#include <cmath>

namespace transcribe::fixtures {
namespace {

constexpr int kPadId = 32;
constexpr int kNFft = 400, kWinLength = 400, kHop = 160;

bool is_control(const std::string& p) { return p.size() > 2 && p.front() == '[' && p.back() == ']'; }

std::vector<CatalogueWeight> catalogue(const VoxtralRealtimeSpec& s, int64_t V) {
  const int64_t D = s.d_model, M = s.num_mels, F = s.ffn_dim, Qe = int64_t{s.enc_heads} * s.enc_head_dim;
  const int64_t H = s.hidden, I = s.intermediate, P = D * s.downsample, A = s.ada_hidden;
  const int64_t Qd = int64_t{s.dec_heads} * s.head_dim, KV = int64_t{s.kv_heads} * s.head_dim;
  using R = WeightRole;
  std::vector<CatalogueWeight> t = {
      {"enc.conv.0.weight", {3, M, D}, R::Kernel}, {"enc.conv.0.bias", {D}, R::Small},
      {"enc.conv.1.weight", {3, D, D}, R::Kernel}, {"enc.conv.1.bias", {D}, R::Small},
      {"enc.final_norm.weight", {D}, R::Small},
  };
  for (int i = 0; i < s.enc_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    const CatalogueWeight block[] = {
        {p + "norm_attn.weight", {D}, R::Small},   {p + "attn.q.weight", {D, Qe}, R::Matrix},
        {p + "attn.q.bias", {Qe}, R::Small},       {p + "attn.k.weight", {D, Qe}, R::Matrix},
        {p + "attn.v.weight", {D, Qe}, R::Matrix}, {p + "attn.v.bias", {Qe}, R::Small},
        {p + "attn.out.weight", {Qe, D}, R::Matrix}, {p + "attn.out.bias", {D}, R::Small},
        {p + "norm_ffn.weight", {D}, R::Small},    {p + "ffn.gate.weight", {D, F}, R::Matrix},
        {p + "ffn.up.weight", {D, F}, R::Matrix},  {p + "ffn.down.weight", {F, D}, R::Matrix},
        {p + "ffn.down.bias", {D}, R::Small},
    };
    t.insert(t.end(), std::begin(block), std::end(block));
  }
  const CatalogueWeight middle[] = {{"proj.linear_1.weight", {P, H}, R::Matrix},
                                    {"proj.linear_2.weight", {H, H}, R::Matrix},
                                    {"dec.token_embd.weight", {H, V}, R::Matrix}};
  t.insert(t.end(), std::begin(middle), std::end(middle));
  for (int l = 0; l < s.dec_layers; ++l) {
    const std::string p = "dec.blocks." + std::to_string(l) + ".";
    const CatalogueWeight layer[] = {
        {p + "norm_attn.weight", {H}, R::Small},    {p + "norm_ffn.weight", {H}, R::Small},
        {p + "attn.q.weight", {H, Qd}, R::Matrix},  {p + "attn.k.weight", {H, KV}, R::Matrix},
        {p + "attn.v.weight", {H, KV}, R::Matrix},  {p + "attn.o.weight", {Qd, H}, R::Matrix},
        {p + "ffn.gate.weight", {H, I}, R::Matrix}, {p + "ffn.up.weight", {H, I}, R::Matrix},
        {p + "ffn.down.weight", {I, H}, R::Matrix}, {p + "ada.linear_1.weight", {H, A}, R::Matrix},
        {p + "ada.linear_2.weight", {A, H}, R::Matrix},
    };
    t.insert(t.end(), std::begin(layer), std::end(layer));
  }
  t.push_back({"dec.output_norm.weight", {H}, R::Small});
  t.push_back({"dec.time_embed.inv_freq", {H / 2}, R::Small});
  return t;
}

int32_t piece_id(const std::vector<std::string>& pieces, const std::string& p) {
  const auto it = std::find(pieces.begin(), pieces.end(), p);
  return it == pieces.end() ? -1 : static_cast<int32_t>(it - pieces.begin());
}

bool is_norm_weight(const std::string& n);

// Slot 0 holds the pad token, slot i the script's piece i − 1, the slot after them the end token.
void scripted_values(const VoxtralRealtimeSpec& s, const std::vector<std::string>& pieces, const std::string& name,
                     std::vector<float>& v) {
  if (name.rfind("dec.", 0) != 0 && name != "proj.linear_2.weight") return;
  if (name == "dec.time_embed.inv_freq") return;
  std::fill(v.begin(), v.end(), is_norm_weight(name) ? 1.0f : 0.0f);
  const int64_t words = static_cast<int64_t>(s.script.size()), H = s.hidden, I = s.intermediate;
  if (name == "dec.token_embd.weight") {
    const auto put = [&](int32_t id, int64_t slot) {
      if (id >= 0 && slot < H) v[static_cast<size_t>(id * H + slot)] = 1.0f;
    };
    put(kPadId, 0);
    for (int64_t i = 0; i < words; ++i) put(piece_id(pieces, s.script[static_cast<size_t>(i)]), i + 1);
    put(2, words + 1);
  }
  if (name == "dec.blocks.0.ffn.gate.weight" || name == "dec.blocks.0.ffn.up.weight")
    for (int64_t j = 0; j < std::min(words + 2, std::min(H, I)); ++j) v[static_cast<size_t>(j * H + j)] = 1.0f;
  if (name == "dec.blocks.0.ffn.down.weight")
    for (int64_t j = 0; j <= words; ++j)
      if (j + 1 < H && j < I) v[static_cast<size_t>((j + 1) * I + j)] = 100.0f;
}

bool is_norm_weight(const std::string& n) {
  return n.find("norm") != std::string::npos && n.size() > 7 && n.compare(n.size() - 7, 7, ".weight") == 0;
}

void write_keys(const VoxtralRealtimeSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const KeyWriter k{w, s};
  k.general("voxtral_realtime", s.name, s.variant);
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "qwen2");
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  w.set_string_array("tokenizer.ggml.merges", {"h e", "he l"});
  std::vector<int32_t> types;
  for (size_t i = 0; i < pieces.size(); ++i) types.push_back(i < 3 || is_control(pieces[i]) ? 3 : 1);
  w.set_array<int32_t>("tokenizer.ggml.token_type", types);
  w.set<uint32_t>("tokenizer.ggml.bos_token_id", 1);
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", 2);
  const std::string e = "stt.voxtral_realtime.encoder.", p = "stt.voxtral_realtime.projector.",
                    d = "stt.voxtral_realtime.decoder.", t = "stt.voxtral_realtime.time.";
  k.u32(e + "n_layers", s.enc_layers);
  k.u32(e + "d_model", s.d_model);
  k.u32(e + "n_heads", s.enc_heads);
  k.u32(e + "n_kv_heads", s.enc_heads);
  k.u32(e + "head_dim", s.enc_head_dim);
  k.u32(e + "ffn_dim", s.ffn_dim);
  k.u32(e + "num_mel_bins", s.num_mels);
  k.u32(e + "max_position_embeddings", s.enc_positions);
  k.u32(e + "sliding_window", s.enc_window);
  k.f32(e + "rope_theta", 1000000.0f);
  k.f32(e + "rms_norm_eps", 1e-5f);
  k.str(e + "hidden_act", "silu");
  k.u32(p + "downsample_factor", s.downsample);
  k.u32(p + "input_dim", s.d_model * s.downsample);
  k.str(p + "hidden_act", "gelu");
  k.u32(p + "audio_length_per_tok", s.audio_length_per_tok);
  write_lm_sizes(k, d, s);
  k.f32(d + "rms_norm_eps", 1e-5f);
  k.f32(d + "rope_theta", 1000000.0f);
  k.u32(d + "sliding_window", s.dec_window);
  k.u32(d + "max_position_embeddings", s.max_positions);
  k.flag(d + "tie_word_embeddings", true);
  k.u32(d + "vocab_size", static_cast<int>(pieces.size()));
  k.u32(t + "default_num_delay_tokens", s.default_delay);
  k.f32(t + "embed_theta", 10000.0f);
  k.u32(t + "embed_dim", s.hidden);
  k.u32(t + "ada_hidden", s.ada_hidden);
  k.u32("stt.voxtral_realtime.streaming_pad_token_id", kPadId);
  k.str("stt.frontend.type", "mel");
  k.u32("stt.frontend.num_mels", s.num_mels);
  k.u32("stt.frontend.sample_rate", 16000);
  k.u32("stt.frontend.n_fft", kNFft);
  k.u32("stt.frontend.win_length", kWinLength);
  k.u32("stt.frontend.hop_length", kHop);
  k.str("stt.frontend.window", "hann_periodic");
  k.str("stt.frontend.normalize", "global");
  k.f32("stt.frontend.global_log_mel_max", 1.5f);
  k.f32("stt.frontend.dither", 0.0f);
  k.f32("stt.frontend.pre_emphasis", 0.0f);
  k.f32("stt.frontend.f_min", 0.0f);
  k.f32("stt.frontend.f_max", 8000.0f);
  k.str("stt.frontend.pad_mode", "reflect");
  k.str("stt.frontend.mel_norm", "slaney");
  k.flag("stt.frontend.center", true);
  k.finish();
}

}  // namespace

std::vector<std::string> voxtral_realtime_pieces(const VoxtralRealtimeSpec& spec) {
  std::vector<std::string> p = {"<unk>", "<s>", "</s>"};
  while (p.size() < kPadId) p.push_back("[CTRL_" + std::to_string(p.size()) + "]");
  p.emplace_back("[STREAMING_PAD]");
  p.emplace_back("\xC4\xA0");  // the byte-level piece of a blank
  for (char c = 33; c < 127; ++c) p.emplace_back(1, c);
  for (const char* m : {"he", "hel"}) p.emplace_back(m);
  for (const std::string& word : spec.script)
    if (std::find(p.begin(), p.end(), word) == p.end()) p.push_back(word);
  finish_vocabulary(p, spec.omit_pieces, spec.vocab_size);
  return p;
}

vt::gguf::Result<void> write_voxtral_realtime(const VoxtralRealtimeSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = voxtral_realtime_pieces(spec);
  write_keys(spec, pieces, w);
  const auto list = catalogue(spec, static_cast<int64_t>(pieces.size()));
  auto r = add_catalogue(w, spec.overrides(), list, spec.weight_type, spec.conv_type, spec.seed, spec.scale,
                         [&](const CatalogueWeight& t, std::vector<float>& v, uint32_t) {
                           if (is_norm_weight(t.name))
                             for (float& x : v) x += 1.0f;
                           if (t.name == "dec.time_embed.inv_freq")  // 1 / theta^(2i / E), as a real model's
                             for (size_t i = 0; i < v.size(); ++i)
                               v[i] = static_cast<float>(std::pow(10000.0, -2.0 * static_cast<double>(i) /
                                                                               static_cast<double>(spec.hidden)));
                           if (spec.scripted) scripted_values(spec, pieces, t.name, v);
                           spec.apply_value(t.name, v);
                         });
  if (!r) return r;
  if (spec.frontend_tables) {
    const int bins = kNFft / 2 + 1;
    const auto bank = triangular_filterbank(spec.num_mels, bins, static_cast<size_t>(bins), 1);
    r = add_catalogue_tensor(w, spec.overrides(), "frontend.mel_filterbank", {bins, spec.num_mels}, vt::Type::F32, 0, 0.1f,
                             [&](std::vector<float>& v, bool own) {
                               if (own) v = bank;
                             });
    if (!r) return r;
    r = add_catalogue_tensor(w, spec.overrides(), "frontend.window", {kWinLength}, vt::Type::F32, 0, 0.1f,
                             [&](std::vector<float>& v, bool own) {
                               if (own) v = hann_window(kWinLength, kWinLength);
                             });
    if (!r) return r;
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
