// Knowledge files for the tests, built by the tests themselves: packs (an FTS5 search table over
// the articles), facts databases, and minisign key pairs and signatures made per run by the
// `minisign` program. Files are written in rollback-journal mode and vacuumed, so the header's
// page count matches the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vireth::knowledge::testing {

struct PackArticle {
  std::int64_t id = 0;
  std::string title;
  std::string lead;
  double rank = 0;
};

struct PackContents {
  std::map<std::string, std::string> meta;  // replaces the defaults below, "" removes a key
  std::vector<PackArticle> articles;
  bool index_articles = true;  // fill the search table
  std::size_t padding_bytes = 0;  // a blob of this size in an extra table (large fixtures)
};

// meta: kind "knowledge", schema "1", built "2024-05-01", lang `lang`, articles = the largest id;
// three articles when none are given.
void write_pack(const std::filesystem::path& path, const std::string& lang, PackContents contents = {});

struct FactsSubjectRow {
  std::string id, kind, name;
  std::optional<std::string> parent;
};
struct FactsRow {
  std::string subject, property, value;
  std::optional<std::string> value_id, since;
  std::optional<std::string> as_of = "2024-01-01";
  std::optional<std::int64_t> verified;  // column present when any row sets it
};
struct FactsAlias {
  std::string subject, norm, lang;
};
struct FactsLabel {
  std::string subject, lang, text;
};
struct FactsWord {
  std::string property, lang, phrase;
};
struct FactsContents {
  std::map<std::string, std::string> meta;  // replaces the defaults, "" removes a key
  std::vector<FactsSubjectRow> subjects;
  std::vector<FactsRow> facts;
  std::vector<FactsAlias> aliases;
  std::optional<std::vector<FactsLabel>> labels;  // none: no labels table
  std::vector<FactsWord> words;
  bool with_verified_column = false;
  bool with_facts_table = true;
};

// meta: kind "facts", schema "1", built "2024-05-01"; one country when no subjects are given.
void write_facts(const std::filesystem::path& path, FactsContents contents = {});

// Runs an SQL script on a database file.
void run_sql(const std::filesystem::path& path, const std::string& sql);

// A minisign key pair in `dir`: name.pub and name.sec, without a password.
struct TestKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_base64;  // the Base64 of the public-key file, as the build configures it
};
TestKey make_key(const std::filesystem::path& dir, const std::string& name);

// Signs `file` into `signature` (prehashed; `legacy` makes a signature over the raw bytes).
void sign_file(const TestKey& key, const std::filesystem::path& file, const std::filesystem::path& signature,
               bool legacy = false);

// Whether Debian's `minisign -Vm` accepts the file with this key (prehashed signatures only, -H).
bool minisign_accepts(const TestKey& key, const std::filesystem::path& file, const std::filesystem::path& signature);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vireth::knowledge::testing
