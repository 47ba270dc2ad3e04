// Reading a model hub checkpoint folder: its JSON files (config.json and the like) and its text
// vocabulary from tokenizer.json, or from vocab.json, merges.txt and added_tokens.json. Shared by
// the converters of hub checkpoints to the engine's model files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"

namespace transcribe::convert {

using vt::gguf::Error;
using vt::gguf::Result;

// The JSON file `name` of the folder; with `optional` a missing file gives an empty object. Only a
// regular file of at most 256 MiB is read: a FIFO or a device is refused, never waited on.
Result<nlohmann::json> read_json(const std::filesystem::path& folder, const std::string& name, bool optional = false);

// Field `key` of `j` read from file `file` as an integer / a bool / a string; the error names the
// file and the field. The optional forms give nothing for a missing field (a present field of
// the wrong type is still an error).
Result<int64_t> json_int(const nlohmann::json& j, const std::string& file, const std::string& key);
Result<std::optional<int64_t>> json_int_opt(const nlohmann::json& j, const std::string& file, const std::string& key);
Result<std::optional<bool>> json_bool_opt(const nlohmann::json& j, const std::string& file, const std::string& key);
Result<std::optional<std::string>> json_string_opt(const nlohmann::json& j, const std::string& file,
                                                  const std::string& key);
// Token ids must lie below `vocab`, the model's vocabulary size (at most kMaxTokenId + 1).
Result<std::optional<int32_t>> json_token_id_opt(const nlohmann::json& j, const std::string& file, const std::string& key,
                                                 int64_t vocab);
Result<std::optional<std::vector<int32_t>>> json_ids_opt(const nlohmann::json& j, const std::string& file,
                                                        const std::string& key, int64_t vocab);
// `value` of field `field` of `file` as a token id below `vocab`; the error names both.
Result<int32_t> token_id_below(const nlohmann::json& value, const std::string& file, const std::string& field,
                               int64_t vocab);

// A byte-level BPE vocabulary by id: pieces as the vocabulary files spell them (bytes mapped to
// printable characters), with the ids no file names left empty.
struct HubVocabulary {
  std::vector<std::string> pieces;
  std::vector<uint8_t> present;  // 1 where a file names the id
  std::vector<uint8_t> added;    // 1 for the added tokens (the specials and their like)
  std::vector<std::string> merges;  // "left right", in priority order
  std::string source;               // the file the pieces came from, for messages

  // The id of `piece`, or -1.
  int32_t find(const std::string& piece) const;
};

// Ids above this are refused: no vocabulary is that large, and a hostile file must not make the
// reader allocate for it.
inline constexpr int64_t kMaxTokenId = 1 << 22;

Result<HubVocabulary> read_hub_vocabulary(const std::filesystem::path& folder);

// The model's name: the repository's, for a folder of the hub client's cache (".../models--<owner>--
// <name>/snapshots/<revision>"), else the one config.json was saved under, else the folder's.
Result<std::string> hub_model_name(const std::filesystem::path& folder, const nlohmann::json& config);

}  // namespace transcribe::convert
