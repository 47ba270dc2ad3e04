// The dictionary's words for the name re-check of rolling transcription: the names taken from
// the written forms (most recently applied first), the pairs heard as everyday or as unusual
// words, the preparation of the names, and the known-word test the re-check calls.
//
// Thread rules: pure functions, except name_check_lists, which opens its own connection.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "learning/dictionary/dictionary.h"

namespace vireth::dictionary {

inline constexpr std::size_t kNameLimit = 300;
inline constexpr std::string_view kAssistantName = "Vireth";

struct NameCheckLists {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> ordinary_heard;  // (written, heard)
  std::vector<std::pair<std::string, std::string>> unusual_heard;   // (written, heard)
};

// The three lists from entries in list order (newest first).
NameCheckLists name_check_lists(const std::vector<DictionaryEntry>& entries);
// Reads the entries of `database`; the error text when it cannot be opened or read.
std::expected<NameCheckLists, std::string> read_name_check_lists(const std::filesystem::path& database);
// The names with white space collapsed, without letterless or repeated ones, at most `limit`,
// then the assistant's own name unless it is there already.
std::vector<std::string> prepare_name_check_names(const std::vector<std::string>& names, std::size_t limit);
bool name_check_known_word(std::string_view word);

}  // namespace vireth::dictionary
