// Loading a tokenizer from the "tokenizer.ggml." keys of a model file.
#include "gguf_kv.h"
#include "log.h"
#include "tokenizer.h"

namespace transcribe {
namespace {

using vt::gguf::ValueType;

// Reads an optional numeric array of `elem` type with exactly `count` entries.
template <typename T>
int read_array(const GgufFile& g, const char* key, ValueType elem, size_t count, std::vector<T>& out) {
  const auto id = g.find_key(key);
  if (!id) return 0;
  if (g.kv_type(*id) != ValueType::ARRAY) return 2;
  const auto type = g.array_type(*id);
  const auto n = g.array_size(*id);
  if (!type || *type != elem || !n || *n != count) return 2;
  std::vector<T> values;
  values.reserve(*n);
  for (size_t i = 0; i < *n; ++i) {
    auto v = g.get_array_element<T>(*id, i);
    if (!v) return 2;
    values.push_back(*v);
  }
  out = std::move(values);
  return 1;
}

}  // namespace

transcribe_status Tokenizer::load(const vt::gguf::File* gguf) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  if (kv_get_str(g, "tokenizer.ggml.model", model_) != 1) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (model_ == "bpe" || model_ == "unigram") kind_ = kSentencePiece;
  else if (model_ == "gpt2") kind_ = kByteLevelBpe;
  else if (model_ == "char") kind_ = kRawBytes;
  else return TRANSCRIBE_ERR_NOT_IMPLEMENTED;

  const int pre = kv_get_str(g, "tokenizer.ggml.pre", pre_);
  if (pre == 2) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (pre == 0) pre_ = "qwen2";

  std::vector<std::string> tokens;
  if (kv_get_str_array(g, "tokenizer.ggml.tokens", tokens) != 1 || tokens.empty()) return TRANSCRIBE_ERR_GGUF_LOAD;
  tokens_ = std::move(tokens);
  added_tokens_.clear();
  index_pieces();

  scores_.clear();
  if (read_array<float>(g, "tokenizer.ggml.scores", ValueType::FLOAT32, tokens_.size(), scores_) == 2)
    return TRANSCRIBE_ERR_GGUF_LOAD;
  token_types_.clear();
  if (read_array<int32_t>(g, "tokenizer.ggml.token_type", ValueType::INT32, tokens_.size(), token_types_) == 2)
    return TRANSCRIBE_ERR_GGUF_LOAD;

  merges_.clear();
  std::vector<std::string> merges;
  const int m = kv_get_str_array(g, "tokenizer.ggml.merges", merges);
  if (m == 2) return TRANSCRIBE_ERR_GGUF_LOAD;
  for (size_t i = 0; i < merges.size(); ++i) {
    const std::string& rule = merges[i];
    const size_t sp = rule.size() > 1 ? rule.find(' ', 1) : std::string::npos;
    if (sp == std::string::npos) {
      log(TRANSCRIBE_LOG_ERROR, "tokenizer.load: merge %zu has no space separator: \"%s\"", i, rule.c_str());
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    merges_.emplace(rule.substr(0, sp) + '\x1F' + rule.substr(sp + 1), static_cast<int32_t>(i));
  }

  struct Id {
    const char* key;
    int32_t* field;
  } ids[] = {{"tokenizer.ggml.unknown_token_id", &unk_id_},
             {"tokenizer.ggml.bos_token_id", &bos_id_},
             {"tokenizer.ggml.eos_token_id", &eos_id_},
             {"tokenizer.ggml.blank_token_id", &blank_id_}};
  for (const auto& id : ids) {
    int v = 0;
    const int r = kv_get_int(g, id.key, v);
    if (r == 2) return TRANSCRIBE_ERR_GGUF_LOAD;
    if (r == 1) *id.field = v;
  }
  return TRANSCRIBE_OK;
}

}  // namespace transcribe
