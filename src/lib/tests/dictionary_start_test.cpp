// The personal dictionary's start-up steps over a real history database and settings store: the
// older custom words moved in and the list emptied, the heard forms tagged once, the entries
// loaded into the manager and the name re-check; and their failures, which never stop start-up.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "dictionary/store.h"
#include "events/events.h"
#include "history_db/history_db.h"
#include "lib/app.h"
#include "lib/dictionary_start.h"
#include "logging/log.h"
#include "managers/history/history_manager.h"
#include "name_check/name_list.h"

namespace vireth::shell {
namespace {

namespace fs = std::filesystem;

class DictionaryStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    store = std::make_unique<settings::SettingsStore>(settings::StoreContext{dir, {"en-GB"}, 4, nullptr});
    history = std::make_unique<history::HistoryManager>(
        history::HistoryPaths{database(), dir / "recordings", dir / "recovery"}, *store, events);
    ASSERT_TRUE(history->init_database());
  }
  void TearDown() override { name_check::set_name_list(nullptr); }

  fs::path database() const { return dir / "history.db"; }
  void exec(const std::string& sql) {
    auto db = history_db::open_history_db(database());
    ASSERT_TRUE(db);
    ASSERT_EQ(sqlite3_exec(db->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  std::vector<std::string> stored_rights() {
    auto db = history_db::open_history_db(database());
    EXPECT_TRUE(db);
    auto entries = dictionary::read_entries(db->get());
    EXPECT_TRUE(entries);
    std::vector<std::string> out;
    for (const auto& e : *entries) out.push_back(e.written);
    return out;
  }
  void set_custom_words(std::vector<std::string> words) {
    ASSERT_TRUE(store->update_settings([&](settings::AppSettings& s) {
      s.custom_words = std::move(words);
      return true;
    }));
  }
  std::size_t count(std::string_view target, std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& r : logs.records(target)) n += r.message.starts_with(prefix);
    return n;
  }

  fs::path dir;
  events::EventBus events;
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<history::HistoryManager> history;
  log::Capture logs{log::Level::trace};
};

TEST_F(DictionaryStart, CustomWordsMoveInOnceAndTheListIsEmptied) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES (NULL, 'Grafana', 'added', 1)");
  set_custom_words({"Kubernetes", "Grafana"});
  move_custom_words_at_start(*store, database());
  EXPECT_TRUE(logs.contains(log::Level::info, dictionary::kLogTarget,
                            "Personal dictionary: moved 1 custom word(s) from the old list"));
  EXPECT_TRUE(store->get_settings()->custom_words.empty());
  EXPECT_EQ(stored_rights(), (std::vector<std::string>{"Grafana", "Kubernetes"}));

  logs.clear();
  move_custom_words_at_start(*store, database());  // an empty list does nothing
  EXPECT_TRUE(logs.records(dictionary::kLogTarget).empty());
}

TEST_F(DictionaryStart, CustomWordsStayInTheSettingsWhenTheyCannotBeStored) {
  set_custom_words({"Kubernetes", "Grafana"});
  move_custom_words_at_start(*store, dir / "absent" / "history.db");
  EXPECT_EQ(store->get_settings()->custom_words, (std::vector<std::string>{"Kubernetes", "Grafana"}));
  EXPECT_TRUE(logs.contains(log::Level::info, dictionary::kLogTarget,
                            "Personal dictionary: moved 0 custom word(s) from the old list"));

  exec("CREATE TRIGGER refuse BEFORE INSERT ON personal_dictionary WHEN NEW.right = 'Grafana' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  move_custom_words_at_start(*store, database());
  EXPECT_EQ(store->get_settings()->custom_words, std::vector<std::string>{"Grafana"});
  EXPECT_EQ(stored_rights(), std::vector<std::string>{"Kubernetes"});
}

TEST_F(DictionaryStart, HeardFormsAreTaggedOnceWithTheModelInUse) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES "
       "('cube', 'Kube', 'fix', 1), ('graph ana', 'Grafana', 'fix', 2), ('low key', 'Loki', 'learned', 3), "
       "(NULL, 'Tempo', 'added', 4)");
  tag_heard_forms_at_start(database(), "");  // no model selected: the pairs stay untagged
  EXPECT_EQ(count(kLogTarget, "Dictionary:"), 0u);
  tag_heard_forms_at_start(database(), "parakeet-small");
  EXPECT_TRUE(logs.contains(log::Level::info, kLogTarget, "Dictionary: 3 heard form(s) tagged with the speech model in use"));
  logs.clear();
  tag_heard_forms_at_start(database(), "parakeet-small");
  EXPECT_EQ(count(kLogTarget, "Dictionary:"), 0u);

  tag_heard_forms_at_start(dir / "absent" / "history.db", "parakeet-small");
  EXPECT_EQ(count(dictionary::kLogTarget, "Dictionary: heard forms not tagged ("), 1u);
  exec("DROP TABLE personal_dictionary");
  tag_heard_forms_at_start(database(), "parakeet-small");
  EXPECT_EQ(count(dictionary::kLogTarget, "Dictionary: heard forms not tagged ("), 2u);
}

TEST_F(DictionaryStart, TheDictionaryReachesTheManagerAndTheNameRecheck) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES "
       "('cube', 'Kube', 'fix', 1), (NULL, 'Grafana', 'added', 2), (NULL, 'Kube', 'added', 3)");
  dictionary::DictionaryManager manager;
  tag_heard_model(database(), manager);
  EXPECT_EQ(manager.index()->entries.size(), 3u);
  std::vector<std::string> names;
  for (const auto& e : name_check::current_name_list()->entries) names.push_back(e.text);
  EXPECT_EQ(names, (std::vector<std::string>{"Kube", "Grafana"}));  // newest first, once each

  exec("DROP TABLE personal_dictionary");
  tag_heard_model(database(), manager);
  EXPECT_EQ(count(dictionary::kLogTarget, "Personal dictionary unavailable for the name re-check: "), 1u);
  EXPECT_TRUE(name_check::current_name_list()->entries.empty());
}

TEST_F(DictionaryStart, AddedCustomWordsAreStoredAndLoaded) {
  dictionary::DictionaryManager manager;
  add_custom_words(database(), manager, {"Kubernetes", "kubernetes", "Grafana"});
  EXPECT_EQ(stored_rights(), (std::vector<std::string>{"Kubernetes", "Grafana"}));
  EXPECT_EQ(manager.index()->entries.size(), 2u);
}

}  // namespace
}  // namespace vireth::shell
