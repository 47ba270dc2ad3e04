// The knowledge tables on small fixture files in a folder of the test's own: the dated facts, the
// joke bank and its seen list, the established answers, and the meaning lookup with a fake
// system dictionary; the meaning lists the build makes from WordNet, their form and their answers.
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
  EXPECT_FALSE(dictionary_definition("blorf"));  // no dictionary knows it
}

TEST_F(KnowledgeTablesTest, AFileTheResourcesLackIsReadFromTheBuiltResources) {
  fs::create_directories(root / "built" / "knowledge");
  std::ofstream(root / "built" / "knowledge" / "idioms.tsv") << "built\ti\tfrom the build\n";
  std::ofstream(root / "built" / "knowledge" / "wordnet.tsv") << "built\tn\tfrom the build\n";
  write("wordnet.tsv", "own\tn\tfrom the resources\n");
  KnowledgeFolders f = folders();
  f.built_resources = [this] { return std::optional<fs::path>(root / "built"); };
  KnowledgeTables tables(std::move(f));
  EXPECT_EQ(tables.read_knowledge_resource("resources/knowledge/idioms.tsv"), "built\ti\tfrom the build\n");
  EXPECT_EQ(tables.read_knowledge_resource("resources/knowledge/wordnet.tsv"), "own\tn\tfrom the resources\n");
  EXPECT_EQ(tables.read_knowledge_resource("resources/knowledge/consensus.tsv"), "");
  EXPECT_TRUE(logged(log::Level::warn, "Knowledge: a pack file is missing (resources/knowledge/consensus.tsv)"));
}

TEST_F(KnowledgeTablesTest, TheProcessLookupAsksTheSystemDictionaryItsTablesName) {
  KnowledgeFolders f = folders();
  f.system_dictionary = [](std::string_view word) -> std::optional<std::string> {
    if (word == "blorf") return std::string("blorf | noun a small sweet cake");
    return std::nullopt;
  };
  set_knowledge_folders(std::move(f));
  const auto hit = mac_dictionary_lookup("blorf");
  set_knowledge_folders(folders());  // no system dictionary
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->tag, 3);
  EXPECT_EQ(hit->glosses, std::vector<std::string>{"a small sweet cake"});
  EXPECT_FALSE(mac_dictionary_lookup("blorf"));
  set_knowledge_folders({});
}

// The lists the build made from WordNet.
class BuiltMeaningLists : public ::testing::Test {
 protected:
  static std::string list(std::string_view name) {
    std::ifstream in(fs::path(VIRETH_BUILT_RESOURCES) / "knowledge" / std::string(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The fields of the line with this key and kind; empty when there is none.
  static std::vector<std::string> line_of(const std::string& text, std::string_view key, std::string_view kind) {
    const std::string start = "\n" + std::string(key) + "\t" + std::string(kind) + "\t";
    const std::size_t at = ("\n" + text).find(start);
    if (at == std::string::npos) return {};
    const std::string line = text.substr(at, text.find('\n', at) - at);
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
  }
};

TEST_F(BuiltMeaningLists, SortedByKeyInByteOrderWithBareLineFeeds) {
  const std::pair<std::string_view, std::string_view> lists[] = {{"wordnet.tsv", "nvar"}, {"idioms.tsv", "ip"}};
  for (const auto& [name, kinds] : lists) {
    const std::string text = list(name);
    ASSERT_GT(text.size(), 100000u) << name;
    EXPECT_EQ(text.find('\r'), std::string::npos) << name;
    std::istringstream in(text);
    std::string previous, line;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      const std::size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << name << ": " << line;
      const std::string key = line.substr(0, tab);
      ASSERT_GE(line.size(), tab + 4) << name << ": " << line;
      EXPECT_NE(kinds.find(line[tab + 1]), std::string_view::npos) << name << ": " << line;
      EXPECT_EQ(line[tab + 2], '\t') << name << ": " << line;
      EXPECT_LE(previous, key) << name;  // std::string compares bytes as unsigned chars
      previous = key;
    }
    EXPECT_GT(lines, 3000u) << name;
  }
}

TEST_F(BuiltMeaningLists, EachWordsSensesComeInWordNetsOrder) {
  struct Case {
    std::string_view file, key, kind, first, second;  // second empty: one sense
  };
  const Case cases[] = {
      {"wordnet.tsv", "bank", "n", "sloping land (especially the slope beside a body of water)",
       "a financial institution that accepts deposits and channels the money into lending activities"},
      {"wordnet.tsv", "bank", "v", "tip laterally", "enclose with a bank"},
      {"wordnet.tsv", "serendipity", "n", "good luck in making unexpected and fortunate discoveries", ""},
      {"idioms.tsv", "kick the bucket", "i", "pass from physical life and lose all bodily attributes and functions necessary to sustain life", ""},
      {"idioms.tsv", "by and large", "i", "usually; as a rule", ""},
      {"idioms.tsv", "take off", "p", "leave", "take away or remove"},
  };
  for (const Case& c : cases) {
    const auto fields = line_of(list(c.file), c.key, c.kind);
    ASSERT_GE(fields.size(), 3u) << c.key;
    EXPECT_EQ(fields[2], c.first) << c.key;
    if (!c.second.empty()) {
      ASSERT_GE(fields.size(), 4u) << c.key;
      EXPECT_EQ(fields[3], c.second) << c.key;
    } else {
      EXPECT_EQ(fields.size(), 3u) << c.key;
    }
  }
  EXPECT_TRUE(line_of(list("idioms.tsv"), "bank", "n").empty());  // one word: no idiom
}

TEST_F(BuiltMeaningLists, TheLookupAnswersFromThem) {
  KnowledgeFolders folders;
  folders.built_resources = [] { return std::optional<fs::path>(VIRETH_BUILT_RESOURCES); };
  KnowledgeTables tables(std::move(folders));
  struct Case {
    std::string_view term, answered_term, pos, first_sense;
    int source;
  };
  const Case cases[] = {
      {"serendipity", "serendipity", "n", "good luck in making unexpected and fortunate discoveries", 1},
      {"kick the bucket", "kick the bucket", "i", "pass from physical life and lose all bodily attributes and functions necessary to sustain life", 0},
      {"kick the buket", "kick the bucket", "i", "pass from physical life and lose all bodily attributes and functions necessary to sustain life", 0},
      {"give up", "give up", "p", "lose (s.th.) or lose the right to (s.th.) by some error, offense, or crime", 0},
  };
  for (const Case& c : cases) {
    const auto hit = mac_dictionary_lookup(c.term, tables.meaning_lists(), {});
    ASSERT_TRUE(hit) << c.term;
    EXPECT_EQ(hit->term, c.answered_term) << c.term;
    EXPECT_EQ(hit->pos, c.pos) << c.term;
    ASSERT_FALSE(hit->glosses.empty()) << c.term;
    EXPECT_EQ(hit->glosses.front(), c.first_sense) << c.term;
    EXPECT_EQ(hit->tag, c.source) << c.term;
  }
  EXPECT_FALSE(mac_dictionary_lookup("glomp", tables.meaning_lists(), {}));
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
