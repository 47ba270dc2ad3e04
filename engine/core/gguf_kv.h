// The shared metadata readers every architecture loader uses on a GGUF file's key-value pairs.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tensor/gguf/file.h"
#include "transcribe.h"

struct transcribe_model;

namespace transcribe {

using GgufFile = vt::gguf::File;

// 0 absent, 2 other type (out untouched), 1 found (out replaced).
int kv_get_str(const GgufFile& g, const char* key, std::string& out);
int kv_get_u32(const GgufFile& g, const char* key, int& out);    // UINT32 only
int kv_get_f32(const GgufFile& g, const char* key, float& out);  // FLOAT32 only
int kv_get_int(const GgufFile& g, const char* key, int& out);    // INT32 or UINT32
int kv_get_str_array(const GgufFile& g, const char* key, std::vector<std::string>& out);
int kv_get_i32_array(const GgufFile& g, const char* key, std::vector<int>& out);

// 0 found; absent or other type: logs "<name>: required KV "<key>" missing or wrong type", 4.
transcribe_status kv_require_u32(const GgufFile& g, const char* name, const char* key, int& out);
transcribe_status kv_require_f32(const GgufFile& g, const char* name, const char* key, float& out);
transcribe_status kv_require_str(const GgufFile& g, const char* name, const char* key, std::string& out);

// Required keys of one type read in order into their fields: the first that fails is logged as by
// the readers above and gives 4.
transcribe_status kv_require_all(const GgufFile& g, const char* name,
                                 std::initializer_list<std::pair<const char*, int*>> keys);
transcribe_status kv_require_all(const GgufFile& g, const char* name,
                                 std::initializer_list<std::pair<const char*, float*>> keys);
transcribe_status kv_require_all(const GgufFile& g, const char* name,
                                 std::initializer_list<std::pair<const char*, std::string*>> keys);

// Absent: out = default, 0; found: out = value, 0; other type: logs and returns 4.
transcribe_status kv_opt_bool(const GgufFile& g, const char* name, const char* key, bool def, bool& out);
transcribe_status kv_opt_i32(const GgufFile& g, const char* name, const char* key, int def, int& out);
transcribe_status kv_opt_str(const GgufFile& g, const char* name, const char* key, const std::string& def,
                             std::string& out);

// Absent: out = default, 0; found: out = value, 0; other type: logs "<name>: KV <key> has wrong
// type", 4 (the integer and float form of the optional readers).
transcribe_status kv_opt_u32(const GgufFile& g, const char* name, const char* key, int def, int& out);
transcribe_status kv_opt_f32(const GgufFile& g, const char* name, const char* key, float def, float& out);
// An optional UINT32 key: absent leaves `out`, another type is refused ("<name>: \"<key>\" has wrong
// type", 4).
transcribe_status kv_opt_u32_keep(const GgufFile& g, const char* name, const char* key, int& out);

// A required list of UINT32 or INT32 elements; logs "<name>: missing required KV <key>", "<name>:
// KV <key> is not an array" or "... array element type is not u32/i32 (got <type id>)", 4.
transcribe_status kv_require_int_list(const GgufFile& g, const char* name, const char* key, std::vector<int>& out);

// The three "stt.capability." flags over what the architecture set; 4 for a non-BOOL value.
transcribe_status read_capability_flags(const GgufFile* g, transcribe_capabilities& caps);

// "general.languages", "stt.translation.target_languages", "stt.translation.pairs" into the model.
transcribe_status read_language_lists(const GgufFile* g, transcribe_model& model);

}  // namespace transcribe
