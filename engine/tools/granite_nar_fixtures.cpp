// Tiny non-autoregressive granite_speech model files.
#include "granite_nar_fixtures.h"

#include <algorithm>
#include <cstring>

#include "granite_fixtures.h"

namespace transcribe::fixtures {
namespace {

constexpr int kNfft = 512, kWin = 400, kHop = 160;
constexpr int32_t kEos = 1;

int bpe_classes(const GraniteNarSpec& s) { return s.bpe_classes < 0 ? s.vocab_size + 1 : s.bpe_classes; }

std::vector<CatalogueWeight> catalogue(const GraniteNarSpec& s) {
  std::vector<CatalogueWeight> t;
  add_granite_encoder(t, {s.enc_layers, s.enc_hidden, s.enc_heads, s.enc_head_dim, s.num_mels, s.ctc_classes,
                          s.ff_mult, s.conv_kernel, s.conv_expansion, s.max_pos_emb},
                      true);
  const int64_t H = s.enc_hidden, B = bpe_classes(s), Q = s.prj_hidden, R = int64_t{s.prj_mlp_ratio} * Q;
  const int64_t L = static_cast<int64_t>(s.layer_indices.size()), W = s.block_size, Dl = s.text_hidden;
  const auto add = [&](std::string n, std::vector<int64_t> ne, WeightRole k) { t.push_back({std::move(n), std::move(ne), k}); };
  if (B > 0) {
    add("enc.ctc_bpe.weight", {H, B}, WeightRole::Matrix);
    add("enc.ctc_bpe.bias", {B}, WeightRole::Small);
  }
  add("prj.layer_projector.weight", {H * L, Q}, WeightRole::Matrix);
  add("prj.layer_projector.bias", {Q}, WeightRole::Small);
  add("prj.out_norm.weight", {Q}, WeightRole::Small);
  add("prj.out_norm.bias", {Q}, WeightRole::Small);
  add("prj.out_linear.weight", {Q, Dl}, WeightRole::Matrix);
  add("prj.out_linear.bias", {Dl}, WeightRole::Small);
  add("prj.query", {Q, W / std::max(1, s.downsample_rate), 1}, WeightRole::Matrix);
  add("prj.window_positions", {Q, W, 1}, WeightRole::Matrix);
  for (int64_t i = 0; i < L; ++i) {
    add("prj.layer_norms." + std::to_string(i) + ".weight", {H}, WeightRole::Small);
    add("prj.layer_norms." + std::to_string(i) + ".bias", {H}, WeightRole::Small);
  }
  for (int j = 0; j < s.prj_layers; ++j) {
    const std::string p = "prj.blocks." + std::to_string(j) + ".";
    add(p + "norm_attn.weight", {Q}, WeightRole::Small);
    add(p + "norm_attn.bias", {Q}, WeightRole::Small);
    for (const char* a : {"q", "k", "v", "o"}) {
      add(p + "cross_attn_" + a + ".weight", {Q, Q}, WeightRole::Matrix);
      add(p + "cross_attn_" + a + ".bias", {Q}, WeightRole::Small);
    }
    add(p + "norm_ffn.weight", {Q}, WeightRole::Small);
    add(p + "norm_ffn.bias", {Q}, WeightRole::Small);
    add(p + "ffn_fc1.weight", {Q, R}, WeightRole::Matrix);
    add(p + "ffn_fc1.bias", {R}, WeightRole::Small);
    add(p + "ffn_fc2.weight", {R, Q}, WeightRole::Matrix);
    add(p + "ffn_fc2.bias", {Q}, WeightRole::Small);
  }
  add_causal_lm_decoder(t, {"blocks", s.text_layers, s.text_hidden, s.text_intermediate, s.text_heads, s.kv_heads,
                            s.head_dim},
                        s.vocab_size);
  return t;
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_unit_scale(const std::string& n) {
  return (n.find("norm") != std::string::npos && ends_with(n, ".weight")) || ends_with(n, "conv_bn.weight") ||
         ends_with(n, "running_var");
}

int32_t piece_id(const std::vector<std::string>& pieces, const std::string& p) {
  return static_cast<int32_t>(std::find(pieces.begin(), pieces.end(), p) - pieces.begin());
}

// Scripted heads and decoder (see the header); the encoder and projector stay seeded.
void script(const GraniteNarSpec& s, const std::vector<std::string>& pieces, const CatalogueWeight& t,
            std::vector<float>& v) {
  const bool head = t.name.rfind("enc.ctc_", 0) == 0 && t.name != "enc.ctc_bypass.weight" && t.name != "enc.ctc_bypass.bias";
  if (!head && t.name.rfind("dec.", 0) != 0) return;
  std::fill(v.begin(), v.end(), is_unit_scale(t.name) ? 1.0f : 0.0f);
  const int32_t draft = piece_id(pieces, kGraniteNarDraftPiece), text = piece_id(pieces, "hello\xE2\x96\x81world");
  if (t.name == "enc.ctc_proj.bias") v[s.silent ? 0 : 1] = s.silent ? 100.0f : 20.0f;
  if (t.name == "enc.ctc_bpe.bias") v[static_cast<size_t>(s.bpe_blank_id == 0 ? draft + 1 : draft)] = 10.0f;
  if (t.name == "dec.token_embd.weight") {  // [hidden, vocab]: the end token on axis 0, both pieces on axis 1
    const size_t H = static_cast<size_t>(s.text_hidden);
    v[static_cast<size_t>(kEos) * H + 0] = 1.0f;
    v[static_cast<size_t>(draft) * H + 1] = 1.0f;
    v[static_cast<size_t>(text) * H + 1] = 2.0f;
  }
}

void write_keys(const GraniteNarSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const KeyWriter k(w, s);
  k.general("granite_speech_nar", "tiny-granite-speech-nar", "");
  add_unigram_tokenizer(w, pieces, [](size_t i) { return i < 2; }, 0);
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", kEos);
  w.set_string_array("general.languages", {"en"});
  const std::string e = "stt.granite_nar.encoder.", p = "stt.granite_nar.projector.", d = "stt.granite_nar.text.";
  k.u32(e + "n_layers", s.enc_layers);
  k.u32(e + "hidden", s.enc_hidden);
  k.u32(e + "n_heads", s.enc_heads);
  k.u32(e + "head_dim", s.enc_head_dim);
  k.u32(e + "input_dim", 2 * s.num_mels);
  k.u32(e + "output_dim", s.ctc_classes);
  k.u32(e + "bpe_output_dim", bpe_classes(s));
  k.u32(e + "bpe_pool_window", s.bpe_pool_window);
  if (s.write_bpe_blank_id) k.u32(e + "bpe_blank_id", s.bpe_blank_id);
  k.u32(e + "self_cond_layer", s.enc_layers / 2);
  k.u32(e + "feedforward_mult", s.ff_mult);
  k.u32(e + "conv_kernel_size", s.conv_kernel);
  k.u32(e + "conv_expansion", s.conv_expansion);
  k.u32(e + "max_pos_emb", s.max_pos_emb);
  k.u32(e + "context_size", s.context_size);
  if (s.write_layer_indices && !k.omitted(e + "layer_indices")) w.set_array<int32_t>(e + "layer_indices", s.layer_indices);
  k.u32(p + "n_layers", s.prj_layers);
  k.u32(p + "hidden", s.prj_hidden);
  k.u32(p + "mlp_ratio", s.prj_mlp_ratio);
  k.u32(p + "n_heads", s.prj_heads);
  k.u32(p + "encoder_dim", s.enc_hidden);
  k.u32(p + "num_encoder_layers", static_cast<int>(s.layer_indices.size()));
  k.u32(p + "block_size", s.block_size);
  k.u32(p + "downsample_rate", s.downsample_rate);
  k.u32(p + "llm_dim", s.text_hidden);
  k.f32(p + "layernorm_eps", 1e-6f);
  k.u32(d + "n_layers", s.text_layers);
  k.u32(d + "hidden", s.text_hidden);
  k.u32(d + "intermediate", s.text_intermediate);
  k.u32(d + "n_heads", s.text_heads);
  k.u32(d + "n_kv_heads", s.kv_heads);
  k.u32(d + "head_dim", s.head_dim);
  k.str(d + "hidden_act", "silu");
  k.f32(d + "rms_norm_eps", 1e-5f);
  k.f32(d + "rope_theta", 10000.0f);
  k.u32(d + "max_position_embeddings", s.max_positions);
  k.u32(d + "vocab_size", static_cast<int>(pieces.size()));
  k.f32(d + "embedding_multiplier", s.embedding_multiplier);
  k.f32(d + "logits_scaling", s.logits_scaling);
  k.f32(d + "attention_multiplier", s.attention_multiplier);
  k.f32(d + "residual_multiplier", s.residual_multiplier);
  k.u32(d + "bos_id", kEos);
  k.u32(d + "eos_id", kEos);
  k.u32(d + "pad_id", 0);
  k.frontend("mel", s.num_mels, kNfft, kWin, kHop);
  k.finish();
}

}  // namespace

std::vector<std::string> granite_nar_pieces(const GraniteNarSpec& spec) {
  std::vector<std::string> p = {"<unk>", "</s>", kGraniteNarDraftPiece, "hello\xE2\x96\x81world",
                                "\xE2\x96\x81" "a", "\xE2\x96\x81" "b"};
  finish_vocabulary(p, {}, spec.vocab_size);
  return p;
}

vt::gguf::Result<void> write_granite_nar(const GraniteNarSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = granite_nar_pieces(spec);
  write_keys(spec, pieces, w);
  auto r = add_catalogue(w, spec.overrides(), catalogue(spec), spec.weight_type, spec.conv_type, spec.seed, spec.scale,
                         [&](const CatalogueWeight& t, std::vector<float>& v, uint32_t) {
                           if (is_unit_scale(t.name))
                             for (float& x : v) x = 1.0f + x;
                           if (spec.scripted) script(spec, pieces, t, v);
                           spec.apply_value(t.name, v);
                         });
  if (!r) return r;
  if (spec.frontend_tensors) {
    const int bins = kNfft / 2 + 1;
    (void)add_typed_tensor(w, "frontend.mel_filterbank", vt::Type::F32, {bins, spec.num_mels},
                           triangular_filterbank(spec.num_mels, bins, static_cast<size_t>(bins), 1));
    (void)add_typed_tensor(w, "frontend.window", vt::Type::F32, {kWin}, hann_window(kWin, kWin));
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
