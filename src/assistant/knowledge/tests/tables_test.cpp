// The knowledge tables on small fixture files in a folder of the test's own: the dated facts, the
// joke bank and its seen list, the established answers, and the meaning lookup with a fake
// system dictionary.
#include "assistant/knowledge/tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assistant/knowledge/knowledge_app.h"
#include "assistant/knowledge/mac_dict/dictionary_lookup.h"
#include "core/logging/log.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

class KnowledgeTablesTest : public ::testing::Test {
 protected:
  KnowledgeTablesTest() {
    root = fs::path(::testing::TempDir()) / "knowledge-tables" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    fs::create_directories(root / "resources" / "knowledge");
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(root / "resources" / "knowledge" / name, std::ios::binary) << text;
  }
  KnowledgeFolders folders(bool self_test = false) {
    KnowledgeFolders f;
    f.resources = [this] { return std::optional<fs::path>(root / "resources"); };
    f.data = [this] { return std::optional<fs::path>(root / "data"); };
    f.self_test = [self_test] { return self_test; };
    return f;
  }
  bool logged(log::Level level, std::string_view text) const {
    for (const auto& r : capture.records())
      if (r.level == level && r.target == kKnowledgeLog && r.message.find(text) != std::string::npos) return true;
    return false;
  }
  std::string seen_file() const {
    std::ifstream in(root / "data" / "humour-seen.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root;
  log::Capture capture{log::Level::info};
};

TEST_F(KnowledgeTablesTest, DatedFactsTableLoadsOnceAndSkipsBadLines) {
  write("office-holders.tsv",
        "kind\tname\taliases\trole\tlabel\tholder\tsince\tnote\textra\tas_of\r\n"
        "# comment\n"
        "country\tGhana\tghana|iso gh\thos\tpresident\tAma Mensah\t2025-01-07\t\t\t2025-05-01\r\n"
        "country\tNine\tnine\thos\tpresident\tH\t2020\t\t2025-05-01\n"
        "country\tBlank\tblank\thos\tpresident\t  \t2020\t\t\t2025-05-01\n"
        "company\tAcme\t | \t\tCEO\tJane Doe\t2019\t\t\t2025-05-01\televenth\n");
  KnowledgeTables tables(folders());
  const auto& rows = tables.dated_facts_table();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].as_of, "2025-05-01");
  EXPECT_TRUE(rows[1].aliases.empty());
  EXPECT_EQ(&tables.dated_facts_table(), &rows);
  EXPECT_TRUE(logged(log::Level::info, "Knowledge: dated facts table loaded (2 rows)"));
}

TEST_F(KnowledgeTablesTest, MissingFilesReadAsEmptyWithTheWarning) {
  KnowledgeTables tables(folders());
  EXPECT_TRUE(tables.established_answers().empty());
  EXPECT_TRUE(logged(log::Level::warn, "Knowledge: a pack file is missing (resources/knowledge/consensus.tsv)"));
  EXPECT_TRUE(logged(log::Level::info, "Knowledge: established answers loaded (0 entries)"));
  EXPECT_TRUE(tables.humour_bank().empty());
  EXPECT_TRUE(logged(log::Level::info, "Knowledge: humour bank loaded (0 entries) in "));
  EXPECT_TRUE(tables.dated_facts_table().empty());
  EXPECT_TRUE(logged(log::Level::info, "Knowledge: dated facts table loaded (0 rows)"));

  KnowledgeTables nowhere;  // no resources folder at all
  EXPECT_EQ(nowhere.read_knowledge_resource("resources/knowledge/humour.tsv"), "");
  EXPECT_EQ(nowhere.humour_seen_path(), std::nullopt);
}

TEST_F(KnowledgeTablesTest, SeenListIsWrittenOncePerNewJoke) {
  write("humour.tsv", "7\tJoke\tany\tbosses\tWhy did the manager / cross the road?\n42\tpun\tany\t\tA pun.\n");
  KnowledgeTables tables(folders());
  ASSERT_EQ(tables.humour_bank().size(), 2u);
  EXPECT_EQ(tables.humour_bank()[0].text, "Why did the manager\ncross the road?");
  EXPECT_TRUE(tables.humour_seen_copy().empty());
  tables.save_humour_seen(42);
  EXPECT_EQ(seen_file(), "[42]");
  fs::remove(root / "data" / "humour-seen.json");
  tables.save_humour_seen(42);  // already told: the file is not written again
  EXPECT_FALSE(fs::exists(root / "data" / "humour-seen.json"));
  tables.save_humour_seen(3);
  EXPECT_EQ(seen_file(), "[3,42]");
  EXPECT_FALSE(fs::exists(root / "data" / "humour-seen.json.tmp"));

  KnowledgeTables again(folders());  // the next run reads the list back
  EXPECT_EQ(again.humour_seen_copy(), (HumourSeenSet{3, 42}));
}

TEST_F(KnowledgeTablesTest, DamagedSeenFileAndSelfTests) {
  fs::create_directories(root / "data");
  std::ofstream(root / "data" / "humour-seen.json") << "not json";
  KnowledgeTables tables(folders());
  EXPECT_TRUE(tables.humour_seen_copy().empty());
  tables.save_humour_seen(5);
  EXPECT_EQ(seen_file(), "[5]");

  std::ofstream(root / "data" / "humour-seen.json") << "\xEF\xBB\xBF [ 1 , 2 ]\n";
  KnowledgeTables self_test(folders(true));
  EXPECT_TRUE(self_test.humour_seen_copy().empty());  // the file is not read
  self_test.save_humour_seen(9);
  EXPECT_EQ(seen_file(), "\xEF\xBB\xBF [ 1 , 2 ]\n");  // nor written
  EXPECT_EQ(self_test.humour_seen_copy(), HumourSeenSet{9});
  KnowledgeTables normal(folders());
  EXPECT_EQ(normal.humour_seen_copy(), (HumourSeenSet{1, 2}));
}

TEST_F(KnowledgeTablesTest, UnwritableSeenFolderWarnsAndKeepsTheId) {
  std::ofstream(root / "data") << "a file where the folder should be";
  KnowledgeTables tables(folders());
  tables.save_humour_seen(4);
  EXPECT_TRUE(logged(log::Level::warn, "Knowledge: the humour seen list was not saved"));
  EXPECT_EQ(tables.humour_seen_copy(), HumourSeenSet{4});
}

TEST_F(KnowledgeTablesTest, MeaningLookupFromListsAndDictionary) {
  write("idioms.tsv", "break a leg\ti\tgood luck\n");
  write("wiktionary-idioms.tsv", "kick the bucket\ti\tto die\n");
  write("wordnet.tsv", "blorf\tn\ta made-up word from the lists\n");
  KnowledgeTables tables(folders());
  const auto& lists = tables.meaning_lists();
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_TRUE(logged(log::Level::info, "Knowledge: pack loaded in "));
  int calls = 0;
  std::vector<std::string> asked;
  const DefinitionSource fake = [&](std::string_view text) -> std::optional<std::string> {
    ++calls;
    asked.emplace_back(text);
    if (text == "blorf") return std::string("blorf | blɔːf | noun a small sweet cake. See also cakes");
    if (text == "annoy") return std::string("annoy | əˈnɔɪ | verb [with object] informal, British English to annoy");
    if (text == "ice")
      return std::string("ice | noun frozen water. PHRASES icebreak the ice nonsense here. break the ice start a talk. on ice kept back");
    return std::nullopt;
  };

  auto hit = mac_dictionary_lookup("break a leg", lists, fake);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->tag, 0);
  EXPECT_EQ(calls, 0);  // the idiom list answers first

  hit = mac_dictionary_lookup("blorf", lists, fake);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->term, "blorf");
  EXPECT_EQ(hit->pos, "");
  EXPECT_EQ(hit->tag, 3);
  EXPECT_EQ(hit->glosses, std::vector<std::string>{"a small sweet cake"});

  hit = mac_dictionary_lookup("annoy", lists, fake);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->glosses, std::vector<std::string>{"to annoy"});

  asked.clear();
  hit = mac_dictionary_lookup("break the ice", lists, fake);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->term, "break the ice");
  EXPECT_EQ(hit->pos, "i");
  EXPECT_EQ(hit->glosses, std::vector<std::string>{"start a talk"});
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "the"), 0);

  // Tolerant match: one letter off, same first letters; a one-word form never takes part.
  hit = mac_dictionary_lookup("kick the buket", lists, fake);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->term, "kick the bucket");
  EXPECT_EQ(hit->tag, 2);
  EXPECT_FALSE(mac_dictionary_lookup("kick the rucket", lists, fake));
  EXPECT_FALSE(mac_dictionary_lookup("blorg", lists, fake));

  calls = 0;
  EXPECT_FALSE(mac_dictionary_lookup(std::string(81, 'q'), lists, fake));
  EXPECT_EQ(calls, 0);  // 81 bytes: no dictionary call
  EXPECT_FALSE(mac_dictionary_lookup(std::string(80, 'q'), lists, fake));
  EXPECT_EQ(calls, 1);

  calls = 0;
  EXPECT_FALSE(mac_dictionary_lookup("alpha bravo charlie delta echo foxtrot golf hotel india", lists, fake));
  EXPECT_EQ(calls, 8);  // the ninth word gives the dictionary up
  EXPECT_FALSE(dictionary_definition("blorf"));  // no system dictionary here
}

TEST(CleanSense, OneShortMeaning) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"  |prə| (also x) informal, dated to tease: more", "to tease"},
      {"(bold) stays: x", "(bold) stays"},
      {"a • b", std::nullopt},
      {"ab.", std::nullopt},
      {"x", std::nullopt},
      {"humorous humorous a long way. Next", "a long way"},
  };
  for (const auto& [text, sense] : cases) EXPECT_EQ(clean_sense(text), sense) << text;
  EXPECT_FALSE(clean_sense(std::string(301, 'a')));
}

}  // namespace
}  // namespace vireth::knowledge
