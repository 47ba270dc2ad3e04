// Parsing of the catalogue document and the look-ups over the parsed entries.
#include "core/catalog/catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "core/catalog/catalog_text.h"
#include "core/json_wire/wire.h"

namespace vireth::catalog {
namespace {

using wire::Json;

// Every key the reader reads, at any depth; a repeated one is an error like a missing one.
const std::set<std::string, std::less<>>& read_keys() {
  static const std::set<std::string, std::less<>> keys = {
      "models", "id", "name", "description", "languages", "capabilities", "files", "platforms",
      "architecture", "accuracy_score", "speed_score", "default_quant", "recommended", "recommended_rank",
      "auto_select", "legacy_repo", "streaming", "translate", "lang_detect", "filename", "quant", "size_bytes",
      "sha256", "url"};
  return keys;
}

struct Reader {
  const Json& object;
  std::string error;

  template <class T>
  bool required(std::string_view key, T& out) {
    if (!error.empty()) return false;
    const auto it = object.find(key);
    if (it == object.end()) {
      error = wire::missing_field(key);
      return false;
    }
    return read(*it, out);
  }

  template <class T>
  bool optional(std::string_view key, T& out) {
    if (!error.empty()) return false;
    const auto it = object.find(key);
    if (it == object.end()) return true;
    return read(*it, out);
  }

  template <class T>
  bool read(const Json& value, T& out) {
    if (auto s = wire::read_value(value, out); !s) {
      error = s.error();
      return false;
    }
    return true;
  }
};

std::expected<QuantFile, std::string> read_file(const Json& j) {
  if (!j.is_object()) return std::unexpected(wire::invalid_type(j, "struct QuantFile"));
  QuantFile f;
  Reader r{j, {}};
  r.required("filename", f.filename);
  r.required("quant", f.quant);
  r.required("size_bytes", f.size_bytes);
  r.optional("sha256", f.sha256);
  r.optional("url", f.url);
  if (!r.error.empty()) return std::unexpected(r.error);
  return f;
}

std::expected<CatalogEntry, std::string> read_model(const Json& j) {
  if (!j.is_object()) return std::unexpected(wire::invalid_type(j, "struct CatalogModel"));
  CatalogEntry e;
  std::string catalogue_id;
  Json caps_json, files_json;
  std::vector<std::string> platforms;
  std::optional<double> accuracy, speed;
  std::optional<bool> recommended, auto_select;
  Reader r{j, {}};
  r.required("id", catalogue_id);
  r.required("name", e.name);
  r.required("description", e.description);
  r.required("languages", e.languages);
  if (r.error.empty() && !j.contains("capabilities")) r.error = wire::missing_field("capabilities");
  if (r.error.empty()) caps_json = j.at("capabilities");
  if (r.error.empty() && !j.contains("files")) r.error = wire::missing_field("files");
  if (r.error.empty()) files_json = j.at("files");
  r.required("platforms", platforms);
  r.optional("architecture", e.architecture);
  r.optional("accuracy_score", accuracy);
  r.optional("speed_score", speed);
  r.optional("default_quant", e.default_quant);
  r.optional("recommended", recommended);
  r.optional("recommended_rank", e.recommended_rank);
  r.optional("auto_select", auto_select);
  r.optional("legacy_repo", e.legacy_repo);
  if (!r.error.empty()) return std::unexpected(r.error);

  if (!caps_json.is_object()) return std::unexpected(wire::invalid_type(caps_json, "struct CatalogCaps"));
  Reader caps{caps_json, {}};
  caps.required("streaming", e.streaming);
  caps.required("translate", e.translate);
  caps.required("lang_detect", e.lang_detect);
  if (!caps.error.empty()) return std::unexpected(caps.error);

  if (!files_json.is_array()) return std::unexpected(wire::invalid_type(files_json, "a sequence"));
  for (const auto& f : files_json) {
    auto file = read_file(f);
    if (!file) return std::unexpected(file.error());
    e.files.push_back(std::move(*file));
  }

  e.recommended = recommended.value_or(false);
  e.auto_select = auto_select.value_or(true);
  e.accuracy_score = accuracy ? static_cast<float>(*accuracy) / 100.0f : 0.0f;
  e.speed_score = speed ? static_cast<float>(*speed) / 100.0f : 0.0f;
  e.coming_soon = std::find(platforms.begin(), platforms.end(), "macos") == platforms.end();
  const QuantFile* chosen = select_catalog_file(e);
  e.id = catalogue_id + "/" + (chosen ? chosen->filename : std::string());
  e.url = chosen && chosen->url ? *chosen->url : std::string();
  e.sha256 = chosen ? chosen->sha256 : std::nullopt;
  return e;
}

}  // namespace

std::string_view engine_type_name(EngineType type) {
  static constexpr std::string_view names[] = {"TranscribeCpp", "Parakeet", "Moonshine", "MoonshineStreaming",
                                               "SenseVoice",    "GigaAM",   "Canary",    "Cohere"};
  return names[static_cast<int>(type)];
}

std::expected<std::vector<CatalogEntry>, std::string> parse_catalog(std::string_view text) {
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) seen.emplace_back();
    if (event == Json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
    if (event == Json::parse_event_t::key && !seen.empty()) {
      const auto key = parsed.get<std::string>();
      if (!seen.back().insert(key).second && read_keys().contains(key) && duplicate.empty()) duplicate = key;
    }
    return true;
  };
  Json doc = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected(std::string("catalog.json is not a JSON document"));
  if (!duplicate.empty()) return std::unexpected("duplicate field `" + duplicate + "`");
  if (!doc.is_object()) return std::unexpected(wire::invalid_type(doc, "struct Catalog"));
  const auto models = doc.find("models");
  if (models == doc.end()) return std::unexpected(wire::missing_field("models"));
  if (!models->is_array()) return std::unexpected(wire::invalid_type(*models, "a sequence"));
  std::vector<CatalogEntry> entries;
  for (const auto& m : *models) {
    auto entry = read_model(m);
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::span<const CatalogEntry> catalog_entries() {
  static const std::vector<CatalogEntry> entries = [] {
    auto parsed = parse_catalog(kCatalogJson);
    if (!parsed) {
      std::fprintf(stderr, "bundled catalog.json is valid JSON matching the catalog schema: %s\n",
                   parsed.error().c_str());
      std::abort();
    }
    return std::move(*parsed);
  }();
  return entries;
}

const QuantFile* select_catalog_file(const CatalogEntry& entry) {
  if (entry.files.empty()) return nullptr;
  if (entry.default_quant) {
    for (const auto& f : entry.files) {
      if (f.quant == *entry.default_quant) return &f;
    }
  }
  return &entry.files.front();
}

const CatalogEntry* find_catalog_entry(std::span<const CatalogEntry> entries, std::string_view id) {
  for (const auto& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

std::optional<std::uint32_t> recommended_rank(std::string_view id) {
  static const std::map<std::string, std::uint32_t, std::less<>> ranks = [] {
    std::map<std::string, std::uint32_t, std::less<>> m;
    for (const auto& e : catalog_entries()) {
      if (e.recommended_rank) m.emplace(e.id, *e.recommended_rank);
    }
    return m;
  }();
  const auto it = ranks.find(id);
  if (it == ranks.end()) return std::nullopt;
  return it->second;
}

}  // namespace vireth::catalog
