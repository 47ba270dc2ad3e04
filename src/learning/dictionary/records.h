// The JSON forms of the dictionary's records as the pages see them: DictionaryEntry (keys in
// declaration order, absent values as null), AppliedChange and DeletedEntry.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "learning/dictionary/dictionary.h"

namespace vireth::dictionary {

// An optional value as JSON, null when absent.
template <class T>
nlohmann::ordered_json nullable_json(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json entry_json(const DictionaryEntry& entry);
nlohmann::ordered_json change_json(const AppliedChange& change);
nlohmann::ordered_json deleted_json(const DeletedEntry& deleted);
// `id`, `right`, `source` (one of the four names), `created_at` and `times_applied` are required.
std::expected<DictionaryEntry, std::string> entry_from_json(const nlohmann::json& j);
std::expected<DeletedEntry, std::string> deleted_from_json(const nlohmann::json& j);

}  // namespace vireth::dictionary
