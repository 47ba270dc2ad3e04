// Answers and written replies in history: inserting, updating and reading threads back.
#include <gtest/gtest.h>

#include "history/history_manager/answer_card_state.h"
#include "history/history_manager/answers.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

class Answers : public HistoryFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(manager->init_database().has_value()); }
};

TEST_F(Answers, AConversationIsOneRow) {
  const std::vector<AnswerTurn> one{{"what time", "noon", 1}};
  auto saved = save_answer_entry(*manager, "answer", "what time", "noon", answer_thread_text(one));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->origin, "answer");
  EXPECT_EQ(saved->request, "what time");
  EXPECT_EQ(saved->thread, R"([{"answer":"noon","question":"what time"}])");
  EXPECT_TRUE(saved->file_name.starts_with("answer-"));
  const std::vector<AnswerTurn> two{{"what time", "noon", 1}, {"and tomorrow", "also noon", 2}};
  auto updated = update_answer_row(*manager, saved->id, "answer", "also noon", answer_thread_text(two));
  ASSERT_TRUE(updated.has_value() && updated->has_value());
  EXPECT_EQ((*updated)->request, "what time");
  EXPECT_EQ((*updated)->transcription_text, "also noon");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dictation_stats_log"), 0);  // answers are never counted
  const auto events = sink->named("history-update-payload");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload["action"], "updated");
}

// An answer from text that is not UTF-8 (a pack's bytes) is kept with each invalid sequence
// replaced, never refused.
TEST_F(Answers, AThreadWithTextThatIsNotUtf8IsKeptReplaced) {
  const std::vector<AnswerTurn> turns{{"caf\xE9?", "\xFF\xFEyes", 1}};
  auto saved = save_answer_entry(*manager, "answer", "caf\xE9?", "yes", answer_thread_text(turns));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->thread, "[{\"answer\":\"\uFFFD\uFFFDyes\",\"question\":\"caf\uFFFD?\"}]");
}

TEST_F(Answers, WrittenRowsKeepTheirOriginAndDictationsAreNeverChanged) {
  exec("INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text, origin) VALUES "
       "(1, 'written-1', 1, 't', 'reply', 'written'), (2, 'vireth-2.wav', 1, 't', 'dictated', NULL)");
  auto taken = update_answer_row(*manager, 1, "screen", "reply", "[]");
  ASSERT_TRUE(taken.has_value() && taken->has_value());
  EXPECT_EQ((*taken)->origin, "written");
  auto dictation = update_answer_row(*manager, 2, "answer", "x", "[]");
  ASSERT_TRUE(dictation.has_value());
  EXPECT_FALSE(dictation->has_value());
  EXPECT_EQ(scalar("SELECT transcription_text = 'dictated' FROM transcription_history WHERE id = 2"), 1);
  EXPECT_FALSE(update_answer_row(*manager, 99, "answer", "x", "[]")->has_value());  // gone: the card inserts anew
  EXPECT_EQ(update_answer_row(*manager, 1, "written", "x", "[]").error(), "not a Vireth origin");
  EXPECT_EQ(save_answer_entry(*manager, "written", "r", "a", std::nullopt).error(), "not a Vireth origin");
}

TEST_F(Answers, NotKeptWhenTheSettingIsOff) {
  ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
    s.keep_answers_in_history = false;
    return true;
  }).has_value());
  EXPECT_EQ(save_answer_entry(*manager, "answer", "q", "a", std::nullopt).error(),
            "not kept: Vireth's answers are not kept in History");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 0);
}

TEST(AnswerThread, ReadsTurnsByKeyNameAndSkipsOthers) {
  std::atomic<std::int64_t> counter{10};
  const auto thread = Json::parse(
      R"([{"question":"q1","answer":"a1"},{"answer":"a2","question":"q2","extra":1},{"question":"q3"},)"
      R"({"question":"q4","answer":4},"text",{"answer":"a5","question":"q5"}])");
  const auto turns = parse_answer_thread(thread, counter);
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(turns[1].answer, "a2");
  EXPECT_EQ(turns[2].question, "q5");
  EXPECT_EQ(turns[0].sequence, 11);
  EXPECT_EQ(turns[2].sequence, 13);
}

TEST(WrittenReply, TakenOverWithinFifteenSecondsWithTheSameText) {
  const auto t0 = std::chrono::steady_clock::now();
  const WrittenReply reply{7, 99, t0};
  EXPECT_TRUE(takes_over_written_reply(reply, 99, t0 + std::chrono::seconds(14)));
  EXPECT_FALSE(takes_over_written_reply(reply, 99, t0 + std::chrono::seconds(15)));
  EXPECT_FALSE(takes_over_written_reply(reply, 98, t0));
  EXPECT_TRUE(takes_over_written_reply(reply, 99, t0 - std::chrono::seconds(1)));
}

}  // namespace
}  // namespace vireth::history::testing

namespace vireth::history::testing {
namespace {

std::uint64_t length_hash(std::string_view text) { return text.size(); }

class AnswerCardRow : public HistoryFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager->init_database().has_value());
    card.state = AnswerCard::State::open;
  }
  void settle(const std::string& question, const std::string& answer, std::int64_t sequence) {
    {
      std::lock_guard lock(card.mutex);
      if (card.turn_on_show) card.finished_turns.push_back(*card.turn_on_show);
      card.turn_on_show = AnswerTurn{question, answer, sequence};
      card.answer_complete = true;
    }
    update_answer_entry(manager.get(), card, written, &length_hash);
  }
  AnswerCard card;
  WrittenReplySlot written;
};

TEST_F(AnswerCardRow, OneRowFollowsTheConversation) {
  settle("first question", "first answer", 1);
  ASSERT_EQ(card.link.kind, AnswerCardLink::Kind::row);
  const auto id = card.link.row_id;
  settle("second question", "second answer", 2);
  EXPECT_EQ(card.link.row_id, id);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 1);
  auto entry = **read_history_entry(dir / "history.db", id);
  EXPECT_EQ(entry.request, "first question");
  EXPECT_EQ(entry.transcription_text, "second answer");
  EXPECT_EQ(entry.thread, R"([{"answer":"first answer","question":"first question"},)"
                          R"({"answer":"second answer","question":"second question"}])");
  // Deleted meanwhile: inserted again and the link moves.
  ASSERT_TRUE(manager->delete_entry(id).has_value());
  settle("third", "third answer", 3);
  EXPECT_NE(card.link.row_id, id);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 1);
}

TEST_F(AnswerCardRow, IncompleteBlankOrScreenOfferTurnsAreLeftOut) {
  {
    std::lock_guard lock(card.mutex);
    card.turn_on_show = AnswerTurn{"q", "still writing", 1};
    card.answer_complete = false;
  }
  update_answer_entry(manager.get(), card, written, &length_hash);
  EXPECT_EQ(card.link.kind, AnswerCardLink::Kind::none_yet);
  card.answer_complete = true;
  card.offers_screen_look = true;
  update_answer_entry(manager.get(), card, written, &length_hash);
  card.offers_screen_look = false;
  card.turn_on_show->answer = "  \n";
  update_answer_entry(manager.get(), card, written, &length_hash);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 0);
  card.link.kind = AnswerCardLink::Kind::closed;
  card.turn_on_show->answer = "done";
  update_answer_entry(manager.get(), card, written, &length_hash);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 0);
}

TEST_F(AnswerCardRow, AJustWrittenReplyIsTakenOver) {
  exec("INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text, origin) VALUES "
       "(9, 'written-1', 1, 't', 'the reply', 'written')");
  written.reply = WrittenReply{9, length_hash("the reply"), std::chrono::steady_clock::now()};
  settle("write it", "the reply", 1);
  EXPECT_EQ(card.link.row_id, 9);
  EXPECT_FALSE(written.reply.has_value());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 1);
  EXPECT_EQ(scalar("SELECT origin = 'written' AND thread IS NOT NULL FROM transcription_history"), 1);
  // A stale record stays and a new row is made.
  AnswerCard other;
  other.state = AnswerCard::State::minimised;
  other.turn_on_show = AnswerTurn{"q", "the reply", 5};
  other.answer_complete = true;
  written.reply = WrittenReply{9, length_hash("the reply"), std::chrono::steady_clock::now() - std::chrono::seconds(20)};
  update_answer_entry(manager.get(), other, written, &length_hash);
  EXPECT_TRUE(written.reply.has_value());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 2);
}

}  // namespace
}  // namespace vireth::history::testing
