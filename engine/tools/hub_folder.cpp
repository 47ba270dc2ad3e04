// Reading the JSON files and the vocabulary of a hub checkpoint folder.
#include "hub_folder.h"

#include <sstream>

#include "tensor/gguf/file_handle.h"

namespace transcribe::convert {
namespace {

using nlohmann::json;

// The largest text file of a folder that is read: the largest vocabularies' tokenizer.json is a
// tenth of it.
constexpr uint64_t kMaxTextBytes = 256ull << 20;

// The whole of the regular file `path`; a FIFO, a device or a file above the limit is refused.
Result<std::string> read_text(const std::filesystem::path& path) {
  auto handle = vt::gguf::detail::FileHandle::open(path.string());
  if (!handle) return Error{vt::gguf::detail::open_failure(handle.error())};
  if (handle->size() > kMaxTextBytes)
    return Error{path.string() + " is " + std::to_string(handle->size()) + " bytes, more than the " +
                 std::to_string(kMaxTextBytes >> 20) + " MiB a text file of the folder may hold"};
  std::string text(handle->size(), '\0');
  if (!handle->read_at(0, text.data(), text.size())) return Error{"cannot read " + path.string()};
  return text;
}

// Member `key` of `j`, or null when `j` is no object or lacks it.
const json& member(const json& j, const char* key) {
  static const json kNull;
  if (!j.is_object()) return kNull;
  const auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

Error field_error(const std::string& file, const std::string& key, const char* want) {
  return Error{file + ": field \"" + key + "\" is not " + want};
}

// Records `piece` as token `id` of `v` (grown as needed).
Result<void> put(HubVocabulary& v, int64_t id, const std::string& piece, bool added) {
  if (id < 0 || id > kMaxTokenId) return Error{v.source + ": token id " + std::to_string(id) + " is out of range"};
  const auto i = static_cast<size_t>(id);
  if (i >= v.pieces.size()) {
    v.pieces.resize(i + 1);
    v.present.resize(i + 1, 0);
    v.added.resize(i + 1, 0);
  }
  if (v.present[i] && v.pieces[i] != piece)
    return Error{v.source + ": token id " + std::to_string(id) + " is both \"" + v.pieces[i] + "\" and \"" + piece + "\""};
  v.pieces[i] = piece;
  v.present[i] = 1;
  v.added[i] = v.added[i] || added;
  return {};
}

Result<void> put_map(HubVocabulary& v, const json& map, bool added) {
  if (!map.is_object()) return Error{v.source + ": the vocabulary is not an object of pieces and ids"};
  for (const auto& [piece, id] : map.items()) {
    if (!id.is_number_integer()) return Error{v.source + ": piece \"" + piece + "\" has no integer id"};
    if (auto r = put(v, id.get<int64_t>(), piece, added); !r) return r;
  }
  return {};
}

Result<void> put_merges(HubVocabulary& v, const json& merges) {
  if (!merges.is_array()) return Error{v.source + ": \"merges\" is not an array"};
  for (const json& m : merges) {
    if (m.is_string()) v.merges.push_back(m.get<std::string>());
    else if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string())
      v.merges.push_back(m[0].get<std::string>() + " " + m[1].get<std::string>());
    else return Error{v.source + ": a merge is neither \"left right\" nor a pair of strings"};
  }
  return {};
}

Result<HubVocabulary> from_tokenizer_json(const std::filesystem::path& folder) {
  auto t = read_json(folder, "tokenizer.json");
  if (!t) return t.error();
  HubVocabulary v;
  v.source = "tokenizer.json";
  const json& type = member(member(*t, "model"), "type");
  if (!type.is_string() || type.get<std::string>() != "BPE")
    return Error{"tokenizer.json: field \"model.type\" is not \"BPE\""};
  const json& model = member(*t, "model");
  if (auto r = put_map(v, member(model, "vocab"), false); !r) return r.error();
  if (auto r = put_merges(v, member(model, "merges")); !r) return r.error();
  const json& added = member(*t, "added_tokens");
  if (!added.is_null() && !added.is_array()) return Error{"tokenizer.json: field \"added_tokens\" is not an array"};
  for (const json& a : added.is_array() ? added : json::array()) {
    const json &id = member(a, "id"), &content = member(a, "content");
    if (!id.is_number_integer() || !content.is_string())
      return Error{"tokenizer.json: an added token has no integer \"id\" and string \"content\""};
    if (auto r = put(v, id.get<int64_t>(), content.get<std::string>(), true); !r) return r.error();
  }
  return v;
}

Result<HubVocabulary> from_vocab_files(const std::filesystem::path& folder) {
  auto vocab = read_json(folder, "vocab.json");
  if (!vocab) return vocab.error();
  HubVocabulary v;
  v.source = "vocab.json";
  if (auto r = put_map(v, *vocab, false); !r) return r.error();
  if (!std::filesystem::exists(folder / "merges.txt"))
    return Error{"no tokenizer.json, and no merges.txt beside vocab.json in " + folder.string()};
  auto text = read_text(folder / "merges.txt");
  if (!text) return text.error();
  std::istringstream merges(*text);
  for (std::string line; std::getline(merges, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("#version", 0) == 0) continue;
    v.merges.push_back(line);
  }
  auto added = read_json(folder, "added_tokens.json", true);
  if (!added) return added.error();
  v.source = "added_tokens.json";
  if (auto r = put_map(v, *added, true); !r) return r.error();
  v.source = "vocab.json";
  return v;
}

}  // namespace

Result<json> read_json(const std::filesystem::path& folder, const std::string& name, bool optional) {
  std::error_code ec;
  if (!std::filesystem::exists(folder / name, ec)) {
    if (optional) return json::object();
    return Error{"cannot read " + (folder / name).string()};
  }
  auto text = read_text(folder / name);
  if (!text) return text.error();
  json j = json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error{(folder / name).string() + " is not a JSON object"};
  return j;
}

Result<int64_t> json_int(const json& j, const std::string& file, const std::string& key) {
  auto v = json_int_opt(j, file, key);
  if (!v) return v.error();
  if (!*v) return Error{file + " has no field \"" + key + "\""};
  return **v;
}

Result<std::optional<int64_t>> json_int_opt(const json& j, const std::string& file, const std::string& key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<int64_t>{};
  if (!it->is_number_integer()) return field_error(file, key, "an integer");
  return std::optional<int64_t>{it->get<int64_t>()};
}

Result<std::optional<bool>> json_bool_opt(const json& j, const std::string& file, const std::string& key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<bool>{};
  if (!it->is_boolean()) return field_error(file, key, "true or false");
  return std::optional<bool>{it->get<bool>()};
}

Result<std::optional<std::string>> json_string_opt(const json& j, const std::string& file, const std::string& key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return field_error(file, key, "a string");
  return std::optional<std::string>{it->get<std::string>()};
}

Result<int32_t> token_id_below(const json& value, const std::string& file, const std::string& field, int64_t vocab) {
  if (!value.is_number_integer()) return field_error(file, field, "a token id");
  // A count above 2^63 reads as negative and is refused with the rest.
  const int64_t id = value.get<int64_t>();
  if (id < 0 || id >= vocab || id > kMaxTokenId)
    return Error{file + ": field \"" + field + "\" is " + value.dump() + ", not a token id of the model's " +
                 std::to_string(vocab) + " tokens"};
  return static_cast<int32_t>(id);
}

Result<std::optional<int32_t>> json_token_id_opt(const json& j, const std::string& file, const std::string& key,
                                                 int64_t vocab) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<int32_t>{};
  auto id = token_id_below(*it, file, key, vocab);
  if (!id) return id.error();
  return std::optional<int32_t>{*id};
}

Result<std::optional<std::vector<int32_t>>> json_ids_opt(const json& j, const std::string& file, const std::string& key,
                                                        int64_t vocab) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<std::vector<int32_t>>{};
  if (!it->is_array()) return field_error(file, key, "a list of token ids");
  std::vector<int32_t> ids;
  for (const json& x : *it) {
    auto id = token_id_below(x, file, key, vocab);
    if (!id) return id.error();
    ids.push_back(*id);
  }
  return std::optional<std::vector<int32_t>>{std::move(ids)};
}

int32_t HubVocabulary::find(const std::string& piece) const {
  for (size_t i = 0; i < pieces.size(); ++i)
    if (present[i] && pieces[i] == piece) return static_cast<int32_t>(i);
  return -1;
}

Result<HubVocabulary> read_hub_vocabulary(const std::filesystem::path& folder) {
  if (std::filesystem::exists(folder / "tokenizer.json")) return from_tokenizer_json(folder);
  if (std::filesystem::exists(folder / "vocab.json")) return from_vocab_files(folder);
  return Error{"no tokenizer.json or vocab.json in " + folder.string()};
}

Result<std::string> hub_model_name(const std::filesystem::path& folder, const nlohmann::json& config) {
  std::optional<std::string> path;
  if (auto r = json_string_opt(config, "config.json", "_name_or_path"); !r) return r.error();
  else path = *r;
  std::filesystem::path here = std::filesystem::absolute(folder).lexically_normal();
  if (!here.has_filename()) here = here.parent_path();  // a trailing separator
  const std::filesystem::path snapshots = here.parent_path();
  const std::string cached = snapshots.parent_path().filename().string();
  if (snapshots.filename() == "snapshots" && cached.rfind("models--", 0) == 0) {
    std::string name = cached.substr(8);
    if (const size_t at = name.find("--"); at != std::string::npos) name.replace(at, 2, "/");
    return name;
  }
  return path && !path->empty() ? *path : here.filename().string();
}

}  // namespace transcribe::convert
