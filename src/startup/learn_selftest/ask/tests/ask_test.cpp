// The Ask self-test's judging, its summary and step list, the records, and the scratch documents on
// the simulated desktop.
#include "startup/learn_selftest/ask/ask.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/sim.h"
#include "startup/learn_selftest/ask/scratch.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

AskAnswer answer_of(std::string text, std::optional<std::string> source = std::nullopt) {
  AskAnswer a;
  a.card.answer = std::move(text);
  a.card.source = std::move(source);
  a.card.done = true;
  return a;
}

TEST(AskJudging, KeywordsAreComparedAsLowerCaseLettersAndDigits) {
  struct Case {
    std::string answer;
    std::vector<std::string_view> expected;
    bool found;
  };
  const std::vector<Case> cases = {
      {"Plants absorb carbon dioxide.", {"carbondioxide", "co2"}, true},
      {"They take in CO2 from the air.", {"carbondioxide", "co2"}, true},
      {"The launch is on 14 November.", {"14november", "november14"}, true},
      {"It is on November 14th!", {"14november", "november14"}, true},
      {"Take the 08:45 service.", {"0845", "845"}, true},
      {"It doesn't.", {"doesnt"}, true},
      {"Paris is lovely", {"London"}, false},
      {"Anything", {"", "--"}, false},  // a word of no letters or digits matches nothing
      {"", {"paris"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(any_keyword_in(c.answer, c.expected), c.found) << c.answer;
}

TEST(AskJudging, FactAndHowToAnswersAreCounted) {
  AskTally t;
  const std::vector<std::string_view> paris = {"paris"};
  const std::string offline(kOfflineSentence);
  // Right, wrong, and right beside the offline sentence: only the first passes.
  EXPECT_TRUE(count_general_answer(t, GeneralSet::Fact, answer_of("Paris."), paris));
  EXPECT_FALSE(count_general_answer(t, GeneralSet::Fact, answer_of("Lyon."), paris));
  EXPECT_FALSE(count_general_answer(t, GeneralSet::Fact, answer_of("Paris? " + offline), paris));
  EXPECT_EQ(t.facts_passed, 1U);
  EXPECT_EQ(t.facts_asked, 3U);
  EXPECT_EQ(t.off_topic, 0U) << "a fact answer is never off topic";
  EXPECT_EQ(t.not_sure, 1U);
  // A how-to answer without its words is off topic; one that passes but speaks of the text or has
  // a source is counted so and is not "ok".
  const std::vector<std::string_view> egg = {"egg"};
  EXPECT_FALSE(count_general_answer(t, GeneralSet::Howto, answer_of("Boil water."), egg));
  EXPECT_FALSE(count_general_answer(t, GeneralSet::Howto, answer_of("The text says: boil the egg."), egg));
  EXPECT_FALSE(count_general_answer(t, GeneralSet::Howto, answer_of("An egg.", "highlight"), egg));
  EXPECT_EQ(t.howto_passed, 2U);
  EXPECT_EQ(t.howto_asked, 3U);
  EXPECT_EQ(t.off_topic, 1U);
  EXPECT_EQ(t.mentions_text, 1U);
  EXPECT_EQ(t.about_highlight, 1U);
  EXPECT_EQ(t.general, 6U);
  EXPECT_EQ(t.timings.size(), 6U);
}

TEST(AskJudging, ContextAndFollowUpAnswers) {
  const std::vector<std::string_view> rent = {"920", "rent"};
  EXPECT_TRUE(context_answer_passes(answer_of("The rent rises to 920.", "highlight"), rent));
  EXPECT_FALSE(context_answer_passes(answer_of("The rent rises to 920."), rent));
  EXPECT_FALSE(context_answer_passes(answer_of("The rent. " + std::string(kOfflineSentence), "highlight"), rent));

  const std::vector<std::string_view> million = {"million"};
  auto follow = answer_of("About 2 million.");
  follow.card.thread = 1;
  follow.card.answer_id = 9;
  follow.keyboard_back = true;
  EXPECT_TRUE(follow_answer_passes(follow, 5, AskWay::Typed, million));
  EXPECT_FALSE(follow_answer_passes(follow, 9, AskWay::Typed, million)) << "the first answer again";
  follow.keyboard_back = false;
  EXPECT_FALSE(follow_answer_passes(follow, 5, AskWay::Typed, million)) << "the keyboard stayed in the card";
  EXPECT_TRUE(follow_answer_passes(follow, 5, AskWay::Mic, million));
  follow.card.thread = 0;
  EXPECT_FALSE(follow_answer_passes(follow, 5, AskWay::Mic, million)) << "asked outside the first exchange";
}

TEST(AskSummary, MedianIsTheUpperMiddleAndNoAnswerGivesZero) {
  AskTally t;
  EXPECT_EQ(ask_summary(t),
            "Ask self-test: general 0 answered, mentions_text 0, about_highlight 0, off_topic 0, not_sure 0; facts 0/0; "
            "howto 0/0; context 0/0; followups 0/0 (typed keyboard back 0/0); errors 0; stop-to-done median 0 ms, max 0 ms");
  t.timings = {400, 100, 300, 200};
  t.context_passed = 3;
  t.context_asked = 10;
  t.errors = 2;
  const auto line = ask_summary(t);
  EXPECT_NE(line.find("context 3/10;"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("errors 2; stop-to-done median 300 ms, max 400 ms")) << line;
}

TEST(AskSteps, TheListNamesTheStepsThatRun) {
  const auto all = ask_steps_from(std::nullopt);
  EXPECT_TRUE(all.fact && all.howto && all.context && all.follow);
  const auto empty = ask_steps_from("");
  EXPECT_TRUE(empty.fact && empty.howto && empty.context && empty.follow);
  const auto two = ask_steps_from("context, follow");
  EXPECT_FALSE(two.fact);
  EXPECT_FALSE(two.howto);
  EXPECT_TRUE(two.context && two.follow);
  const auto none = ask_steps_from(" , facts");
  EXPECT_FALSE(none.fact || none.howto || none.context || none.follow);
}

TEST(AskSets, TheSetsAndTheUnrelatedDocument) {
  EXPECT_EQ(kUnrelatedText.size(), 542U);
  EXPECT_EQ(fact_questions().size(), 25U);
  EXPECT_EQ(howto_questions().size(), 15U);
  EXPECT_EQ(context_questions().size(), 10U);
  EXPECT_EQ(follow_ups().size(), 10U);
  EXPECT_EQ(context_questions()[7].passage, "def add(a, b):\n    return a - b");
}

class AskFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("ask-scratch-" + std::to_string(::getpid())) / "nested";
    fs::remove_all(folder.parent_path());
    setenv(kScratchEnv, folder.c_str(), 1);
    host.platform = &sim.platform();
    host.clock = &clock;
    sim.state().desktop->edit([](platform::SimDesktopState& s) { s.own_pid = 1; });
  }
  void TearDown() override {
    unsetenv(kScratchEnv);
    unsetenv(kResultFileEnv);
    fs::remove_all(folder.parent_path());
  }
  static std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  platform::SimPlatform sim{platform::sim_state_in("/nonexistent")};
  runtime::ManualClock clock;
  SelftestHost host;
  fs::path folder;
};

TEST_F(AskFiles, ADocumentOpensInTheEditorAndComesToTheFront) {
  const auto opened = open_scratch_document(host, "s27-ask-unrelated-7", kUnrelatedText);
  ASSERT_EQ(opened, "s27-ask-unrelated-7");
  EXPECT_EQ(file_text(folder / "s27-ask-unrelated-7.txt"), kUnrelatedText);
  EXPECT_EQ(mode_of(folder), 0700U);
  EXPECT_EQ(mode_of(folder / "s27-ask-unrelated-7.txt"), 0600U);
  EXPECT_EQ(clock.sleeps().back(), runtime::Clock::duration(500ms));
  EXPECT_TRUE(bring_scratch_document_front(host, "s27-ask-unrelated-7"));

  // Another document in front: the first is opened again and waited for.
  ASSERT_TRUE(open_scratch_document(host, "s27-ask-empty-7", ""));
  EXPECT_FALSE(document_in_front(host, "s27-ask-unrelated-7"));
  EXPECT_TRUE(bring_scratch_document_front(host, "s27-ask-unrelated-7"));
  EXPECT_EQ(clock.sleeps().back(), runtime::Clock::duration(300ms));
}

TEST_F(AskFiles, AnEditorThatNeverOpensAndADocumentThatCannotBeWritten) {
  sim.state().session->set_open_error("no application for text/plain");
  const auto start = clock.now();
  EXPECT_FALSE(open_scratch_document(host, "s27-ask-unrelated-8", kUnrelatedText));
  EXPECT_EQ(clock.now() - start, runtime::Clock::duration(15s));
  EXPECT_FALSE(bring_scratch_document_front(host, "s27-ask-unrelated-8"));

  // A link planted where the document goes is never written through, and nothing opens.
  const fs::path victim = folder.parent_path() / "victim.txt";
  std::ofstream(victim) << "kept";
  fs::create_symlink(victim, folder / "s27-ask-empty-8.txt");
  const auto before = clock.now();
  EXPECT_FALSE(open_scratch_document(host, "s27-ask-empty-8", "x"));
  EXPECT_EQ(clock.now(), before) << "gave up at once";
  EXPECT_EQ(file_text(victim), "kept");
}

TEST_F(AskFiles, AnAnswerAndAnErrorMakeTheirRecords) {
  const fs::path out = folder.parent_path() / "out.jsonl";
  fs::create_directories(folder.parent_path());
  setenv(kResultFileEnv, out.c_str(), 1);
  {
    const auto file = open_result_file();
    AskAnswer a = answer_of("Paris.", "highlight");
    a.card.question = "what is the capital of France?";
    a.card.thread = 1;
    a.ms = 1234;
    write_ask_record(file, "fact", 0, "selected", AskWay::Dictate, "what is the capital of France?", a, true);
    write_ask_record(file, "context", 3, "selected", AskWay::Talk, "q", std::unexpected(std::string("no_selection")), false);
    write_ask_record(ResultFile(), "fact", 1, "nothing", AskWay::Talk, "q", a, false);  // no file: nothing
  }
  EXPECT_EQ(file_text(out),
            "{\"answer\":\"Paris.\",\"card_question\":\"what is the capital of France?\",\"cond\":\"selected\",\"ms\":1234,"
            "\"n\":0,\"ok\":true,\"q\":\"what is the capital of France?\",\"set\":\"fact\",\"source\":\"highlight\","
            "\"thread\":1,\"via\":\"dictate\"}\n"
            "{\"cond\":\"selected\",\"error\":\"no_selection\",\"n\":3,\"ok\":false,\"q\":\"q\",\"set\":\"context\","
            "\"via\":\"talk\"}\n");
}

}  // namespace
}  // namespace vireth::learn_selftest
