// The personal dictionary's table in the history database ("personal_dictionary"): reading its
// entries into the index, mirroring the older settings' custom words into it as right-only
// entries, and tagging the stored heard forms with the speech model in use.
//
// Thread rules: each function uses the connection it is given (or opens its own) on the calling
// thread only. Every outside text reaches SQL as a bound parameter.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dictionary.h"

struct sqlite3;

namespace vireth::dictionary {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::dictionary";
// The stored source of an entry moved in from the older custom-words list.
inline constexpr std::string_view kMigratedSource = "migrated";

// Every row as an entry: written form `right`, heard words `wrong` (none for a right-only
// entry), language; oldest first. The database's error text on failure.
std::expected<std::vector<DictionaryEntry>, std::string> read_entries(sqlite3* db);

// Adds each word (white space trimmed; blank words skipped) as a right-only entry with the source
// "migrated" and the current time, unless a right-only entry with that written text (compared
// folded) exists. A word that cannot be looked up or stored goes to `on_error` with the error and
// the loop goes on. Returns the number of entries inserted. `db` must carry vireth_fold.
std::size_t mirror_custom_words(sqlite3* db, std::span<const std::string> words,
                                const std::function<void(const std::string& word, const std::string& error)>& on_error);

// Tags every stored pair without a heard model with `model_id`; the number of rows changed.
std::expected<std::int64_t, std::string> tag_heard_forms(sqlite3* db, std::string_view model_id);

// Opens the database at `path` and puts its entries into the manager's index; the error text
// when it cannot be opened or read (the index is then left as it was).
std::expected<void, std::string> load_dictionary(const std::filesystem::path& path, DictionaryManager& manager);

}  // namespace vireth::dictionary
