// knowledge-bench: the signature check of a 512 MB pack (verify_mb_per_s), the structural check
// of the same pack (file_check_ms), a question looked up in a generated pack of 1,000,000
// articles, opening included (pack_lookup_ms, the median of 21 questions), and a facts answer,
// opening the facts file included (facts_answer_us, the median of 201). The packs, the facts file
// and the key are made in a scratch folder.
//   knowledge-bench [scratch folder]
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "knowledge/facts/engine.h"
#include "knowledge/pack/knowledge_file.h"
#include "knowledge/pack/lookup.h"
#include "knowledge/pack/text_helpers.h"
#include "knowledge/sign/signatures.h"
#include "knowledge/testing/knowledge_fixtures.h"
#include "knowledge/testing/world_facts.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array kSyllables = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "wa", "ze",
                                   "bo", "de", "fi", "gu", "ha", "ji", "ku", "li", "mo", "nu"};
constexpr std::int64_t kArticles = 1'000'000;

// Syllables of `n` in base 20, `count` of them.
std::string syllables(std::int64_t n, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += kSyllables[static_cast<std::size_t>(n % 20)];
    n /= 20;
  }
  return out;
}

std::string capital(std::string w) {
  if (!w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// The title of article `id`: two made-up words that no other article has together.
std::string title_of(std::int64_t id) { return capital(syllables(id, 3)) + " " + capital(syllables(id / 8000, 3)); }

bool exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sql failed: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

// A pack of a million articles: a lead of two sentences each over a vocabulary of a few thousand
// words, one alias per article, and the search index.
bool write_large_pack(const fs::path& path) {
  fs::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                     "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
                     "CREATE TABLE articles(id INTEGER PRIMARY KEY, title TEXT, lead TEXT, rank REAL);"
                     "CREATE TABLE aliases(norm TEXT, article INTEGER);"
                     "CREATE VIRTUAL TABLE search USING fts5(title, aliases, lead);");
  const std::string meta = "INSERT INTO meta VALUES('kind','knowledge'),('schema','1'),('built','2024-05-01'),"
                           "('lang','en'),('articles','" + std::to_string(kArticles) + "');";
  ok = ok && exec(db, meta.c_str());
  sqlite3_stmt* article = nullptr;
  sqlite3_stmt* alias = nullptr;
  sqlite3_stmt* search = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO articles VALUES(?1,?2,?3,?4)", -1, &article, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO aliases VALUES(?1,?2)", -1, &alias, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO search(rowid, title, aliases, lead) VALUES(?1,?2,?3,?4)", -1, &search, nullptr) ==
                 SQLITE_OK;
  for (std::int64_t id = 1; ok && id <= kArticles; ++id) {
    const std::string title = title_of(id);
    const std::string norm = vireth::knowledge::norm_key(title);
    const std::string lead = title + " is a " + syllables(id % 3001, 2) + " " + syllables(id % 997 + 400, 3) + " in " +
                             capital(syllables(id % 211, 2)) + ". It is known for its " + syllables(id % 1999, 3) +
                             " and " + syllables(id % 4999, 3) + ".";
    sqlite3_bind_int64(article, 1, id);
    sqlite3_bind_text(article, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(article, 3, lead.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(article, 4, static_cast<double>(id % 100000));
    sqlite3_bind_text(alias, 1, norm.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(alias, 2, id);
    sqlite3_bind_int64(search, 1, id);
    sqlite3_bind_text(search, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(search, 3, norm.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(search, 4, lead.c_str(), -1, SQLITE_TRANSIENT);
    for (sqlite3_stmt* stmt : {article, alias, search}) {
      ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
      sqlite3_reset(stmt);
    }
  }
  sqlite3_finalize(article);
  sqlite3_finalize(alias);
  sqlite3_finalize(search);
  ok = ok && exec(db, "CREATE INDEX aliases_norm ON aliases(norm); COMMIT; INSERT INTO search(search) VALUES('optimize');");
  sqlite3_close(db);
  return ok;
}

template <typename Duration, typename Run>
double median_of(int runs, Run run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run(i)) return -1;
    times.push_back(std::chrono::duration<double, typename Duration::period>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  namespace k = vireth::knowledge;
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "knowledge-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto key = k::testing::make_key(dir, "bench");
  k::test_seam::use_knowledge_public_key(key.public_base64);
  const fs::path pack = dir / "en.db";
  k::testing::write_pack(pack, "en", {.padding_bytes = std::size_t{512} << 20});
  k::testing::sign_file(key, pack, k::path_with_suffix(pack, ".sig"));
  const double mb = static_cast<double>(fs::file_size(pack)) / (1024.0 * 1024.0);

  // Once to warm the page cache, then timed.
  (void)k::verify_pack_signature(pack, k::path_with_suffix(pack, ".sig"), true, pack);
  auto start = Clock::now();
  const auto verified = k::verify_pack_signature(pack, k::path_with_suffix(pack, ".sig"), true, pack);
  const double verify_s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!verified) {
    std::fprintf(stderr, "verify failed: %s\n", verified.error().c_str());
    return 1;
  }
  start = Clock::now();
  const auto checked = k::check_knowledge_pack(pack, true);
  const double check_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!checked) {
    std::fprintf(stderr, "check failed: %s\n", checked.error().c_str());
    return 1;
  }
  std::printf("pack_mb %.1f\nverify_mb_per_s %.1f\nfile_check_ms %.2f\n", mb, mb / verify_s, check_ms);
  fs::remove(pack);

  const fs::path large = dir / "large.db";
  if (!write_large_pack(large)) {
    std::fprintf(stderr, "the generated pack could not be written\n");
    return 1;
  }
  const double lookup_ms = median_of<std::chrono::milliseconds>(21, [&](int i) {
    auto opened = k::open_pack_for_questions(large);
    if (!opened) {
      std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
      return false;
    }
    const std::string question = "Tell me about " + title_of(1 + (static_cast<std::int64_t>(i) * 47'351) % kArticles);
    const auto found = k::knowledge_pack_lookup(*opened, question);
    if (!found || found->passages.empty()) {
      std::fprintf(stderr, "no passage for: %s\n", question.c_str());
      return false;
    }
    return true;
  });
  const fs::path facts = dir / "facts.db";
  k::testing::write_world_facts(facts);
  const double facts_us = median_of<std::chrono::microseconds>(201, [&](int) {
    auto db = k::open_facts_file(facts);
    return db && k::facts_answer_text(*db, "what is the capital of kenia?", std::nullopt).has_value();
  });
  if (lookup_ms < 0 || facts_us < 0) return 1;
  std::printf("pack_lookup_ms %.1f\nfacts_answer_us %.0f\n", lookup_ms, facts_us);
  fs::remove_all(dir);
  return 0;
}
