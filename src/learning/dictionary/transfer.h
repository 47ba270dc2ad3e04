// The words file: the export of every entry with its exceptions and the phrasing memory's
// learned phrasings as "vireth-words" JSON, and the import that adds a file's new entries and
// never changes an existing one.
//
// Thread rules: each call opens its own connection on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "learning/dictionary/store.h"

namespace vireth::dictionary {

inline constexpr std::string_view kTransferLogTarget = "vireth_app_lib::dictionary::transfer";
inline constexpr std::size_t kMaxWordsFileBytes = 32u * 1024 * 1024;

struct WordsExport {
  std::string text;
  std::uint32_t count = 0;
};

struct ImportCounts {
  std::uint32_t added = 0;
  std::uint32_t skipped = 0;
};

// `data_dir` holds the phrasing memory. The database layer's error text on failure.
std::expected<WordsExport, std::string> export_dictionary_words(DictionaryManager& manager,
                                                                const std::filesystem::path& data_dir);
// The error is "not_words_file", "newer_version" or "store_failed"; nothing was stored then.
std::expected<ImportCounts, std::string> import_dictionary_words(DictionaryManager& manager,
                                                                 const std::filesystem::path& data_dir, std::string_view text);

}  // namespace vireth::dictionary
