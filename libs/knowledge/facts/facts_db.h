// The verified facts database opened for one question: the read-only connection with its cache
// of prepared statements, the property phrases of the words table, the word sets and the
// spelling vocabulary with its one-deletion index, and the queries other parts run against it.
//
// Thread rules: a FactsDb belongs to the thread that opened it and is never shared; any number of
// threads may each open their own on the same file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "knowledge/pack/knowledge_file.h"

namespace vireth::knowledge {

struct FactSubject {
  std::string id;
  std::string kind;
  std::string name;
  std::optional<std::string> parent;
  friend bool operator==(const FactSubject&, const FactSubject&) = default;
};

struct FactRow {
  std::string value;
  std::optional<std::string> value_id;
  std::optional<std::string> since;
  std::string as_of;
  bool verified = true;
  friend bool operator==(const FactRow&, const FactRow&) = default;
};

struct PropertyPhrase {
  std::string property;
  std::string lang;
  std::vector<std::string> words;
};

class FactsDb {
 public:
  std::string built;
  std::vector<PropertyPhrase> phrases;  // most words first, table order among equals
  std::vector<std::string> vocabulary;  // sorted by bytes
  std::vector<bool> vocabulary_known;
  std::unordered_set<std::string> known_words;
  std::unordered_set<std::string> phrase_words;
  std::unordered_map<std::string, std::vector<std::uint32_t>> deletion_index;
  bool has_labels = false;
  bool has_verified = false;
  bool has_iso2 = false;

  FactsDb(FactsDb&&) noexcept;
  FactsDb& operator=(FactsDb&&) noexcept;
  ~FactsDb();

  // A statement from the connection's cache (16 kept), reset and unbound; null when it fails.
  sqlite3_stmt* cached(const std::string& sql);
  sqlite3* connection() const { return conn_.get(); }

 private:
  friend std::expected<FactsDb, std::string> open_facts_file(const std::filesystem::path& path);
  explicit FactsDb(SqliteHandle conn);
  SqliteHandle conn_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// Opens a chosen facts file: meta checks, feature probes, words table, word sets, vocabulary.
// Fails with "facts: cannot open: …", "facts: not a facts file", "facts: unsupported schema",
// "facts: no build date" or SQLite's message for a failed prepare.
std::expected<FactsDb, std::string> open_facts_file(const std::filesystem::path& path);

std::vector<FactRow> fact_rows(FactsDb& db, std::string_view subject, std::string_view property);
std::optional<FactSubject> subject_by_id(FactsDb& db, std::string_view id);
std::vector<FactSubject> subjects_by_alias(FactsDb& db, std::string_view norm);
bool fact_exists(FactsDb& db, const FactSubject& subject, std::string_view property);

// The number of label rows of the subject (0 without a labels table or on an error).
std::size_t label_count(FactsDb& db, const FactSubject& subject);
// Whether the subject's name or one of its labels folds to `target` (already folded).
bool named_or_labelled(FactsDb& db, const FactSubject& subject, std::string_view target);

template <typename Entry, typename SubjectOf>
std::vector<std::pair<Entry, std::size_t>> with_label_counts(FactsDb& db, std::vector<Entry> entries, SubjectOf subject_of) {
  std::vector<std::pair<Entry, std::size_t>> out;
  out.reserve(entries.size());
  for (auto& e : entries) {
    const std::size_t n = label_count(db, subject_of(e));
    out.emplace_back(std::move(e), n);
  }
  return out;
}

template <typename Entry, typename SubjectOf>
std::vector<Entry> find_by_name_or_label(FactsDb& db, const std::vector<Entry>& entries, std::string_view target,
                                         SubjectOf subject_of) {
  std::vector<Entry> out;
  for (const auto& e : entries) {
    if (named_or_labelled(db, subject_of(e), target)) out.push_back(e);
  }
  return out;
}

// "5 March 2025" for "2025-03-05"; any other text unchanged.
std::string built_date_text(std::string_view built);

// The word with each one character removed in turn (duplicates kept).
std::vector<std::string> single_deletions(std::string_view word);

// True when some character is not a letter (ASCII or Unicode Alphabetic); false for "".
bool has_non_letter(std::string_view text);

}  // namespace vireth::knowledge
