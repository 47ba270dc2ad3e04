// The JSON forms of the dictionary's records (see records.h).
#include "learning/dictionary/records.h"

namespace vireth::dictionary {
namespace {

std::expected<void, std::string> read_integer(const nlohmann::json& j, const char* key, std::int64_t& out, bool required) {
  const auto it = j.find(key);
  if (it == j.end()) return required ? std::expected<void, std::string>(std::unexpected(std::string("missing field `") + key + "`"))
                                     : std::expected<void, std::string>();
  if (!it->is_number_integer()) return std::unexpected(std::string("invalid type for `") + key + "`, expected i64");
  out = it->get<std::int64_t>();
  return {};
}

std::expected<std::optional<std::string>, std::string> read_text(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`, expected a string");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

nlohmann::ordered_json entry_json(const DictionaryEntry& e) {
  return {{"id", e.id},
          {"wrong", nullable_json(e.wrong)},
          {"right", e.right},
          {"language", nullable_json(e.language)},
          {"source", source_text(e.source)},
          {"created_at", e.created_at},
          {"times_applied", e.times_applied},
          {"last_applied_at", nullable_json(e.last_applied_at)}};
}

nlohmann::ordered_json change_json(const AppliedChange& c) {
  return {{"entry_id", c.entry_id}, {"heard", c.heard}, {"wrote", c.wrote}, {"fuzzy", c.fuzzy}};
}

nlohmann::ordered_json deleted_json(const DeletedEntry& d) { return {{"entry", entry_json(d.entry)}, {"never", d.never}}; }

std::expected<DictionaryEntry, std::string> entry_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected(std::string("invalid type, expected struct DictionaryEntry"));
  DictionaryEntry e;
  for (const auto& [key, field, required] : {std::tuple{"id", &e.id, true}, std::tuple{"created_at", &e.created_at, true},
                                             std::tuple{"times_applied", &e.times_applied, true}}) {
    if (auto read = read_integer(j, key, *field, required); !read) return std::unexpected(read.error());
  }
  auto right = read_text(j, "right");
  if (!right) return std::unexpected(right.error());
  if (!*right) return std::unexpected(std::string("missing field `right`"));
  e.right = std::move(**right);
  auto source = read_text(j, "source");
  if (!source) return std::unexpected(source.error());
  if (!*source) return std::unexpected(std::string("missing field `source`"));
  const auto parsed = source_from_text(**source);
  if (!parsed) return std::unexpected("unknown variant `" + **source + "`, expected one of `fix`, `added`, `learned`, `migrated`");
  e.source = *parsed;
  auto wrong = read_text(j, "wrong");
  auto language = read_text(j, "language");
  if (!wrong) return std::unexpected(wrong.error());
  if (!language) return std::unexpected(language.error());
  e.wrong = std::move(*wrong);
  e.language = std::move(*language);
  if (const auto it = j.find("last_applied_at"); it != j.end() && !it->is_null()) {
    std::int64_t at = 0;
    if (auto read = read_integer(j, "last_applied_at", at, true); !read) return std::unexpected(read.error());
    e.last_applied_at = at;
  }
  return e;
}

std::expected<DeletedEntry, std::string> deleted_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected(std::string("invalid type, expected struct DeletedEntry"));
  const auto entry = j.find("entry");
  if (entry == j.end()) return std::unexpected(std::string("missing field `entry`"));
  auto e = entry_from_json(*entry);
  if (!e) return std::unexpected(e.error());
  DeletedEntry d{std::move(*e), {}};
  const auto never = j.find("never");
  if (never == j.end()) return std::unexpected(std::string("missing field `never`"));
  if (!never->is_array()) return std::unexpected(std::string("invalid type for `never`, expected a sequence"));
  for (const auto& h : *never) {
    if (!h.is_string()) return std::unexpected(std::string("invalid type for `never`, expected a string"));
    d.never.push_back(h.get<std::string>());
  }
  return d;
}

}  // namespace vireth::dictionary
