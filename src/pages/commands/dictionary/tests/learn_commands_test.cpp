// The Fix panel's and the learning's commands through the command table over a real history
// database: the panel's text and changes, saving a fix (narrowed or as sent) and marking the
// dictation edited, both Undo forms, "Don't change it again", the proof line's Undo, the
// zero-edit number and Home's card.
#include <gtest/gtest.h>

#include "pages/commands/dictionary/learn_commands.h"
#include "learning/dictionary/tests/store_fixture.h"
#include "core/logging/log.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using LearnAnswer = wire::Result<OrderedJson>;

class LearnCommands : public dictionary::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    bus.add_sink(sink);
    store = std::make_unique<learn::FixStore>(*manager, bus, [] { return learn::FixSettings{}; });
    outcomes = std::make_unique<learn::LearnOutcomes>(*store, path(), saves, nullptr, learn::ProofSurface{});
    services.add(std::make_shared<LearnCommandContext>(LearnCommandContext{
        *store, *outcomes, bus, path(), [this] { return owns_overlay; }, [this] { ++hidden; }}));
    table.add(learn_command_rows());
  }
  LearnAnswer call(const std::string& name, OrderedJson arguments = OrderedJson::object()) {
    std::optional<LearnAnswer> answer;
    EXPECT_TRUE(table.invoke(CommandCall{name, std::move(arguments), "main", [&](LearnAnswer a) { answer = std::move(a); }}))
        << name;
    EXPECT_TRUE(answer) << name;
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
  OrderedJson save(std::optional<std::int64_t> entry, const std::string& heard, const std::string& right,
                   bool sentence_start = false, OrderedJson before = nullptr, OrderedJson after = nullptr) {
    const auto answer = call("save_word_fix", {{"entryId", entry ? OrderedJson(*entry) : OrderedJson(nullptr)},
                                               {"heard", heard}, {"right", right}, {"sentenceStart", sentence_start},
                                               {"before", before}, {"after", after}});
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(OrderedJson());
  }
  // Checked dictations in the last days: `clean` of them unedited.
  void checked_rows(int count, int clean, std::int64_t age = 3600) {
    const auto now = dictionary::unix_now();
    std::string values;
    for (int i = 0; i < count; ++i)
      values += fmt::format("{}({}, {}, 3, 1, {})", i ? ", " : "", 1000 + next_row++, now - age - i, i < clean ? 0 : 1);
    exec("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count, checked, output_edited) VALUES " + values);
  }
  std::size_t changes() const { return sink->count("dictionary-changed"); }

  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> sink = std::make_shared<events::RecordingSink>();
  std::unique_ptr<learn::FixStore> store;
  learn::DictationSaves saves;
  std::unique_ptr<learn::LearnOutcomes> outcomes;
  bool owns_overlay = false;
  int hidden = 0;
  int next_row = 0;
  Services services;
  runtime::Runtime runtime{runtime::Runtime::Options{1, 1}};
  CommandTable table{services, runtime};
};

TEST_F(LearnCommands, FixPanelTextAndChanges) {
  exec("INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text, post_processed_text, "
       "dictionary_changes) VALUES "
       "(1, 'a', 1, 't', 'raw one', '  \n', NULL), "
       "(2, 'b', 1, 't', 'raw two', ' Edited two', '[{\"entry_id\":4,\"heard\":\"zorblad\",\"wrote\":\"Zorblat\",\"fuzzy\":true}]'), "
       "(3, 'c', 1, 't', 'raw three', NULL, '[{\"entry_id\":4,\"heard\":\"x\"}]')");
  EXPECT_EQ(call("get_fix_panel", {{"entryId", 1}}), (OrderedJson{{"text", "raw one"}, {"changes", OrderedJson::array()}}));
  EXPECT_EQ(call("get_fix_panel", {{"entryId", 2}}),
            (OrderedJson{{"text", " Edited two"},
                         {"changes", {{{"entry_id", 4}, {"heard", "zorblad"}, {"wrote", "Zorblat"}, {"fuzzy", true}}}}}));
  // An element lacking a key: no changes, no error.
  EXPECT_EQ(call("get_fix_panel", {{"entryId", 3}}), (OrderedJson{{"text", "raw three"}, {"changes", OrderedJson::array()}}));
  EXPECT_EQ(call("get_fix_panel", {{"entryId", 99}}), OrderedJson(nullptr));
}

// Without the AI editor History keeps the words as heard; the panel shows them as the dictation
// delivered them, with the dictionary's words where it marks its changes.
TEST_F(LearnCommands, FixPanelShowsTheDictionarysWordsInADictationTheEditorLeft) {
  struct Case {
    const char* heard;
    const char* changes;  // (heard, wrote) pairs in text order
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"the weelcro strap", R"([["weelcro","Velcro"]])", "the Velcro strap"},
      {"put weelcro on the drop bocks", R"([["weelcro","Velcro"],["drop bocks","Dropbox"]])", "put Velcro on the Dropbox"},
      {"concatenate the cat", R"([["cat","Kat"]])", "concatenate the Kat"},      // whole words only
      {"Zoécat and cat", R"([["cat","Kat"]])", "Zoécat and Kat"},                // é is a word character
      {"blorf and blorf", R"([["blorf","Blarf"],["blorf","Blarf"]])", "Blarf and Blarf"},
      {"blorf and blorf", R"([["blorf","Blarf"]])", "Blarf and blorf"},
      {"nothing heard here", R"([["weelcro","Velcro"]])", "nothing heard here"},  // no longer found: left out
  };
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heard);
    OrderedJson changes = OrderedJson::array();
    for (const auto& pair : nlohmann::json::parse(c.changes))
      changes.push_back({{"entry_id", 4}, {"heard", pair[0]}, {"wrote", pair[1]}, {"fuzzy", true}});
    exec(fmt::format("INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text, "
                     "dictionary_changes) VALUES ({}, 'f', 1, 't', '{}', '{}')", ++id, c.heard, changes.dump()));
    EXPECT_EQ(call("get_fix_panel", {{"entryId", id}}), (OrderedJson{{"text", c.shown}, {"changes", changes}}));
  }
}

TEST_F(LearnCommands, SaveMarksTheDictationEditedAndUndoTakesItBack) {
  exec("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count, checked) VALUES (7, 1, 3, 1), (8, 1, 3, 0)");
  const auto saved = save(7, "zorblad", "Zorblat");
  EXPECT_EQ(saved["word"], "Zorblat");
  EXPECT_EQ(saved["created"], true);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].wrong, "zorblad");
  EXPECT_EQ(entries()[0].source, dictionary::EntrySource::fix);
  EXPECT_EQ(scalar("SELECT checked * 10 + output_edited FROM dictation_stats_log WHERE history_entry_id = 7"), 11);
  EXPECT_EQ(changes(), 1u);

  // Undo as an array of the five values.
  const OrderedJson as_array = {saved["dictionary_id"], saved["word"], saved["editor_only"], saved["created"],
                                saved["previous_word"]};
  EXPECT_EQ(call("undo_word_fix", {{"saved", as_array}}), OrderedJson(nullptr));
  EXPECT_TRUE(entries().empty());

  // No entry id: saved, nothing marked; an unchecked dictation stays outside the number.
  save(std::nullopt, "zorblad", "Zorblat");
  EXPECT_EQ(entries().size(), 1u);
  save(8, "blimfar", "Blimfar");
  EXPECT_EQ(scalar("SELECT checked * 10 + output_edited FROM dictation_stats_log WHERE history_entry_id = 8"), 1);
}

TEST_F(LearnCommands, SaveNarrowsOnePlaceAndKeepsTwoAsSent) {
  const struct {
    const char* heard;
    const char* right;
    const char* stored_heard;
    const char* stored_right;
  } cases[] = {
      {"met zorblad today", "met Zorblat today", "zorblad", "Zorblat"},          // one place: only the changed word
      // Two places: handed on as sent, and the store's own narrowing keeps the first changed word.
      {"zorblad met quennix", "Zorblat met Quennix", "zorblad", "Zorblat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heard);
    exec("DELETE FROM personal_dictionary");
    save(std::nullopt, c.heard, c.right);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].wrong, c.stored_heard);
    EXPECT_EQ(entries()[0].right, c.stored_right);
  }
  const auto refused = call("save_word_fix", {{"entryId", nullptr}, {"heard", "  "}, {"right", " "}, {"sentenceStart", false},
                                              {"before", nullptr}, {"after", nullptr}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "empty");
}

TEST_F(LearnCommands, DontChangeWordRemovesAPairOrAddsOneException) {
  exec("INSERT INTO personal_dictionary (id, wrong, right, source, created_at, times_applied) VALUES "
       "(1, 'zorblad', 'Zorblat', 'fix', 7, 0), (2, NULL, 'Quennix', 'added', 7, 0)");
  EXPECT_EQ(call("dont_change_word", {{"change", {{"entry_id", 1}, {"heard", "zorblad"}, {"wrote", "Zorblat"}, {"fuzzy", false}}}}),
            OrderedJson(nullptr));
  ASSERT_EQ(entries().size(), 1u);
  const OrderedJson fuzzy = {{"entry_id", 2}, {"heard", "Kwennix"}, {"wrote", "Quennix"}, {"fuzzy", true}};
  EXPECT_EQ(call("dont_change_word", {{"change", fuzzy}}), OrderedJson(nullptr));
  EXPECT_EQ(call("dont_change_word", {{"change", fuzzy}}), OrderedJson(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never WHERE entry_id = 2 AND heard = 'kwennix'"), 1);
  EXPECT_EQ(entries().size(), 1u);  // the word itself stays
  EXPECT_EQ(changes(), 3u);
}

TEST_F(LearnCommands, UndoLastLearnedAndTheOverlay) {
  EXPECT_EQ(call("undo_last_learned"), OrderedJson(nullptr));
  EXPECT_EQ(hidden, 1);
  auto a = store->store_word_fix("zorblad", "Zorblat", false, dictionary::EntrySource::learned);
  auto b = store->store_word_fix("blimfar", "Blimfar", false, dictionary::EntrySource::learned);
  ASSERT_TRUE(a && b);
  outcomes->show_proof_line({*a, *b});
  owns_overlay = true;
  EXPECT_EQ(call("undo_last_learned"), OrderedJson(nullptr));
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(hidden, 1);  // a dictation owns the overlay: left as it is
}

TEST_F(LearnCommands, ZeroEditNumber) {
  const struct {
    int checked, clean;
    OrderedJson answer;
  } cases[] = {
      {19, 19, nullptr},
      {20, 13, {{"clean", 13}, {"checked", 20}, {"percent", 65}}},
      {40, 5, {{"clean", 5}, {"checked", 40}, {"percent", 13}}},
      {150, 150, {{"clean", 100}, {"checked", 100}, {"percent", 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.checked);
    exec("DELETE FROM dictation_stats_log");
    checked_rows(c.checked, c.clean);
    exec("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count, checked, scratched) VALUES (1, "
         + std::to_string(dictionary::unix_now()) + ", 3, 1, 1)");  // scratched: never counted
    EXPECT_EQ(call("get_zero_edit_stats"), c.answer);
  }
  EXPECT_EQ(call("learn_available"), true);
}

TEST_F(LearnCommands, YourVirethCard) {
  exec("INSERT INTO personal_dictionary (id, wrong, right, source, created_at, times_applied) VALUES "
       "(1, 'zorblad', 'Zorblat', 'fix', 5, 0), (2, 'zorbladd', 'Zorblat', 'learned', 6, 0), "
       "(3, NULL, 'Quennix', 'added', 7, 0), (4, 'blim', 'Blimfar', 'fix', 7, 0), (5, 'tovv', 'Tovrin', 'fix', 3, 0)");
  checked_rows(25, 20);
  checked_rows(10, 10, 40 * 86400);
  EXPECT_EQ(call("get_your_vireth"), (OrderedJson{{"words", 4},
                                                  {"latest", {"Blimfar", "Quennix", "Zorblat"}},
                                                  {"checked", 25},
                                                  {"clean", 20},
                                                  {"percent", 80},
                                                  {"before_percent", nullptr}}));
}

}  // namespace
}  // namespace vireth::commands
