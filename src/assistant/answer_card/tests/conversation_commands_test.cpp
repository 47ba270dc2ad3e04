// The Ask page's commands (the page hosting the card, a typed question, a new conversation, one
// continued from History, the mic) and the card's conversation and discard commands.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "assistant/answer_card/card_chips.h"
#include "assistant/answer_card/conversation_commands.h"
#include "assistant/answer_card/tests/card_fixture.h"
#include "history/history_manager/answers.h"
#include "models/llm_client/streaming.h"
#include "text/shape/follow_up_chips.h"

namespace vireth::answer_card::testing {
namespace {

using namespace std::chrono_literals;

class ConversationTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    auto& host = card_host();
    host.ask = [this](const std::string& question) {
      asked.push_back(question);
      return outcome;
    };
    host.run_spoken = [this](const std::string& text) {
      spoken.push_back(text);
      return outcome;
    };
    host.press_talk = [this](std::string_view source) { talk_presses.emplace_back(source); };
  }
  bool floating_visible() { return panels.panel(kCardLabel).has_value() && panels.panel(kCardLabel)->visible; }

  std::string outcome = "answered";
  std::vector<std::string> asked, spoken, talk_presses;
};

TEST_F(ConversationTest, ThePageTakesOverTheCardOnceAndGivesItBack) {
  // A floating conversation from another application ends when the page is shown.
  answered("first", "one");
  ASSERT_TRUE(floating_visible());
  host_card_in_ask_page(*app, true);
  EXPECT_FALSE(card()) << "the other application's conversation stayed";
  EXPECT_TRUE(card_shared().card_in_ask_page.load());

  // The page's own conversation stays when the page is shown again, and is sent to it again.
  answered("second", "two");
  EXPECT_FALSE(floating_visible()) << "the floating card showed while the page hosts it";
  const auto updates_before = events("answer-card-update").size();
  host_card_in_ask_page(*app, true);
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->question, "second");
  ASSERT_GT(events("answer-card-update").size(), updates_before);
  EXPECT_EQ(events("answer-card-update").back().window, kMainLabel);

  // Leaving the page ends its conversation and clears both flags.
  card_shared().ask_page_mic.store(true);
  host_card_in_ask_page(*app, false);
  EXPECT_FALSE(card());
  EXPECT_FALSE(card_shared().card_in_ask_page.load());
  EXPECT_FALSE(card_shared().ask_page_mic.load());

  // Leaving a page that never hosted the card leaves a floating card alone; so does a new conversation.
  answered("third", "three");
  host_card_in_ask_page(*app, false);
  ask_page_new(*app);
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->state, CardState::open);
  host_card_in_ask_page(*app, true);
  answered("fourth", "four");
  ask_page_new(*app);
  EXPECT_FALSE(card());
}

TEST_F(ConversationTest, ATypedQuestionIsAskedOnThePage) {
  EXPECT_FALSE(ask_page_send(*app, "  \n "));
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(card_shared().card_in_ask_page.load()) << "a blank question marked the page open";

  EXPECT_TRUE(ask_page_send(*app, "  What is the capital of Peru? "));
  EXPECT_EQ(asked, std::vector<std::string>{"What is the capital of Peru?"});
  EXPECT_TRUE(card_shared().card_in_ask_page.load());
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Ask page: question -> answered"));
  outcome = "editor_not_set_up";
  EXPECT_FALSE(ask_page_send(*app, "And of Chile?"));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Ask page: question -> editor_not_set_up"));
}

TEST_F(ConversationTest, AConversationFromHistoryOpensOnThePage) {
  host_card_in_ask_page(*app, true);
  answered("open question", "open answer");
  EXPECT_FALSE(ask_page_continue(*app, 999));  // no such row
  EXPECT_TRUE(card_shared().card_in_ask_page.load());
  ASSERT_TRUE(card()) << "a failed continue closed the card";
  EXPECT_EQ(card()->question, "open question");

  const auto row = history::save_answer_entry(*manager, "answer", "what is 2+2", "4", std::nullopt);
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(ask_page_continue(*app, row->id));
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->answer, "4");
  EXPECT_FALSE(floating_visible());
}

// A conversation as the card keeps it in History (the whole exchange as the thread, the first
// question as the request, the last answer as the text) comes back with each exchange once.
TEST_F(ConversationTest, AContinuedConversationHoldsEachExchangeOnce) {
  host_card_in_ask_page(*app, true);
  answered("What is the capital of France?", "Paris.");
  answered("How many people live there?", "About 2.1 million.");
  const auto kept = card();
  ASSERT_TRUE(kept && kept->history_id);
  const auto row = card_host().history_row(*kept->history_id);
  ASSERT_TRUE(row && row->thread);
  ask_page_new(*app);
  ASSERT_FALSE(card());

  const auto updates_before = events("answer-card-update").size();
  ASSERT_TRUE(ask_page_continue(*app, row->id));
  const auto c = card();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->thread.size(), 1u) << *row->thread;
  EXPECT_EQ(c->thread[0].question, "What is the capital of France?");
  EXPECT_EQ(c->thread[0].answer, "Paris.");
  EXPECT_EQ(c->question, "How many people live there?");
  EXPECT_EQ(c->answer, "About 2.1 million.");
  EXPECT_EQ(c->title, card_title_for("What is the capital of France?"));
  // What the page is sent: one earlier exchange beside the current one.
  const auto updates = events("answer-card-update");
  ASSERT_GT(updates.size(), updates_before);
  EXPECT_EQ(updates.back().payload["thread"].size(), 1u) << updates.back().payload.dump();

  // A row whose thread holds only the earlier turns still opens with its own answer after them.
  history::HistoryEntry earlier = *row;
  earlier.thread = R"([{"question": "What is the capital of France?", "answer": "Paris."}])";
  earlier.request = "How many people live there?";
  ASSERT_TRUE(open_card_from_history(*app, earlier));
  ASSERT_EQ(card()->thread.size(), 1u);
  EXPECT_EQ(card()->question, "How many people live there?");
  EXPECT_EQ(card()->answer, "About 2.1 million.");
}

TEST_F(ConversationTest, TheMicsPressTheTalkBindingForTheirPlace) {
  answered("first", "one");
  ask_page_mic(*app);
  EXPECT_TRUE(card_shared().card_in_ask_page.load());
  EXPECT_TRUE(card_shared().ask_page_mic.load());
  std::vector<std::int32_t> activated;
  card_host().activate_app_by_pid = [&](std::int32_t pid) { activated.push_back(pid); };
  card_shared().card_typing.store(true);
  card_shared().typing_return_app.set(textops::FrontApp{"org.example.editor", std::nullopt, 100});
  answer_card_mic(*app);
  EXPECT_EQ(activated, std::vector<std::int32_t>{100}) << "the keyboard did not go back first";
  EXPECT_EQ(talk_presses, (std::vector<std::string>{"ask_page", "answer_card"}));
}

TEST_F(ConversationTest, FollowUpsOnlyWhileTheConversationGoesOn) {
  answer_more(*app);
  EXPECT_FALSE(answer_chip(*app, "shorter", std::nullopt));
  EXPECT_FALSE(answer_follow_up(*app, "and tomorrow?"));
  EXPECT_FALSE(answer_card_typing(*app, true));
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(spoken.empty());

  answered("What is the weather like in Lima?", "Mild and cloudy.");
  answer_more(*app);
  EXPECT_TRUE(answer_follow_up(*app, "  and tomorrow? "));
  EXPECT_FALSE(answer_follow_up(*app, "   "));
  EXPECT_EQ(asked, std::vector<std::string>{"Tell me more."});
  EXPECT_EQ(spoken, std::vector<std::string>{"and tomorrow?"});
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: tell me more -> answered"));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: typed follow-up -> answered"));
}

TEST_F(ConversationTest, ChipsAskTheirFollowUpOneAtATime) {
  answered("Write a note to Ann", "Dear Ann, thank you.");
  EXPECT_TRUE(answer_chip(*app, "shorter", std::string("German")));
  EXPECT_TRUE(answer_chip(*app, "translate", std::string("German")));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], vireth::text::shape::follow_up_chip_texts(vireth::text::shape::ChipKind::shorter, std::nullopt));
  EXPECT_NE(asked[1].find("German"), std::string::npos) << asked[1];
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: chip shorter -> answered"));

  EXPECT_FALSE(answer_chip(*app, "bigger", std::nullopt));
  EXPECT_EQ(asked.size(), 2u) << "an unknown chip asked something";
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: chip unknown -> failed"));

  // A second click while a chip's answer is coming is ignored; the click after it runs.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  card_host().ask = [&, released](const std::string& question) {
    asked.push_back(question);
    if (asked.size() == 3) {
      started.set_value();
      released.wait();
    }
    return std::string("answered");
  };
  std::thread first([&] { EXPECT_TRUE(answer_chip(*app, "warmer", std::nullopt)); });
  started.get_future().wait();
  EXPECT_FALSE(answer_chip(*app, "simpler", std::nullopt));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: chip ignored (a chip's answer is still coming)"));
  EXPECT_TRUE(answer_chip(*app, "example", std::nullopt));
  release.set_value();
  first.join();
  EXPECT_EQ(asked.size(), 4u);
}

TEST_F(ConversationTest, TheExchangesChipsAreSetOnTheCurrentExchangeOnly) {
  EXPECT_FALSE(set_card_chips(*app, 1, "joke", {"another"}, {}));
  EXPECT_EQ(card_answer_kind(), std::nullopt);

  const auto first = answered("Tell me a joke", "A joke.");
  const auto second = answered("Another question", "Another answer.");
  EXPECT_FALSE(set_card_chips(*app, first, "joke", {"another"}, {})) << "an earlier exchange was changed";
  EXPECT_EQ(card_answer_kind(), std::nullopt);

  ASSERT_TRUE(set_card_chips(*app, second, "  riddle \n", {"another", "translate"}, {"Spanish", "Portuguese"}));
  EXPECT_EQ(card_answer_kind(), "riddle");
  EXPECT_EQ(card()->chips, (std::vector<std::string>{"another", "translate"}));
  const auto update = events("answer-card-update").back().payload;
  EXPECT_EQ(update["kind"], "riddle");
  EXPECT_EQ(update["chips"].get<std::vector<std::string>>(), (std::vector<std::string>{"another", "translate"}));
  EXPECT_EQ(update["translate_to"].get<std::vector<std::string>>(), (std::vector<std::string>{"Spanish", "Portuguese"}));

  close_answer_card(*app);
  EXPECT_FALSE(set_card_chips(*app, second, "joke", {"another"}, {})) << "a closed card took chips";
}

TEST_F(ConversationTest, TheCannedResponderAnswersChipsOnlyInASelfTest) {
  const auto id = answered("Tell me a riddle", "A riddle.");
  ASSERT_TRUE(set_card_chips(*app, id, "riddle", {"another", "translate"}, {"Spanish", "Portuguese"}));
  std::vector<std::string> canned_requests;
  struct EmptySlotAtEnd {
    ~EmptySlotAtEnd() { set_canned_chip_responder(std::nullopt); }
  } empty_at_end;
  set_canned_chip_responder([&](std::string_view request) {
    canned_requests.emplace_back(request);
    return std::string("Canned: ") + std::string(request);
  });

  // Outside a self-test the model is asked even with a responder installed.
  EXPECT_TRUE(answer_chip(*app, "another", std::nullopt));
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(canned_requests.empty());

  // In a self-test the responder answers at once, as a new exchange of the same kind and chips.
  card_host().self_test = true;
  const auto before = card()->thread.size();
  EXPECT_TRUE(answer_chip(*app, "translate", std::string("Portuguese")));
  EXPECT_EQ(asked.size(), 1u) << "the model was asked while the responder was installed";
  const std::string request = vireth::text::shape::follow_up_chip_texts(vireth::text::shape::ChipKind::translate, "Portuguese");
  EXPECT_EQ(canned_requests, std::vector<std::string>{request});
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->question, request);
  EXPECT_EQ(card()->answer, "Canned: " + request);
  EXPECT_TRUE(card()->done);
  EXPECT_EQ(card()->thread.size(), before + 1);
  EXPECT_EQ(card()->thread.back().question, "Tell me a riddle");
  EXPECT_EQ(card_answer_kind(), "riddle");
  EXPECT_EQ(card()->chips, (std::vector<std::string>{"another", "translate"}));
  EXPECT_EQ(card()->translate_to, (std::vector<std::string>{"Spanish", "Portuguese"}));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: chip translate -> answered"));

  // The slot emptied: the model is asked again.
  set_canned_chip_responder(std::nullopt);
  EXPECT_FALSE(canned_chip_responder());
  EXPECT_TRUE(answer_chip(*app, "another", std::nullopt));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(canned_requests.size(), 1u);
}

TEST_F(ConversationTest, TypingInTheCardKeepsWhereTheKeyboardGoesBack) {
  answered("first", "one");
  card_host().panels = nullptr;
  EXPECT_FALSE(answer_card_typing(*app, true)) << "no card window: no typing";
  EXPECT_FALSE(card_shared().card_typing.load());
  card_host().panels = &panels;
  std::vector<bool> key_window;
  card_host().set_card_key_window = [&](bool key) { key_window.push_back(key); };
  card_shared().card_keys_taken.store(true);
  EXPECT_TRUE(answer_card_typing(*app, true));
  EXPECT_EQ(hook_calls, std::vector<bool>{false}) << "the captured keys were not given back";
  front = textops::FrontApp{"org.example.other", std::nullopt, 200};
  EXPECT_TRUE(answer_card_typing(*app, true));
  EXPECT_EQ(card_shared().typing_return_app.get()->pid, 100) << "the second call replaced the return application";
  EXPECT_EQ(key_window, (std::vector<bool>{true, true}));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: the follow-up field has the keyboard"));
  EXPECT_FALSE(answer_card_typing(*app, false));
  EXPECT_FALSE(card_shared().card_typing.load());
}

TEST_F(ConversationTest, ADiscardStopsTheRequestAndCanBeUndoneForSixSeconds) {
  answer_discard(*app);  // no card: nothing
  EXPECT_TRUE(events("answer-card-state").empty());

  answered("first", "one");
  const auto request = llm_client::new_request_cancel_token();
  answer_discard(*app);
  EXPECT_TRUE(request->is_set());
  llm_client::clear_request_slot(request);
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->state, CardState::discarded);
  EXPECT_EQ(events("answer-card-state").back().payload["state"], "discarded");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: discarded (undo for 6 s)"));
  EXPECT_TRUE(answer_undo_discard(*app));
  EXPECT_EQ(card()->state, CardState::open);
  EXPECT_FALSE(answer_undo_discard(*app)) << "an open card was 'undone'";

  answer_discard(*app);
  clock.advance(7s);
  EXPECT_FALSE(card_watch_step(*app) && card() && card()->state != CardState::closed);
  EXPECT_FALSE(answer_undo_discard(*app));
}

}  // namespace
}  // namespace vireth::answer_card::testing

namespace vireth::answer_card::testing {
namespace {

// A follow-up that points back into the conversation has its web-search query worked out by the
// standalone query task; any other question keeps its own words as the query at once.
TEST_F(CardTest, AFollowUpsSearchQueryIsWorkedOutWithTheConversation) {
  struct Started {
    std::uint64_t request;
    std::string question;
    std::vector<CardTurn> thread;
  };
  std::vector<Started> started;
  card_host().start_search_query = [&](std::uint64_t request, std::string question, std::vector<CardTurn> thread) {
    started.push_back({request, std::move(question), std::move(thread)});
  };
  const auto searched = [&](const std::string& question) {
    const auto id = show_answer_card(*app, question);
    edit([](AnswerCard& c) { c.searchable = c.searchable_decided = true; });  // the search is offered
    finish_answer(*app, id, "An answer.", kNoNote);
    return id;
  };
  const auto alone = searched("What about in winter?");  // an empty thread: the question's own query
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(search_query_for(alone), "What about in winter");

  const auto follow_up = searched("And what about in winter?");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].request, follow_up);
  EXPECT_EQ(started[0].question, "And what about in winter?");
  ASSERT_EQ(started[0].thread.size(), 1u);
  EXPECT_EQ(started[0].thread[0].question, "What about in winter?");

  const auto plain = searched("Lisbon weather in January");  // no word points back
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(search_query_for(plain), "Lisbon weather in January");
}

}  // namespace
}  // namespace vireth::answer_card::testing

namespace vireth::answer_card::testing {
namespace {

// An answer to a question about the assistant itself becomes the fixed answers for what it asks,
// unless the question was already marked as one, the conversation's last answer was a fixed
// identity answer, or the highlighted text names the maker.
TEST_F(CardTest, AnAnswerAboutTheAssistantBecomesItsFixedAnswer) {
  const std::string price[] = {"How much do you cost?"};
  const std::string fixed = identity_answer("It costs ten dollars a month.", price);
  ASSERT_NE(fixed, "It costs ten dollars a month.");
  const std::string plain[] = {"What is the capital of France?"};
  EXPECT_EQ(identity_answer("Paris.", plain), "Paris.");

  const auto asked = [&](const std::string& question, const std::string& answer) {
    finish_answer(*app, show_answer_card(*app, question), answer, kNoNote);
    return card()->answer;
  };
  EXPECT_EQ(asked("How much do you cost?", "It costs ten dollars a month."), fixed);
  EXPECT_EQ(asked("What is the capital of France?", "Paris."), "Paris.");
  card_shared().identity_asked.store(true);
  close_answer_card(*app);
  EXPECT_EQ(asked("How much do you cost?", "It costs ten dollars a month."), "It costs ten dollars a month.");
  card_shared().identity_asked.store(false);
  card_shared().context_names_maker.store(true);
  close_answer_card(*app);
  EXPECT_EQ(asked("How much do you cost?", "It costs ten dollars a month."), "It costs ten dollars a month.");
}

}  // namespace
}  // namespace vireth::answer_card::testing

namespace vireth::answer_card::testing {
namespace {

// Unless the producer has decided it, the first finished answer decides whether the card offers a
// web search, from the question, the answer and the question's kind, and remembers the question's
// query for it; a later answer to the same request leaves the decision as it is.
TEST_F(CardTest, TheFirstFinishedAnswerDecidesWhetherTheCardOffersAWebSearch) {
  struct Case {
    std::string question, answer;
    bool offered;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      {"Hey Vireth, could you look up the weather in Lagos please?", "It is sunny.", true, "the weather in Lagos"},
      {"What is the capital of France?", "I'm not sure, it may be Paris.", true, "What is the capital of France"},
      {"What is the capital of France?", "Paris.", false, std::nullopt},
      {"Tell me a joke about cats", "Why did the cat sit on the computer? To keep an eye on the mouse.", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question + " / " + c.answer);
    const auto id = show_answer_card(*app, c.question);
    finish_answer(*app, id, c.answer, kNoNote);
    ASSERT_TRUE(card());
    EXPECT_TRUE(card()->searchable_decided);
    EXPECT_EQ(card()->searchable, c.offered);
    EXPECT_EQ(search_query_for(id), c.query);
    // Answered again (a correction, a longer answer): the offer stays as decided.
    finish_answer(*app, id, c.offered ? "Paris." : "I'm not sure.", kNoNote);
    EXPECT_EQ(card()->searchable, c.offered);
    close_answer_card(*app);
  }
  // The producer decided first (a screen answer, say): no offer, however the question reads.
  const auto id = show_answer_card(*app, cases[0].question);
  update_card_state(*app, id, std::nullopt, false);
  finish_answer(*app, id, cases[0].answer, kNoNote);
  EXPECT_FALSE(card()->searchable);
  EXPECT_EQ(search_query_for(id), std::nullopt);
}

}  // namespace
}  // namespace vireth::answer_card::testing
