// The shared metadata readers.
#include "gguf_kv.h"

#include "log.h"
#include "model.h"

namespace transcribe {
namespace {

using vt::gguf::ValueType;

// Id of `key` when present, with its type.
struct Found {
  bool present = false;
  size_t id = 0;
  ValueType type = ValueType::UINT8;
};

Found find(const GgufFile& g, const char* key) {
  Found f;
  if (key == nullptr) return f;
  if (auto id = g.find_key(key)) {
    f.present = true;
    f.id = *id;
    f.type = g.kv_type(*id);
  }
  return f;
}

template <typename T, typename Out>
int get_scalar(const GgufFile& g, const char* key, ValueType want, Out& out) {
  const Found f = find(g, key);
  if (!f.present) return 0;
  if (f.type != want) return 2;
  auto v = g.get<T>(f.id);
  if (!v) return 2;
  out = static_cast<Out>(*v);
  return 1;
}

bool is_array_of(const GgufFile& g, const Found& f, ValueType elem) {
  if (f.type != ValueType::ARRAY) return false;
  auto t = g.array_type(f.id);
  return t && *t == elem;
}

transcribe_status required(int r, const char* name, const char* key) {
  if (r == 1) return TRANSCRIBE_OK;
  log(TRANSCRIBE_LOG_ERROR, "%s: required KV \"%s\" missing or wrong type", name, key);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

template <typename Out>
transcribe_status optional(int r, const char* name, const char* key, const Out& def, Out& out) {
  if (r == 0) out = def;
  if (r != 2) return TRANSCRIBE_OK;
  log(TRANSCRIBE_LOG_ERROR, "%s: optional KV \"%s\" has wrong type", name, key);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

}  // namespace

int kv_get_str(const GgufFile& g, const char* key, std::string& out) {
  const Found f = find(g, key);
  if (!f.present) return 0;
  if (f.type != ValueType::STRING) return 2;
  auto v = g.get_string(f.id);
  if (!v) return 2;
  out.assign(v->data(), v->size());
  return 1;
}

int kv_get_u32(const GgufFile& g, const char* key, int& out) {
  return get_scalar<uint32_t>(g, key, ValueType::UINT32, out);
}

int kv_get_f32(const GgufFile& g, const char* key, float& out) {
  return get_scalar<float>(g, key, ValueType::FLOAT32, out);
}

int kv_get_int(const GgufFile& g, const char* key, int& out) {
  const Found f = find(g, key);
  if (f.present && f.type == ValueType::INT32) return get_scalar<int32_t>(g, key, ValueType::INT32, out);
  return get_scalar<uint32_t>(g, key, ValueType::UINT32, out);
}

int kv_get_str_array(const GgufFile& g, const char* key, std::vector<std::string>& out) {
  const Found f = find(g, key);
  if (!f.present) return 0;
  if (!is_array_of(g, f, ValueType::STRING)) return 2;
  auto n = g.array_size(f.id);
  if (!n) return 2;
  std::vector<std::string> list;
  list.reserve(*n);
  for (size_t i = 0; i < *n; ++i) {
    auto s = g.get_array_string(f.id, i);
    if (!s) return 2;
    list.emplace_back(s->data(), s->size());
  }
  out = std::move(list);
  return 1;
}

int kv_get_i32_array(const GgufFile& g, const char* key, std::vector<int>& out) {
  const Found f = find(g, key);
  if (!f.present) return 0;
  if (!is_array_of(g, f, ValueType::INT32)) return 2;
  auto n = g.array_size(f.id);
  if (!n) return 2;
  std::vector<int> list;
  list.reserve(*n);
  for (size_t i = 0; i < *n; ++i) {
    auto v = g.get_array_element<int32_t>(f.id, i);
    if (!v) return 2;
    list.push_back(*v);
  }
  out = std::move(list);
  return 1;
}

transcribe_status kv_require_u32(const GgufFile& g, const char* name, const char* key, int& out) {
  return required(kv_get_u32(g, key, out), name, key);
}
transcribe_status kv_require_f32(const GgufFile& g, const char* name, const char* key, float& out) {
  return required(kv_get_f32(g, key, out), name, key);
}
transcribe_status kv_require_str(const GgufFile& g, const char* name, const char* key, std::string& out) {
  return required(kv_get_str(g, key, out), name, key);
}

transcribe_status kv_opt_bool(const GgufFile& g, const char* name, const char* key, bool def, bool& out) {
  return optional(get_scalar<bool>(g, key, ValueType::BOOL, out), name, key, def, out);
}
transcribe_status kv_opt_i32(const GgufFile& g, const char* name, const char* key, int def, int& out) {
  return optional(get_scalar<int32_t>(g, key, ValueType::INT32, out), name, key, def, out);
}
transcribe_status kv_opt_str(const GgufFile& g, const char* name, const char* key, const std::string& def,
                             std::string& out) {
  return optional(kv_get_str(g, key, out), name, key, def, out);
}

transcribe_status kv_opt_u32(const GgufFile& g, const char* name, const char* key, int def, int& out) {
  int v = def;
  const int r = kv_get_u32(g, key, v);
  if (r == 2) {
    log(TRANSCRIBE_LOG_ERROR, "%s: KV %s has wrong type", name, key);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  out = r == 1 ? v : def;
  return TRANSCRIBE_OK;
}

transcribe_status kv_opt_u32_keep(const GgufFile& g, const char* name, const char* key, int& out) {
  int v = 0;
  const int r = kv_get_u32(g, key, v);
  if (r == 2) {
    log(TRANSCRIBE_LOG_ERROR, "%s: \"%s\" has wrong type", name, key);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (r == 1) out = v;
  return TRANSCRIBE_OK;
}

transcribe_status kv_opt_f32(const GgufFile& g, const char* name, const char* key, float def, float& out) {
  float v = def;
  const int r = kv_get_f32(g, key, v);
  if (r == 2) {
    log(TRANSCRIBE_LOG_ERROR, "%s: KV %s has wrong type", name, key);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  out = r == 1 ? v : def;
  return TRANSCRIBE_OK;
}

transcribe_status kv_require_int_list(const GgufFile& g, const char* name, const char* key, std::vector<int>& out) {
  const Found f = find(g, key);
  if (!f.present) {
    log(TRANSCRIBE_LOG_ERROR, "%s: missing required KV %s", name, key);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  auto elem = g.array_type(f.id);
  auto n = g.array_size(f.id);
  if (f.type != ValueType::ARRAY || !elem || !n) {
    log(TRANSCRIBE_LOG_ERROR, "%s: KV %s is not an array", name, key);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (*elem != ValueType::UINT32 && *elem != ValueType::INT32) {
    log(TRANSCRIBE_LOG_ERROR, "%s: KV %s array element type is not u32/i32 (got %d)", name, key,
        static_cast<int>(*elem));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::vector<int> list;
  list.reserve(*n);
  for (size_t i = 0; i < *n; ++i) {
    bool ok = false;
    if (*elem == ValueType::UINT32) {
      auto v = g.get_array_element<uint32_t>(f.id, i);
      ok = bool(v);
      if (ok) list.push_back(static_cast<int>(*v));
    } else {
      auto v = g.get_array_element<int32_t>(f.id, i);
      ok = bool(v);
      if (ok) list.push_back(*v);
    }
    if (!ok) {
      log(TRANSCRIBE_LOG_ERROR, "%s: KV %s is not an array", name, key);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
  }
  out = std::move(list);
  return TRANSCRIBE_OK;
}

transcribe_status read_capability_flags(const GgufFile* g, transcribe_capabilities& caps) {
  if (g == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  struct Flag {
    const char* key;
    uint8_t* field;
  } flags[] = {{"stt.capability.translate", &caps.translate},
               {"stt.capability.lang_detect", &caps.lang_detect},
               {"stt.capability.streaming", &caps.streaming}};
  for (const auto& f : flags) {
    bool v = false;
    const int r = get_scalar<bool>(*g, f.key, ValueType::BOOL, v);
    if (r == 2) return TRANSCRIBE_ERR_GGUF_LOAD;
    if (r == 1) *f.field = v ? 1 : 0;
  }
  return TRANSCRIBE_OK;
}

transcribe_status read_language_lists(const GgufFile* g, transcribe_model& model) {
  if (g == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<std::string> list;
  int r = kv_get_str_array(*g, "general.languages", list);
  if (r == 2) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (r == 1) model.set_languages(std::move(list));
  list.clear();
  r = kv_get_str_array(*g, "stt.translation.target_languages", list);
  if (r == 2) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (r == 1) model.set_target_languages(std::move(list));
  list.clear();
  r = kv_get_str_array(*g, "stt.translation.pairs", list);
  if (r == 2) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (r == 1) model.translation_pairs = std::move(list);
  return TRANSCRIBE_OK;
}

namespace {

template <typename T, typename Read>
transcribe_status require_each(std::initializer_list<std::pair<const char*, T*>> keys, const Read& read) {
  for (const auto& [key, field] : keys)
    if (const auto st = read(key, *field)) return st;
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status kv_require_all(const GgufFile& g, const char* name,
                                 std::initializer_list<std::pair<const char*, int*>> keys) {
  return require_each(keys, [&](const char* key, int& out) { return kv_require_u32(g, name, key, out); });
}

transcribe_status kv_require_all(const GgufFile& g, const char* name,
                                 std::initializer_list<std::pair<const char*, float*>> keys) {
  return require_each(keys, [&](const char* key, float& out) { return kv_require_f32(g, name, key, out); });
}

transcribe_status kv_require_all(const GgufFile& g, const char* name,
                                 std::initializer_list<std::pair<const char*, std::string*>> keys) {
  return require_each(keys, [&](const char* key, std::string& out) { return kv_require_str(g, name, key, out); });
}

}  // namespace transcribe
