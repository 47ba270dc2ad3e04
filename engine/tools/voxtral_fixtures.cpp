// Tiny voxtral model files.
#include "voxtral_fixtures.h"

#include <algorithm>
#include <cstring>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

const char* const kSpaceGlyph = "\xC4\xA0";  // the byte-level piece of a blank
const char* const kControlPieces[] = {"<unk>", "<s>", "</s>", "[INST]", "[/INST]", "[BEGIN_AUDIO]", "[TRANSCRIBE]",
                                      "[AUDIO]"};

std::vector<CatalogueWeight> voxtral_catalogue(const VoxtralSpec& s, int64_t V) {
  const int64_t D = s.d_model, M = s.num_mels, F = s.ffn_dim, S = s.source_positions, H = s.hidden;
  const int64_t I = s.intermediate, In = D * s.downsample;
  const int64_t Q = int64_t{s.dec_heads} * s.head_dim, KV = int64_t{s.kv_heads} * s.head_dim;
  using R = WeightRole;
  std::vector<CatalogueWeight> t = {
      {"enc.conv.0.weight", {3, M, D}, R::Kernel}, {"enc.conv.0.bias", {D}, R::Small},
      {"enc.conv.1.weight", {3, D, D}, R::Kernel}, {"enc.conv.1.bias", {D}, R::Small},
      {"enc.pos_emb.weight", {D, S}, R::Small},    {"enc.ln_post.weight", {D}, R::Small},
      {"enc.ln_post.bias", {D}, R::Small},
  };
  for (int i = 0; i < s.enc_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    const CatalogueWeight block[] = {
        {p + "norm_attn.weight", {D}, R::Small}, {p + "norm_attn.bias", {D}, R::Small},
        {p + "attn.q.weight", {D, D}, R::Matrix}, {p + "attn.q.bias", {D}, R::Small},
        {p + "attn.k.weight", {D, D}, R::Matrix}, {p + "attn.v.weight", {D, D}, R::Matrix},
        {p + "attn.v.bias", {D}, R::Small},       {p + "attn.out.weight", {D, D}, R::Matrix},
        {p + "attn.out.bias", {D}, R::Small},     {p + "norm_ffn.weight", {D}, R::Small},
        {p + "norm_ffn.bias", {D}, R::Small},     {p + "ffn.fc1.weight", {D, F}, R::Matrix},
        {p + "ffn.fc1.bias", {F}, R::Small},      {p + "ffn.fc2.weight", {F, D}, R::Matrix},
        {p + "ffn.fc2.bias", {D}, R::Small},
    };
    t.insert(t.end(), std::begin(block), std::end(block));
  }
  const CatalogueWeight middle[] = {{"proj.linear_1.weight", {In, H}, R::Matrix},
                                    {"proj.linear_2.weight", {H, H}, R::Matrix},
                                    {"dec.token_embd.weight", {H, V}, R::Matrix},
                                    {"dec.output.weight", {H, V}, R::Matrix}};
  t.insert(t.end(), std::begin(middle), std::end(middle));
  for (int l = 0; l < s.dec_layers; ++l) {
    const std::string p = "dec.blocks." + std::to_string(l) + ".";
    const CatalogueWeight layer[] = {
        {p + "norm_attn.weight", {H}, R::Small},  {p + "norm_ffn.weight", {H}, R::Small},
        {p + "attn.q.weight", {H, Q}, R::Matrix}, {p + "attn.k.weight", {H, KV}, R::Matrix},
        {p + "attn.v.weight", {H, KV}, R::Matrix}, {p + "attn.o.weight", {Q, H}, R::Matrix},
        {p + "ffn.gate.weight", {H, I}, R::Matrix}, {p + "ffn.up.weight", {H, I}, R::Matrix},
        {p + "ffn.down.weight", {I, H}, R::Matrix},
    };
    t.insert(t.end(), std::begin(layer), std::end(layer));
  }
  t.push_back({"dec.output_norm.weight", {H}, R::Small});
  return t;
}

bool is_norm_weight(const std::string& n) {
  const bool norm = n.find("norm") != std::string::npos || n.find("ln_post") != std::string::npos;
  return norm && n.size() > 7 && n.compare(n.size() - 7, 7, ".weight") == 0;
}

int32_t piece_id(const std::vector<std::string>& pieces, const std::string& p) {
  const auto it = std::find(pieces.begin(), pieces.end(), p);
  return it == pieces.end() ? -1 : static_cast<int32_t>(it - pieces.begin());
}

// Slot 0 holds the prompt's last tokens, slot i the script's word i − 1, the slot after them the end token.
std::vector<float> scripted_values(const VoxtralSpec& s, const std::vector<std::string>& pieces,
                                   const CatalogueWeight& t, size_t count, uint32_t seed) {
  if (t.name.rfind("dec.", 0) != 0) return seeded_values(count, seed, s.scale);  // finite is all the rest needs
  std::vector<float> v(count, 0.0f);
  if (is_norm_weight(t.name)) std::fill(v.begin(), v.end(), 1.0f);
  const int64_t words = static_cast<int64_t>(s.script.size()), H = s.hidden, I = s.intermediate;
  const int64_t slots = words + 2;
  if (t.name == "dec.token_embd.weight" || t.name == "dec.output.weight") {
    const auto put = [&](const std::string& piece, int64_t slot) {
      const int32_t id = piece_id(pieces, piece);
      if (id >= 0 && slot < H) v[static_cast<size_t>(id * H + slot)] = 1.0f;
    };
    put("[TRANSCRIBE]", 0);
    put("[/INST]", 0);
    for (int64_t i = 0; i < words; ++i) put(s.script[static_cast<size_t>(i)], i + 1);
    put("</s>", words + 1);
  }
  if (t.name == "dec.blocks.0.ffn.gate.weight" || t.name == "dec.blocks.0.ffn.up.weight")
    for (int64_t j = 0; j < std::min(slots, std::min(H, I)); ++j) v[static_cast<size_t>(j * H + j)] = 1.0f;
  if (t.name == "dec.blocks.0.ffn.down.weight")
    for (int64_t j = 0; j <= words; ++j) {  // the last word goes on to the end token, or to itself
      const int64_t next = (!s.script_eos && j == words && words > 0) ? j : j + 1;
      if (next < H && j < I) v[static_cast<size_t>(next * I + j)] = 100.0f;
    }
  return v;
}

void write_keys(const VoxtralSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const KeyWriter k{w, s.omit_keys};
  k.str("general.architecture", "voxtral");
  k.str("general.name", s.name);
  if (!s.variant.empty()) k.str("stt.variant", s.variant);
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "qwen2");
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  w.set_string_array("tokenizer.ggml.merges", {"l a", "la n", "lan g"});
  std::vector<int32_t> types;
  for (const std::string& p : pieces)
    types.push_back(std::find(std::begin(kControlPieces), std::end(kControlPieces), p) != std::end(kControlPieces) ? 3 : 1);
  w.set_array<int32_t>("tokenizer.ggml.token_type", types);
  w.set<uint32_t>("tokenizer.ggml.bos_token_id", 1);
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", 2);
  w.set_string_array("general.languages", {"en", "fr", "de"});
  const std::string e = "stt.voxtral.encoder.", p = "stt.voxtral.projector.", d = "stt.voxtral.decoder.";
  k.u32(e + "n_layers", s.enc_layers);
  k.u32(e + "d_model", s.d_model);
  k.u32(e + "n_heads", s.enc_heads);
  k.u32(e + "head_dim", s.d_model / s.enc_heads);
  k.u32(e + "ffn_dim", s.ffn_dim);
  k.u32(e + "num_mel_bins", s.num_mels);
  k.u32(e + "max_source_positions", s.source_positions);
  k.str(e + "activation", "gelu");
  k.u32(p + "downsample_factor", s.downsample);
  k.u32(p + "input_dim", s.d_model * s.downsample);
  k.str(p + "hidden_act", "gelu");
  write_lm_sizes(k, d, s);
  k.f32(d + "rms_norm_eps", 1e-5f);
  k.f32(d + "rope_theta", 100000000.0f);
  k.u32(d + "max_position_embeddings", s.max_positions);
  k.flag(d + "tie_word_embeddings", false);
  k.u32(d + "vocab_size", static_cast<int>(pieces.size()));
  k.u32("stt.voxtral.audio_token_id", piece_id(pieces, "[AUDIO]"));
  MelFrontendKeys mel;
  mel.num_mels = s.num_mels;
  mel.window = "hann_periodic";
  mel.normalize = "global";
  mel.padding = true;
  mel.chunk_length = s.chunk_length;
  mel.n_samples = s.chunk_samples;
  mel.nb_max_frames = s.chunk_frames;
  mel.write(k);
  if (s.edit_keys) s.edit_keys(w);
}

}  // namespace

std::vector<std::string> voxtral_pieces(const VoxtralSpec& spec) {
  std::vector<std::string> p(std::begin(kControlPieces), std::end(kControlPieces));
  p.emplace_back(kSpaceGlyph);
  for (char c = 33; c < 127; ++c) p.emplace_back(1, c);
  for (const char* m : {"la", "lan", "lang"}) p.emplace_back(m);
  for (const std::string& word : spec.script)
    if (std::find(p.begin(), p.end(), word) == p.end()) p.push_back(word);
  finish_vocabulary(p, spec.omit_pieces, spec.vocab_size);
  return p;
}

vt::gguf::Result<void> write_voxtral(const VoxtralSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = voxtral_pieces(spec);
  write_keys(spec, pieces, w);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  const auto list = voxtral_catalogue(spec, static_cast<int64_t>(pieces.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const CatalogueWeight& t = list[i];
    const vt::Type type = t.role == WeightRole::Matrix   ? spec.weight_type
                          : t.role == WeightRole::Kernel ? spec.conv_type
                                                         : vt::Type::F32;
    const uint32_t seed = spec.seed + static_cast<uint32_t>(i);
    auto r = add_catalogue_tensor(w, o, t.name, t.ne, type, seed, spec.scale, [&](std::vector<float>& v, bool own) {
      if (!own) return;
      if (spec.scripted) {
        v = scripted_values(spec, pieces, t, v.size(), seed);
      } else if (is_norm_weight(t.name)) {
        for (float& x : v) x += 1.0f;
      }
    });
    if (!r) return r;
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
