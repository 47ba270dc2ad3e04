// Custom models: the user's own ".gguf" and ".bin" files in the models folder.
#include <set>

#include <unicode/unistr.h>

#include "core/logging/log.h"
#include "core/strings/strings.h"
#include "models/model_manager/custom_models.h"
#include "models/model_manager/gguf_meta.h"
#include "models/model_manager/model_manager.h"

namespace vireth::model {
namespace fs = std::filesystem;
namespace {

bool valid_utf8(const std::string& s) {
  const auto u = icu::UnicodeString::fromUTF8(s);
  std::string back;
  u.toUTF8String(back);
  return back == s;
}

}  // namespace

std::string capitalize_word(std::string_view word) {
  if (word.empty()) return {};
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
  const int32_t first_len = u.moveIndex32(0, 1);
  icu::UnicodeString first = u.tempSubString(0, first_len);
  first.toUpper();
  std::string out;
  first.toUTF8String(out);
  u.tempSubString(first_len).toUTF8String(out);
  return out;
}

std::string display_name_for(std::string_view id) {
  std::string spaced(id);
  for (char& c : spaced) {
    if (c == '-' || c == '_') c = ' ';
  }
  std::string out;
  std::size_t i = 0;
  while (i < spaced.size()) {
    while (i < spaced.size() && std::isspace(static_cast<unsigned char>(spaced[i]))) ++i;
    const std::size_t start = i;
    while (i < spaced.size() && !std::isspace(static_cast<unsigned char>(spaced[i]))) ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out += capitalize_word(std::string_view(spaced).substr(start, i - start));
    }
  }
  return out;
}

std::expected<void, std::string> ModelManager::discover_custom_models(const fs::path& dir, Registry& models) const {
  std::error_code ec;
  if (!fs::exists(fs::status(dir, ec))) return {};
  std::set<std::string> known_files;
  for (const auto& [id, m] : models) {
    if (m.engine_type == EngineType::TranscribeCpp && !m.is_directory) known_files.insert(m.filename);
  }
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      VIRETH_WARN(kLogTarget, "Failed to read directory entry: {}", ec.message());
      break;
    }
    const auto& entry = *it;
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    const std::string name = entry.path().filename().string();
    if (!valid_utf8(name) || name.starts_with('.') || name.size() < 4) continue;
    std::string id;
    bool gguf = false;
    if (name.ends_with(".gguf")) {
      id = name.substr(0, name.size() - 5);
      gguf = true;
    } else if (name.ends_with(".bin")) {
      id = name.substr(0, name.size() - 4);
    } else {
      continue;
    }
    if (known_files.contains(name) || models.contains(id)) continue;

    ModelInfo m;
    m.id = id;
    m.name = display_name_for(id);
    std::error_code size_ec;
    const auto size = fs::file_size(entry.path(), size_ec);
    if (size_ec) VIRETH_WARN(kLogTarget, "Failed to get metadata for {}: {}", log::escaped(entry.path().string()), size_ec.message());
    GgufModelMeta meta;
    if (gguf) meta = read_gguf_model_meta(entry.path());
    if (meta.name) {
      const auto trimmed = strings::trim(*meta.name);
      if (!trimmed.empty()) m.name = std::string(trimmed);
    }
    m.description = "Not officially supported";
    m.filename = name;
    m.source = ModelSource::local();
    m.size_bytes = size_ec ? 0 : size;
    m.size_mb = m.size_bytes >> 20;
    m.is_downloaded = true;
    m.engine_type = EngineType::TranscribeCpp;
    m.supports_streaming = meta.streaming.value_or(false);
    m.supports_translation = meta.translate.value_or(false);
    m.supports_language_detection = meta.lang_detect.value_or(false);
    m.supported_languages = normalize_languages(meta.languages.value_or(std::vector<std::string>{}));
    m.supports_language_selection = m.supported_languages.size() > 1;
    m.is_custom = true;
    VIRETH_INFO(kLogTarget, "Discovered custom transcribe model: {} ({}, {} MB, streaming={})", log::escaped(m.id),
                log::escaped(m.filename),
                m.size_mb, m.supports_streaming ? "true" : "false");
    known_files.insert(name);
    models.emplace(id, std::move(m));
  }
  return {};
}

}  // namespace vireth::model
