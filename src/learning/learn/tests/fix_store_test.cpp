// Saving and undoing word fixes in a real history database.
#include "learning/learn/fix_store.h"

#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "learning/dictionary/tests/store_fixture.h"
#include "core/logging/log.h"

namespace vireth::learn {
namespace {

using dictionary::EntrySource;

class FixStoreTest : public dictionary::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    bus.add_sink(sink);
    store = std::make_unique<FixStore>(*manager, bus, [] { return FixSettings{"en", "tiny-model"}; });
  }
  FixSaved save(std::string_view heard, std::string_view written, bool sentence_start = false) {
    auto saved = store->store_word_fix(heard, written, sentence_start, EntrySource::learned);
    EXPECT_TRUE(saved) << heard << " -> " << written << ": " << (saved ? std::string() : saved.error());
    return saved.value_or(FixSaved{});
  }
  std::vector<std::pair<std::string, std::string>> pairs() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : entries()) out.emplace_back(e.wrong.value_or("-"), e.right);
    return out;
  }
  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> sink = std::make_shared<events::RecordingSink>();
  std::unique_ptr<FixStore> store;
};

TEST_F(FixStoreTest, NarrowsToTheWordsThatDiffer) {
  struct Case {
    std::string heard, written, wrong, right;
  } cases[] = {
      {"we saw zor blat today", "we saw Zorblat today", "zor blat", "Zorblat"},
      {"the whether stays nice", "the wethr stays nice", "whether stays", "wethr stays"},
      {"a whether is", "a wethr is", "a whether is", "a wethr is"},
      {"cathy", "Kathy", "cathy", "Kathy"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM personal_dictionary");
    const auto saved = save(c.heard, c.written);
    EXPECT_TRUE(saved.created);
    EXPECT_EQ(saved.word, c.right);
    EXPECT_EQ(pairs(), (std::vector<std::pair<std::string, std::string>>{{c.wrong, c.right}})) << c.heard;
  }
}

TEST_F(FixStoreTest, StoredNameWidensTheStretchInItsSpelling) {
  ASSERT_TRUE(manager->add_entry(std::nullopt, "Zorblat Smith", std::nullopt, EntrySource::added, false));
  const auto saved = save("please call zorblad smith now", "please call zorblat smith now");
  EXPECT_EQ(saved.word, "Zorblat Smith");
  EXPECT_EQ(pairs().front(), (std::pair<std::string, std::string>{"zorblad smith", "Zorblat Smith"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE heard_model = 'tiny-model'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE language = 'en'"), 1);
}

TEST_F(FixStoreTest, NoSelectedModelTagsNothing) {
  FixStore untagged(*manager, bus, [] { return FixSettings{}; });
  ASSERT_TRUE(untagged.store_word_fix("zorblad", "Zorblat", false, EntrySource::learned));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE heard_model IS NULL"), 1);
}

TEST_F(FixStoreTest, OppositeEntryIsReplaced) {
  save("cathy", "Kathy");
  log::Capture capture(log::Level::info);
  const auto saved = save("kathy", "Cathy");
  EXPECT_EQ(pairs(), (std::vector<std::pair<std::string, std::string>>{{"kathy", "Cathy"}}));
  EXPECT_TRUE(saved.created);
  EXPECT_EQ(capture.records(kDictionaryCommandsTarget),
            (std::vector<log::Record>{{log::Level::info, std::string(kDictionaryCommandsTarget),
                                       "Learn from my edits: an opposite entry was replaced by the new fix"}}));
}

TEST_F(FixStoreTest, UndoReversesWhatTheSaveDid) {
  const auto first = save("cathy", "Kathy");
  const auto again = save("cathy", "Kathy");
  EXPECT_FALSE(again.created);
  EXPECT_FALSE(again.previous_word);
  ASSERT_TRUE(store->undo_saved_fix(again));
  EXPECT_EQ(pairs().size(), 1u);  // nothing changed

  const auto changed = save("cathy", "Cathie");
  EXPECT_FALSE(changed.created);
  EXPECT_EQ(changed.previous_word, "Kathy");
  EXPECT_EQ(changed.dictionary_id, first.dictionary_id);
  ASSERT_TRUE(store->undo_saved_fix(changed));
  EXPECT_EQ(pairs(), (std::vector<std::pair<std::string, std::string>>{{"cathy", "Kathy"}}));

  exec("INSERT INTO personal_dictionary_never (entry_id, heard, created_at) VALUES (" +
       std::to_string(first.dictionary_id) + ", 'kathie', 1)");
  ASSERT_TRUE(store->undo_saved_fix(first));
  EXPECT_TRUE(pairs().empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary_never"), 0);
  // Every change said so; deleted meanwhile: Undo succeeds and changes nothing.
  EXPECT_EQ(sink->count("dictionary-changed"), 6u);
  EXPECT_TRUE(store->undo_saved_fix(changed));
}

TEST_F(FixStoreTest, RefusedFixIsItsEntryErrorCode) {
  auto refused = store->store_word_fix("a b c d e f g h i j k", "x", false, EntrySource::fix);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too_many_words");
  EXPECT_TRUE(pairs().empty());
}

TEST_F(FixStoreTest, TwoSavesAtOnceMakeOneRow) {
  for (int round = 0; round < 12; ++round) {
    const std::string heard = "zorblad" + std::string(1, static_cast<char>('a' + round));
    std::barrier start(2);
    FixSaved a, b;
    std::thread other([&] {
      start.arrive_and_wait();
      a = save(heard, "Zorblat");
    });
    start.arrive_and_wait();
    b = save(heard, "Zorblat");
    other.join();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM personal_dictionary WHERE wrong = '" + heard + "'"), 1) << heard;
    EXPECT_NE(a.created, b.created) << heard;
  }
}

}  // namespace
}  // namespace vireth::learn
