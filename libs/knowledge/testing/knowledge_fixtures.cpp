// The knowledge test fixtures over SQLite and the `minisign` program.
#include "knowledge/testing/knowledge_fixtures.h"

#include <sodium.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vireth::knowledge::testing {
namespace {

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string value_or_null(const std::optional<std::string>& v) { return v ? quoted(*v) : "NULL"; }

std::string meta_sql(std::map<std::string, std::string> defaults, const std::map<std::string, std::string>& over) {
  for (const auto& [k, v] : over) defaults[k] = v;
  std::string sql = "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);\n";
  for (const auto& [k, v] : defaults) {
    if (!v.empty()) sql += "INSERT INTO meta VALUES(" + quoted(k) + "," + quoted(v) + ");\n";
  }
  return sql;
}

int run_program(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The program's chatter stays out of the test's output.
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void run_sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path.string());
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sql: " + message);
}

void write_pack(const std::filesystem::path& path, const std::string& lang, PackContents contents) {
  std::filesystem::remove(path);
  if (contents.articles.empty()) {
    contents.articles = {{1, "Mercury (planet)", "Mercury is the smallest planet of the Solar System.", 0.9},
                     {2, "Paris", "Paris is the capital of France.", 0.8},
                     {3, "Ada Lovelace", "Ada Lovelace wrote the first published program.", 0.7}};
  }
  std::int64_t largest = 0;
  for (const auto& a : contents.articles) largest = std::max(largest, a.id);
  std::string sql = "PRAGMA journal_mode=DELETE;\n" +
                    meta_sql({{"kind", "knowledge"}, {"schema", "1"}, {"built", "2024-05-01"}, {"lang", lang},
                              {"articles", std::to_string(largest)}},
                             contents.meta);
  sql += "CREATE TABLE articles(id INTEGER PRIMARY KEY, title TEXT, lead TEXT, rank REAL);\n"
         "CREATE TABLE aliases(norm TEXT, article INTEGER);\n"
         "CREATE VIRTUAL TABLE search USING fts5(title, aliases, lead);\n";
  for (const auto& a : contents.articles) {
    sql += "INSERT INTO articles VALUES(" + std::to_string(a.id) + "," + quoted(a.title) + "," + quoted(a.lead) + "," +
           std::to_string(a.rank) + ");\n";
    if (contents.index_articles) {
      sql += "INSERT INTO search(rowid, title, aliases, lead) VALUES(" + std::to_string(a.id) + "," + quoted(a.title) +
             ",''," + quoted(a.lead) + ");\n";
    }
  }
  if (contents.padding_bytes > 0) {
    sql += "CREATE TABLE padding(data BLOB);\n";
    const std::size_t piece = 1 << 20;
    for (std::size_t done = 0; done < contents.padding_bytes; done += piece) {
      sql += "INSERT INTO padding VALUES(randomblob(" + std::to_string(std::min(piece, contents.padding_bytes - done)) +
             "));\n";
    }
  }
  run_sql(path, sql);
  run_sql(path, "VACUUM;");
}

void write_facts(const std::filesystem::path& path, FactsContents contents) {
  std::filesystem::remove(path);
  if (contents.subjects.empty()) {
    contents.subjects = {{"Q142", "country", "France", std::nullopt}, {"Q90", "city", "Paris", std::string("Q142")}};
    if (contents.facts.empty()) {
      contents.facts = {{"Q142", "capital", "Paris", std::string("Q90"), std::nullopt}};
    }
  }
  std::string sql = "PRAGMA journal_mode=DELETE;\n" +
                    meta_sql({{"kind", "facts"}, {"schema", "1"}, {"built", "2024-05-01"}}, contents.meta);
  sql += "CREATE TABLE subjects(id TEXT PRIMARY KEY, kind TEXT, name TEXT, parent TEXT);\n"
         "CREATE TABLE aliases(subject TEXT, norm TEXT, lang TEXT);\n"
         "CREATE TABLE words(property TEXT, lang TEXT, phrase TEXT);\n";
  if (contents.with_facts_table) {
    sql += std::string("CREATE TABLE facts(subject TEXT, property TEXT, value, value_id TEXT, since TEXT, as_of") +
           (contents.with_verified_column ? ", verified INTEGER" : "") + ");\n";
  }
  if (contents.labels) sql += "CREATE TABLE labels(subject TEXT, lang TEXT, text TEXT);\n";
  for (const auto& s : contents.subjects) {
    sql += "INSERT INTO subjects VALUES(" + quoted(s.id) + "," + quoted(s.kind) + "," + quoted(s.name) + "," +
           value_or_null(s.parent) + ");\n";
  }
  for (const auto& f : contents.with_facts_table ? contents.facts : std::vector<FactsRow>{}) {
    sql += "INSERT INTO facts VALUES(" + quoted(f.subject) + "," + quoted(f.property) + "," + quoted(f.value) + "," +
           value_or_null(f.value_id) + "," + value_or_null(f.since) + "," + value_or_null(f.as_of);
    if (contents.with_verified_column) sql += "," + (f.verified ? std::to_string(*f.verified) : std::string("1"));
    sql += ");\n";
  }
  for (const auto& a : contents.aliases) {
    sql += "INSERT INTO aliases VALUES(" + quoted(a.subject) + "," + quoted(a.norm) + "," + quoted(a.lang) + ");\n";
  }
  if (contents.labels) {
    for (const auto& l : *contents.labels) {
      sql += "INSERT INTO labels VALUES(" + quoted(l.subject) + "," + quoted(l.lang) + "," + quoted(l.text) + ");\n";
    }
  }
  for (const auto& w : contents.words) {
    sql += "INSERT INTO words VALUES(" + quoted(w.property) + "," + quoted(w.lang) + "," + quoted(w.phrase) + ");\n";
  }
  run_sql(path, sql);
  run_sql(path, "VACUUM;");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TestKey make_key(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  TestKey key{dir / (name + ".pub"), dir / (name + ".sec"), {}};
  std::filesystem::remove(key.public_file);
  std::filesystem::remove(key.secret_file);
  if (run_program({"/usr/bin/minisign", "-G", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()}) !=
      0) {
    throw std::runtime_error("minisign -G failed");
  }
  const std::string text = read_file(key.public_file);
  std::string b64(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  key.public_base64 = b64;
  return key;
}

void sign_file(const TestKey& key, const std::filesystem::path& file, const std::filesystem::path& signature,
               bool legacy) {
  std::vector<std::string> argv = {"/usr/bin/minisign", "-S", "-s", key.secret_file.string(), "-m", file.string(),
                                   "-x", signature.string(), "-t", "test file"};
  if (legacy) argv.insert(argv.begin() + 2, "-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
}

bool minisign_accepts(const TestKey& key, const std::filesystem::path& file, const std::filesystem::path& signature) {
  return run_program({"/usr/bin/minisign", "-V", "-H", "-p", key.public_file.string(), "-m", file.string(), "-x",
                      signature.string(), "-q"}) == 0;
}

}  // namespace vireth::knowledge::testing
