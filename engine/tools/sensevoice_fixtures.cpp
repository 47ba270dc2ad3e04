// Tiny sensevoice model files.
#include "sensevoice_fixtures.h"

#include <algorithm>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

constexpr int kPrefixRows = 16;
constexpr int kAudioDim = 20;  // the scripted front end's one live feature
constexpr float kPeak = 10.0f;

struct Vocab {
  std::vector<std::string> pieces;
  std::vector<int32_t> types;  // 1 normal, 2 unknown, 3 control
  SenseVoiceTokenIds ids;
};

Vocab vocab(int extra_pieces) {
  Vocab v;
  const auto add = [&](const std::string& piece, int32_t type) {
    v.pieces.push_back(piece);
    v.types.push_back(type);
    return static_cast<int32_t>(v.pieces.size() - 1);
  };
  v.ids.blank = add("<unk>", 2);
  add("<s>", 3);
  add("</s>", 3);
  SenseVoiceTokenIds& i = v.ids;
  for (auto [piece, id] : {std::pair{"<|zh|>", &i.zh}, std::pair{"<|en|>", &i.en}, std::pair{"<|yue|>", &i.yue},
                           std::pair{"<|ja|>", &i.ja}, std::pair{"<|ko|>", &i.ko},
                           std::pair{"<|nospeech|>", &i.nospeech}, std::pair{"<|Speech|>", &i.speech},
                           std::pair{"<|NEUTRAL|>", &i.neutral}, std::pair{"<|withitn|>", &i.withitn},
                           std::pair{"<|woitn|>", &i.woitn}})
    *id = add(piece, 3);
  i.hello = add("\xE2\x96\x81hello", 1);
  i.world = add("\xE2\x96\x81world", 1);
  for (const char* p : {"\xE2\x96\x81", "h", "e", "l", "o", "w", "r", "d"}) add(p, 1);
  for (int k = 0; k < extra_pieces; ++k) add("<extra_" + std::to_string(k) + ">", 1);
  i.vocab_size = static_cast<int32_t>(v.pieces.size());
  return v;
}

enum class Kind { Norm, Bias, Memory, Weight, Shift, Scale, Table };

struct Entry {
  std::string name;
  std::vector<int64_t> ne;
  Kind kind;
};

std::vector<Entry> catalogue(const SenseVoiceSpec& s, int64_t V) {
  const int64_t I = int64_t{s.num_mels} * s.lfr_m, d = s.d_model, f = s.d_ff, k = s.kernel;
  std::vector<Entry> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, Kind kind) { t.push_back({std::move(n), std::move(ne), kind}); };
  const auto block = [&](const std::string& p, int64_t w) {
    add(p + ".norm_attn.weight", {w}, Kind::Norm);
    add(p + ".norm_attn.bias", {w}, Kind::Bias);
    add(p + ".attn.qkv.weight", {w, 3 * d}, Kind::Weight);
    add(p + ".attn.qkv.bias", {3 * d}, Kind::Bias);
    add(p + ".attn.out.weight", {d, d}, Kind::Weight);
    add(p + ".attn.out.bias", {d}, Kind::Bias);
    add(p + ".attn.fsmn.weight", {k, 1, d}, Kind::Memory);
    add(p + ".norm_ffn.weight", {d}, Kind::Norm);
    add(p + ".norm_ffn.bias", {d}, Kind::Bias);
    add(p + ".ffn.fc1.weight", {d, f}, Kind::Weight);
    add(p + ".ffn.fc1.bias", {f}, Kind::Bias);
    add(p + ".ffn.fc2.weight", {f, d}, Kind::Weight);
    add(p + ".ffn.fc2.bias", {d}, Kind::Bias);
  };
  add("frontend.cmvn.shift", {I}, Kind::Shift);
  add("frontend.cmvn.scale", {I}, Kind::Scale);
  add("enc.embed.weight", {I, kPrefixRows}, Kind::Table);
  block("enc.encoders0.0", I);
  for (int i = 0; i + 1 < s.n_blocks; ++i) block("enc.encoders." + std::to_string(i), d);
  add("enc.after_norm.weight", {d}, Kind::Norm);
  add("enc.after_norm.bias", {d}, Kind::Bias);
  for (int i = 0; i < s.tp_blocks; ++i) block("enc.tp_encoders." + std::to_string(i), d);
  add("enc.tp_norm.weight", {d}, Kind::Norm);
  add("enc.tp_norm.bias", {d}, Kind::Bias);
  add("ctc.head.weight", {d, V}, Kind::Weight);
  add("ctc.head.bias", {V}, Kind::Bias);
  return t;
}

// Seeded values: CMVN near a real model's (features shifted by about −8 and scaled by about 1/4),
// norms near one, everything else uniform in [−scale, scale].
void seeded(const SenseVoiceSpec& s, const Entry& e, std::vector<float>& v) {
  if (e.kind == Kind::Norm)
    for (float& x : v) x += 1.0f;
  if (e.kind == Kind::Shift)
    for (float& x : v) x -= 8.0f;
  if (e.kind == Kind::Scale)
    for (float& x : v) x = 0.25f + x * 0.1f / s.scale;
}

// The scripted network: the audio frames' features are kPeak on one dimension whatever the
// audio (CMVN shift 1e6 and scale 1e-5 there, scale 0 elsewhere); prefix row r is kPeak on
// dimension r. The first block passes its normalised input through its values and memory, every
// other block adds nothing, and the CTC head reads each dimension as one token.
void scripted(const SenseVoiceSpec& s, const SenseVoiceTokenIds& id, const Entry& e, std::vector<float>& v) {
  const int64_t I = int64_t{s.num_mels} * s.lfr_m, d = s.d_model;
  std::fill(v.begin(), v.end(), 0.0f);
  if (e.kind == Kind::Norm) std::fill(v.begin(), v.end(), 1.0f);
  if (e.kind == Kind::Shift) v[kAudioDim] = 1e6f;
  if (e.kind == Kind::Scale) v[kAudioDim] = 1e-5f;
  if (e.kind == Kind::Table)
    for (int64_t r = 0; r < kPrefixRows; ++r) v[static_cast<size_t>(r * I + r)] = kPeak;
  if (e.name == "enc.encoders0.0.attn.qkv.weight")
    for (int64_t j = 0; j < d; ++j) v[static_cast<size_t>((2 * d + j) * I + j)] = 1.0f;
  if (e.name == "ctc.head.weight") {
    const SenseVoiceRows rows;
    const int32_t audio = s.audio_token >= 0 ? s.audio_token : id.hello;
    const std::pair<int32_t, int32_t> reads[] = {
        {rows.lang_auto, s.auto_token >= 0 ? s.auto_token : id.en},
        {1, id.speech}, {2, id.neutral}, {rows.lang_zh, id.zh}, {rows.lang_en, id.en}, {rows.lang_yue, id.yue},
        {rows.lang_ja, id.ja}, {rows.lang_ko, id.ko}, {rows.lang_nospeech, id.nospeech},
        {rows.withitn, id.withitn}, {rows.woitn, id.woitn}, {kAudioDim, audio}};
    for (const auto& [dim, token] : reads) v[static_cast<size_t>(token * d + dim)] = 2.0f;
  }
}

void write_keys(const SenseVoiceSpec& s, const Vocab& v, vt::gguf::Writer& w) {
  const auto omitted = [&](const std::string& key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const std::string& k, int x) { if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(x)); };
  const auto str = [&](const std::string& k, const std::string& x) { if (!omitted(k)) w.set_string(k, x); };
  str("general.architecture", "sensevoice");
  str("general.name", s.name);
  if (!s.variant.empty()) str("stt.variant", s.variant);
  w.set_string_array("general.languages", {"auto", "zh", "en", "yue", "ja", "ko"});
  w.set_string("tokenizer.ggml.model", "unigram");
  w.set_string_array("tokenizer.ggml.tokens", v.pieces);
  w.set_array<int32_t>("tokenizer.ggml.token_type", v.types);
  w.set<uint32_t>("tokenizer.ggml.unknown_token_id", 0);
  w.set<uint32_t>("tokenizer.ggml.blank_token_id", 0);
  const std::string e = "stt.sensevoice.encoder.";
  u32(e + "n_blocks", s.n_blocks);
  u32(e + "tp_blocks", s.tp_blocks);
  u32(e + "d_model", s.d_model);
  u32(e + "d_input", s.num_mels * s.lfr_m);
  u32(e + "n_heads", s.n_heads);
  u32(e + "d_ff", s.d_ff);
  u32(e + "kernel_size", s.kernel);
  u32(e + "sanm_shift", 0);
  str(e + "attention_type", "sanm");
  if (!omitted(e + "normalize_before")) w.set<bool>(e + "normalize_before", true);
  const SenseVoiceRows r;
  const std::string sp = "stt.sensevoice.special.";
  for (auto [key, row] : {std::pair{"lang_auto", r.lang_auto}, std::pair{"lang_zh", r.lang_zh},
                          std::pair{"lang_en", r.lang_en}, std::pair{"lang_yue", r.lang_yue},
                          std::pair{"lang_ja", r.lang_ja}, std::pair{"lang_ko", r.lang_ko},
                          std::pair{"lang_nospeech", r.lang_nospeech}, std::pair{"withitn", r.withitn},
                          std::pair{"woitn", r.woitn}})
    u32(sp + key, row);
  const std::string f = "stt.frontend.";
  str(f + "type", "kaldi_fbank_lfr");
  u32(f + "num_mels", s.num_mels);
  u32(f + "sample_rate", 16000);
  u32(f + "n_fft", s.n_fft);
  u32(f + "win_length", s.win_length);
  u32(f + "hop_length", s.hop_length);
  str(f + "window", "hamming");
  str(f + "normalize", "per_feature");
  str(f + "fbank_style", "kaldi_htk");
  if (!omitted(f + "dither")) w.set<float>(f + "dither", 0.0f);
  if (!omitted(f + "upscale_samples")) w.set<bool>(f + "upscale_samples", true);
  u32(f + "lfr_m", s.lfr_m);
  u32(f + "lfr_n", s.lfr_n);
  if (s.edit_keys) s.edit_keys(w);
}

}  // namespace

SenseVoiceTokenIds sensevoice_token_ids(int extra_pieces) { return vocab(extra_pieces).ids; }

vt::gguf::Result<void> write_sensevoice(const SenseVoiceSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const Vocab v = vocab(spec.extra_pieces);
  write_keys(spec, v, w);
  const auto list = catalogue(spec, v.ids.vocab_size);
  const TensorOverrides o{spec.omit_tensors, spec.tensor_shapes, spec.tensor_types};
  for (size_t i = 0; i < list.size(); ++i) {
    const Entry& e = list[i];
    const vt::Type type =
        e.kind == Kind::Weight ? spec.weight_type : e.kind == Kind::Memory ? spec.fsmn_type : vt::Type::F32;
    const auto fill = [&](std::vector<float>& values, bool own_shape) {
      if (spec.scripted && own_shape) scripted(spec, v.ids, e, values);
      else seeded(spec, e, values);
    };
    if (auto r = add_catalogue_tensor(w, o, e.name, e.ne, type, spec.seed + static_cast<uint32_t>(i), spec.scale, fill);
        !r)
      return r;
  }
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
