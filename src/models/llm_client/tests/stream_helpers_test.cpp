// The helpers around streamed tasks: the date sentence, the conversation snapshot, the identity
// answer in context, and the Write progress observer.
#include "models/llm_client/stream_helpers.h"

#include <thread>

#include <gtest/gtest.h>

#include "models/llm_client/local_date.h"
#include "text/about/identity_facts.h"
#include "text/dated/dated_facts.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"
#include "core/settings/store.h"

namespace vireth::llm_client {
namespace {

TEST(TodayLine, AppendsTheDateSentenceOnce) {
  const std::string sentence = text::dated::format_date_words(answers::today_ymd());
  ASSERT_TRUE(sentence.starts_with("Today's date is "));
  EXPECT_EQ(today_line("Answer briefly."), "Answer briefly.\n\n" + sentence);
  EXPECT_EQ(today_line("Today's date is 1 January 1999. Answer."), "Today's date is 1 January 1999. Answer.");
}

struct WithCommandState : ::testing::Test {
  void set(CardConversation card) {
    card_conversation_source() = [card] { return card; };
  }
  void TearDown() override { set({}); }
};

TEST_F(WithCommandState, SnapshotCopiesTurnsAndTheStreamedAnswer) {
  EXPECT_TRUE(conversation_snapshot().empty());
  CardConversation card;
  card.live = true;
  card.thread = {{"q1", "a1", 7}};
  card.current = ConversationTurn{"q2", " partial ", 9};
  set(card);
  EXPECT_EQ(conversation_snapshot(),
            (std::vector<ConversationTurn>{{"q1", "a1", 7}, {"q2", " partial ", 9}}));
  EXPECT_EQ(cached_request_context(), (std::vector<ConversationTurn>{{"q1", "a1", 7}}));  // still coming
  card.current_done = true;
  set(card);
  EXPECT_EQ(cached_request_context().size(), 2u);
  card.current->answer = "  \n";
  set(card);
  EXPECT_EQ(conversation_snapshot().size(), 1u);
  card.live = false;
  set(card);
  EXPECT_TRUE(conversation_snapshot().empty());
}

TEST_F(WithCommandState, IdentityAnswerUsesTheLongStoryOnce) {
  using text::identity::IdentityQuestionKind;
  const IdentityQuestionKind who[] = {IdentityQuestionKind::WhoAreYou};
  const std::string story = text::about::identity_fact("maker");
  const std::string story_head = story.substr(0, story.find("{launch}"));
  const auto long_reply = identity_reply_in_context(std::string("Tell me about yourself?"), who);
  EXPECT_TRUE(long_reply.starts_with(story_head)) << long_reply;
  EXPECT_EQ(identity_reply_in_context(std::string("who made you"), who), text::about::identity_fact("who"));
  EXPECT_TRUE(identity_reply_in_context(std::nullopt, who).starts_with(story_head));
  CardConversation card;
  card.live = true;
  card.thread = {{"who are you", long_reply, 1}};
  set(card);
  EXPECT_EQ(identity_reply_in_context(std::string("who are you"), who), text::about::identity_fact("who"));
}

TEST(WriteProgressObserver, ShowsChangedCountsAtMostEvery250Ms) {
  platform::SimPlatform sim;
  settings::SettingsStore store({.data_dir = std::filesystem::path(std::getenv("HOME")) / "write-progress"});
  machine_facts::ComputerFacts facts(sim.platform().machine(), "0.1.0");
  app::AppHandle app(store, facts);
  std::vector<wire::OrderedJson> shown;
  app.event_sink = [&](std::string_view window, std::string_view event, const wire::OrderedJson& payload) -> wire::Status {
    EXPECT_EQ(window, "recording_overlay");
    EXPECT_EQ(event, "overlay-command-working");
    shown.push_back(payload);
    return {};
  };
  auto state = std::make_shared<WriteProgress>();
  state->last_shown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto consumer = write_progress_observer(state, app);
  consumer("Dear ");
  consumer("Sam, ");  // too soon after the first
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dump(), R"({"code":"writing","count":1})");
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  consumer("");  // the count has changed since it was shown
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1]["count"], 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  consumer("");  // unchanged count
  state->show_progress->store(false);
  consumer(" more words");
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(state->text->value, "Dear Sam,  more words");
}

}  // namespace
}  // namespace vireth::llm_client
