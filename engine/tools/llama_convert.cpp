// The hub llama-family converter: config.json's sizes onto the llama keys, the byte-level BPE
// vocabulary with its pre-tokeniser and chat template onto the tokenizer keys, and the weights
// onto the llama tensor names, the query and key rows reordered for the interleaved rotary form.
#include "llama_convert.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chat_template.h"
#include "hub_folder.h"
#include "hub_weights.h"
#include "tensor/gguf/writer.h"
#include "tensor/quant.h"

namespace transcribe::convert {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Slot {
  std::string name, hub;
  std::vector<int64_t> ne;  // fastest first
  bool matrix = false;
  int64_t rotary_heads = 0;  // the heads whose rows are reordered; 0 for none
};

struct Llama {
  std::string name;
  int64_t hidden = 0, layers = 0, heads = 0, kv_heads = 0, head_dim = 0, ffn = 0, vocab = 0, context = 0;
  double rope_theta = 10000.0, rms_eps = 1e-6;
  bool tied = false;
  std::string pre, chat_template;
  int32_t bos = -1, eos = -1, pad = -1;
  std::vector<std::string> pieces, merges;
  std::vector<int32_t> token_types;  // 1 normal, 3 control
  std::vector<Slot> slots;           // the weight catalogue, each weight found in the files
};

Result<void> read_sizes(const json& config, Llama& m) {
  const std::pair<const char*, int64_t*> ints[] = {
      {"hidden_size", &m.hidden},         {"num_hidden_layers", &m.layers}, {"num_attention_heads", &m.heads},
      {"intermediate_size", &m.ffn},      {"vocab_size", &m.vocab},         {"max_position_embeddings", &m.context}};
  for (const auto& [key, field] : ints) {
    TAKE(*field, json_int(config, "config.json", key));
    if (*field <= 0 || *field > (int64_t{1} << 24))
      return Error{"config.json: field \"" + std::string(key) + "\" is " + std::to_string(*field) + ", out of range"};
  }
  std::optional<int64_t> kv, hd;
  TAKE(kv, json_int_opt(config, "config.json", "num_key_value_heads"));
  TAKE(hd, json_int_opt(config, "config.json", "head_dim"));
  m.kv_heads = kv.value_or(m.heads);
  m.head_dim = hd.value_or(m.hidden / m.heads);
  // Bounded as the other sizes are, so that heads times head size stays far inside 64 bits.
  if (m.head_dim > (int64_t{1} << 24))
    return Error{"config.json: field \"head_dim\" is " + std::to_string(m.head_dim) + ", out of range"};
  if (m.kv_heads <= 0 || m.heads % m.kv_heads != 0)
    return Error{"config.json: \"num_attention_heads\" (" + std::to_string(m.heads) +
                 ") is not a multiple of \"num_key_value_heads\" (" + std::to_string(m.kv_heads) + ")"};
  if (m.head_dim <= 0 || m.head_dim % 2 != 0 || (!hd && m.hidden % m.heads != 0))
    return Error{"config.json: the head size " + std::to_string(m.head_dim) + " is not an even divisor of \"hidden_size\""};
  std::optional<std::string> act;
  TAKE(act, json_string_opt(config, "config.json", "hidden_act"));
  if (act && *act != "silu") return Error{"config.json: field \"hidden_act\" is \"" + *act + "\", not \"silu\""};
  for (const char* flag : {"attention_bias", "mlp_bias"}) {
    std::optional<bool> b;
    TAKE(b, json_bool_opt(config, "config.json", flag));
    if (b.value_or(false)) return Error{"config.json: field \"" + std::string(flag) + "\" is true; biases are not taken"};
  }
  if (config.contains("rope_scaling") && !config["rope_scaling"].is_null())
    return Error{"config.json: field \"rope_scaling\" is set; only the plain rotary form is taken"};
  for (const auto& [key, field] : {std::pair{"rope_theta", &m.rope_theta}, {"rms_norm_eps", &m.rms_eps}}) {
    if (!config.contains(key)) continue;
    if (!config[key].is_number() || config[key].get<double>() <= 0.0)
      return Error{"config.json: field \"" + std::string(key) + "\" is not a positive number"};
    *field = config[key].get<double>();
  }
  std::optional<bool> tie;
  TAKE(tie, json_bool_opt(config, "config.json", "tie_word_embeddings"));
  m.tied = tie.value_or(false);
  return {};
}

// The pre-tokeniser's name from tokenizer.json: the byte-level split, with single digits split
// off first where the folder asks for it.
Result<std::string> pre_tokenizer(const fs::path& folder) {
  json t;
  TAKE(t, read_json(folder, "tokenizer.json"));
  const json& p = t.contains("pre_tokenizer") ? t["pre_tokenizer"] : json();
  std::vector<std::string> types;
  bool individual = false;
  const auto take = [&](const json& one) -> Result<void> {
    if (!one.is_object() || !one.contains("type")) return {};
    if (!one["type"].is_string()) return Error{"tokenizer.json: a pre-tokeniser's field \"type\" is not a string"};
    types.push_back(one["type"]);
    if (types.back() == "Digits") {
      std::optional<bool> digits;
      TAKE(digits, json_bool_opt(one, "tokenizer.json", "individual_digits"));
      individual = digits.value_or(false);
    }
    return {};
  };
  const bool sequence = p.is_object() && p.contains("type") && p["type"] == "Sequence";
  if (sequence && p.contains("pretokenizers") && p["pretokenizers"].is_array()) {
    for (const json& one : p["pretokenizers"])
      if (auto r = take(one); !r) return r.error();
  } else if (auto r = take(p); !r) {
    return r.error();
  }
  if (types == std::vector<std::string>{"ByteLevel"}) return std::string("gpt2");
  if (types == std::vector<std::string>{"Digits", "ByteLevel"} && individual) return std::string("smollm");
  std::string list;
  for (const std::string& s : types) list += (list.empty() ? "" : ", ") + s;
  return Error{"tokenizer.json: the pre-tokeniser [" + list + "] is not one the runtime knows"};
}

// The id of a special token tokenizer_config.json names (a string, or an object with "content").
Result<int32_t> special_id(const json& tc, const HubVocabulary& v, const char* key) {
  if (!tc.contains(key) || tc[key].is_null()) return -1;
  const json& e = tc[key];
  const json& content = e.is_object() && e.contains("content") ? e["content"] : e;
  if (!content.is_string())
    return Error{"tokenizer_config.json: field \"" + std::string(key) + "\" is neither a token nor an object with a \"content\" string"};
  const std::string piece = content.get<std::string>();
  const int32_t id = v.find(piece);
  if (id < 0) return Error{"tokenizer_config.json: \"" + std::string(key) + "\" names \"" + piece + "\", no token of the vocabulary"};
  return id;
}

Result<void> read_tokenizer(const fs::path& folder, const json& config, Llama& m) {
  HubVocabulary v;
  TAKE(v, read_hub_vocabulary(folder));
  if (static_cast<int64_t>(v.pieces.size()) > m.vocab)
    return Error{v.source + " names token id " + std::to_string(v.pieces.size() - 1) +
                 ", but config.json's \"vocab_size\" is " + std::to_string(m.vocab)};
  for (int64_t id = 0; id < m.vocab; ++id) {
    const auto i = static_cast<size_t>(id);
    if (i < v.pieces.size() && v.present[i]) {
      m.pieces.push_back(v.pieces[i]);
      m.token_types.push_back(v.added[i] ? 3 : 1);
    } else {
      // Rows the embedding pads the vocabulary with; no text encodes to them.
      m.pieces.push_back("[PAD" + std::to_string(id) + "]");
      m.token_types.push_back(5);
    }
  }
  m.merges = v.merges;
  TAKE(m.pre, pre_tokenizer(folder));
  json tc;
  TAKE(tc, read_json(folder, "tokenizer_config.json"));
  if (!tc.contains("chat_template") || !tc["chat_template"].is_string())
    return Error{"tokenizer_config.json has no field \"chat_template\" holding a template"};
  m.chat_template = tc["chat_template"];
  TAKE(m.bos, special_id(tc, v, "bos_token"));
  TAKE(m.eos, special_id(tc, v, "eos_token"));
  TAKE(m.pad, special_id(tc, v, "pad_token"));
  if (m.eos < 0) {
    std::optional<int64_t> eos;
    TAKE(eos, json_int_opt(config, "config.json", "eos_token_id"));
    if (!eos || *eos < 0 || *eos >= m.vocab)
      return Error{"neither tokenizer_config.json nor config.json names an end token inside the vocabulary"};
    m.eos = static_cast<int32_t>(*eos);
  }
  // The model server renders the template for every request with these variables: a template it
  // would refuse (one nested too deep, one that runs on, a construct it does not know) is
  // refused here rather than copied into the model file.
  const json sample = json::parse(R"([{"role":"system","content":"S"},{"role":"user","content":"U"},)"
                                  R"({"role":"assistant","content":"A"},{"role":"user","content":"U"}])");
  json extra = {{"add_generation_prompt", true}, {"eos_token", m.pieces[static_cast<size_t>(m.eos)]}};
  if (m.bos >= 0) extra["bos_token"] = m.pieces[static_cast<size_t>(m.bos)];
  if (auto rendered = chat::render(m.chat_template, sample, extra); !rendered)
    return Error{"tokenizer_config.json: the chat template cannot be used: " + rendered.error().message};
  return {};
}

// The catalogue in the file's order, each weight checked against the files as it is added:
// config.json's sizes and layer count are claims, and a count the files do not bear out ends at
// the first weight they lack.
Result<std::vector<Slot>> catalogue(const Llama& m, HubWeights& weights) {
  const int64_t H = m.hidden, Q = m.heads * m.head_dim, KV = m.kv_heads * m.head_dim, F = m.ffn;
  std::vector<Slot> out;
  Result<void> found;
  const auto add = [&](Slot s) {
    if (!found) return;
    found = weights.check(s.hub, s.ne, s.name);
    if (found) out.push_back(std::move(s));
  };
  add({"token_embd.weight", "model.embed_tokens.weight", {H, m.vocab}, true});
  for (int64_t i = 0; i < m.layers && found; ++i) {
    const std::string b = "blk." + std::to_string(i) + ".", h = "model.layers." + std::to_string(i) + ".";
    add({b + "attn_norm.weight", h + "input_layernorm.weight", {H}});
    add({b + "attn_q.weight", h + "self_attn.q_proj.weight", {H, Q}, true, m.heads});
    add({b + "attn_k.weight", h + "self_attn.k_proj.weight", {H, KV}, true, m.kv_heads});
    add({b + "attn_v.weight", h + "self_attn.v_proj.weight", {H, KV}, true});
    add({b + "attn_output.weight", h + "self_attn.o_proj.weight", {Q, H}, true});
    add({b + "ffn_norm.weight", h + "post_attention_layernorm.weight", {H}});
    add({b + "ffn_gate.weight", h + "mlp.gate_proj.weight", {H, F}, true});
    add({b + "ffn_up.weight", h + "mlp.up_proj.weight", {H, F}, true});
    add({b + "ffn_down.weight", h + "mlp.down_proj.weight", {F, H}, true});
  }
  add({"output_norm.weight", "model.norm.weight", {H}});
  if (!m.tied) add({"output.weight", "lm_head.weight", {H, m.vocab}, true});
  if (!found) return found.error();
  return out;
}

Result<Llama> read_folder(const fs::path& folder, HubWeights& weights) {
  json config;
  TAKE(config, read_json(folder, "config.json"));
  std::optional<std::string> type;
  TAKE(type, json_string_opt(config, "config.json", "model_type"));
  if (!type || *type != "llama")
    return Error{folder.string() + " is not a llama-family model: config.json's field \"model_type\" is " +
                 (type ? "\"" + *type + "\"" : std::string("missing"))};
  Llama m;
  if (auto r = read_sizes(config, m); !r) return r.error();
  // The sizes are borne out by the weights before the vocabulary is made by them.
  if (auto r = weights.open(folder); !r) return r.error();
  TAKE(m.slots, catalogue(m, weights));
  if (auto r = read_tokenizer(folder, config, m); !r) return r.error();
  TAKE(m.name, hub_model_name(folder, config));
  return m;
}

void write_keys(const Llama& m, WeightType type, vt::gguf::Writer& g) {
  const auto u32 = [&](const char* k, int64_t v) { g.set<uint32_t>(k, static_cast<uint32_t>(v)); };
  g.set_string("general.architecture", "llama");
  g.set_string("general.name", m.name);
  u32("general.file_type", type == WeightType::F32 ? 0 : type == WeightType::F16 ? 1 : 7);
  u32("llama.vocab_size", m.vocab);
  u32("llama.context_length", m.context);
  u32("llama.embedding_length", m.hidden);
  u32("llama.block_count", m.layers);
  u32("llama.feed_forward_length", m.ffn);
  u32("llama.attention.head_count", m.heads);
  u32("llama.attention.head_count_kv", m.kv_heads);
  u32("llama.attention.key_length", m.head_dim);
  u32("llama.attention.value_length", m.head_dim);
  u32("llama.rope.dimension_count", m.head_dim);
  g.set<float>("llama.rope.freq_base", static_cast<float>(m.rope_theta));
  g.set<float>("llama.attention.layer_norm_rms_epsilon", static_cast<float>(m.rms_eps));
  g.set_string("tokenizer.ggml.model", "gpt2");
  g.set_string("tokenizer.ggml.pre", m.pre);
  g.set_string_array("tokenizer.ggml.tokens", m.pieces);
  g.set_array<int32_t>("tokenizer.ggml.token_type", m.token_types);
  g.set_string_array("tokenizer.ggml.merges", m.merges);
  if (m.bos >= 0) u32("tokenizer.ggml.bos_token_id", m.bos);
  u32("tokenizer.ggml.eos_token_id", m.eos);
  if (m.pad >= 0) u32("tokenizer.ggml.padding_token_id", m.pad);
  g.set<bool>("tokenizer.ggml.add_bos_token", false);
  g.set_string("tokenizer.chat_template", m.chat_template);
}

// The hub keeps each head's rotary pairs as two halves; the interleaved form keeps them side by
// side, so the rows of a head go from (half, i) to (i, half).
std::vector<float> interleave_heads(const std::vector<float>& v, int64_t heads, int64_t head_dim, int64_t width) {
  std::vector<float> out(v.size());
  const int64_t half = head_dim / 2;
  for (int64_t h = 0; h < heads; ++h)
    for (int64_t j = 0; j < 2; ++j)
      for (int64_t i = 0; i < half; ++i) {
        const float* src = v.data() + (h * head_dim + j * half + i) * width;
        std::copy(src, src + width, out.data() + (h * head_dim + i * 2 + j) * width);
      }
  return out;
}

vt::Type type_of(const Slot& s, WeightType t) {
  if (!s.matrix || t == WeightType::F32) return vt::Type::F32;
  if (t == WeightType::F16 || s.ne[0] % vt::kQK != 0) return vt::Type::F16;
  return vt::Type::Q8_0;
}

}  // namespace

bool is_llama_folder(const fs::path& folder) {
  auto config = read_json(folder, "config.json");
  return config && config->is_object() && config->value("model_type", json()) == "llama";
}

Result<std::vector<std::string>> convert_llama(const LlamaConvertOptions& o) {
  HubWeights weights;
  Llama m;
  TAKE(m, read_folder(o.folder, weights));
  vt::gguf::Writer g;
  write_keys(m, o.type, g);
  for (const Slot& s : m.slots) {
    std::vector<float> v;
    TAKE(v, weights.values(s.hub, s.ne, s.name));
    if (s.rotary_heads > 0) v = interleave_heads(v, s.rotary_heads, m.head_dim, s.ne[0]);
    const vt::Type type = type_of(s, o.type);
    if (auto r = g.add_tensor(s.name, type, s.ne, to_bytes(type, v)); !r) return r.error();
  }
  if (m.tied) {
    const vt::safetensors::File* file = nullptr;
    if (weights.find("lm_head.weight", &file) != nullptr)
      return Error{"config.json ties the output head to the embedding, but the weights hold \"lm_head.weight\""};
  }
  if (const std::string extra = weights.unused(); !extra.empty())
    return Error{"tensor \"" + extra + "\" of the weights has no place in the llama catalogue"};
  if (auto r = g.write_file(o.out.string()); !r) return r.error();
  return weights.warnings();
}

}  // namespace transcribe::convert
