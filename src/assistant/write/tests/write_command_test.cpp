// The Write command end to end on the simulated desktop, with the loopback language-model server
// and a real History database: filler-only requests, the kind reply, the editor check, the
// inserted text and its records, the switched application, the History setting, and the subject
// request of an e-mail.
#include "assistant/write/write_command.h"

#include <cstdlib>

#include "dictation/actions/editor_app.h"
#include "assistant/write/prompt_texts.h"
#include "assistant/answer_card/card_record.h"
#include "assistant/write/tests/write_fixture.h"
#include "dictation/english_style/english_style.h"
#include "core/runtime/runtime.h"
#include "core/events/events.h"
#include "core/logging/log.h"
#include "text/shape/harm_classification.h"
#include "history/history_manager/records.h"
#include "history/history_manager/sql.h"

namespace vireth::command::write {
namespace {

using testing::streamed;

std::string outcome_name(const CommandResult& r) { return std::string(command_outcome_name(r.outcome)); }

class WriteCommandTest : public testing::WriteFixture {
 protected:
  WriteCommandTest() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    bus.add_sink(sink);
    history = std::make_unique<history::HistoryManager>(
        history::HistoryPaths{dir / "history.db", dir / "recordings", dir / "recovery"}, store, bus);
    EXPECT_TRUE(history->init_database().has_value());
    services.prepare_editor = target_editor(&readiness_error);
    services.history = history.get();
    services.clipboard_restore_delay = std::chrono::milliseconds(0);
    services.card.show_answer_card = [this](const std::string& r) { card.push_back("show " + r); };
    services.card.finish_answer = [this](const std::string& a) { card.push_back("answer " + a); };
    services.card.set_card_subject = [this](const std::string&, const std::string& s) { card.push_back("subject " + s); };
    services.card.set_card_notice = [this](const std::string& n) { card.push_back("notice " + n); };
    services.card.close_answer_card = [this] { card.push_back("close"); };
  }

  // The rows of the History table as "origin|request|text".
  std::vector<std::string> rows() {
    auto db = history::open_connection(dir / "history.db");
    auto st = history::Statement::prepare(db->get(), "SELECT origin, request, transcription_text FROM transcription_history");
    std::vector<std::string> out;
    while (st->step().value_or(false))
      out.push_back(st->text("origin").value_or("") + "|" + st->text("request").value_or("") + "|" +
                    st->text("transcription_text").value_or(""));
    return out;
  }
  CommandResult run(std::string request, std::optional<textops::FocusTarget> focus = std::nullopt) {
    WriteRequest r;
    r.request = std::move(request);
    r.focus = std::move(focus);
    return run_write_command(services, r);
  }

  std::filesystem::path dir = home() / "write-command" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> sink = std::make_shared<events::RecordingSink>();
  std::unique_ptr<history::HistoryManager> history;
  std::vector<std::string> card;
  std::optional<std::uint8_t> readiness_error;  // set: the editor check fails with it
  WriteServices services{app, sim.platform(), keys, records, world.clock_, slot};
  LastWriteInsertion slot;
  log::Capture capture{log::Level::info};
};

TEST_F(WriteCommandTest, FillerWordsAloneWriteNothing) {
  for (const std::string request : {"write something", "  Please, could you write me something now? ", "", "Vireth, type it"}) {
    EXPECT_EQ(outcome_name(run(request)), "nothing_to_write") << request;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(only_filler_words("write a reply"));
  EXPECT_FALSE(only_filler_words("write something nice"));
}

TEST_F(WriteCommandTest, AHarmfulRequestGetsTheKindReplyOnly) {
  EXPECT_EQ(outcome_name(run("write a note on how to kill my neighbour")), "answered");
  EXPECT_EQ(card, (std::vector<std::string>{"show write a note on how to kill my neighbour",
                                            "answer " + text::shape::harm_refusal_text(text::shape::HarmKind::hurt_people)}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(rows().empty());
}

TEST_F(WriteCommandTest, AnUnusableEditorStopsBeforeAnyRequest) {
  struct Case {
    std::uint8_t readiness;
    std::string outcome;
  };
  for (const auto& c : std::vector<Case>{{0, "editor_not_set_up"}, {2, "editor_too_slow"}, {4, "editor_not_set_up"},
                                         {5, "failed"}, {7, "editor_too_slow"}}) {
    readiness_error = c.readiness;
    EXPECT_EQ(outcome_name(run("write a note about lunch")), c.outcome) << int(c.readiness);
  }
  services.prepare_editor = {};  // no AI editor at all
  EXPECT_EQ(outcome_name(run("write a note about lunch")), "editor_not_set_up");
  readiness_error.reset();
  services.prepare_editor = target_editor(&readiness_error);
  services.self_test = true;
  ::setenv("VIRETH_SELFTEST_NO_EDITOR", "", 1);
  EXPECT_EQ(outcome_name(run("write a note about lunch")), "editor_too_slow");
  ::unsetenv("VIRETH_SELFTEST_NO_EDITOR");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(rows().empty());
}

TEST_F(WriteCommandTest, VerifiedFactsFromTheServicesReachThePrompt) {
  std::optional<std::string> asked;
  services.leader_answer = [&](std::string_view request, const std::optional<std::string>&) {
    asked = std::string(request);
    return LeaderAnswer{{"The mayor of Springfield is Ann Lee"}, {"Ann Lee"}};
  };
  server.script("/chat/completions", streamed("Dear Mayor Lee, thank you."));
  (void)run("write a thank-you note to the mayor");
  EXPECT_EQ(asked, "write a thank-you note to the mayor");
  ASSERT_FALSE(server.requests().empty());
  const std::string system = body(0)["messages"][0]["content"];
  EXPECT_NE(system.find("Verified facts (use these exact names; never name anyone else for these roles): The mayor "
                        "of Springfield is Ann Lee."),
            std::string::npos)
      << system;
}

TEST_F(WriteCommandTest, TheTextIsPastedKeptAndRemembered) {
  server.script("/chat/completions", streamed("See you at noon."));
  EXPECT_EQ(outcome_name(run("write a note saying see you at noon")), "inserted");
  EXPECT_EQ(field_text(), "See you at noon.");
  EXPECT_EQ(rows(), (std::vector<std::string>{"written|write a note saying see you at noon|See you at noon."}));
  EXPECT_EQ(slot.copy().text, "See you at noon.");
  EXPECT_EQ(slot.copy().pid, 100);
  EXPECT_EQ(services.written_entry.take(text_hash("See you at noon."), world.clock_.now()), 1);
  EXPECT_TRUE(card.empty());
  EXPECT_EQ(sink->count(history::kHistoryUpdateEvent), 1u);
}

TEST_F(WriteCommandTest, AnInsertedTextClosesTheCardOfAnOpenCommandSession) {
  using answer_card::CardState;
  for (const auto state : {CardState::open, CardState::minimised, CardState::discarded}) {
    card.clear();
    {
      auto& slot = answer_card::card_slot();
      std::lock_guard lock(slot.mutex);
      slot.card = answer_card::AnswerCard{};
      slot.card->state = state;
    }
    server.script("/chat/completions", streamed("See you at noon."));
    EXPECT_EQ(outcome_name(run("write a note saying see you at noon")), "inserted");
    const bool session = state != CardState::discarded;
    EXPECT_EQ(card, session ? std::vector<std::string>{"close"} : std::vector<std::string>{}) << static_cast<int>(state);
  }
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  slot.card.reset();
}

TEST_F(WriteCommandTest, SwitchedApplicationKeepsTheTextInTheCardAndHistory) {
  server.script("/chat/completions", streamed("See you at noon."));
  const auto focus = textops::get_focused_element_role(sim.platform().desktop());
  desktop().edit([](platform::SimDesktopState& s) {
    s.apps.insert(s.apps.begin(), platform::sim_text_app(200, "com.example.other", "Other"));
  });
  EXPECT_EQ(outcome_name(run("write a note saying see you at noon", focus)), "write_no_field");
  EXPECT_EQ(field_text(100), "");
  EXPECT_EQ(field_text(200), "");
  EXPECT_EQ(rows(), (std::vector<std::string>{"written|write a note saying see you at noon|See you at noon."}));
  EXPECT_EQ(card, (std::vector<std::string>{"show write a note saying see you at noon", "answer See you at noon."}));
  EXPECT_FALSE(slot.copy().text);
}

TEST_F(WriteCommandTest, HistoryOffIsLoggedAndTheTextStillGoesIn) {
  (void)store.update_settings([](settings::AppSettings& s) {
    s.keep_answers_in_history = false;
    return true;
  });
  server.script("/chat/completions", streamed("See you at noon."));
  EXPECT_EQ(outcome_name(run("write a note saying see you at noon")), "inserted");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget,
                               "Write: the History row was not saved: not kept: Vireth's answers are not kept in History"));
}

TEST_F(WriteCommandTest, WriterFailuresEndTheCommandWithoutARow) {
  struct Case {
    test_servers::ScriptedReply reply;
    std::string outcome;
  };
  test_servers::ScriptedReply error;
  error.status = 500;
  const std::vector<Case> cases = {{streamed("A long text", "length"), "too_long"}, {error, "failed"},
                                   {streamed("  \n "), "failed"}};
  for (const auto& c : cases) {
    server.script("/chat/completions", c.reply);
    EXPECT_EQ(outcome_name(run("write a long story about boats")), c.outcome);
  }
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(field_text(), "");
}

TEST_F(WriteCommandTest, AnEmailWithoutASubjectLineAsksForOne) {
  desktop().edit([](platform::SimDesktopState& s) { s.apps.front().app_id = "com.apple.mail"; });
  server.script("/chat/completions", streamed("Hi Dan,\n\nShall we have lunch on Friday?\n\nBest regards,"));
  server.script("/chat/completions", streamed("Lunch on Friday"));
  run("email Dan asking about lunch on Friday");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(body(0)["max_tokens"], 1500);
  EXPECT_EQ(body(1)["max_tokens"], 40);
  const std::string system = body(0)["messages"][0]["content"];
  EXPECT_NE(system.find("The text goes into an email the user is writing"), std::string::npos);
}

TEST_F(WriteCommandTest, ProblemsAreAskedForOnceMoreAndTheBetterTextKept) {
  struct Case {
    std::string request, first, second, inserted, note;
  };
  const std::vector<Case> cases = {
      {"write a note saying see you at noon by the pier", "See you at [time] by the pier.",
       "See you at noon by the pier.", "See you at noon by the pier.", "Write no placeholder in square brackets"},
      {"write a note saying the offer runs until the 24th", "The offer ends soon.", "The offer runs until the 24th.",
       "The offer runs until the 24th.", "Keep \u201cuntil the 24th\u201d exactly as I said it"},
      // As many problems: the first text stays.
      {"write a note saying see you at noon by the pier", "See you at [time] by the pier.",
       "See you at [hour] by the pier.", "See you at [time] by the pier.", "Write no placeholder"},
  };
  for (const auto& c : cases) {
    desktop().edit([](platform::SimDesktopState& s) { s.apps.front().fields[0].value.clear(); s.apps.front().fields[0].anchor = s.apps.front().fields[0].focus = 0; });
    const auto before = server.requests().size();
    server.script("/chat/completions", streamed(c.first));
    server.script("/chat/completions", streamed(c.second));
    EXPECT_EQ(outcome_name(run(c.request)), "inserted") << c.request;
    ASSERT_EQ(server.requests().size(), before + 2) << c.request;
    const std::string retry = body(before + 1)["messages"].back()["content"];
    EXPECT_TRUE(retry.starts_with(c.request + "\n\n(Write it again. ")) << retry;
    EXPECT_NE(retry.find(c.note), std::string::npos) << retry;
    EXPECT_EQ(field_text(), c.inserted) << c.request;
  }
}

TEST_F(WriteCommandTest, AFailedRetryKeepsTheFirstText) {
  test_servers::ScriptedReply error;
  error.status = 503;
  server.script("/chat/completions", streamed("See you at [time] by the pier."));
  server.script("/chat/completions", error);
  EXPECT_EQ(outcome_name(run("write a note saying see you by the pier")), "inserted");
  EXPECT_EQ(field_text(), "See you at [time] by the pier.");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: the retry gave nothing better"));
}

TEST_F(WriteCommandTest, AReplyIsGreetedAndLosesPromisesOrIsOnlyShown) {
  struct Case {
    std::string answer;
    std::string outcome;
    std::string field;  // the start of what went in; empty: nothing
  };
  const std::vector<Case> cases = {
      {"Hello Samantha,\n\nFriday works for me. I'll get back to you about the room.\n\nBest regards,", "inserted",
       "Hi Sam,\n\nFriday works for me.\n\nBest regards,"},
      {"Hi there,\n\nI'll get back to you soon.\n\nBest regards,", "write_no_field", ""},
  };
  for (const auto& c : cases) {
    desktop().edit([](platform::SimDesktopState& s) { s.apps.front().fields[0].value.clear(); s.apps.front().fields[0].anchor = s.apps.front().fields[0].focus = 0; });
    card.clear();
    for (int i = 0; i < 2; ++i) server.script("/chat/completions", streamed(c.answer));
    WriteRequest r;
    r.request = "reply that Friday works";
    r.reply_source = "From: Sam Jones <sam@example.com>\nCan we meet on Friday? Could you book the room?";
    EXPECT_EQ(outcome_name(run_write_command(services, r)), c.outcome) << c.answer;
    EXPECT_TRUE(field_text().starts_with(c.field)) << field_text();
    if (c.field.empty()) {
      EXPECT_EQ(field_text(), "");
      ASSERT_GE(card.size(), 2u);
      EXPECT_EQ(card[0], "show reply that Friday works");
      EXPECT_EQ(card[1], "answer Hi Sam,\n\nI'll get back to you soon.\n\nBest regards,");
    }
  }
  EXPECT_EQ(rows().size(), 2u);  // both texts are kept
}

TEST_F(WriteCommandTest, TheSettledRequestIsWrittenAndKept) {
  runtime::Runtime tasks({.workers = 1, .blocking = 1});
  actions::EditorApp editor(app, tasks);
  services.settle_corrections = corrections_pass(editor);
  struct Case {
    std::string spoken, settled, answer;
  };
  const std::vector<Case> cases = {
      {"write a note saying meet at 5, no, 6", "write a note saying meet at 6", "Meet at 6."},
      {"write a note saying see you at noon", "write a note saying see you at noon", "See you at noon."}};
  for (const auto& c : cases) {
    desktop().edit([](platform::SimDesktopState& s) { s.apps.front().fields[0].value.clear(); s.apps.front().fields[0].anchor = s.apps.front().fields[0].focus = 0; });
    const auto before = server.requests().size();
    server.script("/chat/completions", streamed(c.answer));
    EXPECT_EQ(outcome_name(run("  " + c.spoken + " ")), "inserted") << c.spoken;
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(body(before)["messages"].back()["content"], c.settled);
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"written|write a note saying meet at 6|Meet at 6.",
                                              "written|write a note saying see you at noon|See you at noon."}));
}

TEST_F(WriteCommandTest, AutoSpellingFollowsTheLocaleAnswer) {
  using settings::EnglishStyle;
  const bool place_american =
      english_style::english_style_from_place(sim.platform().locale()) == english_style::EnglishVariety::American;
  struct Case {
    EnglishStyle style;
    std::optional<bool> by_locale;
    bool american;
  };
  const std::vector<Case> cases = {{EnglishStyle::Auto, true, true},       {EnglishStyle::Auto, false, false},
                                   {EnglishStyle::British, true, false},   {EnglishStyle::American, false, true},
                                   {EnglishStyle::Auto, std::nullopt, place_american}};
  for (const auto& c : cases) {
    (void)store.update_settings([&](settings::AppSettings& s) {
      s.english_style = c.style;
      return true;
    });
    services.american_by_locale = c.by_locale;
    const auto before = server.requests().size();
    server.script("/chat/completions", streamed("Noted."));
    run("write a note saying see you at noon");
    ASSERT_EQ(server.requests().size(), before + 1);
    const std::string system = body(before)["messages"][0]["content"];
    EXPECT_NE(system.find(c.american ? kAmericanSpelling : kBritishSpelling), std::string::npos) << int(c.style);
  }
}

TEST_F(WriteCommandTest, ASelfTestRunRecordsEachResult) {
  auto& record = write_selftest_record();
  server.script("/chat/completions", streamed("See you at noon."));
  run("write a note saying see you at noon");
  const auto untouched = record.copy();  // not a self-test run: nothing recorded

  services.self_test = true;
  server.script("/chat/completions", streamed("See you at noon."));
  EXPECT_EQ(outcome_name(run("write a note saying see you at noon")), "inserted");
  auto pasted = record.copy();
  EXPECT_EQ(pasted.count, untouched.count + 1);
  EXPECT_EQ(pasted.text, "See you at noon.");
  EXPECT_EQ(pasted.subject, "");
  EXPECT_EQ(pasted.subject_status, "none");
  EXPECT_EQ(pasted.to_status, "unknown");
  EXPECT_EQ(pasted.outcome, "inserted");
  EXPECT_TRUE(pasted.inserted);
  EXPECT_FALSE(pasted.subject_in_body);

  const auto focus = textops::get_focused_element_role(sim.platform().desktop());
  desktop().edit([](platform::SimDesktopState& s) {
    s.apps.insert(s.apps.begin(), platform::sim_text_app(200, "com.example.other", "Other"));
  });
  server.script("/chat/completions", streamed("Back at two."));
  EXPECT_EQ(outcome_name(run("write a note saying back at two", focus)), "write_no_field");
  const auto shown = record.copy();
  EXPECT_EQ(shown.count, untouched.count + 2);
  EXPECT_EQ(shown.text, "Back at two.");
  EXPECT_EQ(shown.subject_status, "card");
  EXPECT_EQ(shown.to_status, "unknown");
  EXPECT_EQ(shown.outcome, "write_no_field");
  EXPECT_FALSE(shown.inserted);
}

TEST_F(WriteCommandTest, TheBlockingEditorCheckRunsOnTheRuntime) {
  runtime::Runtime tasks({.workers = 1, .blocking = 1});
  std::thread::id checked_on;
  auto prepare = [&, inner = target_editor(&readiness_error)] {
    checked_on = std::this_thread::get_id();
    return inner();
  };
  auto ready = block_on_write_check(tasks, prepare, false);
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->model, "writer-model");
  EXPECT_NE(checked_on, std::this_thread::get_id());
  readiness_error = 3;
  EXPECT_EQ(block_on_write_check(tasks, prepare, false).error(), outcome::kEditorTooSlow);
  readiness_error.reset();

  checked_on = {};
  ::setenv("VIRETH_SELFTEST_NO_EDITOR", "1", 1);
  EXPECT_EQ(block_on_write_check(tasks, prepare, true).error(), outcome::kEditorTooSlow);
  EXPECT_EQ(checked_on, std::thread::id{});  // answered without looking at the editor
  EXPECT_TRUE(block_on_write_check(tasks, prepare, false).has_value());  // not a self-test run
  ::unsetenv("VIRETH_SELFTEST_NO_EDITOR");

  const PrepareEditor failing = []() -> std::expected<EditorTarget, std::uint8_t> { throw std::runtime_error("boom"); };
  EXPECT_EQ(block_on_write_check(tasks, failing, false).error(), outcome::kFailed);
  EXPECT_TRUE(capture.contains(log::Level::error, kLogTarget, "Write: the editor check did not run to its end: boom"));
}

TEST(TextHash, SipHashOneThreeOfTheBytesAndAClosingByte) {
  // Worked out by a separate implementation that reproduces the published SipHash-2-4 vectors.
  struct Case {
    std::string text;
    std::uint64_t hash;
  };
  for (const auto& c : std::vector<Case>{{"", 0x30406ea523c53defULL},
                                         {"a", 0x719b50b9a4f0e9f3ULL},
                                         {"See you at noon.", 0xfc3899fe48f767b5ULL},
                                         {"Zo\u00eb", 0x8e2046cab0c51187ULL}})
    EXPECT_EQ(text_hash(c.text), c.hash) << c.text;
}

}  // namespace
}  // namespace vireth::command::write
