// The personal dictionary's start-up steps over a real history database and settings store: the
// older custom words moved in and the list emptied, the heard forms tagged once, the entries
// loaded into the manager and the name re-check; and their failures, which never stop start-up.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "learning/dictionary/store.h"
#include "core/events/events.h"
#include "core/history_db/history_db.h"
#include "shell/program/app.h"
#include "shell/program/dictionary_start.h"
#include "core/logging/log.h"
#include "history/history_manager/history_manager.h"
#include "transcription/name_check/name_list.h"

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
    dict = std::make_unique<dictionary::DictionaryManager>(database());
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
    auto entries = dictionary::list_entries(db->get());
    EXPECT_TRUE(entries);
    std::vector<std::string> out;  // oldest first
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) out.push_back(it->right);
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
  std::unique_ptr<dictionary::DictionaryManager> dict;
};

TEST_F(DictionaryStart, CustomWordsMoveInOnceAndTheListIsEmptied) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES (NULL, 'Grafana', 'added', 1)");
  set_custom_words({"Kubernetes", "Grafana"});
  move_custom_words_at_start(*store, *dict);
  EXPECT_TRUE(logs.contains(log::Level::info, dictionary::kLogTarget,
                            "Personal dictionary: moved 1 custom word(s) from the old list"));
  EXPECT_TRUE(store->get_settings()->custom_words.empty());
  EXPECT_EQ(stored_rights(), (std::vector<std::string>{"Grafana", "Kubernetes"}));

  logs.clear();
  move_custom_words_at_start(*store, *dict);  // an empty list does nothing
  EXPECT_TRUE(logs.records(dictionary::kLogTarget).empty());
}

TEST_F(DictionaryStart, TwoNewCustomWordsAreCountedInTheLogLine) {
  set_custom_words({"Foo", "Bar"});
  move_custom_words_at_start(*store, *dict);
  EXPECT_TRUE(logs.contains(log::Level::info, dictionary::kLogTarget,
                            "Personal dictionary: moved 2 custom word(s) from the old list"));
  EXPECT_EQ(stored_rights(), (std::vector<std::string>{"Foo", "Bar"}));
  EXPECT_TRUE(store->get_settings()->custom_words.empty());
}

TEST_F(DictionaryStart, CustomWordsStayInTheSettingsWhenTheyCannotBeStored) {
  set_custom_words({"Kubernetes", "Grafana"});
  dictionary::DictionaryManager absent(dir / "absent" / "history.db");
  move_custom_words_at_start(*store, absent);
  EXPECT_EQ(store->get_settings()->custom_words, (std::vector<std::string>{"Kubernetes", "Grafana"}));
  EXPECT_TRUE(logs.contains(log::Level::info, dictionary::kLogTarget,
                            "Personal dictionary: moved 0 custom word(s) from the old list"));

  exec("CREATE TRIGGER refuse BEFORE INSERT ON personal_dictionary WHEN NEW.right = 'Grafana' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  move_custom_words_at_start(*store, *dict);
  EXPECT_EQ(store->get_settings()->custom_words, std::vector<std::string>{"Grafana"});
  EXPECT_EQ(stored_rights(), std::vector<std::string>{"Kubernetes"});
}

TEST_F(DictionaryStart, HeardFormsAreTaggedOnceWithTheModelInUse) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES "
       "('cube', 'Kube', 'fix', 1), ('graph ana', 'Grafana', 'fix', 2), ('low key', 'Loki', 'learned', 3), "
       "(NULL, 'Tempo', 'added', 4)");
  tag_heard_forms_at_start(*dict, "");  // no model selected: the pairs stay untagged
  EXPECT_EQ(count(kLogTarget, "Dictionary:"), 0u);
  tag_heard_forms_at_start(*dict, "parakeet-small");
  EXPECT_TRUE(logs.contains(log::Level::info, kLogTarget, "Dictionary: 3 heard form(s) tagged with the speech model in use"));
  logs.clear();
  tag_heard_forms_at_start(*dict, "parakeet-small");
  EXPECT_EQ(count(kLogTarget, "Dictionary:"), 0u);

  dictionary::DictionaryManager absent(dir / "absent" / "history.db");
  tag_heard_forms_at_start(absent, "parakeet-small");
  EXPECT_EQ(count(dictionary::kLogTarget, "Dictionary: heard forms not tagged ("), 1u);
  exec("DROP TABLE personal_dictionary");
  tag_heard_forms_at_start(*dict, "parakeet-small");
  EXPECT_EQ(count(dictionary::kLogTarget, "Dictionary: heard forms not tagged ("), 2u);
}

TEST_F(DictionaryStart, TheNameRecheckGetsTheDictionarysNamesAndTheAssistantsOwn) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at, last_applied_at) VALUES "
       "('cube', 'Kube', 'fix', 1, NULL), (NULL, 'Grafana', 'added', 2, 50), (NULL, 'Kube', 'added', 3, NULL)");
  refresh_name_check_words(database());
  std::vector<std::string> names;
  for (const auto& e : name_check::current_name_list()->entries) names.push_back(e.text);
  // The most recently applied first, then the newest; once each; the assistant's name last.
  EXPECT_EQ(names, (std::vector<std::string>{"Grafana", "Kube", "Vireth"}));
  // The pairs go with the names, newest first: heard as everyday words, and as an unusual one.
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES "
       "('the blorf', 'Blorfington', 'fix', 4), ('zorp', 'Zorpix', 'fix', 5)");
  refresh_name_check_words(database());
  using Pairs = std::vector<name_check::HeardPair>;
  EXPECT_EQ(name_check::current_name_list()->ordinary_heard, (Pairs{{"Blorfington", "the blorf"}, {"Kube", "cube"}}));
  EXPECT_EQ(name_check::current_name_list()->unusual_heard, (Pairs{{"Zorpix", "zorp"}}));

  exec("DROP TABLE personal_dictionary");
  refresh_name_check_words(database());
  EXPECT_EQ(count(dictionary::kLogTarget, "Personal dictionary unavailable for the name re-check: "), 1u);
  ASSERT_EQ(name_check::current_name_list()->entries.size(), 1u);
  EXPECT_EQ(name_check::current_name_list()->entries[0].text, "Vireth");
  EXPECT_TRUE(name_check::current_name_list()->ordinary_heard.empty());
  EXPECT_TRUE(name_check::current_name_list()->unusual_heard.empty());
}

TEST_F(DictionaryStart, AddedCustomWordsAreStoredAndRefreshTheNameRecheck) {
  dictionary::DictionaryManager refreshing(database(), [this] { refresh_name_check_words(database()); });
  add_custom_words(refreshing, {"Kubernetes", "Kubernetes", "Grafana"});
  EXPECT_EQ(stored_rights(), (std::vector<std::string>{"Kubernetes", "Grafana"}));
  EXPECT_EQ(refreshing.load_dictionary()->entry_count, 2u);
  EXPECT_EQ(name_check::current_name_list()->entries.size(), 3u);  // both, and the assistant's name
}

}  // namespace
}  // namespace vireth::shell
