// Tiny whisper model files.
#include "whisper_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "legacy_whisper_writer.h"
#include "mel.h"
#include "tensor/quant.h"
#include "unicode.h"

namespace transcribe::fixtures {
namespace {

std::string byte_level(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += unicode::byte_to_char(c);
  return out;
}

enum class Kind { Norm, Bias, Conv, Weight, Table };

struct Entry {
  std::string name;
  std::vector<int64_t> ne;
  Kind kind;
};

std::vector<Entry> catalogue(const WhisperSpec& s, int64_t vocab) {
  const int64_t E = s.d_model, M = s.num_mels, F = s.ffn_dim, N = 400;
  std::vector<Entry> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, Kind k) { t.push_back({std::move(n), std::move(ne), k}); };
  add("frontend.mel_filterbank", {N / 2 + 1, M}, Kind::Table);
  add("frontend.window", {N}, Kind::Table);
  add("enc.conv.0.weight", {3, M, E}, Kind::Conv);
  add("enc.conv.0.bias", {E}, Kind::Bias);
  add("enc.conv.1.weight", {3, E, E}, Kind::Conv);
  add("enc.conv.1.bias", {E}, Kind::Bias);
  add("enc.pos_emb.weight", {E, s.max_source_positions}, Kind::Bias);
  add("enc.final_norm.weight", {E}, Kind::Norm);
  add("enc.final_norm.bias", {E}, Kind::Bias);
  const auto norm = [&](const std::string& p) {
    add(p + ".weight", {E}, Kind::Norm);
    add(p + ".bias", {E}, Kind::Bias);
  };
  const auto attn = [&](const std::string& p) {
    add(p + ".q.weight", {E, E}, Kind::Weight);
    add(p + ".q.bias", {E}, Kind::Bias);
    add(p + ".k.weight", {E, E}, Kind::Weight);
    add(p + ".v.weight", {E, E}, Kind::Weight);
    add(p + ".v.bias", {E}, Kind::Bias);
    add(p + ".out.weight", {E, E}, Kind::Weight);
    add(p + ".out.bias", {E}, Kind::Bias);
  };
  const auto ffn = [&](const std::string& p) {
    add(p + "ffn.fc1.weight", {E, F}, Kind::Weight);
    add(p + "ffn.fc1.bias", {F}, Kind::Bias);
    add(p + "ffn.fc2.weight", {F, E}, Kind::Weight);
    add(p + "ffn.fc2.bias", {E}, Kind::Bias);
  };
  for (int i = 0; i < s.enc_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    norm(p + "norm_attn");
    attn(p + "attn");
    norm(p + "norm_ffn");
    ffn(p);
  }
  add("dec.token_embd.weight", {E, vocab}, Kind::Weight);
  add("dec.pos_emb.weight", {E, s.max_target_positions}, Kind::Bias);
  add("dec.final_norm.weight", {E}, Kind::Norm);
  add("dec.final_norm.bias", {E}, Kind::Bias);
  for (int i = 0; i < s.dec_layers; ++i) {
    const std::string p = "dec.blocks." + std::to_string(i) + ".";
    norm(p + "norm_self");
    attn(p + "self_attn");
    norm(p + "norm_cross");
    attn(p + "cross_attn");
    norm(p + "norm_ffn");
    ffn(p);
  }
  return t;
}

// The front end's own filterbank and window for the fixture's settings.
std::vector<float> table_values(const WhisperSpec& s, const std::string& name) {
  FrontendConfig c;
  c.num_mels = s.num_mels;
  c.n_fft = 400;
  c.win_length = 400;
  c.hop_length = 160;
  c.window = "hann_periodic";
  MelFrontend fe(c);
  if (name == "frontend.window") return {fe.window_table().begin(), fe.window_table().end()};
  return fe.filterbank();
}

void write_keys(const WhisperSpec& s, const WhisperVocab& v, vt::gguf::Writer& w) {
  const auto omitted = [&](const char* key) {
    return std::find(s.omit_keys.begin(), s.omit_keys.end(), key) != s.omit_keys.end();
  };
  const auto u32 = [&](const char* k, int x) { if (!omitted(k)) w.set<uint32_t>(k, static_cast<uint32_t>(x)); };
  const auto str = [&](const char* k, const std::string& x) { if (!omitted(k)) w.set_string(k, x); };
  const auto f32 = [&](const char* k, float x) { if (!omitted(k)) w.set<float>(k, x); };
  const WhisperTokenIds& id = v.ids;
  str("general.architecture", "whisper");
  str("general.name", s.name);
  if (!s.variant.empty()) str("stt.variant", s.variant);
  if (!s.languages.empty() && !omitted("general.languages")) w.set_string_array("general.languages", s.languages);
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "gpt2");
  w.set_string_array("tokenizer.ggml.tokens", v.pieces);
  w.set_string_array("tokenizer.ggml.merges", v.merges);
  w.set_array<int32_t>("tokenizer.ggml.token_type", v.token_types);
  w.set<uint32_t>("tokenizer.ggml.eos_token_id", static_cast<uint32_t>(id.eot));
  w.set<uint32_t>("tokenizer.ggml.bos_token_id", static_cast<uint32_t>(id.sot));
  u32("stt.whisper.encoder.n_layers", s.enc_layers);
  u32("stt.whisper.encoder.d_model", s.d_model);
  u32("stt.whisper.encoder.n_heads", s.n_heads);
  u32("stt.whisper.encoder.ffn_dim", s.ffn_dim);
  u32("stt.whisper.encoder.num_mel_bins", s.num_mels);
  u32("stt.whisper.encoder.max_source_positions", s.max_source_positions);
  str("stt.whisper.encoder.activation", "gelu");
  u32("stt.whisper.decoder.n_layers", s.dec_layers);
  u32("stt.whisper.decoder.d_model", s.d_model);
  u32("stt.whisper.decoder.n_heads", s.n_heads);
  u32("stt.whisper.decoder.ffn_dim", s.ffn_dim);
  u32("stt.whisper.decoder.max_target_positions", s.max_target_positions);
  u32("stt.whisper.decoder.vocab_size", id.vocab_size);
  str("stt.whisper.decoder.activation", "gelu");
  u32("stt.whisper.decoder_start_token_id", id.sot);
  u32("stt.whisper.no_timestamps_token_id", id.no_timestamps);
  u32("stt.whisper.sot_token_id", id.sot);
  if (s.multilingual) {
    u32("stt.whisper.transcribe_token_id", id.transcribe);
    u32("stt.whisper.translate_token_id", id.translate);
  }
  u32("stt.whisper.prev_sot_token_id", id.prev);
  if (!omitted("stt.whisper.suppress_tokens"))
    w.set_array<int32_t>("stt.whisper.suppress_tokens", {id.translate, id.transcribe, id.start_of_lm, id.prev, id.no_speech});
  if (!omitted("stt.whisper.begin_suppress_tokens"))
    w.set_array<int32_t>("stt.whisper.begin_suppress_tokens", {int32_t{' '}, id.eot});  // the space piece
  str("stt.frontend.type", "mel");
  u32("stt.frontend.num_mels", s.num_mels);
  u32("stt.frontend.sample_rate", 16000);
  u32("stt.frontend.n_fft", 400);
  u32("stt.frontend.win_length", 400);
  u32("stt.frontend.hop_length", 160);
  str("stt.frontend.window", "hann_periodic");
  str("stt.frontend.normalize", "whisper_logmel");
  f32("stt.frontend.f_max", 8000.0f);
  u32("stt.frontend.chunk_length", 30);
  u32("stt.frontend.n_samples", 480000);
  u32("stt.frontend.nb_max_frames", 3000);
  if (!omitted("stt.capability.lang_detect")) w.set<bool>("stt.capability.lang_detect", s.multilingual && s.lang_detect);
  if (!omitted("stt.capability.translate")) w.set<bool>("stt.capability.translate", s.multilingual);
  if (!omitted("stt.capability.timestamps")) w.set<bool>("stt.capability.timestamps", true);
  if (s.edit_keys) s.edit_keys(w);
}

}  // namespace

WhisperVocab whisper_vocab(bool multilingual, const std::vector<std::string>& languages, int32_t text_pieces) {
  WhisperVocab v;
  for (int b = 0; b < 256; ++b) v.pieces.push_back(unicode::byte_to_char(static_cast<uint8_t>(b)));
  const std::string sp = byte_level(" ");
  const std::vector<std::pair<std::string, std::string>> merges = {
      {"h", "e"},      {"l", "l"},       {"he", "ll"},      {"hell", "o"}, {sp, "w"}, {"o", "r"},
      {sp + "w", "or"}, {"l", "d"},      {sp + "wor", "ld"}, {sp, "t"},    {sp + "t", "he"}, {sp, "a"}};
  for (const auto& [a, b] : merges) {
    if (!multilingual && a == sp + "t" && b == "he") continue;  // the English-only layout has one piece less
    v.merges.push_back(a + " " + b);
    v.pieces.push_back(a + b);
  }
  for (int32_t n = 0; static_cast<int32_t>(v.pieces.size()) < text_pieces; ++n) v.pieces.push_back("x" + std::to_string(n));
  v.token_types.assign(v.pieces.size(), 1);
  WhisperTokenIds& id = v.ids;
  const auto special = [&](const std::string& piece) {
    v.pieces.push_back(piece);
    v.token_types.push_back(3);
    return static_cast<int32_t>(v.pieces.size() - 1);
  };
  id.eot = special("<|endoftext|>");
  id.sot = special("<|startoftranscript|>");
  id.first_language = static_cast<int32_t>(v.pieces.size());
  for (const std::string& l : languages) special("<|" + l + "|>");
  id.translate = special("<|translate|>");
  id.transcribe = special("<|transcribe|>");
  id.start_of_lm = special("<|startoflm|>");
  id.prev = special("<|startofprev|>");
  id.no_speech = special("<|nospeech|>");
  id.no_timestamps = special("<|notimestamps|>");
  id.timestamp_begin = static_cast<int32_t>(v.pieces.size());
  for (int i = 0; i < id.n_timestamps; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "<|%d.%02d|>", i / 50, (i % 50) * 2);
    special(buf);
  }
  id.vocab_size = static_cast<int32_t>(v.pieces.size());
  return v;
}

std::vector<WhisperTensorData> whisper_tensors(const WhisperSpec& spec) {
  const WhisperVocab vocab = whisper_vocab(spec.multilingual, spec.languages, spec.text_pieces);
  const auto list = catalogue(spec, vocab.ids.vocab_size);
  std::vector<WhisperTensorData> out;
  for (size_t i = 0; i < list.size(); ++i) {
    const Entry& e = list[i];
    if (std::find(spec.omit_tensors.begin(), spec.omit_tensors.end(), e.name) != spec.omit_tensors.end()) continue;
    WhisperTensorData t{e.name, e.ne, {}, vt::Type::F32};
    if (auto it = spec.tensor_shapes.find(e.name); it != spec.tensor_shapes.end()) t.ne = it->second;
    size_t count = 1;
    for (int64_t d : t.ne) count *= static_cast<size_t>(d);
    if (e.kind == Kind::Table) {
      t.values = table_values(spec, e.name);
    } else if (spec.zero_weights) {
      t.values.assign(count, e.kind == Kind::Norm ? 1.0f : 0.0f);
    } else {
      t.values = seeded_values(count, spec.seed + static_cast<uint32_t>(i), spec.scale);
      if (e.kind == Kind::Norm)
        for (float& x : t.values) x += 1.0f;
    }
    if (auto it = spec.tensor_values.find(e.name); it != spec.tensor_values.end()) t.values = it->second;
    t.values.resize(count, 0.0f);
    if (e.kind == Kind::Weight) t.type = spec.weight_type;
    if (e.kind == Kind::Conv) t.type = spec.conv_type;
    if (auto it = spec.tensor_types.find(e.name); it != spec.tensor_types.end()) t.type = it->second;
    out.push_back(std::move(t));
  }
  return out;
}

vt::gguf::Result<void> write_whisper(const WhisperSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  write_keys(spec, whisper_vocab(spec.multilingual, spec.languages, spec.text_pieces), w);
  for (const WhisperTensorData& t : whisper_tensors(spec)) {
    const int64_t count = static_cast<int64_t>(t.values.size());
    std::vector<uint8_t> bytes(vt::row_size(t.type, count));
    const vt::TypeConversions* conv = vt::get_type_traits(t.type);
    if (conv != nullptr && conv->from_float != nullptr) conv->from_float(t.values.data(), bytes.data(), count);
    if (auto r = w.add_tensor(t.name, t.type, t.ne, bytes); !r) return r;
  }
  return w.write_file(path);
}

WhisperSpec scripted_whisper(const WhisperScript& script, WhisperSpec base) {
  constexpr int D = 32;
  constexpr float kDefaultLogit = 40.0f, kPositionLength = 1e4f;
  base.d_model = D;
  base.ffn_dim = 4 * D;
  base.zero_weights = true;
  const int64_t vocab = whisper_vocab(base.multilingual, base.languages, base.text_pieces).ids.vocab_size;
  std::vector<int32_t> distinct;
  const auto slot = [&](int32_t token) {
    const auto it = std::find(distinct.begin(), distinct.end(), token);
    if (it != distinct.end()) return static_cast<int>(it - distinct.begin());
    distinct.push_back(token);
    return static_cast<int>(distinct.size() - 1);
  };
  // A unit zero-sum direction: +1/√2 at 2k, −1/√2 at 2k + 1.
  const auto put = [&](std::vector<float>& v, int64_t row, int k, float length) {
    if (2 * k + 1 >= D) return;
    v[static_cast<size_t>(row * D + 2 * k)] = length / std::sqrt(2.0f);
    v[static_cast<size_t>(row * D + 2 * k + 1)] = -length / std::sqrt(2.0f);
  };
  // After the final norm a direction has length √D, so a row of length L / √D gives logit L.
  const float unit = 1.0f / std::sqrt(static_cast<float>(D));
  std::vector<float> embd(static_cast<size_t>(D * vocab), 0.0f), pos(static_cast<size_t>(D * base.max_target_positions), 0.0f);
  for (int32_t token : script.tokens) {
    const auto it = script.logits.find(token);
    put(embd, token, slot(token), (it == script.logits.end() ? kDefaultLogit : it->second) * unit);
  }
  for (const auto& [token, of] : script.shadows) put(embd, token, slot(of.first), of.second * unit);
  for (int64_t p = 0; p < base.max_target_positions && !script.tokens.empty(); ++p) {
    const size_t i = std::min(static_cast<size_t>(p), script.tokens.size() - 1);
    put(pos, p, slot(script.tokens[i]), kPositionLength);
  }
  base.tensor_values["dec.token_embd.weight"] = std::move(embd);
  base.tensor_values["dec.pos_emb.weight"] = std::move(pos);
  return base;
}

WhisperSpec full_layout_whisper(bool multilingual, bool hundred_languages) {
  static const char* const kCodes[] = {
      "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id", "hi", "fi",
      "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg", "lt", "la", "mi", "ml",
      "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs",
      "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu", "am",
      "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln",
      "ha", "ba", "jw", "su", "yue"};
  WhisperSpec s;
  s.name = multilingual ? "tiny-whisper-full" : "tiny-whisper-full-en";
  s.multilingual = multilingual;
  s.num_mels = 80;
  s.ffn_dim = 4 * s.d_model;
  s.text_pieces = multilingual ? 50257 : 50256;
  s.languages.assign(std::begin(kCodes), std::begin(kCodes) + (hundred_languages ? 100 : 99));
  if (!multilingual) {
    // The English-only layout keeps the slots but has no language tokens of its own.
    for (size_t i = 1; i < s.languages.size(); ++i) s.languages[i] = "slot" + std::to_string(i);
    s.lang_detect = false;
  }
  return s;
}

std::string legacy_whisper_bytes(const WhisperSpec& spec) {
  const WhisperVocab v = whisper_vocab(spec.multilingual, spec.languages, spec.text_pieces);
  const convert::LegacyHeader header = {v.ids.vocab_size, spec.max_source_positions, spec.d_model, spec.n_heads,
                                         spec.enc_layers, spec.max_target_positions, spec.d_model, spec.n_heads,
                                         spec.dec_layers, spec.num_mels, spec.weight_type == vt::Type::F16 ? 1 : 0};
  std::string out = convert::legacy_whisper_head(
      header, table_values(spec, "frontend.mel_filterbank"),
      std::vector<std::string>(v.pieces.begin(), v.pieces.begin() + v.ids.eot));
  for (const WhisperTensorData& t : whisper_tensors(spec)) {
    if (t.name.rfind("frontend.", 0) == 0) continue;
    std::vector<int64_t> ne = t.ne;
    if ((t.name == "enc.conv.0.bias" || t.name == "enc.conv.1.bias") && !spec.tensor_shapes.contains(t.name))
      ne = {1, t.ne[0]};
    out += legacy_tensor_record(legacy_tensor_name(t.name), t.type, ne, t.values);
  }
  return out;
}

vt::gguf::Result<void> write_legacy_whisper(const WhisperSpec& spec, const std::string& path) {
  const std::string bytes = legacy_whisper_bytes(spec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) return vt::gguf::Error{"cannot write " + path};
  return {};
}

}  // namespace transcribe::fixtures
