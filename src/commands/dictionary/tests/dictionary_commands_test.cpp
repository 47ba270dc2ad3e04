// The Settings > Dictionary commands through the command table over a real history database:
// listing with the editor-only flag, counting, adding, editing, deleting with the Undo record and
// restoring it, the "dictionary-changed" event, and the bridge's refusals of bad arguments.
#include <gtest/gtest.h>

#include "commands/arguments.h"
#include "commands/dictionary/dictionary_commands.h"
#include "dictionary/tests/store_fixture.h"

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

}  // namespace
}  // namespace vireth::commands
