// The answer card: its payloads and events, titles, placement, opening and closing, timers,
// finishing, corrections, reopening, links and the field snapshot.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>

#include "assistant/answer_card/card_commands.h"
#include "assistant/answer_card/card_links.h"
#include "assistant/answer_card/field_snapshot.h"
#include "assistant/answer_card/write_card.h"
#include "assistant/answer_card/tests/card_fixture.h"
#include "dictation/clipboard/paste_job.h"
#include "history/history_manager/answers.h"
#include "history/history_manager/queries.h"
#include "learning/text_range/field.h"
#include "models/llm_client/streaming.h"

namespace vireth::answer_card::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> keys_of(const wire::OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(CardPayload, OnlyTheFieldsACardHasAreSent) {
  AnswerCard card;
  card.id = 4;
  card.question = "q";
  EXPECT_EQ(keys_of(build_card_update(card)),
            (std::vector<std::string>{"id", "question", "answer", "done", "thread", "searchable"}));

  card.lookup = "https://example.org/secret-address";
  card.replace = "the selected words";
  card.notice = CardNotice{CardNotice::Kind::screen_private, "", ""};
  card.note = CardNote::no_internet;
  card.title = "Title";
  card.thread = {{"a", "b", 2}};
  card.chips = {"another"};
  const auto p = build_card_update(card);
  EXPECT_EQ(p["lookup"], true);
  EXPECT_EQ(p["replace"], true);
  EXPECT_EQ(p.dump().find("secret-address"), std::string::npos);
  EXPECT_EQ(p.dump().find("selected words"), std::string::npos);
  EXPECT_EQ(p["notice"].dump(), R"({"kind":"screen_private"})");
  EXPECT_EQ(p["note"], "no_internet");
  EXPECT_EQ(p["thread"].dump(), R"([{"id":2,"question":"a","answer":"b"}])");
  EXPECT_EQ(keys_of(p), (std::vector<std::string>{"id", "question", "answer", "done", "thread", "note", "notice",
                                                  "searchable", "title", "lookup", "replace", "chips"}));

  card.notice = CardNotice{CardNotice::Kind::translation_not_ready, "French", "never sent"};
  EXPECT_EQ(build_card_update(card)["notice"].dump(), R"({"kind":"translation_not_ready","language":"French"})");
}

TEST(CardPayload, RequestIdsAreSortedWithoutDuplicates) {
  AnswerCard card;
  card.thread = {{"", "", 7}, {"", "", 3}};
  card.answer_id = 9;
  card.id = 9;
  EXPECT_EQ(card_request_ids(card), (std::vector<std::uint64_t>{3, 7, 9}));
}

TEST_F(CardTest, StateEventsGoToTheMainWindowFirstAndUpdatesLast) {
  AnswerCard card;
  card.state = CardState::minimised;
  card.title = "Email to Sarah";
  update_answer_card(*app, card);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "answer-card-state");
  EXPECT_EQ(sent[0].payload.dump(), R"({"state":"minimised","title":"Email to Sarah"})");
  EXPECT_EQ(sent[1].event, "answer-card-update");

  sent.clear();
  card.state = CardState::open;
  card_shared().card_in_ask_page.store(true);
  update_answer_card(*app, card);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].window + sent[0].event, "mainanswer-card-state");
  EXPECT_EQ(sent[0].payload.dump(), R"({"state":"open"})");
  EXPECT_EQ(sent[1].window + sent[1].event, "answer_cardanswer-card-state");
  EXPECT_EQ(sent[2].window + sent[2].event, "answer_cardanswer-card-update");
  EXPECT_EQ(sent[3].window + sent[3].event, "mainanswer-card-update");

  sent.clear();
  card.state = CardState::closed;
  card_shared().card_in_ask_page.store(false);
  update_answer_card(*app, card);
  ASSERT_EQ(sent.size(), 1u);  // no state event for a closed card
  EXPECT_EQ(sent[0].event, "answer-card-update");
}

TEST(CardTitle, FromTheQuestionAlone) {
  const std::string forty = "Abcdefghij abcdefghij abcdefghij abcdefgh";        // 40 characters
  const std::string twenty_eight = "Abcdefg abcdefg abcdefg abcd";              // 28 characters
  const struct {
    std::string question, title;
  } cases[] = {
      {"", "Your answer"},
      {"um so okay", "Your answer"},
      {"reply to john saying I'm late", "Reply to John"},
      {"reply to him", "Your reply"},
      {"write an email to sarah", "Email to Sarah"},
      {"write a short note", "Your note"},
      {"draft to ann", "Note to Ann"},
      {"compose", "Your text"},
      {"translate this into spanish please", "Translation to Spanish"},
      {"translate this", "Translation"},
      {"what is the meaning of serendipity", "Meaning of Serendipity"},
      {"what's the meaning of", "A meaning"},
      {"what does ubiquitous mean", "Meaning of Ubiquitous"},
      {"hey vireth what is the capital of France", "What is the capital"},
      {"where is the", "Where is"},
      {"capital city of the moon", "Capital city"},
      {"what time is it in tokyo", "What time is it"},
      {forty, forty.substr(0, 27) + "\u2026"},
      {twenty_eight, twenty_eight},
  };
  for (const auto& c : cases) EXPECT_EQ(card_title_for(c.question), c.title) << c.question;
}

TEST_F(CardTest, PlacedFromThePointersScreenAtTheChosenEdge) {
  using settings::OverlayPosition;
  const struct {
    OverlayPosition edge;
    platform::Point card, pill;
  } cases[] = {{OverlayPosition::Bottom, {510, 307}, {1184, 833}}, {OverlayPosition::Top, {510, 124}, {1184, 46}}};
  for (const auto& c : cases) {
    const auto card = card_window_position(panels, c.edge);
    const auto pill = pill_position(panels, c.edge, kPillWidth, kPillHeight);
    ASSERT_TRUE(card && pill);
    EXPECT_EQ(std::pair(card->x, card->y), std::pair(c.card.x, c.card.y));
    EXPECT_EQ(std::pair(pill->x, pill->y), std::pair(c.pill.x, c.pill.y));
  }
  // A second screen under the pointer, at double scale: the card is centred on it.
  panels.set_screens({platform::Screen{0, 0, 1440, 900, 1.0}, platform::Screen{2880, 0, 2880, 1800, 2.0}});
  panels.set_pointer(platform::Point{1500, 100});
  EXPECT_EQ(card_window_position(panels, OverlayPosition::Top)->x, 1440 + (1440 - 420) / 2.0);
  // A pill the user placed stays there.
  card_shared().saved_pill_position.set(platform::Point{12, 34});
  EXPECT_EQ(pill_position(panels, OverlayPosition::Bottom, 240, 52)->y, 34);
}

TEST_F(CardTest, AQuestionOpensTheCardWindowOverTheApplicationInFront) {
  int fired = 0;
  card_host().fire_pending_signal = [&] { ++fired; };
  const auto id = show_answer_card(*app, "write an email to sarah");
  EXPECT_EQ(fired, 1);  // the dictation that asked has ended
  const auto c = card();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, id);
  EXPECT_EQ(c->title, "Email to Sarah");
  EXPECT_EQ(c->target_app->pid, 100);
  const auto window = panels.panel(kCardLabel);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(std::pair(window->x, window->y), std::pair(510.0, 307.0));
  EXPECT_EQ(std::pair(window->width, window->height), std::pair(420.0, 500.0));
  EXPECT_TRUE(card_shared().card_watcher_running.load());
  // The page gets the card again while it may still be loading, and the watcher runs.
  EXPECT_EQ(spawned.size(), 2u);
}

TEST_F(CardTest, AMissingPanelIsMadeOnTheMainThreadWithoutWaitingForItself) {
  std::vector<std::chrono::milliseconds> posted;
  card_host().run_on_main = [&](std::function<void()> step, std::chrono::milliseconds wait) {
    posted.push_back(wait);
    step();
    return true;
  };
  show_card_window(*app, CardForm::open);  // on the main thread: made there and then
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(panels.panel(kCardLabel)->visible);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Panel answer_card: prevents-activation is not available here"));

  platform::SimPanels fresh;
  fresh.set_screens({platform::Screen{0, 0, 1440, 900, 1.0}});
  card_host().panels = &fresh;
  card_host().on_main_thread = [] { return false; };
  show_card_window(*app, CardForm::pill);  // elsewhere: handed to the main thread, waited for 3 s at most
  EXPECT_EQ(posted, std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
  EXPECT_EQ(fresh.panel(kCardLabel)->width, kPillWidth);
  card_host().panels = &panels;

  card_shared().card_in_ask_page.store(true);  // the Ask page shows the card: the panel hides
  show_card_window(*app, CardForm::open);
  EXPECT_FALSE(panels.panel(kCardLabel)->visible);
}

// The voice's lexicon is warmed by the first card shown while no recording runs, and only by it.
TEST_F(CardTest, TheFirstCardWithoutARecordingWarmsTheVoiceOnce) {
  int warmed = 0;
  bool recording = true;
  card_host().warm_voice = [&] { ++warmed; };
  app->is_recording = [&] { return recording; };
  (void)show_answer_card(*app, "what time is it in tokyo");
  EXPECT_EQ(warmed, 0);  // a recording runs: a later card warms it
  recording = false;
  (void)show_answer_card(*app, "and in lima");  // a follow-up
  EXPECT_EQ(warmed, 1);
  close_answer_card(*app);
  (void)show_answer_card(*app, "how far is the moon");  // a fresh card
  EXPECT_EQ(warmed, 1);
}

TEST_F(CardTest, FollowUpsKeepAtMostThirtyTurns) {
  answered("first", "one");
  for (int i = 2; i <= 31; ++i) answered("question " + std::to_string(i), "answer");
  show_answer_card(*app, "the 32nd");  // the 31st answered follow-up's pair moves into the thread
  auto c = card();
  ASSERT_EQ(c->thread.size(), 30u);
  EXPECT_EQ(c->thread.front().question, "question 2");
  EXPECT_EQ(c->title, "First");

  // An unanswered question is replaced, not kept.
  show_answer_card(*app, "another");
  EXPECT_EQ(card()->thread.size(), 30u);
  EXPECT_EQ(card()->question, "another");
}

TEST_F(CardTest, FollowUpsReopenAPillAndADiscardedCardStartsAfresh) {
  answered("first", "one");
  ASSERT_TRUE(minimise_answer_card(*app));
  sent.clear();
  show_answer_card(*app, "second");
  EXPECT_EQ(card()->state, CardState::open);
  EXPECT_EQ(events("answer-card-state").front().payload.dump(), R"({"state":"open"})");

  finish_answer(*app, card()->id, "two", kNoNote);
  edit([&](AnswerCard& c) {
    c.state = CardState::discarded;
    c.discarded_at = clock.now();
  });
  show_answer_card(*app, "third");
  EXPECT_TRUE(card()->thread.empty());
  EXPECT_EQ(card()->title, "Third");
}

TEST_F(CardTest, AskingWhileThisApplicationIsInFrontKeepsTheUsersApplication) {
  show_answer_card(*app, "first");
  front = textops::FrontApp{"org.example.self", std::nullopt, 1};
  show_answer_card(*app, "a follow-up");
  EXPECT_EQ(card()->target_app->pid, 100);  // the follow-up keeps the target
  close_answer_card(*app);
  show_answer_card(*app, "fresh");
  EXPECT_EQ(card()->target_app->pid, 100);  // a fresh card takes the remembered application
}

TEST_F(CardTest, NoticeCardsShowTheHeardQuestionOrTheirOwn) {
  show_notice_card(*app, CardNotice{CardNotice::Kind::screen_permission, "", ""});
  EXPECT_EQ(card()->question, "Look at my screen");
  EXPECT_TRUE(card()->done);
  EXPECT_TRUE(card()->searchable_decided);

  show_notice_card(*app, CardNotice{CardNotice::Kind::translation_not_ready, "Yoruba", "Good morning"});
  EXPECT_EQ(card()->question, "Translate into Yoruba");
  EXPECT_EQ(card()->notice->text, "Good morning");

  card_shared().last_heard_question.set(std::pair{std::string("what is on my screen"), clock.now()});
  clock.advance(29s);
  show_notice_card(*app, CardNotice{CardNotice::Kind::screen_private, "", ""});
  EXPECT_EQ(card()->question, "what is on my screen");
  clock.advance(1s);
  show_notice_card(*app, CardNotice{CardNotice::Kind::screen_private, "", ""});
  EXPECT_EQ(card()->question, "Look at my screen");
}

TEST_F(CardTest, TheFirstMinimiseSendsTheHintOnce) {
  answered("first", "one");
  card_shared().card_keys_taken.store(true);
  ASSERT_TRUE(minimise_answer_card(*app));
  EXPECT_EQ(hook_calls, std::vector<bool>{false});
  EXPECT_EQ(events("answer-card-keys").back().payload, false);
  const auto state = events("answer-card-state").back().payload;
  EXPECT_EQ(state.dump(), R"({"state":"minimised","title":"First","hint":"first_minimise"})");
  EXPECT_TRUE(store.get_settings()->answer_pill_hint_shown);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: minimised (first time)"));
  EXPECT_FALSE(minimise_answer_card(*app));  // not open any more

  bring_back_card(*app);
  ASSERT_TRUE(minimise_answer_card(*app));
  EXPECT_EQ(events("answer-card-state").back().payload.dump(), R"({"state":"minimised","title":"First"})");
  EXPECT_EQ(panels.panel(kCardLabel)->width, kPillWidth);
}

TEST_F(CardTest, ClosingWithoutACardStillGivesTheKeysBack) {
  card_shared().card_keys_taken.store(true);
  close_answer_card(*app);
  EXPECT_TRUE(events("answer-card-state").empty());
  EXPECT_EQ(hook_calls, std::vector<bool>{false});
  ASSERT_EQ(events("answer-card-keys").size(), 1u);

  std::vector<std::uint64_t> stopped;
  card_host().stop_reading_for = [&](std::uint64_t id) { stopped.push_back(id); };
  const auto first = answered("first", "one");
  const auto second = show_answer_card(*app, "second");
  close_answer_card(*app);
  EXPECT_EQ(stopped, (std::vector<std::uint64_t>{first, second}));
  EXPECT_EQ(events("answer-card-state").back().payload.dump(), R"({"state":"closed"})");
  EXPECT_FALSE(panels.panel(kCardLabel)->visible);
  EXPECT_FALSE(card());
}

// Esc: an open or minimised card closes and the answer still streaming for it stops; with no
// card only a request in flight is stopped; with neither nothing is.
TEST_F(CardTest, CancelClosesTheCardAndStopsTheRequestInFlight) {
  for (const bool minimised : {false, true}) {
    answered("first", "one");
    if (minimised) ASSERT_TRUE(minimise_answer_card(*app));
    const auto request = llm_client::new_request_cancel_token();
    EXPECT_TRUE(cancel_assistant_output(*app)) << minimised;
    EXPECT_FALSE(card()) << minimised;
    EXPECT_EQ(events("answer-card-state").back().payload.dump(), R"({"state":"closed"})");
    EXPECT_TRUE(request->is_set()) << minimised;
    llm_client::clear_request_slot(request);
  }
  const auto request = llm_client::new_request_cancel_token();
  EXPECT_TRUE(cancel_assistant_output(*app));
  EXPECT_TRUE(request->is_set());
  llm_client::clear_request_slot(request);
  EXPECT_FALSE(cancel_assistant_output(*app));
}

TEST_F(CardTest, TheWatchersTimers) {
  // An answered card with the pointer outside shrinks after 180 s; with the pointer inside it stays.
  answered("first", "one");
  clock.advance(179s);
  EXPECT_TRUE(card_watch_step(*app));
  EXPECT_EQ(card()->state, CardState::open);
  card_shared().pointer_in_card.store(true);
  clock.advance(1s);
  EXPECT_TRUE(card_watch_step(*app));
  EXPECT_EQ(card()->state, CardState::open);
  card_shared().pointer_in_card.store(false);
  EXPECT_TRUE(card_watch_step(*app));
  EXPECT_EQ(card()->state, CardState::minimised);

  // The pill goes after 30 minutes.
  clock.advance(1799s);
  EXPECT_TRUE(card_watch_step(*app));
  clock.advance(1s);
  EXPECT_FALSE(card_watch_step(*app));
  EXPECT_FALSE(card());
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: the pill hid after 30 minutes"));

  // A card waiting for its answer never shrinks; a discarded one closes 6 s after the discard.
  show_answer_card(*app, "waiting");
  clock.advance(3600s);
  EXPECT_TRUE(card_watch_step(*app));
  EXPECT_EQ(card()->state, CardState::open);
  edit([&](AnswerCard& c) {
    c.state = CardState::discarded;
    c.discarded_at = clock.now();
  });
  clock.advance(5s);
  EXPECT_TRUE(card_watch_step(*app));
  clock.advance(1s);
  EXPECT_FALSE(card_watch_step(*app));
  EXPECT_FALSE(card());
  EXPECT_FALSE(card_watch_step(*app));  // no card: the watcher ends
}

TEST_F(CardTest, TheAskPageStopsTheTimersButNotTheKeysTimeout) {
  answered("first", "one");
  card_shared().card_in_ask_page.store(true);
  card_shared().card_keys_taken.store(true);
  card_shared().last_pointer_at.set(clock.now());
  clock.advance(59s);
  EXPECT_TRUE(card_watch_step(*app));
  EXPECT_TRUE(hook_calls.empty());
  clock.advance(200s);
  EXPECT_TRUE(card_watch_step(*app));
  EXPECT_EQ(card()->state, CardState::open);
  EXPECT_EQ(hook_calls, std::vector<bool>{false});
  EXPECT_TRUE(card_watch_step(*app));
  EXPECT_EQ(hook_calls.size(), 1u);  // the keys go back once
}

TEST_F(CardTest, TypingEndsOnceAndTheKeyboardGoesBack) {
  std::vector<std::int32_t> activated;
  card_host().activate_app_by_pid = [&](std::int32_t pid) { activated.push_back(pid); };
  show_answer_card(*app, "first");
  card_shared().card_typing.store(true);
  card_shared().typing_return_app.set(textops::FrontApp{"org.example.editor", std::nullopt, 100});
  end_card_typing(*app);
  end_card_typing(*app);
  EXPECT_EQ(activated, std::vector<std::int32_t>{100});
  EXPECT_EQ(events("answer-card-typing").size(), 1u);
  EXPECT_TRUE(card_shared().last_keys_back_at.get().has_value());
}

TEST_F(CardTest, FinishingPutsTheAnswerOnlyOnTheCardThatAskedForIt) {
  const auto id = show_answer_card(*app, "when did the bridge open");
  finish_answer(*app, id + 1, "too late", kNoNote);
  EXPECT_EQ(card()->answer, "");
  EXPECT_FALSE(card()->done);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 0);

  // Taken while the card is the pill; kept in one History row.
  ASSERT_TRUE(minimise_answer_card(*app));
  finish_answer(*app, id, "In 1932.", 0);
  EXPECT_EQ(card()->answer, "In 1932.");
  EXPECT_TRUE(card()->done);
  EXPECT_EQ(card()->note, CardNote::check_facts);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history WHERE origin = 'answer'"), 1);
  EXPECT_EQ(card()->history_id, scalar("SELECT id FROM transcription_history"));

  // Dropped while discarded.
  edit([](AnswerCard& c) { c.state = CardState::discarded; });
  finish_answer(*app, id, "something else", kNoNote);
  EXPECT_EQ(card()->answer, "In 1932.");
}

TEST_F(CardTest, AnswersNotKeptInHistoryAreLoggedAndStillShown) {
  ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
    s.keep_answers_in_history = false;
    return true;
  }).has_value());
  answered("what is the capital of France", "Paris.");
  EXPECT_EQ(card()->answer, "Paris.");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget,
                               "Answer card: not kept in History (not kept: Vireth's answers are not kept in History)"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 0);
}

TEST_F(CardTest, TheLeadGoesInFrontOnce) {
  card_shared().pending_answer_context.set(AnswerContext{.lead = "From your notes:"});
  const auto id = show_answer_card(*app, "what did I write");
  finish_answer(*app, id, "Buy milk.", kNoNote);
  EXPECT_EQ(card()->answer, "From your notes:\n\nBuy milk.");
  finish_answer(*app, id, "From your notes:\n\nBuy milk.", kNoNote);
  EXPECT_EQ(card()->answer, "From your notes:\n\nBuy milk.");
}

TEST(CardCorrection, ARepeatedCorrectionBecomesAnHonestUncertainty) {
  const std::string uncertain = "I'm not certain. My information may be out of date. Please check a current source.";
  const struct {
    std::string answer, shown;
  } cases[] = {
      {"Sorry, it opened in 1932.", uncertain},
      {"Sorry, it opened in 1937", "Sorry, it opened in 1937"},
      {"Sorry, my mistake.", "Sorry, my mistake."},  // no key facts
      {"You are right, it was Brooklyn in 1932.", "You are right, it was Brooklyn in 1932."},  // a new name
      {std::string(81, 'x') + " sorry 1932", std::string(81, 'x') + " sorry 1932"},  // past the first 80
  };
  AnswerContext context{.previous_answer = "The bridge opened in 1932."};
  for (const auto& c : cases) EXPECT_EQ(handle_decline_or_correction(context, c.answer), c.shown) << c.answer;

  // On a changing topic the caveat is added, but never to the uncertainty sentence.
  context.dated = true;
  EXPECT_EQ(handle_decline_or_correction(context, "Sorry, it opened in 1932."), uncertain);
  EXPECT_NE(handle_decline_or_correction(context, "Sorry, it opened in 1937"), "Sorry, it opened in 1937");
  EXPECT_EQ(handle_decline_or_correction(AnswerContext{.lead = "Lead"}, "text"), "Lead\n\ntext");
  EXPECT_EQ(handle_decline_or_correction(AnswerContext{.lead = "Lead"}, "Lead text"), "Lead text");
}

TEST(CardCorrection, PassageAnswersLoseTheDoubleCheckLineAndGainTheirDate) {
  AnswerContext context;
  context.passages = PassageSet{{{"Bridge", "It opened in 1932. Really, it is worth a visit.", 1.0}}, "2025-03-14"};
  const auto shown = handle_decline_or_correction(context, "It opened in 1932.\n__Worth a Quick Double-Check.__\nIt is "
                                                           "worth a quick double-check. Really.");
  EXPECT_EQ(shown, "It opened in 1932.\nIt is worth a quick double-check. Really.\n\nUpdated 14 March 2025.");
  context.passages->date = "not a date";
  EXPECT_TRUE(handle_decline_or_correction(context, "It opened in 1932.").ends_with("1932.\n\n"));
}

TEST(CardCorrection, ADeclineOrAnUnsupportedItemBesideAPassageGivesThePassagesAnswer) {
  AnswerContext context;
  context.question = "When did the Harbour Bridge open?";
  context.passages = PassageSet{{{"Harbour Bridge", "The Harbour Bridge opened in 1932. It carries rail and road.", 1.0}},
                                "2025-03-14"};
  const std::string passage = handle_decline_or_correction(context, "I'm not sure.");
  EXPECT_NE(passage.find("1932"), std::string::npos) << passage;
  EXPECT_TRUE(passage.ends_with("\n\nUpdated 14 March 2025.")) << passage;
  // Not a decline by the start test, but its year is not in the passage: the passage answers too.
  EXPECT_EQ(handle_decline_or_correction(context, "Honestly, I'm not sure; maybe 1941."), passage);
  EXPECT_EQ(handle_decline_or_correction(context, "It opened in 1941."), passage);
  // An answer the passage supports stays.
  EXPECT_EQ(handle_decline_or_correction(context, "It opened in 1932."), "It opened in 1932.\n\nUpdated 14 March 2025.");
}

std::string thread_of(int turns) {
  wire::OrderedJson thread = wire::OrderedJson::array();
  for (int i = 1; i <= turns; ++i) thread.push_back({{"question", "q" + std::to_string(i)}, {"answer", "a" + std::to_string(i)}});
  thread.push_back({{"question", "no answer here"}});
  return thread.dump();
}

TEST_F(CardTest, AHistoryRowOpensWithItsNewestThirtyTurns) {
  history::HistoryEntry row;
  row.id = 5;
  row.transcription_text = "the latest answer";
  row.request = "the latest question";
  row.origin = "screen";
  row.thread = thread_of(40);
  ASSERT_TRUE(open_card_from_history(*app, row));
  const auto c = card();
  ASSERT_EQ(c->thread.size(), 30u);
  EXPECT_EQ(c->thread.front().question, "q11");
  EXPECT_EQ(c->thread.back().question, "q40");
  EXPECT_EQ(c->question, "the latest question");
  EXPECT_EQ(c->title, "Q1");
  EXPECT_TRUE(c->done && c->from_screen);
  EXPECT_EQ(c->history_id, 5);
  EXPECT_TRUE(panels.panel(kCardLabel)->visible);

  row.thread = "not json";
  row.transcription_text = "  ";
  EXPECT_FALSE(open_card_from_history(*app, row));  // a blank answer opens nothing
  EXPECT_EQ(card()->history_id, 5);
}

TEST_F(CardTest, ShowLastAnswerBringsBackThePillOrTheNewestKeptAnswer) {
  show_last_answer(*app);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: no answer to show"));
  EXPECT_FALSE(panels.panel(kCardLabel).has_value() && panels.panel(kCardLabel)->visible);

  ASSERT_TRUE(history::save_answer_entry(*manager, "answer", "what is 2+2", "4", std::nullopt).has_value());
  show_last_answer(*app);
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->answer, "4");

  // A discarded card within its undo time comes back unchanged.
  edit([&](AnswerCard& c) {
    c.chips = {"shorter"};
    c.state = CardState::discarded;
    c.discarded_at = clock.now();
  });
  ASSERT_TRUE(bring_back_card(*app));
  EXPECT_EQ(card()->state, CardState::open);
  EXPECT_EQ(card()->chips, std::vector<std::string>{"shorter"});
  EXPECT_FALSE(card()->discarded_at);
}

TEST_F(CardTest, APillDraggedAwayIsRememberedWhereItWasLeft) {
  answered("first", "one");
  ASSERT_TRUE(minimise_answer_card(*app));  // the first minimise: 300 x 92 at its own place
  ASSERT_TRUE(bring_back_card(*app));
  EXPECT_FALSE(card_shared().saved_pill_position.get());  // not moved by the user
  ASSERT_TRUE(minimise_answer_card(*app));
  const auto placed = *panels.panel(kCardLabel);
  (void)panels.set_position(kCardLabel, placed.x - 3, placed.y);
  ASSERT_TRUE(bring_back_card(*app));
  EXPECT_FALSE(card_shared().saved_pill_position.get());
  ASSERT_TRUE(minimise_answer_card(*app));
  (void)panels.set_position(kCardLabel, placed.x - 10, placed.y);
  ASSERT_TRUE(bring_back_card(*app));
  ASSERT_TRUE(card_shared().saved_pill_position.get());
  EXPECT_EQ(card_shared().saved_pill_position.get()->x, placed.x - 10);
}

TEST(CardLinks, TranslationAddressesAndLanguageCodes) {
  const std::string at_limit(1800, 'a');
  const auto kept = translate_link("French", at_limit);
  EXPECT_FALSE(kept.text_on_pasteboard);
  EXPECT_NE(kept.url.find("&text=" + at_limit + "&op=translate"), std::string::npos);
  const auto moved = translate_link("French", std::string(601, '\xc3'));  // 1803 bytes encoded
  EXPECT_TRUE(moved.text_on_pasteboard);
  EXPECT_EQ(moved.url, std::string(kTranslatePage) + "?sl=auto&tl=fr&text=&op=translate");
  const auto limit = translate_link("", std::string(1799, 'a') + " ");  // 1800 after encoding
  EXPECT_FALSE(limit.text_on_pasteboard);
  EXPECT_TRUE(translate_link("", std::string(1800, 'a') + " ").text_on_pasteboard);

  const struct {
    std::string name;
    std::optional<std::string_view> code;
  } languages[] = {{"  French language ", "fr"}, {"Mandarin", "zh-CN"}, {"Traditional Chinese", "zh-TW"},
                   {"Yor\u00f9b\u00e1", "yo"}, {"Klingon", std::nullopt}};
  for (const auto& l : languages) EXPECT_EQ(translation_language_code(l.name), l.code) << l.name;
  EXPECT_EQ(translate_link("Klingon", "hi").url, std::string(kTranslatePage) + "?sl=auto&text=hi&op=translate");
  EXPECT_EQ(form_encode("a b&c~\u00e9"), "a+b%26c~%C3%A9");
  EXPECT_EQ(search_link("  who built it? "), std::string(kSearchPage) + "?q=who+built+it%3F");
}

TEST(CardFold, OnlyLettersAndDigitsInLowerCase) {
  const struct {
    std::string text, folded;
  } cases[] = {{"Hello, World! 42", "helloworld42"},
               {"\u00c4rger \u00fcber 2\u00bd Tage", "\u00e4rger\u00fcber2\u00bdtage"},
               {"x\u00b2", "x\u00b2"},
               {"\u0130", "i\u0307"},
               {" . . ", ""}};
  for (const auto& c : cases) EXPECT_EQ(fold_alnum(c.text), c.folded) << c.text;
}

class FieldSnapshotTest : public ::testing::Test {
 protected:
  void field(const std::string& text, std::int64_t anchor, std::int64_t focus) {
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      s.apps.clear();
      s.apps.push_back(platform::sim_text_app(100, "org.example.editor", "Doc", text));
      auto& f = s.apps.front().fields.front();
      f.anchor = anchor;
      f.focus = focus;
    });
  }
  platform::SimPlatform sim;
};

TEST_F(FieldSnapshotTest, TheSelectionAndABoundedStretchAheadOfIt) {
  const std::string text(30000, 'a');
  const struct {
    std::int64_t anchor, focus;
    std::size_t before;
    std::optional<std::size_t> units, ahead;
  } cases[] = {
      {10, 10, 4000, 10, 10},         // caret at unit 10
      {0, 0, 4000, 0, 0},             // caret at the start
      {100, 150, 64, 114, 64},        // a selection with 64 units before it
      {0, 20000, 0, 20000, 0},        // the longest selection read
      {0, 20001, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    field(text, c.anchor, c.focus);
    auto& stats = text_range::caret_read_stats();
    const auto reads = stats.reads, units = stats.units;
    const auto snapshot = focused_field_snapshot(sim.platform().desktop(), c.before);
    ASSERT_EQ(snapshot.has_value(), c.units.has_value()) << c.focus;
    if (snapshot) {
      EXPECT_EQ(snapshot->text.size(), *c.units);
      EXPECT_EQ(snapshot->before, *c.ahead);
    }
    EXPECT_EQ(stats.reads, reads + 1);
    EXPECT_EQ(stats.units, units + c.units.value_or(0));
  }
  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.clear(); });
  const auto reads = text_range::caret_read_stats().reads;
  EXPECT_FALSE(focused_field_snapshot(sim.platform().desktop(), 10));
  EXPECT_EQ(text_range::caret_read_stats().reads, reads);  // no focused field: nothing counted
}

}  // namespace
}  // namespace vireth::answer_card::testing

namespace vireth::answer_card::testing {
namespace {

class InsertTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    card_host().paste_with_readback = [this](const std::string& text) {
      pasted.push_back(text);
      return paste_works;
    };
    card_host().activate_app_by_pid = [this](std::int32_t pid) {
      activated.push_back(pid);
      if (comes_back) front = textops::FrontApp{"org.example.editor", std::nullopt, pid};
    };
    card_host().focused_element = [this] { return focus; };
  }
  std::vector<std::string> pasted;
  std::vector<std::int32_t> activated;
  bool paste_works = true, comes_back = true;
  std::optional<textops::FocusTarget> focus;
  static inline const textops::FrontApp kSelf{"org.example.self", std::nullopt, 1};
};

TEST_F(InsertTest, TheAnswerGoesIntoTheApplicationInFrontAndTheCardCloses) {
  const auto id = answered("what is the capital of France", "Paris.");
  ASSERT_TRUE(insert_answer(*app, id, std::nullopt));
  EXPECT_EQ(pasted, std::vector<std::string>{"Paris."});
  EXPECT_TRUE(activated.empty());  // the user's application was still in front
  EXPECT_FALSE(card());
  EXPECT_FALSE(insert_answer(*app, id, std::nullopt));  // gone
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: insert failed (gone)"));
}

// The answer is joined to the text before the caret as a dictation would be: after "… France is"
// it goes in with a space before it.
TEST_F(InsertTest, TheAnswerIsJoinedToTheTextBeforeTheCaret) {
  const std::string field = "The capital of France is";
  card_host().join_at_caret = [&field](const std::string& text) {
    return clipboard::join_to_caret_context(text, textops::CaretChar::of(static_cast<unsigned char>(field.back())),
                                            textops::CaretChar::of(static_cast<unsigned char>(field[field.size() - 2])),
                                            false, false);
  };
  const auto id = answered("what is the capital of France", "Paris.");
  ASSERT_TRUE(insert_answer(*app, id, std::nullopt));
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(field + pasted[0], "The capital of France is Paris.");
}

TEST_F(InsertTest, TheTargetIsBroughtBackOrTheInsertSaysWhy) {
  const auto id = answered("what is the capital of France", "Paris.");
  front = kSelf;  // the user clicked this application
  const auto start = clock.now();
  ASSERT_TRUE(insert_answer(*app, id, std::nullopt));
  EXPECT_EQ(activated, std::vector<std::int32_t>{100});
  EXPECT_GE(clock.now() - start, 250ms);  // it settles before the paste

  // No application was ever in front: nowhere to insert.
  reset_card();
  front = kSelf;
  const auto lone = answered("what is the capital of France", "Paris.");
  EXPECT_FALSE(insert_answer(*app, lone, std::nullopt));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: insert failed (no_target)"));

  // A target that does not come back within 1.5 s.
  card_shared().last_other_app.set(textops::FrontApp{"org.example.editor", std::nullopt, 100});
  comes_back = false;
  EXPECT_FALSE(insert_answer(*app, lone, std::nullopt));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: insert failed (not_back)"));
  EXPECT_TRUE(card());  // a failed insert leaves the card open
}

TEST_F(InsertTest, AFailedPasteNamesTheMostLikelyReason) {
  const auto id = answered("what is the capital of France", "Paris.");
  paste_works = false;
  const struct {
    std::optional<textops::FocusTarget> focus;
    settings::PasteMethod method;
    std::string_view code;
  } cases[] = {
      {std::nullopt, settings::PasteMethod::CtrlV, "no_target"},
      {textops::FocusTarget{.app = {"com.1password.1password", std::nullopt, 7}}, settings::PasteMethod::CtrlV, "no_field"},
      {textops::FocusTarget{.app = {"org.example.editor", std::nullopt, 100}, .is_secure = true},
       settings::PasteMethod::CtrlV, "no_field"},
      {textops::FocusTarget{.app = {"org.example.editor", std::nullopt, 100}}, settings::PasteMethod::Direct, "keys_blocked"},
      {textops::FocusTarget{.app = {"org.example.editor", std::nullopt, 100}}, settings::PasteMethod::CtrlV, "paste_failed"},
  };
  for (const auto& c : cases) {
    focus = c.focus;
    ASSERT_TRUE(store.update_settings([&](settings::AppSettings& s) {
      s.paste_method = c.method;
      return true;
    }).has_value());
    EXPECT_EQ(insert_code_name(insert_failure_code(*app)), c.code);
  }
  EXPECT_FALSE(insert_answer(*app, id, std::nullopt));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: insert failed (paste_failed)"));
}

TEST_F(InsertTest, AHistoryInsertWithNoOtherApplicationGivesUpAfterOneAndAHalfSeconds) {
  front = kSelf;
  const auto start = clock.now();
  EXPECT_FALSE(insert_history_text(*app, "Paris.", std::nullopt));
  EXPECT_GE(clock.now() - start, 1500ms);
  EXPECT_LT(clock.now() - start, 1600ms);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "History: insert failed (no_target)"));
  EXPECT_TRUE(pasted.empty());
}

// An answer with a subject (a written e-mail) goes into the mail compose window; when the Subject
// box was not filled, the subject waits on the pasteboard for the user to paste. An option text
// (not the card's answer) takes the plain paste.
TEST_F(InsertTest, AnAnswerWithASubjectIsComposedIntoTheMailWindow) {
  std::vector<std::pair<std::string, std::string>> composed;
  std::vector<std::string> copied;
  std::optional<std::uint8_t> outcome;
  card_host().compose_into_mail = [&](const std::string& body, const std::string& subject) {
    composed.emplace_back(body, subject);
    return outcome;
  };
  card_host().copy_to_pasteboard = [&](const std::string& text, const std::optional<std::string>&) {
    copied.push_back(text);
    return true;
  };
  const struct {
    std::optional<std::uint8_t> outcome;  // none: the compose failed
    bool inserted;
    std::vector<std::string> copied;
    std::string_view line;
  } cases[] = {
      {0, true, {}, "Answer card: insert with the subject (added)"},
      {1, true, {}, "Answer card: insert with the subject (kept)"},
      {2, true, {"Lunch on Friday"}, "Answer card: insert with the subject (no_box)"},
      {3, true, {"Lunch on Friday"}, "Answer card: insert with the subject (not_read_back)"},
      {std::nullopt, false, {}, "Answer card: insert failed (no_target)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    reset_card();
    composed.clear();
    copied.clear();
    capture.clear();
    outcome = c.outcome;
    const auto id = answered("write an email to sarah about lunch", "Hi Sarah, shall we have lunch on Friday?");
    edit([](AnswerCard& card) { card.subject = "Lunch on Friday"; });
    EXPECT_EQ(insert_answer(*app, id, std::nullopt), c.inserted);
    EXPECT_EQ(composed, (std::vector<std::pair<std::string, std::string>>{
                            {"Hi Sarah, shall we have lunch on Friday?", "Lunch on Friday"}}));
    EXPECT_TRUE(pasted.empty()) << "the plain paste ran";
    EXPECT_EQ(copied, c.copied);
    EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, c.line));
    EXPECT_EQ(card().has_value(), !c.inserted) << "a failed insert leaves the card open";
  }
  // One of the card's options: the plain paste, the subject left alone.
  reset_card();
  composed.clear();
  const auto id = answered("write an email to sarah about lunch", "Hi Sarah, shall we have lunch on Friday?");
  edit([](AnswerCard& card) { card.subject = "Lunch on Friday"; });
  EXPECT_TRUE(insert_answer(*app, id, std::string("Hi Sarah, lunch on Friday?")));
  EXPECT_TRUE(composed.empty());
  EXPECT_EQ(pasted, std::vector<std::string>{"Hi Sarah, lunch on Friday?"});
}

// History's insert: this application steps back first, then the row goes into the application
// that comes to the front (a written e-mail's row through the compose path); a blank row does
// nothing at all.
TEST_F(InsertTest, AHistoryRowIsInsertedOnceThisApplicationHasSteppedBack) {
  front = kSelf;  // the main window is in front
  int hidden = 0;
  card_host().hide_this_app = [&] {
    ++hidden;
    front = textops::FrontApp{"org.example.editor", std::nullopt, 100};
    return true;
  };
  std::vector<std::string> composed;
  card_host().compose_into_mail = [&](const std::string& body, const std::string& subject) -> std::optional<std::uint8_t> {
    composed.push_back(body + " / " + subject);
    return 0;
  };
  std::map<std::int64_t, history::HistoryEntry> rows;
  rows[1].transcription_text = "Paris.";
  rows[2].transcription_text = "Hi Sarah, shall we have lunch on Friday?";
  rows[2].subject = "Lunch on Friday";
  rows[3].transcription_text = "   ";
  card_host().history_row = [&](std::int64_t id) -> std::optional<history::HistoryEntry> {
    const auto it = rows.find(id);
    if (it == rows.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_TRUE(history_insert(*app, 1));
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(pasted, std::vector<std::string>{"Paris."});
  front = kSelf;
  EXPECT_TRUE(history_insert(*app, 2));
  EXPECT_EQ(hidden, 2);
  EXPECT_EQ(composed, std::vector<std::string>{"Hi Sarah, shall we have lunch on Friday? / Lunch on Friday"});
  EXPECT_EQ(pasted.size(), 1u);
  front = kSelf;
  EXPECT_FALSE(history_insert(*app, 3));
  EXPECT_FALSE(history_insert(*app, 4));
  EXPECT_EQ(hidden, 2) << "a blank or missing row hid the application";
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "History: inserted at the cursor"));
}

TEST_F(InsertTest, APointerDownOnAFinishedCardArmsItsKeysOnce) {
  answered("what is the capital of France", "Paris.");
  spawned.clear();  // the card's own threads
  answer_card_pointer(*app, true, false);
  EXPECT_TRUE(events("answer-card-keys").empty());
  EXPECT_TRUE(spawned.empty());
  answer_card_pointer(*app, true, true);
  answer_card_pointer(*app, true, true);
  ASSERT_EQ(events("answer-card-keys").size(), 1u);
  EXPECT_EQ(events("answer-card-keys")[0].payload, true);
  EXPECT_EQ(hook_calls, std::vector<bool>{true});
  EXPECT_EQ(spawned.size(), 2u);  // each click watches for a click that activated this application
  answer_card_pointer(*app, false, false);
  EXPECT_EQ(events("answer-card-keys").back().payload, false);

  // The watch gives the keys back to the application the user was in.
  front = kSelf;
  spawned.back()();
  EXPECT_EQ(activated, std::vector<std::int32_t>{100});
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: a click activated Vireth; gave the keys back"));

  // A pill arms nothing; typing in the card starts no watch.
  spawned.clear();
  ASSERT_TRUE(minimise_answer_card(*app));
  answer_card_pointer(*app, true, true);
  EXPECT_FALSE(card_shared().card_keys_taken.load());
  EXPECT_EQ(spawned.size(), 1u);
  card_shared().card_typing.store(true);
  answer_card_pointer(*app, true, true);
  EXPECT_EQ(spawned.size(), 1u);
}

}  // namespace
}  // namespace vireth::answer_card::testing

namespace vireth::answer_card::testing {
namespace {

class CardCommandsTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    card_host().open_url = [this](const std::string& url) {
      opened.push_back(url);
      return browser_works;
    };
    card_host().copy_to_pasteboard = [this](const std::string& text, const std::optional<std::string>& html) {
      copied.push_back(text);
      copied_html.push_back(html.value_or(""));
      return true;
    };
  }
  std::vector<std::string> opened, copied, copied_html;
  bool browser_works = true;
};

TEST_F(CardCommandsTest, ALongTranslationGoesThroughThePasteboard) {
  const struct {
    std::size_t bytes;
    bool on_pasteboard;
  } cases[] = {{1800, false}, {1801, true}};
  for (const auto& c : cases) {
    show_notice_card(*app, CardNotice{CardNotice::Kind::translation_not_ready, "German", std::string(c.bytes, 'a')});
    copied.clear();
    ASSERT_TRUE(answer_translate_online(*app));
    EXPECT_EQ(!copied.empty(), c.on_pasteboard) << c.bytes;
    EXPECT_EQ(card()->hint == std::optional<std::string>("translate_on_clipboard"), c.on_pasteboard) << c.bytes;
    EXPECT_EQ(opened.back().find("&text=&") != std::string::npos, c.on_pasteboard) << opened.back();
  }
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: translate online opened (text on the clipboard)"));
  browser_works = false;
  EXPECT_FALSE(answer_translate_online(*app));
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget, "Answer card: the browser could not be opened"));
  close_answer_card(*app);
  EXPECT_FALSE(answer_translate_online(*app));
}

// The web search as its command runs it: a task on the runtime's workers whose answer comes once
// the browser has the search.
bool search_web(runtime::Runtime& runtime, std::uint64_t id) {
  auto opened = std::make_shared<std::promise<bool>>();
  auto answer = opened->get_future();
  (void)runtime.spawn([&runtime, id, opened] { answer_search_web(runtime, id, [opened](bool o) { opened->set_value(o); }); });
  EXPECT_EQ(answer.wait_for(10s), std::future_status::ready) << "no answer";
  return answer.get();
}

TEST_F(CardCommandsTest, TheWebSearchIsForTheTurnAskedAbout) {
  runtime::Runtime runtime(runtime::Runtime::Options{2, 1});
  const auto first = answered("who built the bridge", "Engineers.");
  answered("and when", "In 1932.");
  ASSERT_TRUE(search_web(runtime, first));
  EXPECT_EQ(opened.back(), search_link("who built the bridge"));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: search the web opened"));
  EXPECT_FALSE(search_web(runtime, 999));
  // With no prepared query the request itself is cleaned: no wake word, politeness or search words.
  const auto asked = show_answer_card(*app, "hey vireth, could you look up the weather in Lagos please?");
  ASSERT_TRUE(search_web(runtime, asked));
  EXPECT_EQ(opened.back(), search_link("the weather in Lagos"));
}

// While the search waits for its query, the runtime's only worker is free: the task that
// prepares the query runs meanwhile, and the search opens with that query.
TEST_F(CardCommandsTest, TheWebSearchWaitsForItsQueryWithoutHoldingAWorker) {
  runtime::Runtime runtime(runtime::Runtime::Options{1, 1});
  const auto asked = show_answer_card(*app, "hey vireth, could you look up the weather in Lagos please?");
  auto opened_search = std::make_shared<std::promise<bool>>();
  auto answer = opened_search->get_future();
  (void)runtime.spawn(
      [&runtime, asked, opened_search] { answer_search_web(runtime, asked, [opened_search](bool o) { opened_search->set_value(o); }); });
  (void)runtime.spawn([asked] { remember_search_query(asked, "Lagos weather this week"); });
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "no answer";
  ASSERT_TRUE(answer.get());
  EXPECT_EQ(opened.back(), search_link("Lagos weather this week"));
}

TEST_F(CardTest, TheCaptureListKeepsEveryAnswerTextAndTheContextEndsWithTheFinalAnswer) {
  EXPECT_TRUE(answer_card_context().empty()) << "no card";
  const auto first = show_answer_card(*app, "what is the tallest tree");
  edit([](AnswerCard& c) { set_card_answer(c, "not kept"); });
  EXPECT_TRUE(take_captured_answers().empty()) << "capturing is off";
  capture_card_answers(true);
  edit([](AnswerCard& c) { set_card_answer(c, "A draft."); });
  EXPECT_TRUE(answer_card_context().empty()) << "the current answer is not final yet";
  finish_answer(*app, first, "A coast redwood.", kNoNote);
  EXPECT_EQ(take_captured_answers(), (std::vector<std::string>{"A draft.", "A coast redwood."}));
  EXPECT_TRUE(take_captured_answers().empty()) << "taking leaves an empty list";
  EXPECT_EQ(answer_card_context(), std::vector<std::string>{"A coast redwood."});

  edit([](AnswerCard& c) {
    c.thread.push_back({c.question, c.answer, c.answer_id});
    c.question = "how tall is it";
    c.done = false;
    set_card_answer(c, "About 115 metres.");
  });
  EXPECT_EQ(answer_card_context(), std::vector<std::string>{"A coast redwood."});
  edit([](AnswerCard& c) { c.done = true; });
  EXPECT_EQ(answer_card_context(), (std::vector<std::string>{"A coast redwood.", "About 115 metres."}));
  edit([](AnswerCard& c) { c.state = CardState::minimised; });
  EXPECT_EQ(answer_card_context().size(), 2U) << "a minimised card still holds its conversation";
  edit([](AnswerCard& c) { c.question.clear(); });
  EXPECT_TRUE(answer_card_context().empty()) << "no question";

  capture_card_answers(false);
  edit([](AnswerCard& c) { set_card_answer(c, "after"); });
  capture_card_answers(true);
  EXPECT_TRUE(take_captured_answers().empty()) << "switching on starts an empty list";
  capture_card_answers(false);
}

TEST_F(CardCommandsTest, AnswersAndSubjectsAreCopiedOnlyWhenTheyExist) {
  const auto id = answered("write an email to sarah", "Hi Sarah");
  EXPECT_FALSE(answer_copy_subject(id));
  EXPECT_TRUE(copied.empty());
  edit([](AnswerCard& c) {
    c.subject = "Lunch";
    c.options = {"Yes", "No"};
  });
  ASSERT_TRUE(answer_copy_subject(id));
  ASSERT_TRUE(answer_copy(id));
  EXPECT_EQ(copied, (std::vector<std::string>{"Lunch", "Hi Sarah"}));
  EXPECT_EQ(answer_text(id), "Hi Sarah");
  EXPECT_FALSE(answer_insert_option(*app, 2));  // past the options
  EXPECT_FALSE(answer_lookup_online());
}

TEST_F(CardCommandsTest, AReplaceNeedsTheCardsOwnAnswerAndASelection) {
  const auto id = answered("fix this", "Fixed text.");
  EXPECT_FALSE(answer_replace(*app, id));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: replace failed (no_highlight)"));
  EXPECT_FALSE(answer_replace(*app, id + 1));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Answer card: replace failed (gone)"));
}

TEST_F(CardCommandsTest, TheCardsKeysCopyAndInsertOnlyWhileTheCardHoldsThem) {
  std::vector<std::string> pasted;
  card_host().paste_with_readback = [&](const std::string& text) {
    pasted.push_back(text);
    return true;
  };
  const auto earlier = answered("first", "plain answer");
  answered("second", "**Done**: the list\n- one\n- two");
  const auto spoil = std::vector<std::function<void()>>{
      [] { card_shared().pointer_in_card.store(false); },
      [] { card_shared().card_keys_taken.store(false); },
      [this] { edit([](AnswerCard& c) { c.state = CardState::minimised; }); },
      [this] { edit([](AnswerCard& c) { c.done = false; }); },
      [] { card_shared().card_typing.store(true); },  // the follow-up field has the keyboard
  };
  for (std::size_t i = 0; i < spoil.size(); ++i) {
    card_shared().card_typing.store(false);
    card_shared().pointer_in_card.store(true);
    card_shared().card_keys_taken.store(true);
    edit([](AnswerCard& c) {
      c.state = CardState::open;
      c.done = true;
    });
    spoil[i]();
    card_key_action(*app, "copy");
    card_key_action(*app, "insert");
    EXPECT_TRUE(events("answer-card-key-result").empty()) << i;
    EXPECT_TRUE(copied.empty() && pasted.empty()) << i;
  }
  edit([](AnswerCard& c) {
    c.state = CardState::open;
    c.done = true;
  });
  card_shared().card_typing.store(false);
  card_shared().pointer_in_card.store(true);
  card_shared().card_keys_taken.store(true);
  card_key_action(*app, "paste");
  EXPECT_TRUE(events("answer-card-key-result").empty());
  card_key_action(*app, "copy");
  EXPECT_EQ(copied, std::vector<std::string>{"Done: the list\n- one\n- two"});
  EXPECT_EQ(copied_html, std::vector<std::string>{"<p><b>Done</b>: the list</p><ul><li>one</li><li>two</li></ul>"});
  EXPECT_EQ(events("answer-card-key-result").back().payload.dump(), R"(["copy",true])");
  ASSERT_TRUE(answer_copy(earlier));  // an earlier plain answer: plain text only
  EXPECT_EQ(copied_html.back(), "");
  card_key_action(*app, "insert");
  EXPECT_EQ(pasted, std::vector<std::string>{"**Done**: the list\n- one\n- two"});
  EXPECT_EQ(events("answer-card-key-result").back().payload.dump(), R"(["insert",true])");
}

// History's Listen reads the row's text as History gives it for reuse, with no card answer as its
// owner; a recording, a missing or blank row, or a voice that does not start give false.
TEST_F(CardCommandsTest, HistorysListenReadsTheRowAloudUnlessARecordingRuns) {
  std::vector<std::string> read;
  bool voice_starts = true;
  card_host().read_aloud = [&](const app::AppHandle& handle, const std::string& text) {
    EXPECT_EQ(&handle, app.get());
    read.push_back(text);
    return voice_starts;
  };
  std::map<std::int64_t, history::HistoryEntry> rows;
  rows[1].transcription_text = "paris";
  rows[1].post_processed_text = "Paris is the capital of France.";
  rows[1].origin = "answer";
  rows[2].transcription_text = " \n\t ";
  card_host().history_row = [&](std::int64_t id) -> std::optional<history::HistoryEntry> {
    const auto it = rows.find(id);
    if (it == rows.end()) return std::nullopt;
    return it->second;
  };
  bool recording = false;
  app->is_recording = [&] { return recording; };
  const struct {
    std::int64_t row;
    bool recording, voice_starts, result;
    std::vector<std::string> read;
  } cases[] = {
      {1, false, true, true, {"Paris is the capital of France."}},
      {1, false, false, false, {"Paris is the capital of France."}},  // no voice could start
      {1, true, true, false, {}},
      {2, false, true, false, {}},
      {3, false, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << (c.recording ? ", recording" : ""));
    read.clear();
    recording = c.recording;
    voice_starts = c.voice_starts;
    EXPECT_EQ(history_listen(*app, c.row), c.result);
    EXPECT_EQ(read, c.read);
  }
}

TEST_F(CardTest, TheWriteCommandsCardHooksReachTheCard) {
  AnswerCardHooks hooks;
  hooks.show_answer_card("write an email to sarah");
  EXPECT_FALSE(card());  // no application given to the card yet: nothing happens
  card_host().app = app.get();
  hooks.show_answer_card("write an email to sarah");
  hooks.set_card_subject("write an email to ann", "Not this one");
  hooks.set_card_subject("write an email to sarah", "Lunch");
  hooks.finish_answer("Hi Sarah, lunch at noon?");
  hooks.set_card_notice(R"({"code":"left_name"})");
  auto c = card();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->subject, "Lunch");
  EXPECT_EQ(c->answer, "Hi Sarah, lunch at noon?");
  EXPECT_TRUE(c->done);
  EXPECT_EQ(c->hint, R"({"code":"left_name"})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history WHERE origin = 'answer'"), 1);
  hooks.update_card_state();
  c = card();
  EXPECT_TRUE(c->searchable_decided);
  EXPECT_FALSE(c->searchable);
  // A question asked since then owns the card: Write's late update leaves it alone.
  const auto asked = show_answer_card(*app, "what is the capital of peru");
  const auto sent = events("answer-card-update").size();
  hooks.update_card_state();
  c = card();
  EXPECT_EQ(c->id, asked);
  EXPECT_FALSE(c->searchable_decided);
  EXPECT_EQ(events("answer-card-update").size(), sent);
  hooks.close_answer_card();
  EXPECT_FALSE(card());
}

TEST(CardRects, ObjectsAndArraysOfFive) {
  EXPECT_TRUE(is_test_rect(wire::OrderedJson{{"name", "copy"}, {"x", 1}, {"y", 2.5}, {"w", 3}, {"h", 4}}));
  EXPECT_TRUE(is_test_rect(wire::OrderedJson::array({"copy", 1, 2, 3, 4.5})));
  EXPECT_FALSE(is_test_rect(wire::OrderedJson{{"name", "copy"}, {"x", 1}}));
  EXPECT_FALSE(is_test_rect(wire::OrderedJson::array({"copy", 1, 2, 3})));
  EXPECT_FALSE(is_test_rect(wire::OrderedJson::array({1, 1, 2, 3, 4})));
}

}  // namespace
}  // namespace vireth::answer_card::testing
