// The AI-editor pass end to end: the local model server is the test server program, which relays
// the editor's requests to a loopback server with scripted replies.
#include "dictation/actions/post_process.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "core/history_db/history_db.h"
#include <nlohmann/json.hpp>

#include "transcription/session_switches/session_switches.h"
#include "editor_bench.h"
#include "dictation/guard/settle_reply.h"
#include "core/history_db/history_db.h"
#include "core/logging/log.h"

namespace vireth::actions {
namespace {

using testing::content;
using testing::EditorBench;
using testing::edited;
using test_servers::ScriptedReply;

class EditorPass : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new EditorBench("pass", true); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(bench_->server->sidecar_state(), ollama::SidecarState::Running);
    seen_ = bench_->upstream.requests().size();
  }
  // The chat requests this test made, as JSON bodies.
  std::vector<nlohmann::json> bodies() const {
    std::vector<nlohmann::json> out;
    const auto all = bench_->upstream.requests();
    for (std::size_t i = seen_; i < all.size(); ++i) out.push_back(nlohmann::json::parse(all[i].body));
    return out;
  }
  PostProcessResult run(const std::string& text, std::string_view prompt_id = settings::kCleanPromptId,
                        bool quiet = false) {
    return post_process_transcription(EditorBench::editor_settings(prompt_id), bench_->app, text, true, quiet);
  }

  static EditorBench* bench_;
  std::size_t seen_ = 0;
};
EditorBench* EditorPass::bench_ = nullptr;

constexpr const char* kDictation = "so we should meet on friday to talk about the budget plan for next year";

TEST_F(EditorPass, AGoodEditIsAcceptedAndRecorded) {
  bench_->upstream.script("/chat/completions", edited("We should meet on Friday to talk about the budget plan for next year."));
  const auto r = run(kDictation);
  EXPECT_EQ(r.text, "We should meet on Friday to talk about the budget plan for next year.");
  EXPECT_EQ(r.post_processed_text, r.text);
  EXPECT_EQ(r.post_process_prompt_id, std::string(settings::kCleanPromptId));
  EXPECT_EQ(r.post_process_prompt, std::string("Clean up the dictation."));
  EXPECT_TRUE(r.post_process_requested);
  EXPECT_EQ(r.readiness, EditorReadiness::Ready);
  EXPECT_FALSE(r.notice);

  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 1u);
  const auto& body = sent[0];
  EXPECT_EQ(body["model"], std::string(testing::kModel));
  EXPECT_EQ(body["seed"], 42);
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_EQ(body["top_p"], 1.0);
  EXPECT_EQ(body["reasoning_effort"], "none");
  EXPECT_EQ(body["messages"][0]["content"], "Clean up the dictation.");
  EXPECT_EQ(body["messages"][1]["content"], std::string("Transcript:\n") + kDictation);
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["required"], nlohmann::json::array({"edited_text"}));
}

TEST_F(EditorPass, EachGuardRejectsItsReplyAndKeepsTheCleanedText) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"answers instead of editing",
       "Paris is the capital of France. Reminders can be set in the clock application of any phone."},
      {"drops content", "Budget."},
      {"balloons", std::string(kDictation) + " " + kDictation + " " + kDictation + " " + kDictation + " and more"},
  };
  const std::string dictation = "what is the capital of france and remind me to call my sister tonight";
  for (const auto& c : cases) {
    bench_->upstream.script("/chat/completions", edited(c.reply));
    const auto r = run(c.name == std::string("balloons") ? kDictation : dictation);
    EXPECT_EQ(r.notice, std::string("rejected")) << c.name;
    EXPECT_EQ(r.text, c.name == std::string("balloons") ? kDictation : dictation) << c.name;
    EXPECT_FALSE(r.post_processed_text) << c.name;
    EXPECT_FALSE(r.post_process_prompt_id) << c.name;
  }
}

TEST_F(EditorPass, ATakenBackValueIsSwappedBackOrTheSettledDictationDelivered) {
  // Local settling turns "at five, no, at six" into "at six"; the settled text holds no cue any
  // more, so no settle request is made and only the editor is asked.
  const std::string dictation = "the team will meet at five, no, at six on friday to review the plan";
  const std::string settled = "the team will meet at six on friday to review the plan";
  struct Case {
    std::string reply;
    std::string text;
  } cases[] = {
      {"The team will meet at five on Friday to review the plan.",
       "The team will meet at six on Friday to review the plan."},
      {"The team will meet at five or six on Friday to review the plan.", settled},
  };
  for (const auto& c : cases) {
    bench_->store_settings(EditorBench::editor_settings("mode_professional"));
    bench_->upstream.script("/chat/completions", edited(c.reply));
    const auto r = run(dictation, "mode_professional");
    EXPECT_FALSE(r.notice) << c.reply;
    EXPECT_EQ(r.text, c.text) << c.reply;
  }
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& body : sent) EXPECT_EQ(body["messages"][1]["content"], "Transcript:\n" + settled);
}

TEST_F(EditorPass, ASettleReplyIsAppliedOnlyThroughTheChecks) {
  // The dictation has a cue, so the settle request goes first; its reply names the words to
  // drop, and the editor then sees the settled dictation. A reply that is not JSON, an array or
  // one nested 10,000 deep settles nothing.
  const std::string dictation = "please send the report, never mind, I will do it myself tomorrow";
  const std::string settled = "please send the report, I will do it myself tomorrow";
  const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
  struct Case {
    std::string settle_reply;
    bool applied;
  } cases[] = {
      {R"({"changes": [], "remove": ["never mind,"]})", true},
      {"Sure, here is the settled text.", false},
      {R"([{"changes": [], "remove": ["never mind,"]}])", false},
      {deep, false},
  };
  for (const auto& c : cases) {
    seen_ = bench_->upstream.requests().size();
    bench_->upstream.script("/chat/completions", content(c.settle_reply));
    bench_->upstream.script("/chat/completions", edited("Please send the report. I will do it myself tomorrow."));
    const auto r = run(dictation);
    EXPECT_EQ(r.text, "Please send the report. I will do it myself tomorrow.") << c.settle_reply.substr(0, 40);
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u) << c.settle_reply.substr(0, 40);
    EXPECT_EQ(sent[0]["messages"][0]["content"], std::string(guard::SETTLE_PROMPT));
    EXPECT_EQ(sent[0]["messages"][1]["content"], "Dictation:\n" + dictation);
    EXPECT_EQ(sent[0]["response_format"]["json_schema"]["schema"]["required"], nlohmann::json::array({"changes", "remove"}));
    const std::string transcript = sent[1]["messages"][1]["content"];
    EXPECT_EQ(transcript == "Transcript:\n" + settled, c.applied) << transcript;
  }
}

TEST_F(EditorPass, FailedRequestsKeepTheSettledText) {
  ScriptedReply slow = edited("too late");
  slow.delay_before = std::chrono::milliseconds(2500);
  ScriptedReply server_error;
  server_error.status = 500;
  server_error.body = "{}";
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::size_t requests;
  } cases[] = {
      {"malformed structured output", {content("{edited_text: oops")}, 1},
      {"a number for the edited text", {content(R"({"edited_text": 5})")}, 1},
      {"no usable reply in either form", {server_error, server_error}, 2},
      {"a timeout in both forms", {slow, slow}, 2},
  };
  bench_->app.request_limits.total = std::chrono::milliseconds(1000);
  for (const auto& c : cases) {
    const auto before = bench_->upstream.requests().size();
    for (const auto& reply : c.replies) bench_->upstream.script("/chat/completions", reply);
    log::Capture capture;
    const auto r = run(kDictation);
    EXPECT_EQ(r.notice, std::string("post_process_failed")) << c.name;
    EXPECT_EQ(r.text, kDictation) << c.name;
    EXPECT_FALSE(r.post_processed_text) << c.name;
    EXPECT_TRUE(bench_->upstream.wait_for_requests(before + c.requests, std::chrono::seconds(5))) << c.name;
    EXPECT_EQ(bench_->upstream.requests().size(), before + c.requests) << c.name;
    for (const auto& record : capture.records(kLogTarget)) {
      EXPECT_EQ(record.message.find("oops"), std::string::npos) << "reply content reached the log";
    }
  }
  bench_->app.request_limits = {};
}

TEST_F(EditorPass, AStructuredFailureFallsBackToTheLegacyFormWithTheDictationFenced) {
  ScriptedReply server_error;
  server_error.status = 500;
  server_error.body = "{}";
  bench_->upstream.script("/chat/completions", server_error);
  bench_->upstream.script("/chat/completions", content("We should meet on Friday to talk about the budget plan for next year."));
  const auto r = run(kDictation);
  EXPECT_FALSE(r.notice);
  EXPECT_EQ(r.text, "We should meet on Friday to talk about the budget plan for next year.");
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[1]["messages"].size(), 1u);
  EXPECT_FALSE(sent[1].contains("response_format"));
  EXPECT_EQ(sent[1]["messages"][0]["content"],
            std::string("Clean up the dictation.\n\n<dictation>\n") + kDictation + "\n</dictation>");
}

TEST_F(EditorPass, AnEchoIsMarkedAndNotRejected) {
  bench_->upstream.script("/chat/completions", edited(std::string("  ") + kDictation + "\n"));
  const auto r = run(kDictation);
  EXPECT_EQ(r.notice, std::string("echoed"));
  EXPECT_EQ(r.post_processed_text, std::string("  ") + kDictation + "\n");
  EXPECT_EQ(r.post_process_prompt_id, std::string(settings::kCleanPromptId));
}

TEST_F(EditorPass, AnAnswerAboutWhoMadeTheAssistantIsDropped) {
  bench_->upstream.script("/chat/completions",
                          edited("We should meet on Friday to talk about the budget plan for next year. "
                                 "I am Vireth, made by a big company."));
  const auto r = run(kDictation, "mode_professional");
  EXPECT_EQ(r.text, "We should meet on Friday to talk about the budget plan for next year.");
}

TEST_F(EditorPass, EmailModeFramesTheReplyAndCodeModeIsLeftAlone) {
  bench_->upstream.script("/chat/completions", edited("Thanks for the colour samples, I will send the analysis tomorrow."));
  auto settings = EditorBench::editor_settings("mode_email");
  settings.english_style = settings::EnglishStyle::American;
  const auto email = post_process_transcription(settings, bench_->app,
                                                "thanks for the colour samples i will send the analysis tomorrow", true, false);
  EXPECT_TRUE(email.text.starts_with("Good ")) << email.text;
  EXPECT_NE(email.text.find("\n\nThanks for the color samples, I will send the analysis tomorrow.\n\nBest regards,"),
            std::string::npos)
      << email.text;

  bench_->upstream.script("/chat/completions", edited("Rename the colour variable to colour_name in the parser module."));
  settings.post_process_selected_prompt_id = "mode_code";
  const auto code = post_process_transcription(settings, bench_->app,
                                               "rename the colour variable to colour name in the parser module", true, false);
  EXPECT_EQ(code.text, "Rename the colour variable to colour_name in the parser module.");
}

TEST_F(EditorPass, TheApiKeyIsSentButNeverLogged) {
  auto settings = EditorBench::editor_settings();
  settings.post_process_api_keys.entries["ollama"] = "sk-local-secret";
  bench_->upstream.script("/chat/completions", content("{not json"));
  log::Capture capture;
  const auto r = post_process_transcription(settings, bench_->app, kDictation, true, false);
  EXPECT_EQ(r.notice, std::string("post_process_failed"));
  const auto all = bench_->upstream.requests();
  ASSERT_GT(all.size(), seen_);
  EXPECT_EQ(all.back().header("authorization"), "Bearer sk-local-secret");
  EXPECT_TRUE(capture.contains(log::Level::error, kLogTarget,
                               "Failed to parse structured output JSON: not JSON (9 bytes); falling back to the raw "
                               "transcript"));
  for (const auto& record : capture.records()) {
    EXPECT_EQ(record.message.find("sk-local-secret"), std::string::npos);
    EXPECT_EQ(record.message.find("not json"), std::string::npos);
  }
}

// The pass without an editor request: a mode without AI editing, the editor switched off, and a
// dictation with nothing in it.
TEST(EditorPassWithoutRequest, RawModeOffAndEmptyText) {
  EditorBench bench("no-request", false);
  auto raw = EditorBench::editor_settings("mode_raw");
  auto r = post_process_transcription(raw, bench.app, "meet at five, no, at six", true, false);
  EXPECT_FALSE(r.post_process_requested);
  EXPECT_EQ(r.readiness, EditorReadiness::Ready);
  EXPECT_EQ(r.post_process_prompt_id, std::string("mode_raw"));
  EXPECT_EQ(r.text, "meet at five, no, at six");
  EXPECT_FALSE(r.post_processed_text);

  auto off = EditorBench::editor_settings();
  off.post_process_enabled = false;
  r = post_process_transcription(off, bench.app, "meet at five, no, at six", true, false);
  EXPECT_TRUE(r.post_process_requested);
  EXPECT_EQ(r.readiness, EditorReadiness::Off);
  EXPECT_EQ(r.notice, std::string("ai_editing_off"));
  EXPECT_EQ(r.text, "meet at six");
  EXPECT_FALSE(r.post_processed_text);

  // No manager of the local server: the verdict is failed.
  r = post_process_transcription(EditorBench::editor_settings(), bench.app, "hello there", true, false);
  EXPECT_EQ(r.readiness, EditorReadiness::Failed);
  EXPECT_EQ(r.notice, std::string("post_process_failed"));
  EXPECT_EQ(r.text, "hello there");

  // The caller's veto: nothing asked for.
  r = post_process_transcription(EditorBench::editor_settings(), bench.app, "hello there", false, false);
  EXPECT_FALSE(r.post_process_requested);
  EXPECT_FALSE(r.notice);
}

// The times the entry was applied, as the store holds them.
std::int64_t times_applied(dictionary::DictionaryManager& manager, std::int64_t id) {
  auto db = history_db::open_history_db(manager.database());
  if (!db) return -1;
  auto entries = dictionary::list_entries(db->get());
  if (!entries) return -1;
  for (const auto& e : *entries) {
    if (e.id == id) return e.times_applied;
  }
  return -1;
}

TEST(EditorPassWithoutRequest, TheDictionaryRunsTwiceAndItsUseIsRecordedUnlessQuiet) {
  EditorBench bench("dictionary", false);
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "editor-pass-dictionary";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    auto db = history_db::open_history_db(dir / "history.db");
    ASSERT_TRUE(db);
    ASSERT_EQ(sqlite3_exec(db->get(),
                           "CREATE TABLE personal_dictionary (id INTEGER PRIMARY KEY AUTOINCREMENT, wrong TEXT, right TEXT NOT NULL, "
                           "language TEXT, source TEXT NOT NULL, created_at INTEGER NOT NULL, times_applied INTEGER NOT NULL "
                           "DEFAULT 0, last_applied_at INTEGER, heard_model TEXT);"
                           "CREATE TABLE personal_dictionary_never (entry_id INTEGER NOT NULL, heard TEXT NOT NULL, "
                           "created_at INTEGER NOT NULL, PRIMARY KEY (entry_id, heard));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  dictionary::DictionaryManager manager(dir / "history.db");
  const auto id = manager.add_entry("vyreth", "Vireth", std::nullopt, dictionary::EntrySource::added, false);
  ASSERT_TRUE(id) << id.error();
  bench.app.dictionary = &manager;
  auto raw = EditorBench::editor_settings("mode_raw");
  raw.selected_language = "en";
  auto r = post_process_transcription(raw, bench.app, "open vyreth now", true, true);
  EXPECT_EQ(r.dictionary_text, "open Vireth now");
  EXPECT_EQ(r.text, "open Vireth now");
  ASSERT_EQ(r.dictionary_changes.size(), 1u);
  EXPECT_EQ(r.dictionary_changes[0], (dictionary::AppliedChange{*id, "vyreth", "Vireth", false}));

  // The quiet run counts nothing; the counted run counts the entry once.
  r = post_process_transcription(raw, bench.app, "open vyreth now, vyreth", true, false);
  ASSERT_EQ(r.dictionary_changes.size(), 2u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (times_applied(manager, *id) < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(times_applied(manager, *id), 1);
}

}  // namespace
}  // namespace vireth::actions
