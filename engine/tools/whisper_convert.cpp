// The hub whisper converter: the folder's settings and vocabulary onto the engine's whisper keys,
// its weights onto the whisper tensor catalogue, and the front end's filterbank and window.
#include "whisper_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "hub_folder.h"
#include "hub_weights.h"
#include "legacy_whisper_writer.h"
#include "mel.h"
#include "tensor/gguf/writer.h"
#include "tensor/quant.h"
#include "tensor/safetensors/file.h"

namespace transcribe::convert {
namespace {

namespace fs = std::filesystem;
namespace st = vt::safetensors;
using nlohmann::json;
using vt::gguf::Error;
using vt::gguf::Result;

constexpr int kTimestamps = 1501;  // <|0.00|> … <|30.00|>

enum class Role { Small, Kernel, Matrix };

struct Slot {
  std::string canonical, hub;
  std::vector<int64_t> ne;  // fastest first
  Role role;
};

// What the folder says about the model.
struct Whisper {
  std::string name, variant;
  int64_t d_model = 0, enc_layers = 0, enc_heads = 0, enc_ffn = 0, dec_layers = 0, dec_heads = 0, dec_ffn = 0;
  int64_t mels = 0, source_positions = 0, target_positions = 0, vocab = 0;
  int64_t sample_rate = 16000, n_fft = 400, hop = 160, chunk = 30, n_samples = 480000, nb_max_frames = 3000;
  bool multilingual = false;
  int32_t eot = -1, sot = -1, translate = -1, transcribe = -1, prev = -1, no_timestamps = -1;
  std::vector<int32_t> suppress, begin_suppress;
  std::vector<std::string> languages;
  std::vector<std::string> pieces, merges;
  std::vector<int32_t> token_types;  // 1 normal, 3 control
  std::vector<Slot> slots;           // the weight catalogue, each weight found in the files
};

Result<void> read_sizes(const json& config, Whisper& w) {
  const std::pair<const char*, int64_t*> ints[] = {
      {"d_model", &w.d_model},           {"encoder_layers", &w.enc_layers},
      {"encoder_attention_heads", &w.enc_heads}, {"encoder_ffn_dim", &w.enc_ffn},
      {"decoder_layers", &w.dec_layers}, {"decoder_attention_heads", &w.dec_heads},
      {"decoder_ffn_dim", &w.dec_ffn},   {"num_mel_bins", &w.mels},
      {"max_source_positions", &w.source_positions}, {"max_target_positions", &w.target_positions},
      {"vocab_size", &w.vocab}};
  for (const auto& [key, field] : ints) {
    TAKE(*field, json_int(config, "config.json", key));
    if (*field < 1 || *field > (int64_t{1} << 24))
      return Error{"config.json: field \"" + std::string(key) + "\" is " + std::to_string(*field) + ", out of range"};
  }
  if (w.d_model % w.enc_heads != 0 || w.d_model % w.dec_heads != 0)
    return Error{"config.json: field \"d_model\" is not divisible by the attention heads"};
  std::optional<std::string> act;
  TAKE(act, json_string_opt(config, "config.json", "activation_function"));
  if (act && *act != "gelu") return Error{"config.json: field \"activation_function\" is \"" + *act + "\", not \"gelu\""};
  std::optional<bool> scale, tie;
  TAKE(scale, json_bool_opt(config, "config.json", "scale_embedding"));
  if (scale.value_or(false)) return Error{"config.json: field \"scale_embedding\" is true, which whisper models never are"};
  TAKE(tie, json_bool_opt(config, "config.json", "tie_word_embeddings"));
  if (!tie.value_or(true)) return Error{"config.json: field \"tie_word_embeddings\" is false (an untied output head)"};
  return {};
}

Result<void> read_front_end(const json& pre, Whisper& w) {
  const std::pair<const char*, int64_t*> ints[] = {{"sampling_rate", &w.sample_rate}, {"n_fft", &w.n_fft},
                                                   {"hop_length", &w.hop},           {"chunk_length", &w.chunk},
                                                   {"n_samples", &w.n_samples},      {"nb_max_frames", &w.nb_max_frames}};
  for (const auto& [key, field] : ints) {
    std::optional<int64_t> v;
    TAKE(v, json_int_opt(pre, "preprocessor_config.json", key));
    if (v && (*v < 1 || *v > INT32_MAX))
      return Error{"preprocessor_config.json: field \"" + std::string(key) + "\" is " + std::to_string(*v) + ", out of range"};
    if (v) *field = *v;
  }
  std::optional<int64_t> features;
  TAKE(features, json_int_opt(pre, "preprocessor_config.json", "feature_size"));
  if (features && *features != w.mels)
    return Error{"preprocessor_config.json: field \"feature_size\" is " + std::to_string(*features) +
                 ", but config.json's \"num_mel_bins\" is " + std::to_string(w.mels)};
  if (w.sample_rate != 16000 || w.n_fft != 400 || w.hop != 160)
    return Error{"preprocessor_config.json: the front end is not 16 kHz with 400-point windows every 160 samples"};
  return {};
}

// A token id from generation_config.json, then config.json, then the vocabulary's piece; an id
// the model's vocabulary does not hold is refused, naming the file and field.
Result<int32_t> token_id(const json& gen, const json& config, const HubVocabulary& v, int64_t vocab, const char* key,
                         const char* piece) {
  for (const auto& [j, file] : {std::pair{&gen, "generation_config.json"}, {&config, "config.json"}}) {
    std::optional<int32_t> id;
    TAKE(id, json_token_id_opt(*j, file, key, vocab));
    if (id) return *id;
  }
  return piece == nullptr ? -1 : v.find(piece);
}

Result<void> read_tokens(const json& gen, const json& config, const HubVocabulary& v, Whisper& w) {
  TAKE(w.eot, token_id(gen, config, v, w.vocab, "eos_token_id", "<|endoftext|>"));
  TAKE(w.sot, token_id(gen, config, v, w.vocab, "decoder_start_token_id", "<|startoftranscript|>"));
  TAKE(w.no_timestamps, token_id(gen, config, v, w.vocab, "no_timestamps_token_id", "<|notimestamps|>"));
  TAKE(w.prev, token_id(gen, config, v, w.vocab, "prev_sot_token_id", "<|startofprev|>"));
  if (w.eot < 0 || w.sot < 0 || w.no_timestamps < 0)
    return Error{"the end-of-text, start-of-transcript or no-timestamps token is named nowhere"};
  std::optional<bool> multi;
  TAKE(multi, json_bool_opt(gen, "generation_config.json", "is_multilingual"));
  w.multilingual = multi.value_or(w.vocab >= 51865);
  for (const auto& [file, j] : {std::pair{"generation_config.json", &gen}, {"config.json", &config}}) {
    std::optional<std::vector<int32_t>> list;
    TAKE(list, json_ids_opt(*j, file, "suppress_tokens", w.vocab));
    if (list && w.suppress.empty()) w.suppress = *list;
    TAKE(list, json_ids_opt(*j, file, "begin_suppress_tokens", w.vocab));
    if (list && w.begin_suppress.empty()) w.begin_suppress = *list;
  }
  if (w.begin_suppress.empty()) w.begin_suppress = {220, w.eot};
  if (!w.multilingual) {
    w.languages = {"en"};
    return {};
  }
  const json& tasks = gen.contains("task_to_id") && !gen["task_to_id"].is_null() ? gen["task_to_id"] : json::object();
  if (!tasks.is_object()) return Error{"generation_config.json: field \"task_to_id\" is not an object of task tokens and ids"};
  for (const auto& [task, field] : {std::pair{"transcribe", &w.transcribe}, {"translate", &w.translate}}) {
    if (!tasks.contains(task)) *field = v.find(std::string("<|") + task + "|>");
    else TAKE(*field, token_id_below(tasks[task], "generation_config.json", std::string("task_to_id.") + task, w.vocab));
  }
  if (w.transcribe < 0 || w.translate < 0) return Error{"a multilingual model without <|transcribe|> and <|translate|> tokens"};
  // The languages in id order, from generation_config.json's table or else the vocabulary's tokens
  // between the start of transcript and the first task token.
  std::vector<std::pair<int32_t, std::string>> langs;
  if (gen.contains("lang_to_id") && gen["lang_to_id"].is_object()) {
    for (const auto& [piece, id] : gen["lang_to_id"].items()) {
      if (!id.is_number_integer() || piece.size() < 5 || piece.rfind("<|", 0) != 0 || !piece.ends_with("|>"))
        return Error{"generation_config.json: field \"lang_to_id\" holds \"" + piece + "\", not a language token and its id"};
      int32_t lang = -1;
      TAKE(lang, token_id_below(id, "generation_config.json", "lang_to_id." + piece, w.vocab));
      langs.emplace_back(lang, piece.substr(2, piece.size() - 4));
    }
  } else {
    for (int32_t id = w.sot + 1; id < std::min(w.translate, w.transcribe); ++id)
      if (static_cast<size_t>(id) < v.pieces.size() && v.present[static_cast<size_t>(id)]) {
        const std::string& p = v.pieces[static_cast<size_t>(id)];
        if (p.size() >= 5 && p.rfind("<|", 0) == 0 && p.ends_with("|>")) langs.emplace_back(id, p.substr(2, p.size() - 4));
      }
  }
  std::sort(langs.begin(), langs.end());
  for (const auto& [id, code] : langs) w.languages.push_back(code);
  if (w.languages.empty()) return Error{"a multilingual model whose files name no language tokens"};
  return {};
}

// Every id below the model's vocabulary size gets its piece: the files' own, or the timestamp
// piece its place gives when the files leave it out; the added tokens and the timestamps are
// control tokens.
Result<void> fill_vocabulary(const HubVocabulary& v, Whisper& w) {
  if (static_cast<int64_t>(v.pieces.size()) > w.vocab)
    return Error{v.source + " names token id " + std::to_string(v.pieces.size() - 1) + ", but config.json's \"vocab_size\" is " +
                 std::to_string(w.vocab)};
  const int64_t ts_begin = w.no_timestamps + 1;
  for (int64_t id = 0; id < w.vocab; ++id) {
    const auto i = static_cast<size_t>(id);
    const bool known = i < v.pieces.size() && v.present[i];
    const bool timestamp = id >= ts_begin && id < ts_begin + kTimestamps;
    if (known) {
      w.pieces.push_back(v.pieces[i]);
      w.token_types.push_back(v.added[i] || timestamp || id >= w.eot ? 3 : 1);
    } else if (timestamp) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "<|%.2f|>", 0.02 * static_cast<double>(id - ts_begin));
      w.pieces.emplace_back(buf);
      w.token_types.push_back(3);
    } else {
      return Error{v.source + " has no piece for token id " + std::to_string(id)};
    }
  }
  w.merges = v.merges;
  return {};
}

// The catalogue in the engine's order, each weight with the hub's name for it, each checked
// against the files as it is added: config.json's sizes and layer counts are claims, and a count
// the files do not bear out ends at the first weight they lack.
Result<std::vector<Slot>> catalogue(const Whisper& w, HubWeights& weights) {
  const int64_t E = w.d_model, M = w.mels;
  std::vector<Slot> out;
  Result<void> found;
  const auto add = [&](std::string c, std::string h, std::vector<int64_t> ne, Role r) {
    if (!found) return;
    Slot s{std::move(c), "model." + std::move(h), std::move(ne), r};
    found = weights.check(s.hub, s.ne, s.canonical);
    if (found) out.push_back(std::move(s));
  };
  add("enc.conv.0.weight", "encoder.conv1.weight", {3, M, E}, Role::Kernel);
  add("enc.conv.0.bias", "encoder.conv1.bias", {E}, Role::Small);
  add("enc.conv.1.weight", "encoder.conv2.weight", {3, E, E}, Role::Kernel);
  add("enc.conv.1.bias", "encoder.conv2.bias", {E}, Role::Small);
  add("enc.pos_emb.weight", "encoder.embed_positions.weight", {E, w.source_positions}, Role::Small);
  add("enc.final_norm.weight", "encoder.layer_norm.weight", {E}, Role::Small);
  add("enc.final_norm.bias", "encoder.layer_norm.bias", {E}, Role::Small);
  const auto norm = [&](const std::string& c, const std::string& h) {
    add(c + ".weight", h + ".weight", {E}, Role::Small);
    add(c + ".bias", h + ".bias", {E}, Role::Small);
  };
  const auto attn = [&](const std::string& c, const std::string& h) {
    for (const char* p : {"q", "k", "v", "out"}) {
      add(c + "." + p + ".weight", h + "." + p + "_proj.weight", {E, E}, Role::Matrix);
      if (std::string(p) != "k") add(c + "." + p + ".bias", h + "." + p + "_proj.bias", {E}, Role::Small);
    }
  };
  const auto ffn = [&](const std::string& c, const std::string& h, int64_t F) {
    add(c + "ffn.fc1.weight", h + "fc1.weight", {E, F}, Role::Matrix);
    add(c + "ffn.fc1.bias", h + "fc1.bias", {F}, Role::Small);
    add(c + "ffn.fc2.weight", h + "fc2.weight", {F, E}, Role::Matrix);
    add(c + "ffn.fc2.bias", h + "fc2.bias", {E}, Role::Small);
  };
  for (int64_t i = 0; i < w.enc_layers && found; ++i) {
    const std::string c = "enc.blocks." + std::to_string(i) + ".", h = "encoder.layers." + std::to_string(i) + ".";
    norm(c + "norm_attn", h + "self_attn_layer_norm");
    attn(c + "attn", h + "self_attn");
    norm(c + "norm_ffn", h + "final_layer_norm");
    ffn(c, h, w.enc_ffn);
  }
  add("dec.token_embd.weight", "decoder.embed_tokens.weight", {E, w.vocab}, Role::Matrix);
  add("dec.pos_emb.weight", "decoder.embed_positions.weight", {E, w.target_positions}, Role::Small);
  add("dec.final_norm.weight", "decoder.layer_norm.weight", {E}, Role::Small);
  add("dec.final_norm.bias", "decoder.layer_norm.bias", {E}, Role::Small);
  for (int64_t i = 0; i < w.dec_layers && found; ++i) {
    const std::string c = "dec.blocks." + std::to_string(i) + ".", h = "decoder.layers." + std::to_string(i) + ".";
    norm(c + "norm_self", h + "self_attn_layer_norm");
    attn(c + "self_attn", h + "self_attn");
    norm(c + "norm_cross", h + "encoder_attn_layer_norm");
    attn(c + "cross_attn", h + "encoder_attn");
    norm(c + "norm_ffn", h + "final_layer_norm");
    ffn(c, h, w.dec_ffn);
  }
  if (!found) return found.error();
  return out;
}

Result<Whisper> read_folder(const fs::path& folder, HubWeights& weights) {
  json config, gen, pre;
  TAKE(config, read_json(folder, "config.json"));
  std::optional<std::string> type;
  TAKE(type, json_string_opt(config, "config.json", "model_type"));
  if (!type) return Error{folder.string() + " is not a whisper model: config.json has no field \"model_type\""};
  if (*type != "whisper")
    return Error{folder.string() + " is not a whisper model: config.json's field \"model_type\" is \"" + *type + "\""};
  TAKE(gen, read_json(folder, "generation_config.json", true));
  TAKE(pre, read_json(folder, "preprocessor_config.json", true));
  Whisper w;
  if (auto r = read_sizes(config, w); !r) return r.error();
  if (auto r = read_front_end(pre, w); !r) return r.error();
  HubVocabulary vocab;
  TAKE(vocab, read_hub_vocabulary(folder));
  if (auto r = read_tokens(gen, config, vocab, w); !r) return r.error();
  if (auto r = fill_vocabulary(vocab, w); !r) return r.error();
  // The sizes are borne out by the weights before anything else is made by them (the vocabulary
  // above is as long as its file).
  if (auto r = weights.open(folder); !r) return r.error();
  TAKE(w.slots, catalogue(w, weights));
  TAKE(w.name, hub_model_name(folder, config));
  w.variant = w.name.substr(w.name.find_last_of('/') + 1);
  return w;
}

vt::Type type_of(Role role, WeightType t, int64_t ne0) {
  if (role == Role::Small || t == WeightType::F32) return vt::Type::F32;
  if (role == Role::Kernel || t == WeightType::F16 || ne0 % vt::kQK != 0) return vt::Type::F16;
  return vt::Type::Q8_0;
}

// The values of one catalogue weight, checked against its expected sizes.
Result<std::vector<float>> weight_values(HubWeights& weights, const Slot& s) {
  return weights.values(s.hub, s.ne, s.canonical);
}

// The front end's filterbank (Slaney mel scale and norm, 0 to 8 kHz) and periodic Hann window.
std::pair<std::vector<float>, std::vector<float>> front_end_tables(const Whisper& w) {
  FrontendConfig c;
  c.sample_rate = static_cast<int>(w.sample_rate);
  c.num_mels = static_cast<int>(w.mels);
  c.n_fft = static_cast<int>(w.n_fft);
  c.win_length = static_cast<int>(w.n_fft);
  c.hop_length = static_cast<int>(w.hop);
  c.f_min = 0.0f;
  c.f_max = static_cast<float>(w.sample_rate) / 2.0f;
  c.window = "hann_periodic";
  MelFrontend fe(c);
  return {fe.filterbank(), std::vector<float>(fe.window_table().begin(), fe.window_table().end())};
}

void write_keys(const Whisper& w, vt::gguf::Writer& g) {
  const auto u32 = [&](const char* k, int64_t v) { g.set<uint32_t>(k, static_cast<uint32_t>(v)); };
  g.set_string("general.architecture", "whisper");
  g.set_string("general.name", w.name);
  g.set_string("stt.variant", w.variant);
  g.set_string_array("general.languages", w.languages);
  g.set_string("tokenizer.ggml.model", "gpt2");
  g.set_string("tokenizer.ggml.pre", "gpt2");
  g.set_string_array("tokenizer.ggml.tokens", w.pieces);
  g.set_string_array("tokenizer.ggml.merges", w.merges);
  g.set_array<int32_t>("tokenizer.ggml.token_type", w.token_types);
  u32("tokenizer.ggml.eos_token_id", w.eot);
  u32("tokenizer.ggml.bos_token_id", w.sot);
  const struct {
    std::string prefix;
    int64_t layers, heads, ffn;
  } sides[] = {{"stt.whisper.encoder.", w.enc_layers, w.enc_heads, w.enc_ffn},
               {"stt.whisper.decoder.", w.dec_layers, w.dec_heads, w.dec_ffn}};
  for (const auto& side : sides) {
    for (const auto& [key, value] : {std::pair{"n_layers", side.layers}, {"d_model", w.d_model}, {"n_heads", side.heads},
                                     {"ffn_dim", side.ffn}})
      u32((side.prefix + key).c_str(), value);
    g.set_string(side.prefix + "activation", "gelu");
  }
  u32("stt.whisper.encoder.num_mel_bins", w.mels);
  u32("stt.whisper.encoder.max_source_positions", w.source_positions);
  u32("stt.whisper.decoder.max_target_positions", w.target_positions);
  u32("stt.whisper.decoder.vocab_size", w.vocab);
  g.set<bool>("stt.whisper.decoder.tie_word_embeddings", true);
  g.set<bool>("stt.whisper.decoder.scale_embedding", false);
  // The control tokens the run needs; an English-only model has no task tokens.
  for (const auto& [key, id] : {std::pair{"decoder_start_token_id", w.sot}, {"no_timestamps_token_id", w.no_timestamps},
                                {"sot_token_id", w.sot}, {"transcribe_token_id", w.transcribe},
                                {"translate_token_id", w.translate}, {"prev_sot_token_id", w.prev}})
    if (id >= 0) u32((std::string("stt.whisper.") + key).c_str(), id);
  g.set_array<int32_t>("stt.whisper.suppress_tokens", w.suppress);
  g.set_array<int32_t>("stt.whisper.begin_suppress_tokens", w.begin_suppress);
  g.set_string("stt.frontend.type", "mel");
  u32("stt.frontend.num_mels", w.mels);
  u32("stt.frontend.sample_rate", w.sample_rate);
  u32("stt.frontend.n_fft", w.n_fft);
  u32("stt.frontend.win_length", w.n_fft);
  u32("stt.frontend.hop_length", w.hop);
  g.set_string("stt.frontend.window", "hann_periodic");
  g.set_string("stt.frontend.normalize", "whisper_logmel");
  g.set<float>("stt.frontend.dither", 0.0f);
  g.set<float>("stt.frontend.pre_emphasis", 0.0f);
  g.set<float>("stt.frontend.f_min", 0.0f);
  g.set<float>("stt.frontend.f_max", static_cast<float>(w.sample_rate) / 2.0f);
  g.set_string("stt.frontend.pad_mode", "reflect");
  g.set<bool>("stt.frontend.center", true);
  g.set_string("stt.frontend.mel_norm", "slaney");
  u32("stt.frontend.chunk_length", w.chunk);
  u32("stt.frontend.n_samples", w.n_samples);
  u32("stt.frontend.nb_max_frames", w.nb_max_frames);
  g.set<bool>("stt.capability.lang_detect", w.multilingual);
  g.set<bool>("stt.capability.translate", w.multilingual);
  g.set<bool>("stt.capability.timestamps", true);
}

// A tied output head stored anyway must be the token embedding itself.
Result<void> check_output_head(HubWeights& weights, const std::vector<float>& embedding) {
  const st::File* file = nullptr;
  const st::TensorInfo* head = weights.find("model.proj_out.weight", &file);
  if (head == nullptr) head = weights.find("proj_out.weight", &file);
  if (head == nullptr) return {};
  std::vector<float> v;
  TAKE(v, file->read_f32(*head));
  if (v != embedding) return Error{"tensor \"proj_out.weight\" differs from the token embedding (an untied output head)"};
  return {};
}

// Hands each catalogue weight with its values to `put`, in catalogue order; then every weight of
// the files must have found its place.
template <typename Put>
Result<void> for_each_weight(const Whisper& w, HubWeights& weights, Put put) {
  for (const Slot& s : w.slots) {
    std::vector<float> v;
    TAKE(v, weight_values(weights, s));
    if (s.canonical == "dec.token_embd.weight")
      if (auto r = check_output_head(weights, v); !r) return r;
    if (auto r = put(s, v); !r) return r;
  }
  if (const std::string extra = weights.unused(); !extra.empty())
    return Error{"tensor \"" + extra + "\" of the weights has no place in the whisper catalogue"};
  return {};
}

Result<void> write_gguf(const WhisperConvertOptions& o, const Whisper& w, HubWeights& weights) {
  vt::gguf::Writer g;
  write_keys(w, g);
  const auto [filterbank, window] = front_end_tables(w);
  const int64_t bins = w.n_fft / 2 + 1, n_fft = w.n_fft;
  if (auto r = g.add_tensor("frontend.mel_filterbank", vt::Type::F32, std::vector<int64_t>{bins, w.mels},
                            to_bytes(vt::Type::F32, filterbank));
      !r)
    return r;
  if (auto r = g.add_tensor("frontend.window", vt::Type::F32, std::vector<int64_t>{n_fft}, to_bytes(vt::Type::F32, window)); !r)
    return r;
  const auto put = [&](const Slot& s, const std::vector<float>& v) {
    const vt::Type type = type_of(s.role, o.type, s.ne[0]);
    return g.add_tensor(s.canonical, type, s.ne, to_bytes(type, v));
  };
  if (auto r = for_each_weight(w, weights, put); !r) return r;
  return g.write_file(o.out.string());
}

Result<void> write_legacy(const WhisperConvertOptions& o, const Whisper& w, HubWeights& weights) {
  if (w.vocab < 51864 || w.vocab > 51866 || w.eot != (w.multilingual ? 50257 : 50256))
    return Error{"the single-file format holds only the standard whisper vocabularies (51864 to 51866 tokens)"};
  std::ofstream out(o.out, std::ios::binary | std::ios::trunc);
  if (!out) return Error{"cannot write " + o.out.string()};
  const int64_t ftype = o.type == WeightType::F32 ? 0 : o.type == WeightType::F16 ? 1 : 7;
  const LegacyHeader header = {w.vocab,        w.source_positions, w.d_model,   w.enc_heads, w.enc_layers, w.target_positions,
                               w.d_model,      w.dec_heads,        w.dec_layers, w.mels,      ftype};
  out << legacy_whisper_head(header, front_end_tables(w).first,
                             std::vector<std::string>(w.pieces.begin(), w.pieces.begin() + w.eot));
  // The convolution biases are stored as [1, width], as the format's readers expect.
  const auto put = [&](const Slot& s, const std::vector<float>& v) -> Result<void> {
    const bool conv_bias = s.canonical == "enc.conv.0.bias" || s.canonical == "enc.conv.1.bias";
    out << legacy_tensor_record(legacy_tensor_name(s.canonical), type_of(s.role, o.type, s.ne[0]),
                                conv_bias ? std::vector<int64_t>{1, s.ne[0]} : s.ne, v);
    return {};
  };
  if (auto r = for_each_weight(w, weights, put); !r) return r;
  out.close();
  if (!out) return Error{"cannot write " + o.out.string()};
  return {};
}

}  // namespace

bool parse_weight_type(const std::string& name, WeightType& out) {
  if (name == "f32") out = WeightType::F32;
  else if (name == "f16") out = WeightType::F16;
  else if (name == "q8_0") out = WeightType::Q8_0;
  else return false;
  return true;
}

Result<std::vector<std::string>> convert_whisper(const WhisperConvertOptions& o) {
  HubWeights weights;
  Whisper w;
  TAKE(w, read_folder(o.folder, weights));
  if (auto r = o.legacy ? write_legacy(o, w, weights) : write_gguf(o, w, weights); !r) return r.error();
  return weights.warnings();
}

}  // namespace transcribe::convert
