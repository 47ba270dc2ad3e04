// The Settings > Dictionary commands through the command table over a real history database:
// listing with the editor-only flag, counting, adding, editing, deleting with the Undo record and
// restoring it, the "dictionary-changed" event, and the bridge's refusals of bad arguments.
#include <gtest/gtest.h>

#include "core/bridge/arguments.h"
#include "learning/phrasing_memory/phrasing_memory.h"
#include "pages/commands/dictionary/dictionary_commands.h"
#include "learning/dictionary/transfer.h"
#include "core/logging/log.h"
#include "learning/dictionary/tests/store_fixture.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

class DictionaryCommands : public dictionary::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    bus.add_sink(sink);
    services.add(std::make_shared<DictionaryCommandContext>(DictionaryCommandContext{*manager, bus, dir}));
    table.add(dictionary_command_rows());
  }
  Answer call(const std::string& name, OrderedJson arguments = OrderedJson::object()) {
    std::optional<Answer> answer;  // synchronous commands answer on this thread
    EXPECT_TRUE(table.invoke(CommandCall{name, std::move(arguments), "main", [&](Answer a) { answer = std::move(a); }})) << name;
    EXPECT_TRUE(answer) << name;
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
  std::size_t changes() const { return sink->count("dictionary-changed"); }

  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> sink = std::make_shared<events::RecordingSink>();
  Services services;
  runtime::Runtime runtime{runtime::Runtime::Options{1, 1}};
  CommandTable table{services, runtime};
};

TEST_F(DictionaryCommands, ListCountAndTheEditorOnlyFlag) {
  EXPECT_EQ(call("get_dictionary"), OrderedJson::array());
  EXPECT_EQ(call("get_dictionary_count"), 0);
  exec("INSERT INTO personal_dictionary (id, wrong, right, source, created_at, times_applied) VALUES "
       "(1, 'the blorf', 'Blorf', 'fix', 7, 0), (2, 'the blorf', 'the word', 'fix', 7, 0), "
       "(3, NULL, 'table', 'added', 7, 0), (4, 'blorf', 'Blarf', 'learned', 8, 3)");
  const auto rows = call("get_dictionary");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  std::vector<std::pair<std::int64_t, bool>> flags;
  for (const auto& r : *rows) flags.emplace_back(r["entry"]["id"].get<std::int64_t>(), r["editor_only"].get<bool>());
  // Newest first, the higher id first at the same time; a name pair and a right-only entry are not editor-only.
  EXPECT_EQ(flags, (std::vector<std::pair<std::int64_t, bool>>{{4, false}, {3, false}, {2, true}, {1, false}}));
  EXPECT_EQ((*rows)[0]["entry"], (OrderedJson{{"id", 4}, {"wrong", "blorf"}, {"right", "Blarf"}, {"language", nullptr},
                                              {"source", "learned"}, {"created_at", 8}, {"times_applied", 3},
                                              {"last_applied_at", nullptr}}));
  EXPECT_EQ(call("get_dictionary_count"), 4);
}

TEST_F(DictionaryCommands, AddAndEdit) {
  const auto id = call("add_dictionary_word", {{"word", "Blarf"}});
  EXPECT_EQ(call("add_dictionary_word", {{"word", "Blarf"}}), id);
  EXPECT_EQ(call("get_dictionary_count"), 1);
  EXPECT_EQ(call("add_dictionary_word", {{"word", "a, b"}}), Answer(std::unexpected(std::string("bad_characters"))));
  ASSERT_EQ(call("update_dictionary_entry", {{"id", *id}, {"heard", "blorf"}, {"word", "Blarf"}}), OrderedJson(nullptr));
  EXPECT_EQ(entries()[0].wrong, "blorf");
  ASSERT_EQ(call("update_dictionary_entry", {{"id", *id}, {"heard", "   "}, {"word", "Blurf"}}), OrderedJson(nullptr));
  EXPECT_EQ(entries()[0].wrong, std::nullopt);
  EXPECT_EQ(entries()[0].right, "Blurf");
  EXPECT_EQ(call("update_dictionary_entry", {{"id", *id}, {"heard", nullptr}, {"word", ""}}),
            Answer(std::unexpected(std::string("empty"))));
  EXPECT_EQ(call("update_dictionary_entry", {{"id", 999}, {"heard", nullptr}, {"word", "Zorpix"}}), OrderedJson(nullptr));
  EXPECT_EQ(changes(), 0u);  // adding and editing emit nothing
}

TEST_F(DictionaryCommands, DeleteThenRestoreKeepsIdCountersAndExceptions) {
  exec("INSERT INTO personal_dictionary (id, wrong, right, language, source, created_at, times_applied, last_applied_at) "
       "VALUES (5, NULL, 'Kubernetes', 'en', 'fix', 100, 4, 200)");
  exec("INSERT INTO personal_dictionary_never VALUES (5, 'kubernetis', 1), (5, 'cuber netes', 2)");
  const auto deleted = call("delete_dictionary_entry", {{"id", 5}});
  ASSERT_TRUE(deleted);
  EXPECT_EQ((*deleted)["entry"]["times_applied"], 4);
  EXPECT_EQ((*deleted)["never"].size(), 2u);
  EXPECT_EQ(call("get_dictionary_count"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never"), 0);
  EXPECT_EQ(changes(), 1u);

  const auto before = dictionary::unix_now();
  ASSERT_EQ(call("restore_dictionary_entry", {{"deleted", *deleted}}), OrderedJson(nullptr));
  const auto rows = entries();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (dictionary::DictionaryEntry{5, std::nullopt, "Kubernetes", "en", dictionary::EntrySource::fix, 100, 4, 200}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never WHERE entry_id = 5"), 2);
  EXPECT_GE(scalar("SELECT MIN(created_at) FROM personal_dictionary_never"), before);  // the time of the restore
  EXPECT_EQ(changes(), 2u);

  // Again: nothing is written, the event still goes out.
  exec("DELETE FROM personal_dictionary_never");
  ASSERT_EQ(call("restore_dictionary_entry", {{"deleted", *deleted}}), OrderedJson(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never"), 0);
  EXPECT_EQ(changes(), 3u);

  // No such entry: null, and the event.
  EXPECT_EQ(call("delete_dictionary_entry", {{"id", 77}}), OrderedJson(nullptr));
  EXPECT_EQ(changes(), 4u);
}

TEST_F(DictionaryCommands, ARestoredPairGivesWayToAnEntryHoldingItsHeardForm) {
  exec("INSERT INTO personal_dictionary (id, wrong, right, language, source, created_at) VALUES "
       "(1, 'blorf', 'Blarf', 'de', 'fix', 1)");
  const OrderedJson deleted = {{"entry", {{"id", 9}, {"wrong", "blorf"}, {"right", "Blurf"}, {"language", "en"}, {"source", "fix"},
                                          {"created_at", 5}, {"times_applied", 0}}},
                               {"never", {"blorfs"}}};
  ASSERT_EQ(call("restore_dictionary_entry", {{"deleted", deleted}}), OrderedJson(nullptr));
  EXPECT_EQ(call("get_dictionary_count"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never"), 0);
}

TEST_F(DictionaryCommands, TheBridgeRefusesBadArguments) {
  const auto refusal = [](const char* key, const char* command, const std::string& cause) {
    return Answer(std::unexpected(invalid_args(key, command, cause)));
  };
  EXPECT_EQ(call("restore_dictionary_entry", OrderedJson::array({1})),
            refusal("deleted", "restore_dictionary_entry", "command restore_dictionary_entry missing required key deleted"));
  EXPECT_EQ(call("update_dictionary_entry", {{"id", 3}, {"heard", 5}, {"word", "x"}}),
            refusal("heard", "update_dictionary_entry", "invalid type: integer `5`, expected a string"));
  const OrderedJson bad_source = {{"entry", {{"id", 9}, {"right", "Blurf"}, {"source", "stolen"}, {"created_at", 5}, {"times_applied", 0}}},
                                  {"never", OrderedJson::array()}};
  const auto refused = call("restore_dictionary_entry", {{"deleted", bad_source}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `deleted` for command `restore_dictionary_entry`: ")) << refused.error();
  const OrderedJson no_times = {{"entry", {{"id", 9}, {"right", "Blurf"}, {"source", "fix"}, {"created_at", 5}}},
                                {"never", OrderedJson::array()}};
  EXPECT_FALSE(call("restore_dictionary_entry", {{"deleted", no_times}}));
  EXPECT_EQ(call("get_dictionary_count"), 0);
}

// The words file.

constexpr const char* kGoldenDeclared = R"({
  "format": "vireth-words",
  "version": 1,
  "entries": [
    {
      "wrong": null,
      "right": "Łódź",
      "language": null,
      "source": "added",
      "created_at": 10,
      "times_applied": 0,
      "last_applied_at": null,
      "heard_model": null,
      "never": []
    },
    {
      "wrong": "blorf",
      "right": "Blarf",
      "language": "en",
      "source": "fix",
      "created_at": 20,
      "times_applied": 3,
      "last_applied_at": 30,
      "heard_model": "parakeet",
      "never": [
        {
          "heard": "blorfs",
          "created_at": 40
        }
      ]
    }
  ]
}
)";

constexpr const char* kGoldenSorted = R"({
  "entries": [
    {
      "created_at": 10,
      "heard_model": null,
      "language": null,
      "last_applied_at": null,
      "never": [],
      "right": "Łódź",
      "source": "added",
      "times_applied": 0,
      "wrong": null
    },
    {
      "created_at": 20,
      "heard_model": "parakeet",
      "language": "en",
      "last_applied_at": 30,
      "never": [
        {
          "created_at": 40,
          "heard": "blorfs"
        }
      ],
      "right": "Blarf",
      "source": "fix",
      "times_applied": 3,
      "wrong": "blorf"
    }
  ],
  "format": "vireth-words",
  "phrasings": [
    {
      "canonical": "make it bold",
      "heard": "bolden it"
    }
  ],
  "version": 1
}
)";

class WordsFile : public DictionaryCommands {
 protected:
  void SetUp() override {
    DictionaryCommands::SetUp();
    command::reset_phrasing_cache();
    exec("INSERT INTO personal_dictionary (id, wrong, right, language, source, created_at, times_applied, last_applied_at, "
         "heard_model) VALUES (1, 'blorf', 'Blarf', 'en', 'fix', 20, 3, 30, 'parakeet'), (2, NULL, 'Łódź', NULL, 'added', 10, 0, NULL, NULL)");
    exec("INSERT INTO personal_dictionary_never VALUES (1, 'blorfs', 40)");
  }
  void TearDown() override { command::reset_phrasing_cache(); }
  Answer import(const std::string& text) { return call("import_dictionary_words", {{"text", text}}); }
  static OrderedJson counts(int added, int skipped) { return {{"added", added}, {"skipped", skipped}}; }
  Answer error(const char* code) { return std::unexpected(std::string(code)); }
};

TEST_F(WordsFile, ExportsInDeclaredOrderAndWithPhrasingsInByteOrder) {
  auto exported = call("export_dictionary_words");
  ASSERT_TRUE(exported);
  EXPECT_EQ((*exported)["count"], 2);
  EXPECT_EQ((*exported)["text"].get<std::string>(), kGoldenDeclared);
  auto memory = command::load_phrasing_memory(dir);
  ASSERT_TRUE(command::remember_phrasing(memory, "bolden it", "make it bold", 5));
  command::save_phrasing_memory(dir, memory);
  exported = call("export_dictionary_words");
  EXPECT_EQ((*exported)["text"].get<std::string>(), kGoldenSorted);
}

TEST_F(WordsFile, AnExportImportsIntoAnEmptyStoreOnceAndItsPhrasingsJoinTheMemory) {
  auto exported = call("export_dictionary_words");
  std::string text = (*exported)["text"];
  auto with_phrasings = OrderedJson::parse(text);
  with_phrasings["phrasings"] = {{{"heard", "bolden it"}, {"canonical", "make it bold"}}, {{"heard", " "}, {"canonical", "x"}}};
  exec("DELETE FROM personal_dictionary; DELETE FROM personal_dictionary_never");
  sink->clear();
  EXPECT_EQ(import("\xEF\xBB\xBF" + with_phrasings.dump()), counts(2, 0));
  EXPECT_EQ(changes(), 1u);
  const auto rows = entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].right, "Blarf");
  EXPECT_EQ(rows[0].times_applied, 3);
  EXPECT_EQ(rows[0].source, dictionary::EntrySource::fix);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE heard_model = 'parakeet'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never WHERE heard = 'blorfs' AND created_at = 40"), 1);
  EXPECT_EQ(command::recall_phrasing(command::load_phrasing_memory(dir), "Bolden it!"), "make it bold");
  EXPECT_EQ(command::load_phrasing_memory(dir).size(), 1u);
  EXPECT_EQ(import(text), counts(0, 2));
  EXPECT_EQ(changes(), 1u);  // nothing added: no event
}

TEST_F(WordsFile, HeadsAndEntriesThatDoNotReadChangeNothing) {
  const struct {
    std::string text;
    Answer answer;
  } cases[] = {
      {R"({"format": "vireth-words", "version": 2, "entries": "broken"})", error("newer_version")},
      {R"({"format": "vireth-words", "version": 0, "entries": []})", error("not_words_file")},
      {R"({"format": "vireth-words", "entries": []})", error("not_words_file")},
      {R"({"format": "other", "version": 1, "entries": []})", error("not_words_file")},
      {R"({"format": "vireth-words", "version": 1, "entries": []} x)", error("not_words_file")},
      {R"({"format": "vireth-words", "version": 1, "entries": [{"wrong": "zorp"}]})", error("not_words_file")},
      {R"({"format": "vireth-words", "version": -1, "entries": []})", error("not_words_file")},
      {"not json", error("not_words_file")},
      {R"({"format": "vireth-words", "version": 1, "entries": []})", counts(0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(import(c.text), c.answer) << c.text;
  EXPECT_EQ(import(std::string(dictionary::kMaxWordsFileBytes + 1, ' ')), error("not_words_file"));
  EXPECT_EQ(call("get_dictionary_count"), 2);
  EXPECT_EQ(changes(), 0u);
}

TEST_F(WordsFile, ImportedEntriesAreCheckedAgainstTheStoreAndEachOther) {
  const auto file = [](const std::string& entries) {
    return R"({"format": "vireth-words", "version": 1, "entries": [)" + entries + "]}";
  };
  // Same heard form, another written form, overlapping languages: skipped; another language: stored.
  EXPECT_EQ(import(file(R"({"wrong": "blorf", "right": "Blurf"}, {"wrong": "blorf", "right": "Blurf", "language": "de-AT"})")),
            counts(1, 1));
  // The opposite of a stored pair; an entry validation refuses; a repeat within the file.
  EXPECT_EQ(import(file(R"({"wrong": "Blarf", "right": "blorf"}, {"right": "a, b"}, {"right": "Zorpix"}, {"right": "Zorpix"})")),
            counts(1, 3));
  // Defaults, a negative counter, exceptions folded once.
  EXPECT_EQ(import(file(R"({"right": "Quuxly", "times_applied": -4, "never": [{"heard": "Quux"}, {"heard": " QUUX "}, {"heard": ""}]})")),
            counts(1, 0));
  const auto rows = entries();
  const auto it = std::find_if(rows.begin(), rows.end(), [](const auto& e) { return e.right == "Quuxly"; });
  ASSERT_NE(it, rows.end());
  EXPECT_EQ(it->source, dictionary::EntrySource::added);
  EXPECT_EQ(it->times_applied, 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never WHERE entry_id = " + std::to_string(it->id) + " AND heard = 'quux'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never WHERE entry_id = " + std::to_string(it->id)), 1);
}

TEST_F(WordsFile, AStoreFailureStoresNothing) {
  exec("CREATE TRIGGER refuse BEFORE INSERT ON personal_dictionary WHEN NEW.right = 'Second' BEGIN SELECT RAISE(ABORT, 'no'); END");
  log::Capture logs{log::Level::trace};
  EXPECT_EQ(import(R"({"format": "vireth-words", "version": 1, "entries": [{"right": "First"}, {"right": "Second"}]})"),
            error("store_failed"));
  EXPECT_TRUE(logs.contains(log::Level::warn, dictionary::kTransferLogTarget, "Dictionary import: not stored (no)"));
  EXPECT_EQ(call("get_dictionary_count"), 2);
  EXPECT_EQ(changes(), 0u);
}

}  // namespace
}  // namespace vireth::commands
