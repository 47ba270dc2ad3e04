// The phrasing memory (see memory.h).
#include "learning/phrasing_memory/phrasing_memory.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/json_wire/wire.h"
#include "core/logging/log.h"
#include "core/private_files/private_files.h"
#include "text/utf8_chars.h"

namespace vireth::command {
namespace {

constexpr std::string_view kLogTarget = "vireth_app_lib::command::memory";

struct Cache {
  std::mutex mutex;
  std::optional<std::vector<PhrasingEntry>> entries;
  // Serialises saves: held around the cache update, the temporary file and the rename, so
  // that two saves never write one temporary file at once and the file ends as the cache does.
  // Taken before `mutex`, never while holding it.
  std::mutex save_mutex;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::vector<PhrasingEntry> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  while (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return {};
  nlohmann::json entries;
  if (j.is_object()) {
    entries = j.value("entries", nlohmann::json::array());
  } else if (j.is_array() && j.size() == 2) {
    entries = j[1];
  } else {
    return {};
  }
  if (!entries.is_array()) return {};
  std::vector<PhrasingEntry> out;
  for (const auto& e : entries) {
    if (!e.is_object() || !e.contains("heard") || !e.contains("canonical") || !e.contains("last_used")) return {};
    if (!e["heard"].is_string() || !e["canonical"].is_string() || !e["last_used"].is_number_unsigned()) return {};
    out.push_back({e["heard"].get<std::string>(), e["canonical"].get<std::string>(), e["last_used"].get<std::uint64_t>()});
  }
  return out;
}

}  // namespace

std::string phrase_key(std::string_view text) {
  std::string key, word;
  const auto flush = [&] {
    if (word.empty()) return;
    if (!key.empty()) key.push_back(' ');
    key += text::lowercase_full(word);
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decode_char(text, i);
    if (d.ch == '\'' || text::is_alphanumeric(d.ch)) {
      word.append(text.substr(i, d.len));
    } else {
      flush();
    }
    i += d.len;
  }
  flush();
  return key;
}

std::vector<PhrasingEntry> load_phrasing_memory(const std::filesystem::path& data_dir) {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.entries) c.entries = read_file(data_dir / kMemoryFile);
  return *c.entries;
}

std::optional<std::string> recall_phrasing(const std::vector<PhrasingEntry>& memory, std::string_view utterance) {
  const auto key = phrase_key(utterance);
  for (const auto& e : memory) {
    if (e.heard == key) return e.canonical;
  }
  return std::nullopt;
}

bool remember_phrasing(std::vector<PhrasingEntry>& memory, std::string_view heard, std::string_view canonical,
                       std::uint64_t now) {
  const auto key = phrase_key(heard);
  const std::string canon(text::trim_white_space(canonical));
  if (canon.empty() || key.empty() || phrase_key(canon) == key) return false;
  for (auto& e : memory) {
    if (e.heard != key) continue;
    if (e.canonical == canon) return false;
    e.canonical = canon;
    e.last_used = now;
    return true;
  }
  memory.push_back({key, canon, now});
  while (memory.size() > kMemoryLimit) {
    const auto oldest = std::min_element(memory.begin(), memory.end(),
                                         [](const PhrasingEntry& a, const PhrasingEntry& b) { return a.last_used < b.last_used; });
    memory.erase(oldest);
  }
  return true;
}

void save_phrasing_memory(const std::filesystem::path& data_dir, const std::vector<PhrasingEntry>& memory) {
  auto& c = cache();
  std::lock_guard save_lock(c.save_mutex);
  {
    std::lock_guard lock(c.mutex);
    c.entries = memory;
  }
  nlohmann::ordered_json store = {{"version", 1}, {"entries", nlohmann::ordered_json::array()}};
  for (const auto& e : memory)
    store["entries"].push_back({{"heard", e.heard}, {"canonical", e.canonical}, {"last_used", e.last_used}});
  // The learned phrasings are the user's own words: private, and replaced whole.
  if (!files::write_private_file_atomically(data_dir / kMemoryFile, wire::json_text(store, 2))) {
    VIRETH_WARN(kLogTarget, "Talk: phrasing memory not saved");
    return;
  }
  VIRETH_INFO(kLogTarget, "Talk: phrasing memory saved ({} phrasings)", memory.size());
}

void reset_phrasing_cache() {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries.reset();
}

}  // namespace vireth::command
