// The Ask replay self-test: the replay file read into the replay (odd shapes included), the
// not_run lines, the record in the result file and the requests the loopback chat server sees.
#include "startup/learn_selftest/answers/replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "startup/learn_selftest/answers/tests/loopback_ask.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;

TEST(ReplayInput, TheFileGivesTheTurnsTheQuestionAndThePreviousKind) {
  const auto full = replay_input_from(nlohmann::json::parse(R"({
      "thread": [{"question": "tell me a joke", "answer": "Why did the goat cross?"}, {"question": "again"},
                 {"answer": 7}],
      "question": "another one", "previous": "joke"})"));
  EXPECT_EQ(full.question, "another one");
  EXPECT_EQ(full.previous, text::talk::RequestKind::joke);
  ASSERT_EQ(full.turns.size(), 3U);
  EXPECT_EQ(full.turns[0].answer, "Why did the goat cross?");
  EXPECT_EQ(full.turns[1].question, "again");
  EXPECT_EQ(full.turns[1].answer, "") << "a turn without an answer";
  EXPECT_EQ(full.turns[1].number, 2U);
  EXPECT_EQ(full.turns[2].question, "");
  EXPECT_EQ(full.turns[2].answer, "") << "an answer that is no text";
  EXPECT_EQ(full.turns[2].number, 3U);

  for (const auto* odd : {R"([{"question": "hi"}])", R"("hi")", R"({"thread": {"question": "hi"}, "question": 3})",
                          R"({"previous": "jokes"})", R"({"previous": "harmful"})", R"({"previous": ["joke"]})"}) {
    const auto replay = replay_input_from(nlohmann::json::parse(odd));
    EXPECT_EQ(replay.question, "") << odd;
    EXPECT_TRUE(replay.turns.empty()) << odd;
    EXPECT_FALSE(replay.previous) << odd;
  }
}

class ReplayRun : public LoopbackAskTest {
 protected:
  void SetUp() override {
    LoopbackAskTest::SetUp();
    folder = fs::path(::testing::TempDir()) / ("replay-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::unsetenv(kReplayFileEnv);
    ::unsetenv("VIRETH_SELFTEST_OUT");
  }
  void TearDown() override {
    ::unsetenv(kReplayFileEnv);
    ::unsetenv("VIRETH_SELFTEST_OUT");
    fs::remove_all(folder);
    LoopbackAskTest::TearDown();
  }
  void replay_file(const std::string& text) {
    { std::ofstream(folder / "exchange.json") << text; }
    ::setenv(kReplayFileEnv, (folder / "exchange.json").c_str(), 1);
  }
  std::string run() {
    ::testing::internal::CaptureStdout();
    run_replay_selftest(host);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string records() {
    std::ifstream in(folder / "replay.jsonl");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  nlohmann::json sent(std::size_t i) { return nlohmann::json::parse(server.requests().at(i).body); }

  fs::path folder;
};

TEST_F(ReplayRun, WithoutAReadableJSONFileItDoesNotRun) {
  EXPECT_EQ(run(), "Replay self-test: not_run (no VIRETH_SELFTEST_REPLAY)\n");
  ::setenv(kReplayFileEnv, (folder / "missing.json").c_str(), 1);
  EXPECT_EQ(run(), "Replay self-test: not_run (no VIRETH_SELFTEST_REPLAY)\n");
  ::setenv(kReplayFileEnv, folder.c_str(), 1);
  EXPECT_EQ(run(), "Replay self-test: not_run (no VIRETH_SELFTEST_REPLAY)\n") << "a folder";
  replay_file("{\"question\": ");
  EXPECT_EQ(run(), "Replay self-test: not_run (unreadable)\n");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReplayRun, TheRecordHoldsTheThreeAnswersAndTheRetryEndsWithThePlainWordsLine) {
  server.table("/chat/completions", {{"", "About 330 metres, with its antennas."}});
  replay_file(R"({"thread": [{"question": "who built the Eiffel Tower", "answer": "Gustave Eiffel's company."}],
                  "question": "how tall is it"})");
  ::setenv("VIRETH_SELFTEST_OUT", (folder / "replay.jsonl").c_str(), 1);
  EXPECT_EQ(run(), "Replay self-test: done\n");
  const std::string text = records();
  ASSERT_TRUE(text.ends_with("}\n")) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const auto record = nlohmann::json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"first", "now", "now_fallback", "now_retried", "s27_retry"}));
  EXPECT_EQ(record["first"], "About 330 metres, with its antennas.");
  EXPECT_EQ(record["s27_retry"], "About 330 metres, with its antennas.");
  EXPECT_NE(record["now"].get<std::string>().find("330 metres"), std::string::npos) << record;
  EXPECT_TRUE(record["now_fallback"].is_boolean());
  EXPECT_EQ(text.find(": "), std::string::npos) << "compact: " << text;

  ASSERT_GE(server.requests().size(), 3U);
  const auto first = sent(0), second = sent(1);
  EXPECT_EQ(second["messages"][0], first["messages"][0]) << "the same system text";
  const std::string asked = first["messages"].back()["content"], retried = second["messages"].back()["content"];
  EXPECT_EQ(retried, asked + "\nAnswer exactly the question asked, directly, in plain words. Never mention a text, a "
                             "passage or anything you were given.");
  EXPECT_NE(first.dump().find("Gustave Eiffel's company."), std::string::npos) << "the earlier turn is sent";

  // A second run appends its record.
  EXPECT_EQ(run(), "Replay self-test: done\n");
  const std::string both = records();
  EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
}

TEST_F(ReplayRun, APreviousKindReachesTheRequestAndANameThatIsNoKindDoesNot) {
  const auto system_for = [&](const std::string& previous) {
    replay_file(R"({"question": "another one")" + previous + "}");
    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(), "Replay self-test: done\n");
    return sent(before)["messages"][0]["content"].get<std::string>();
  };
  const std::string none = system_for("");
  EXPECT_NE(system_for(R"(, "previous": "joke")"), none);
  EXPECT_EQ(system_for(R"(, "previous": "jokes")"), none);
  EXPECT_TRUE(records().empty()) << "no VIRETH_SELFTEST_OUT, no record";
}

TEST_F(ReplayRun, WithoutAnAIEditorTheRecordSaysSoAndTheLineStillReadsDone) {
  replay_file(R"([])");
  ::setenv("VIRETH_SELFTEST_OUT", (folder / "replay.jsonl").c_str(), 1);
  ::setenv("VIRETH_SELFTEST_NO_EDITOR", "1", 1);
  const auto printed = run();
  ::unsetenv("VIRETH_SELFTEST_NO_EDITOR");
  EXPECT_EQ(printed, "Replay self-test: done\n");
  host.ask = nullptr;
  EXPECT_EQ(run(), "Replay self-test: done\n");
  EXPECT_EQ(records(), "{\"error\":\"no_editor\"}\n{\"error\":\"no_editor\"}\n");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vireth::learn_selftest
