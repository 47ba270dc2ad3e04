// The Identity self-test over a card of its own with the voice commands played by the test: the
// runs of a conversation, the turns that wait for the card, the frames the card showed, the
// surfaces of an answer and the Write turns without an AI editor.
#include "startup/learn_selftest/ask/identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "startup/learn_selftest/ask/tests/conv_card_fixture.h"
#include "audio/voice/text/reading_text.h"
#include "dictation/spoken_command/capture.h"
#include "history/history_manager/records.h"
#include "startup/learn_selftest/ask/convs.h"
#include "text/markdown.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(IdentityRuns, OnlyAPositiveWholeNumberRepeatsAConversation) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"({"runs": 3})", 3}, {R"({"runs": 3.0})", 3}, {R"({"runs": 0})", 1},   {R"({"runs": -2})", 1},
      {R"({"runs": 2.5})", 1}, {R"({"runs": "3"})", 1}, {R"({})", 1},           {R"([1])", 1},
  };
  for (const auto& [conversation, runs] : cases) EXPECT_EQ(identity_runs(json::parse(conversation)), runs) << conversation;
}

class IdentityRun : public testing::ConvCardTest {
 protected:
  void SetUp() override {
    ConvCardTest::SetUp();
    answer_card::card_host().history_row = [](std::int64_t id) -> std::optional<history::HistoryEntry> {
      if (id != 7) return std::nullopt;
      history::HistoryEntry entry;
      entry.transcription_text = "how tall is the tower";
      entry.post_processed_text = "How tall is the tower?";
      return entry;
    };
  }
  void TearDown() override {
    answer_card::capture_card_answers(false);
    ConvCardTest::TearDown();
  }
  std::string run(const std::string& fixture) { return run_with(fixture, run_identity_selftest); }
  // "card" and "field" questions get a draft, then a final answer in the card ("kept" ones with a
  // History row); the others fail, "reply" ones with a reply.
  command::CommandResult reply_to(const std::string& text) override {
    command::CommandResult result{.outcome = command::outcome::kFailed};
    const bool card = text.find("card") != std::string::npos, field = text.find("field") != std::string::npos;
    if (card || field) {
      const auto id = answer_card::show_answer_card(*app, text);
      edit([](answer_card::AnswerCard& c) { answer_card::set_card_answer(c, "Thinking"); });
      answer_card::finish_answer(*app, id, "**Tall**: about 330 metres.", answer_card::kNoNote);
      if (text.find("kept") != std::string::npos) edit([](answer_card::AnswerCard& c) { c.history_id = 7; });
      result.outcome = card ? command::outcome::kAnswered : command::outcome::kWriteNoField;
      if (field) result.reply = "no field";
    } else if (text.find("reply") != std::string::npos) {
      result.reply = "no editor";
    }
    return result;
  }
};

TEST_F(IdentityRun, EachRunStartsFromAClosedCardAndRecordsEverySurface) {
  const std::string said = run(R"([
    {"id": "tower", "group": {"set": 2}, "runs": 3, "turns": [{"text": "a kept card question"}, {"text": "asks for a reply"}]},
    {"id": "once", "runs": 0.5, "turns": [{"text": "a field question"}]}
  ])");
  EXPECT_EQ(said, "Identity self-test: turns 7, answered 4\n");
  ASSERT_EQ(put.size(), 7U);
  for (std::size_t run = 0; run < 3; ++run) EXPECT_FALSE(put[run * 2].second) << "run " << run << " starts closed";
  EXPECT_EQ(kinds, std::vector<std::uint8_t>(7, command::kTalkTalkKey));

  const auto r = records();
  ASSERT_EQ(r.size(), 7U);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(r[i]["id"], "tower");
    EXPECT_EQ(r[i]["group"], json({{"set", 2}}));
    EXPECT_EQ(r[i]["run"], i / 2) << i;
    EXPECT_EQ(r[i]["turn"], i % 2) << i;
  }
  const std::string answer = "**Tall**: about 330 metres.";
  const json& surfaces = r[0]["surfaces"];
  EXPECT_EQ(r[0]["outcome"], "answered");
  EXPECT_FALSE(r[0].contains("reply"));
  EXPECT_EQ(surfaces["show"], answer);
  EXPECT_EQ(surfaces["frames"], (json{"Thinking", answer})) << "every text the card set during the turn";
  EXPECT_EQ(surfaces["listen"], voice::prepare_reading_text(answer));
  EXPECT_EQ(surfaces["copy"], *text::markdown_copy_html(answer)) << "what the card's copy command puts as HTML";
  EXPECT_EQ(surfaces["insert_html"], text::markdown_to_html(answer));
  EXPECT_EQ(surfaces["history"], json({{"text", "How tall is the tower?"}, {"thread", nullptr}}));
  EXPECT_EQ(surfaces["context"], json{answer});
  EXPECT_EQ(r[1]["outcome"], "failed");
  EXPECT_EQ(r[1]["reply"], "no editor");
  EXPECT_FALSE(r[1].contains("surfaces"));

  // A write_no_field outcome waits for the card's answer, and keeps its reply.
  EXPECT_EQ(r[6]["group"], nullptr);
  EXPECT_EQ(r[6]["run"], 0);
  EXPECT_EQ(r[6]["outcome"], "write_no_field");
  EXPECT_EQ(r[6]["reply"], "no field");
  ASSERT_TRUE(r[6].contains("surfaces")) << r[6];
  EXPECT_TRUE(r[6]["surfaces"]["history"].is_null()) << "no History entry";
  EXPECT_FALSE(answer_card_snapshot()) << "the test leaves the card closed";
}

TEST_F(IdentityRun, WithoutAnAIEditorWriteTurnsAreNoEditorAndAboutTurnsHaveNoReply) {
  const std::string said = run(R"([{"id": "w", "turns": [
    {"text": "write a note to Sam", "write": true}, {"text": "what does it say", "about": "Lunch at noon."},
    {"text": "write a card reply", "write": "yes"}]}])");
  EXPECT_EQ(said, "Identity self-test: turns 3, answered 1\n");
  const auto r = records();
  ASSERT_EQ(r.size(), 3U);
  EXPECT_EQ(r[0], json({{"id", "w"}, {"group", nullptr}, {"run", 0}, {"turn", 0}, {"q", "write a note to Sam"},
                        {"outcome", "no_editor"}}));
  EXPECT_FALSE(r[1].contains("reply")) << r[1];
  EXPECT_TRUE(r[1].contains("ms"));
  EXPECT_EQ(r[2]["outcome"], "answered") << "a \"write\" that is not true is a spoken turn";
  EXPECT_EQ(put.size(), 1U) << "only the spoken turn reached the commands";
}

TEST(WrittenSurfaces, AComposedTextHasOnlyShowAndCopy) {
  EXPECT_EQ(written_surfaces("Hi Sam,\n\n- one\n- two"),
            json({{"show", "Hi Sam,\n\n- one\n- two"}, {"copy", *text::markdown_copy_html("Hi Sam,\n\n- one\n- two")}}));
  EXPECT_EQ(written_surfaces("plain"), json({{"show", "plain"}, {"copy", nullptr}}));
}

}  // namespace
}  // namespace vireth::learn_selftest
