// The speech model catalogue: the curated list of downloadable models carried in the program as
// the JSON document catalog.json, parsed once on first use into CatalogEntry records that live
// until exit, and the few look-ups the settings make of it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::catalog {

// One downloadable file of a model, one per quantisation.
struct QuantFile {
  std::string filename;
  std::string quant;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> sha256;  // 64 lowercase hexadecimal digits
  std::optional<std::string> url;     // HTTPS address on the catalogue's download host
};

// Which engine runs a model: every catalogue model runs on the speech engine library.
enum class EngineType { TranscribeCpp, Parakeet, Moonshine, MoonshineStreaming, SenseVoice, GigaAM, Canary, Cohere };
std::string_view engine_type_name(EngineType type);

// One model of the catalogue as the program uses it, in document order.
struct CatalogEntry {
  std::string id;  // the catalogue id, "/", and the chosen file's name: the registry id
  std::string name;
  std::string description;
  std::vector<std::string> languages;
  bool streaming = false;
  bool translate = false;
  bool lang_detect = false;
  std::vector<QuantFile> files;
  std::optional<std::string> architecture;
  std::optional<std::string> default_quant;
  bool recommended = false;
  std::optional<std::uint32_t> recommended_rank;
  bool auto_select = true;
  std::optional<std::string> legacy_repo;
  std::string url;                    // the chosen file's, or empty
  std::optional<std::string> sha256;  // the chosen file's
  float accuracy_score = 0;           // 0..1
  float speed_score = 0;              // 0..1
  bool coming_soon = false;           // "platforms" lacks "macos" exactly: listed, not offered
  EngineType engine_type = EngineType::TranscribeCpp;
};

// Parses a catalogue document. Fails with the reader's message ("missing field `platforms`",
// "duplicate field `models`", a syntax error).
std::expected<std::vector<CatalogEntry>, std::string> parse_catalog(std::string_view text);

// The shipped catalogue, built on the first call; later callers share it. A shipped document
// that does not parse stops the program.
std::span<const CatalogEntry> catalog_entries();

// The first file whose quantisation is the default one, else the first file; none without files.
const QuantFile* select_catalog_file(const CatalogEntry& entry);
const CatalogEntry* find_catalog_entry(std::span<const CatalogEntry> entries, std::string_view id);
// The shipped catalogue's recommended rank of a registry id (from a map built once).
std::optional<std::uint32_t> recommended_rank(std::string_view id);

// ---- What the settings read of the shipped catalogue ---------------------------------------------

struct CatalogModelFacts {
  std::string_view id;
  std::string_view legacy_folder;           // the model folder name of earlier releases
  std::vector<std::string_view> languages;  // empty: the entry has no language list
  bool has_language_list = true;
  bool detects_language = false;
  bool offered_here = true;                 // not coming soon
  std::optional<int> preference;            // lower is preferred; none after all others
};

std::span<const CatalogModelFacts> catalog_models();
const CatalogModelFacts* catalog_model_by_id(std::string_view id);
// The catalogue model whose legacy folder F makes `stored` exactly F + "/" + one file name.
std::optional<std::string> catalog_model_for_legacy_path(std::string_view stored);
bool catalog_knows_model(std::string_view stored);
// The lowest preference number wins; entries without one come last; ties keep catalogue order.
const CatalogModelFacts& catalog_preferred_model();

}  // namespace vireth::catalog
