// The dictionary store in a real history database: adding and upserting entries, editing and
// removing them, counting applications, moving the older custom words in, tagging heard forms,
// and the cached index with its invalidation; and the failures of each.
#include "store_fixture.h"

#include <chrono>
#include <thread>

#include "core/logging/log.h"

namespace vireth::dictionary {
namespace {

using Store = testing::StoreFixture;

TEST_F(Store, AWordAddedTwiceIsOneRowAndPairsReplaceTheirWrittenForm) {
  const auto first = manager->add_entry(std::nullopt, "Blarf", std::nullopt, EntrySource::added, false);
  const auto second = manager->add_entry(std::nullopt, " Blarf ", std::nullopt, EntrySource::added, false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary"), 1);

  const auto pair = manager->add_entry("blorf", "Blarf", "en-GB", EntrySource::fix, false);
  ASSERT_TRUE(pair);
  EXPECT_NE(*pair, *first);
  // Same heard form, the other side has no language: the row is rewritten in place.
  EXPECT_EQ(manager->add_entry("Blorf", "Blerf", std::nullopt, EntrySource::added, false), *pair);
  // Two different languages: a row of its own.
  const auto german = manager->add_entry("blorf", "Blurf", "de", EntrySource::added, false);
  ASSERT_TRUE(german);
  EXPECT_NE(*german, *pair);
  const auto rows = entries();
  ASSERT_EQ(rows.size(), 3u);
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const DictionaryEntry& e) { return e.id == *pair; });
  EXPECT_EQ(it->right, "Blerf");
  EXPECT_EQ(it->language, "en");
  EXPECT_EQ(it->source, EntrySource::fix);  // kept
  EXPECT_EQ(manager->add_entry(std::nullopt, " ", std::nullopt, EntrySource::added, false), std::unexpected(std::string("empty")));
  EXPECT_EQ(manager->add_entry("the bill", "a cat", std::nullopt, EntrySource::added, false),
            std::unexpected(std::string("sentence_dependent")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary"), 3);
}

TEST_F(Store, RowsReadNewestFirstByNameAndUnknownSourcesAsAdded) {
  exec("INSERT INTO personal_dictionary (id, wrong, right, source, created_at) VALUES "
       "(1, NULL, 'Alpha', 'odd', 5), (2, 'blorf', 'Blarf', 'learned', 5), (3, NULL, 'Gamma', 'migrated', 4)");
  const auto rows = entries();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, 2);  // the same time: the higher id first
  EXPECT_EQ(rows[1].source, EntrySource::added);
  EXPECT_EQ(rows[2].source, EntrySource::migrated);
}

TEST_F(Store, EditingAndRemovingEntries) {
  const auto id = *manager->add_entry("blorf", "Blarf", std::nullopt, EntrySource::added, false);
  exec("INSERT INTO personal_dictionary_never VALUES (" + std::to_string(id) + ", 'blorfs', 1)");
  ASSERT_TRUE(manager->update_entry(id, "zorp", "Zorpix"));
  EXPECT_EQ(entries()[0].wrong, "zorp");
  EXPECT_TRUE(manager->update_entry(999, "zorp", "Zorpix"));  // no such row: no error
  EXPECT_EQ(manager->update_entry(id, "zorp", ""), std::unexpected(std::string("empty")));
  ASSERT_TRUE(manager->remove_entry(id));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never"), 0);
  // A failing first statement keeps the entry and answers the database's error.
  const auto kept = *manager->add_entry(std::nullopt, "Blarf", std::nullopt, EntrySource::added, false);
  exec("DROP TABLE personal_dictionary_never");
  const auto removed = manager->remove_entry(kept);
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().find("personal_dictionary_never"), std::string::npos) << removed.error();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary"), 1);
}

TEST_F(Store, ApplicationsAreCountedOnceEachInOneTransaction) {
  const auto a = *manager->add_entry("blorf", "Blarf", std::nullopt, EntrySource::added, false);
  const auto b = *manager->add_entry(std::nullopt, "Zorpix", std::nullopt, EntrySource::added, false);
  const std::vector<std::int64_t> ids{a, b, 999};
  manager->record_applied_entries(ids);
  manager->record_applied_entries(std::vector<std::int64_t>{a});
  EXPECT_EQ(scalar("SELECT times_applied FROM personal_dictionary WHERE id = " + std::to_string(a)), 2);
  EXPECT_EQ(scalar("SELECT times_applied FROM personal_dictionary WHERE id = " + std::to_string(b)), 1);
  EXPECT_GT(scalar("SELECT last_applied_at FROM personal_dictionary WHERE id = " + std::to_string(b)), 0);

  log::Capture logs{log::Level::trace};
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON personal_dictionary WHEN NEW.id = " + std::to_string(b) +
       " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  manager->record_applied_entries(ids);
  EXPECT_TRUE(logs.contains(log::Level::warn, kLogTarget, "Personal dictionary: count update failed: refused"));
  EXPECT_EQ(scalar("SELECT times_applied FROM personal_dictionary WHERE id = " + std::to_string(a)), 2);  // rolled back
}

// Another connection reading the file (the History page, a statistics query) at the moment of
// the count: the count waits for it instead of being lost as "database is locked".
TEST_F(Store, ACountWaitsForAReaderOfTheSameFile) {
  const auto a = *manager->add_entry("blorf", "Blarf", std::nullopt, EntrySource::added, false);
  auto reader = history_db::open_history_db(path());
  ASSERT_TRUE(reader);
  ASSERT_EQ(sqlite3_exec(reader->get(), "BEGIN; SELECT COUNT(*) FROM personal_dictionary;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(reader->get(), "COMMIT", nullptr, nullptr, nullptr);
  });
  log::Capture logs{log::Level::trace};
  manager->record_applied_entries(std::vector<std::int64_t>{a});
  release.join();
  EXPECT_FALSE(logs.contains(log::Level::warn, kLogTarget, "Personal dictionary: count update failed: database is locked"));
  EXPECT_EQ(scalar("SELECT times_applied FROM personal_dictionary WHERE id = " + std::to_string(a)), 1);
}

TEST_F(Store, CustomWordsMoveInAsRightOnlyEntriesAndFailedOnesAreKept) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES (NULL, 'Grafana', 'added', 1)");
  std::vector<std::string> failed;
  const std::vector<std::string> words{"Foo", "Bar", "Grafana", "(bad)", "Foo"};
  EXPECT_EQ(manager->move_custom_words(words, &failed), 2u);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE source = 'migrated' AND wrong IS NULL"), 2);

  exec("CREATE TRIGGER refuse BEFORE INSERT ON personal_dictionary WHEN NEW.right = 'Qux' BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(manager->move_custom_words(std::vector<std::string>{"Qux", "Quux", "(bad)"}, &failed), 1u);
  EXPECT_EQ(failed, std::vector<std::string>{"Qux"});  // the database refused it; the refused text is dropped

  // The list is one transaction: a failure that ends it stores none of the list and keeps all of it.
  exec("CREATE TRIGGER undo BEFORE INSERT ON personal_dictionary WHEN NEW.right = 'Zap' BEGIN SELECT RAISE(ROLLBACK, 'no'); END");
  const std::vector<std::string> list{"Zip", "Zap", "Zop"};
  EXPECT_EQ(manager->move_custom_words(list, &failed), 0u);
  EXPECT_EQ(failed, list);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE right IN ('Zip', 'Zap', 'Zop')"), 0);

  DictionaryManager absent(dir / "absent" / "history.db");
  failed.clear();
  EXPECT_EQ(absent.move_custom_words(words, &failed), 0u);
  EXPECT_EQ(failed, words);
}

TEST_F(Store, HeardFormsAreTaggedOnPairsOnly) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at, heard_model) VALUES "
       "('blorf', 'Blarf', 'fix', 1, NULL), ('zorp', 'Zorpix', 'fix', 2, 'older'), (NULL, 'Gamma', 'added', 3, NULL)");
  EXPECT_EQ(manager->tag_heard_forms("parakeet"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE heard_model = 'parakeet'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE heard_model IS NULL"), 1);
  EXPECT_EQ(manager->tag_heard_forms("parakeet"), 0);
}

TEST_F(Store, TheIndexIsCachedUntilAChangeAndEmptyWhenTheDatabaseCannotBeRead) {
  (void)manager->add_entry("blorf", "Blarf", std::nullopt, EntrySource::added, false);
  const auto first = manager->load_dictionary();
  EXPECT_EQ(first->entry_count, 1u);
  EXPECT_EQ(manager->load_dictionary(), first);
  const int before = refreshes;
  (void)manager->add_entry(std::nullopt, "Zorpix", std::nullopt, EntrySource::added, false);
  EXPECT_EQ(refreshes, before + 1);  // every change refreshes the name re-check
  const auto second = manager->load_dictionary();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->entry_count, 2u);
  EXPECT_EQ(first->entry_count, 1u);  // a caller's copy stays as it was

  log::Capture logs{log::Level::trace};
  DictionaryManager absent(dir / "absent" / "history.db");
  const auto empty = absent.load_dictionary();
  EXPECT_EQ(empty->entry_count, 0u);
  EXPECT_EQ(absent.load_dictionary(), empty);  // cached like any other
  std::size_t warnings = 0;
  for (const auto& r : logs.records(kLogTarget)) warnings += r.message.starts_with("Personal dictionary unavailable: ");
  EXPECT_EQ(warnings, 1u);
}

}  // namespace
}  // namespace vireth::dictionary
