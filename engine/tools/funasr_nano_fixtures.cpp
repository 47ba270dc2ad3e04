// Tiny funasr_nano model files.
#include "funasr_nano_fixtures.h"

#include <algorithm>
#include <cstring>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

const char* const kNewlinePiece = "\xC4\x8A";

// The byte-level piece of byte b: printable bytes stand for themselves, the others for 256 + n.
std::string byte_piece(int b) {
  const bool own = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
  int cp = b;
  if (!own) {
    int n = 0;
    for (int x = 0; x < b; ++x)
      if (!((x >= 33 && x <= 126) || (x >= 161 && x <= 172) || (x >= 174 && x <= 255))) ++n;
    cp = 256 + n;
  }
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

CausalLmFixtureSizes decoder_sizes(const FunasrNanoSpec& s) {
  return {"layers", s.dec_layers, s.hidden, s.intermediate, s.dec_heads, s.kv_heads, s.head_dim};
}

std::vector<CatalogueWeight> catalogue(const FunasrNanoSpec& s, int64_t V) {
  const int64_t D = s.d_model, F = s.d_ff, K = s.kernel, I = int64_t{s.num_mels} * s.lfr_m;
  const int64_t P = s.pre_ffn, L = s.hidden, BF = s.block_ffn;
  std::vector<CatalogueWeight> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, WeightRole r) {
    t.push_back({std::move(n), std::move(ne), r});
  };
  const auto sanm = [&](const std::string& p, int64_t in) {
    add(p + ".norm_attn.weight", {in}, WeightRole::Small);
    add(p + ".norm_attn.bias", {in}, WeightRole::Small);
    add(p + ".attn.qkv.weight", {in, 3 * D}, WeightRole::Matrix);
    add(p + ".attn.qkv.bias", {3 * D}, WeightRole::Small);
    add(p + ".attn.out.weight", {D, D}, WeightRole::Matrix);
    add(p + ".attn.out.bias", {D}, WeightRole::Small);
    add(p + ".attn.fsmn.weight", {K, 1, D}, WeightRole::Kernel);
    add(p + ".norm_ffn.weight", {D}, WeightRole::Small);
    add(p + ".norm_ffn.bias", {D}, WeightRole::Small);
    add(p + ".ffn.fc1.weight", {D, F}, WeightRole::Matrix);
    add(p + ".ffn.fc1.bias", {F}, WeightRole::Small);
    add(p + ".ffn.fc2.weight", {F, D}, WeightRole::Matrix);
    add(p + ".ffn.fc2.bias", {D}, WeightRole::Small);
  };
  sanm("enc.encoders0.0", I);
  for (int i = 0; i + 1 < s.n_blocks; ++i) sanm("enc.encoders." + std::to_string(i), D);
  add("enc.after_norm.weight", {D}, WeightRole::Small);
  add("enc.after_norm.bias", {D}, WeightRole::Small);
  for (int j = 0; j < s.tp_blocks; ++j) sanm("enc.tp_encoders." + std::to_string(j), D);
  add("enc.tp_norm.weight", {D}, WeightRole::Small);
  add("enc.tp_norm.bias", {D}, WeightRole::Small);
  add("adaptor.linear1.weight", {D, P}, WeightRole::Matrix);
  add("adaptor.linear1.bias", {P}, WeightRole::Small);
  add("adaptor.linear2.weight", {P, L}, WeightRole::Matrix);
  add("adaptor.linear2.bias", {L}, WeightRole::Small);
  for (int k = 0; k < s.adaptor_blocks; ++k) {
    const std::string p = "adaptor.blocks." + std::to_string(k) + ".";
    add(p + "norm_attn.weight", {L}, WeightRole::Small);
    add(p + "norm_attn.bias", {L}, WeightRole::Small);
    for (const char* a : {"q", "k", "v", "out"}) {
      add(p + "attn." + a + ".weight", {L, L}, WeightRole::Matrix);
      add(p + "attn." + a + ".bias", {L}, WeightRole::Small);
    }
    add(p + "norm_ffn.weight", {L}, WeightRole::Small);
    add(p + "norm_ffn.bias", {L}, WeightRole::Small);
    add(p + "ffn.fc1.weight", {L, BF}, WeightRole::Matrix);
    add(p + "ffn.fc1.bias", {BF}, WeightRole::Small);
    add(p + "ffn.fc2.weight", {BF, L}, WeightRole::Matrix);
    add(p + "ffn.fc2.bias", {L}, WeightRole::Small);
  }
  add_causal_lm_decoder(t, decoder_sizes(s), V);
  return t;
}

bool is_norm_weight(const std::string& n) {
  const size_t k = n.size();
  return n.find("norm") != std::string::npos && k > 7 && n.compare(k - 7, 7, ".weight") == 0;
}

std::vector<float> scripted_values(const FunasrNanoSpec& s, const std::vector<std::string>& pieces,
                                   const CatalogueWeight& t, size_t count, uint32_t seed) {
  if (t.name.rfind("dec.", 0) != 0) {
    std::vector<float> v = seeded_values(count, seed, s.scale);  // finite is all the encoder needs
    if (is_norm_weight(t.name))
      for (float& x : v) x += 1.0f;
    return v;
  }
  // "Ċ" is the prompt's last piece; "hi" follows it, then the padding words and the end token.
  std::vector<std::string> head{kNewlinePiece, "hi"};
  head.insert(head.end(), s.script_after_hi.begin(), s.script_after_hi.end());
  const auto chain = s.script_empty ? std::vector<std::string>{kNewlinePiece, "<|endoftext|>"}
                                    : script_chain(std::move(head), pieces, s.script_words, "<|endoftext|>");
  return scripted_decoder_values(decoder_sizes(s), t.name, count, pieces, chain, !s.script_eos);
}

void write_keys(const FunasrNanoSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  const KeyWriter k(w, s.omit_keys);
  const auto flag = [&](const std::string& key, bool v) {
    if (!s.defaulted_bools) k.flag(key, v);
  };
  k.str("general.architecture", "funasr_nano");
  k.str("general.name", s.name);
  if (!s.variant.empty()) k.str("stt.variant", s.variant);
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "qwen2");
  w.set_string_array("tokenizer.ggml.tokens", pieces);
  w.set_string_array("tokenizer.ggml.merges", {"h i"});
  std::vector<int32_t> types;
  for (const std::string& p : pieces) types.push_back(p.rfind("<|", 0) == 0 ? 3 : 1);
  w.set_array<int32_t>("tokenizer.ggml.token_type", types);
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", 0);
  w.set_string("tokenizer.chat_template", "{% for m in messages %}{{ m.content }}{% endfor %}");
  w.set_string_array("general.languages", {"zh", "en"});
  const std::string e = "stt.funasr_nano.encoder.", a = "stt.funasr_nano.adaptor.", d = "stt.funasr_nano.decoder.";
  k.u32(e + "n_blocks", s.n_blocks);
  k.u32(e + "tp_blocks", s.tp_blocks);
  k.u32(e + "d_model", s.d_model);
  k.u32(e + "d_input", s.num_mels * s.lfr_m);
  k.u32(e + "n_heads", s.enc_heads);
  k.u32(e + "d_ff", s.d_ff);
  k.u32(e + "kernel_size", s.kernel);
  k.u32(e + "sanm_shift", 0);
  k.str(e + "attention_type", "sanm");
  flag(e + "normalize_before", true);
  k.u32(a + "n_blocks", s.adaptor_blocks);
  k.u32(a + "encoder_dim", s.d_model);
  k.u32(a + "llm_dim", s.hidden);
  k.u32(a + "pre_ffn_dim", s.pre_ffn);
  k.u32(a + "block_ffn_dim", s.block_ffn);
  k.u32(a + "n_heads", s.adaptor_heads);
  k.u32(a + "d_head", s.adaptor_d_head);
  k.f32(a + "layer_norm_eps", 1e-5f);
  k.str(a + "activation", "relu");
  k.u32(a + "downsample_rate", 1);
  flag(a + "use_low_frame_rate", s.low_frame_rate);
  k.u32(d + "n_layers", s.dec_layers);
  k.u32(d + "hidden_size", s.hidden);
  k.u32(d + "intermediate_size", s.intermediate);
  k.u32(d + "n_heads", s.dec_heads);
  k.u32(d + "n_kv_heads", s.kv_heads);
  k.u32(d + "head_dim", s.head_dim);
  k.u32(d + "vocab_size", static_cast<int>(pieces.size()));
  k.u32(d + "max_position_embeddings", s.max_positions);
  k.f32(d + "rms_norm_eps", 1e-6f);
  k.f32(d + "rope_theta", 1000000.0f);
  flag(d + "tie_word_embeddings", true);
  k.str(d + "activation", "silu");
  k.str("stt.frontend.type", "kaldi_fbank_lfr");
  k.u32("stt.frontend.num_mels", s.num_mels);
  k.u32("stt.frontend.sample_rate", 16000);
  k.u32("stt.frontend.n_fft", 512);
  k.u32("stt.frontend.win_length", s.win_length);
  k.u32("stt.frontend.hop_length", s.hop_length);
  k.str("stt.frontend.window", "hamming");
  k.str("stt.frontend.normalize", "none");
  k.str("stt.frontend.fbank_style", "kaldi_htk");
  k.f32("stt.frontend.dither", 0.0f);
  flag("stt.frontend.upscale_samples", true);
  flag("stt.frontend.snip_edges", true);
  k.u32("stt.frontend.lfr_m", s.lfr_m);
  k.u32("stt.frontend.lfr_n", s.lfr_n);
  flag("stt.frontend.apply_cmvn", false);
  if (s.edit_keys) s.edit_keys(w);
}

}  // namespace

std::vector<std::string> funasr_nano_pieces(const FunasrNanoSpec& spec) {
  std::vector<std::string> p = {"<|endoftext|>", "<|im_start|>", "<|im_end|>", kNewlinePiece,
                                "system",        "user",         "assistant",  "hi"};
  for (int b = 0; b < 256; ++b) {
    const std::string piece = byte_piece(b);
    if (std::find(p.begin(), p.end(), piece) == p.end()) p.push_back(piece);
  }
  finish_vocabulary(p, spec.omit_pieces, spec.vocab_size);
  return p;
}

vt::gguf::Result<void> write_funasr_nano(const FunasrNanoSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = funasr_nano_pieces(spec);
  write_keys(spec, pieces, w);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  const auto fill = [&](const CatalogueWeight& t, std::vector<float>& v, uint32_t seed) {
    if (spec.scripted) v = scripted_values(spec, pieces, t, v.size(), seed);
    else if (is_norm_weight(t.name))
      for (float& x : v) x += 1.0f;
  };
  if (auto r = add_catalogue(w, o, catalogue(spec, static_cast<int64_t>(pieces.size())), spec.weight_type,
                             spec.fsmn_type, spec.seed, spec.scale, fill);
      !r)
    return r;
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
