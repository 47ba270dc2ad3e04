// The phrasing memory: how the user rephrased a request the assistant did not understand, kept
// as (heard phrase key, canonical wording, last used) pairs in "phrasing_memory.json" in the
// application's data folder and cached in the process. Routing recalls and teaches it
// (src/assistant/command/route.cpp), and the dictionary's words file carries its phrasings in
// and out (src/learning/dictionary/transfer.cpp).
//
// Thread rules: the process cache has its own lock; a save writes the file after releasing it,
// and saves are serialised by a second lock (taken first) around the cache update, the
// temporary file "phrasing_memory.json.tmp" and the rename, so the later save wins whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::command {

inline constexpr std::string_view kMemoryFile = "phrasing_memory.json";
inline constexpr std::size_t kMemoryLimit = 200;

struct PhrasingEntry {
  std::string heard;
  std::string canonical;
  std::uint64_t last_used = 0;
  bool operator==(const PhrasingEntry&) const = default;
};

// The words of a text (runs of letters, digits and the ASCII apostrophe), lower-cased and joined
// by one space.
std::string phrase_key(std::string_view text);
// `data_dir` is the application's data folder; the file is read once per process.
std::vector<PhrasingEntry> load_phrasing_memory(const std::filesystem::path& data_dir);
std::optional<std::string> recall_phrasing(const std::vector<PhrasingEntry>& memory, std::string_view utterance);
bool remember_phrasing(std::vector<PhrasingEntry>& memory, std::string_view heard, std::string_view canonical,
                       std::uint64_t now);
// Caches the list and writes the file through a temporary one; a failure is logged as
// "Talk: phrasing memory not saved".
void save_phrasing_memory(const std::filesystem::path& data_dir, const std::vector<PhrasingEntry>& memory);
// Test use: forgets the cached list.
void reset_phrasing_cache();

}  // namespace vireth::command
