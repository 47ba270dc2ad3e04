// Spoken commands through a whole command dictation on the simulated computer: the command
// binding records espeak-ng speech, the trained model hears it, and the dictation task hands the
// words to the voice commands, which act on the focused field.
#include <gtest/gtest.h>

#include "assistant/desktop_commands/desktop_commands.h"
#include "assistant/command/entry.h"
#include "assistant/command/insertion_world.h"
#include "dictation/actions/spoken_commands.h"
#include "dictation/spoken_command/result.h"
#include "assistant/answer_card/card.h"
#include "assistant/answer_card/card_record.h"
#include "assistant/knowledge/install.h"
#include "assistant/knowledge/knowledge_app.h"
#include "assistant/knowledge/tables.h"
#include "knowledge/pack/knowledge_file.h"
#include "knowledge/sign/signatures.h"
#include "knowledge/testing/world_facts.h"
#include "dictation/overlay/overlay.h"
#include "platform/sim_shell.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/hotkey.h"
#include "textops/selection.h"
#include "dictation_rig.h"
#include "learning/learn/scripted_transcript.h"
#include "text/about/identity_facts.h"
#include "text/inline_commands.h"
#include "text/utf8_chars.h"
#include "test_llm_server.h"
#include "textops/applied_formats.h"
#include "textops/detached.h"

namespace vireth::dictation_testing {
namespace {

// A rig whose command dictations run through the voice commands, with the loopback chat server as
// the AI editor; the result of each command is kept.
struct CommandRig : InstantRig {
  CommandRig() {
    connect({});
    app.run_command_dictation = [this](std::string utterance, std::optional<clipboard::PrereadResult> preread) {
      auto result = voice->run_dictated(utterance, std::move(preread));
      const auto ran = command::command_run_of(result);
      std::lock_guard lock(results_mutex);
      heard.push_back(utterance);
      results.push_back(std::move(result));
      return ran;
    };
    // Commands found in ordinary dictations: what each was given, and the field and History as
    // they stood when it was handed over.
    app.run_dictated_command = [this](const std::string& utterance, std::uint8_t kind, bool routed) {
      HandedOver handed{utterance, kind, field(), rows().size()};
      auto result = voice->run_in_dictation(utterance, kind, routed);
      const auto ran = command::command_run_of(result);
      std::lock_guard lock(results_mutex);
      handed_over.push_back(std::move(handed));
      if (result) results.push_back(std::move(*result));
      return ran;
    };
    app.run_inline_edits = [this](const std::string& text, const text::InlineOutcome& said) {
      auto edited = voice->run_inline_edits(text, said);
      return actions::EditedDictation{std::move(edited.text), std::move(edited.html)};
    };
    output->remember_last_insertion = [this](const clipboard::LastInsertion& pasted) {
      command::remember_pasted_insertion(records, pasted);
    };
    output->text_just_inserted = [this] { return command::text_caret_follows(records); };
  }
  ~CommandRig() { EXPECT_TRUE(textops::wait_for_detached_tasks(30s)); }

  // The voice commands over the rig's parts, with `more` of the program's hooks set.
  void connect(const std::function<void(command::DesktopCommandParts&)>& more) {
    command::DesktopCommandParts parts{.app = *handle, .platform = sim->platform(), .keys = slot, .records = records};
    parts.history = history.get();
    parts.data_dir = data;
    parts.mark_dictation_scratched = [this](std::int64_t id, bool whole) {
      std::lock_guard lock(results_mutex);
      scratched.emplace_back(id, whole);
    };
    parts.prepare_editor = [this]() -> std::expected<command::EditorTarget, std::uint8_t> {
      command::EditorTarget target;
      target.request.provider.id = "custom";
      target.request.provider.base_url = server.base_url();
      target.request.model = "m";
      target.port = server.port();
      return target;
    };
    if (more) more(parts);
    voice = std::make_unique<command::DesktopCommands>(std::move(parts));
  }

  // One command dictation (the command binding held while `samples` play); waits for its result.
  std::optional<command::CommandResult> command(const std::vector<float>& samples) {
    coord->send("command", "test", true, true);
    EXPECT_TRUE(recording_started());
    play_then_stop(samples, [this] { coord->send("command", "test", false, true); });
    const bool ran = run_until([&] {
      std::lock_guard lock(results_mutex);
      return !results.empty() && jobs_done(*this);
    }, 120s);
    if (!ran) return std::nullopt;
    std::lock_guard lock(results_mutex);
    return results.front();
  }
  std::string heard_words() {
    std::lock_guard lock(results_mutex);
    return heard.empty() ? "" : heard.front();
  }
  // The front application `app_id` with one field holding `text`, [from, to) selected.
  void set_field(const std::string& app_id, const std::string& text, std::int64_t from, std::int64_t to) {
    sim->state().desktop->edit([&](platform::SimDesktopState& s) {
      s.apps.front() = platform::sim_text_app(100, app_id, "Document", text);
      auto& f = s.apps.front().fields.front();
      f.anchor = from;
      f.focus = to;
    });
  }
  // Chrome in front, its page at `url` holding one field with "Hello world", "world" selected.
  void set_browser_page(const std::string& url) {
    auto page = platform::sim_app_from_json(R"({"pid": 100, "app_id": "com.google.chrome", "name": "Chrome", "title": "Doc",
      "window": {"role": "AXWindow", "children": [{"role": "AXWebArea", "attributes": {"AXURL": ")" + url + R"("},
        "children": [{"role": "AXTextArea", "focused": true, "text": "Hello world", "caret": 6, "selection": 5}]}]}})");
    ASSERT_TRUE(page.has_value()) << page.error();
    sim->state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.front() = std::move(*page); });
  }
  // The capture of a command said now: the focus, and `selected` as the selection read.
  command::CommandCapture capture_now(const std::optional<std::string>& selected = std::nullopt) {
    command::CommandCapture capture;
    capture.start_focus = textops::get_focused_element_role(sim->platform().desktop());
    if (selected) capture.start_selection = textops::SelectionRead{textops::SelectionRead::Kind::Text, *selected, std::nullopt, false};
    return capture;
  }
  // How often the copy chord was pressed.
  long copies() {
    return sim->state().desktop->edit([](platform::SimDesktopState& s) {
      return std::count(s.key_log.begin(), s.key_log.end(), "click key 8");  // C
    });
  }

  // The last insertion records read the simulated desktop and its keys.
  command::DesktopInsertionWorld world{sim->platform().desktop(), sim->platform().key_listener(), runtime::steady_clock()};
  command::InsertionRecords records{world};
  test_servers::TestLlmServer server;
  std::unique_ptr<command::DesktopCommands> voice;
  std::vector<std::pair<std::int64_t, bool>> scratched;
  std::mutex results_mutex;
  std::vector<std::string> heard;
  std::vector<command::CommandResult> results;
  struct HandedOver {
    std::string utterance;
    std::uint8_t kind = 0;
    std::string field;
    std::size_t rows = 0;
  };
  std::vector<HandedOver> handed_over;

  // One ordinary dictation of `samples`, heard as `transcript` when one is given; waits until
  // its job has ended and `commands` commands in all have been handed over and have ended.
  void dictate_heard(const std::vector<float>& samples, const std::optional<std::string>& transcript,
                     std::size_t commands) {
    if (transcript) learn::set_selftest_transcript(*transcript);
    dictate(samples);
    EXPECT_TRUE(run_until([&] { return jobs_done(*this) && handed().size() >= commands; }, 60s));
    EXPECT_FALSE(learn::take_selftest_transcript().has_value()) << "the scripted transcript was not used";
  }
  std::vector<HandedOver> handed() {
    std::lock_guard lock(results_mutex);
    return handed_over;
  }
  std::vector<std::string> outcomes() {
    std::lock_guard lock(results_mutex);
    std::vector<std::string> names;
    for (const auto& r : results) names.emplace_back(command::command_outcome_name(r.outcome));
    return names;
  }
  // Whether exactly the characters [from, to) of the field are bold.
  bool bold_exactly(std::size_t from, std::size_t to) {
    return sim->state().desktop->edit([&](platform::SimDesktopState& s) {
      const auto& f = s.apps.front().fields.front();
      if (f.styles.size() < to) return false;
      for (std::size_t i = 0; i < f.styles.size(); ++i)
        if (f.styles[i].bold != (i >= from && i < to)) return false;
      return true;
    });
  }
};

std::string outcome(const command::CommandResult& r) { return std::string(command::command_outcome_name(r.outcome)); }

TEST(CommandDictation, MakeItBoldFormatsTheSelectionAndKeepsNoRecording) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  // An editor that takes rich text (a plain editor ends `no_formatting`); at 150 words a minute
  // the trained model hears "Make it gold". Its selection is read only by copying.
  rig.set_field("com.apple.TextEdit", "Hello world", 6, 11);
  rig.sim->state().desktop->edit([](platform::SimDesktopState& s) {
    auto& f = s.apps.front().fields.front();
    f.reports_selected_text = f.reports_range = false;
  });
  // The dictation's pre-read copies the selection, as the program's does.
  rig.app.capture_command_target = [&rig]() -> std::optional<clipboard::PrereadResult> {
    const auto focus = textops::get_focused_element_role(rig.sim->platform().desktop());
    if (!focus) return std::nullopt;
    std::lock_guard lock(rig.slot.mutex);
    textops::PasteboardRestore restore;
    const auto selection = textops::read_selection(*rig.slot.keyboard, rig.sim->platform(), *focus, false, restore);
    clipboard::PrereadResult read;
    read.text = selection.text;
    read.restore = std::move(restore);
    return read;
  };
  const auto result = rig.command(speech(rig.dir, "Make it bold.", 100));
  ASSERT_TRUE(result.has_value()) << "no command ran";
  EXPECT_EQ(outcome(*result), "bold") << "heard: " << rig.heard_words();
  // One copy by the pre-read and one by the check that the selection is still there before the
  // chords: the runner takes the selection the pre-read handed over instead of copying it again.
  EXPECT_EQ(rig.copies(), 2);
  const bool world_bold = rig.sim->state().desktop->edit([](platform::SimDesktopState& s) {
    const auto& f = s.apps.front().fields.front();
    bool all = f.styles.size() >= 11;
    for (std::size_t i = 6; all && i < 11; ++i) all = f.styles[i].bold;
    for (std::size_t i = 0; all && i < 6; ++i) all = !f.styles[i].bold;
    return all;
  });
  EXPECT_TRUE(world_bold);
  EXPECT_EQ(rig.field(), "Hello world");
  // A spoken command keeps neither a History row nor its recording.
  EXPECT_TRUE(rig.rows().empty());
}

TEST(CommandDictation, AWriteRequestInsertsTheWrittenTextIntoTheFocusedField) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event("Lunch is at noon on Friday.", "stop") + "data: [DONE]\n\n"};
  rig.server.always("/chat/completions", reply);
  // A request to write names the kind of writing; the trained model hears "message" whole (its
  // "note" comes out as "noto", which names none).
  const auto result = rig.command(speech(rig.dir, "Write a message about lunch."));
  ASSERT_TRUE(result.has_value()) << "no command ran";
  EXPECT_EQ(outcome(*result), "inserted") << "heard: " << rig.heard_words();
  EXPECT_EQ(rig.field(), "Lunch is at noon on Friday.");
  EXPECT_FALSE(rig.server.requests().empty());
}

// A spoken request about the page in front: the front window's text is read through
// accessibility and goes to Ask as the question's context, in the model's request; the answer
// card opens for the question holding that text and shows the model's answer. The trained model
// hears "Explain this page." whole when said quickly ("summarise" it does not).
TEST(CommandDictation, AScreenRequestAsksAboutTheFrontWindowsText) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  const std::string text = "The council voted on Tuesday to close the old bridge for repairs until the spring.";
  auto page = platform::sim_app_from_json(R"({"pid": 100, "app_id": "org.example.reader", "name": "Reader", "title": "News",
    "window": {"role": "AXWindow", "children": [{"role": "AXTextArea", "text": ")" + text + R"("}]}})");
  ASSERT_TRUE(page.has_value()) << page.error();
  rig.sim->state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.front() = std::move(*page); });
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event("The old bridge is closed for repairs until the spring.", "stop") +
                  "data: [DONE]\n\n"};
  rig.server.always("/chat/completions", reply);
  const auto result = rig.command(speech(rig.dir, "Explain this page.", 175));
  ASSERT_TRUE(result.has_value()) << "no command ran";
  EXPECT_EQ(outcome(*result), "answered") << "heard: " << rig.heard_words();
  const auto requests = rig.server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests.back().body.find("close the old bridge"), std::string::npos) << "the page's text is not in the request";
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  ASSERT_TRUE(slot.card);
  EXPECT_EQ(slot.card->question, "Explain this page.");
  ASSERT_TRUE(slot.card->highlight);
  EXPECT_EQ(slot.card->highlight->text, text);
}

// The knowledge files of a data folder and a resources folder.
knowledge::KnowledgeApp facts_app(const std::filesystem::path& data, const std::filesystem::path& resources) {
  knowledge::KnowledgeApp facts;
  facts.data_dir = [data]() -> std::expected<std::filesystem::path, std::string> { return data; };
  facts.resource_dir = [resources]() -> std::optional<std::filesystem::path> { return resources; };
  return facts;
}

// A Write request to an office holder, with the verified facts installed: the prompt carries the
// verified holder's line and the draft keeps the name.
TEST(CommandDictation, AWriteRequestToAnOfficeHolderGivesTheVerifiedFactsToThePrompt) {
  const auto resources = std::filesystem::path(::testing::TempDir()) / "office_holder_resources";
  std::filesystem::create_directories(resources / "knowledge");
  knowledge::testing::write_world_facts(resources / "knowledge" / "facts.db");
  knowledge::verified_files().forget("facts");
  const knowledge::KnowledgeApp facts = facts_app(resources / "data", resources);

  CommandRig rig;
  rig.connect([&facts](command::DesktopCommandParts& parts) { parts.knowledge = &facts; });
  rig.set_field("com.apple.TextEdit", "", 0, 0);
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event("Dear Jane Roe, the launch is on Friday.", "stop") + "data: [DONE]\n\n"};
  rig.server.always("/chat/completions", reply);
  const auto result = rig.voice->run(rig.capture_now(), "Write a note to the CEO of Acme about the launch", command::kTalkTalkKey);
  EXPECT_EQ(outcome(result), "inserted");
  const auto requests = rig.server.requests();
  ASSERT_FALSE(requests.empty());
  const std::string& prompt = requests.front().body;
  EXPECT_NE(prompt.find("Verified facts (use these exact names; never name anyone else for these roles): CEO of Acme "
                        "Corporation: Jane Roe."),
            std::string::npos)
      << prompt;
  EXPECT_EQ(rig.field(), "Dear Jane Roe, the launch is on Friday.");
  knowledge::verified_files().forget("facts");
}

// Meaning and facts questions said to Talk are answered on the card from what the build made: the
// meaning lists from WordNet, and the signed facts pack installed through the install path as
// scripts/install-facts-pack installs it. A meaning is explained by the AI editor from the list's
// senses; a fact is answered without it.
TEST(CommandDictation, MeaningAndFactsQuestionsAreAnsweredOnTheCardFromWhatTheBuildMade) {
#ifndef VIRETH_BUILT_FACTS_PACK
  GTEST_SKIP() << "this build is made with a release key and signs no facts pack of its own";
#else
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "built_knowledge";
  fs::remove_all(dir);
  fs::create_directories(dir / "data" / "knowledge");
  fs::create_directories(dir / "resources");
  const fs::path download = dir / "data" / "knowledge" / "download.db";
  fs::copy_file(VIRETH_BUILT_FACTS_PACK, download);
  fs::copy_file(std::string(VIRETH_BUILT_FACTS_PACK) + ".sig", knowledge::path_with_suffix(download, ".sig"));
  const auto installed = knowledge::install_knowledge_file(download, knowledge::path_with_suffix(download, ".sig"),
                                                           dir / "data" / "knowledge" / "facts.db", false);
  ASSERT_TRUE(installed) << installed.error();
  knowledge::verified_files().forget("facts");
  const knowledge::KnowledgeApp facts = facts_app(dir / "data", dir / "resources");
  knowledge::KnowledgeFolders folders;
  folders.resources = [&dir] { return std::optional<fs::path>(dir / "resources"); };
  folders.built_resources = [] { return std::optional<fs::path>(VIRETH_BUILT_RESOURCES); };
  knowledge::set_knowledge_folders(std::move(folders));
  struct Reset {
    ~Reset() {
      knowledge::set_knowledge_folders({});
      knowledge::verified_files().forget("facts");
    }
  } reset;

  CommandRig rig;
  rig.connect([&facts](command::DesktopCommandParts& parts) { parts.knowledge = &facts; });
  rig.set_field("com.apple.TextEdit", "", 0, 0);
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event("It means what the dictionary says.", "stop") + "data: [DONE]\n\n"};
  rig.server.always("/chat/completions", reply);
  struct Case {
    std::string_view question, answer, sent;  // sent: in the request to the editor; empty: no request
  };
  const Case cases[] = {
      {"What does serendipity mean?", "It means what the dictionary says.",
       "Dictionary meaning of \u201cserendipity\u201d (noun)\n\n1. good luck in making unexpected and fortunate discoveries\n"},
      {"What does kick the bucket mean?", "It means what the dictionary says.",
       "1. pass from physical life and lose all bodily attributes and functions necessary to sustain life\n"},
      {"What is the capital of France?", "The capital of France is Paris.", ""},
      {"What currency does Japan use?", "The currency of Japan is the Yen (JPY).", ""},
  };
  for (const Case& c : cases) {
    answer_card::close_answer_card(*rig.handle);
    const std::size_t before = rig.server.requests().size();
    EXPECT_EQ(outcome(rig.voice->run(rig.capture_now(), std::string(c.question), command::kTalkTalkKey)), "answered") << c.question;
    std::string shown;
    EXPECT_TRUE(rig.run_until([&] {
      auto& slot = answer_card::card_slot();
      std::lock_guard lock(slot.mutex);
      if (!slot.card || !slot.card->done || slot.card->question != c.question) return false;
      shown = slot.card->answer;
      return true;
    }, 60s)) << c.question;
    EXPECT_TRUE(shown.starts_with(c.answer)) << c.question << " -> " << shown;
    const auto requests = rig.server.requests();
    if (c.sent.empty()) {
      EXPECT_EQ(requests.size(), before) << c.question;
    } else {
      ASSERT_EQ(requests.size(), before + 1) << c.question;
      const std::string message = nlohmann::json::parse(requests.back().body)["messages"].back()["content"];
      EXPECT_NE(message.find(c.sent), std::string::npos) << c.question << "\n" << message;
    }
  }
  answer_card::close_answer_card(*rig.handle);
#endif
}

// A written text that credits another maker is asked for once more; when the second one does too,
// the fixed statement of who made the assistant goes in instead.
TEST(CommandDictation, AWrittenTextThatClaimsAnotherMakerBecomesTheMakerStatement) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event("I was trained by Google.", "stop") + "data: [DONE]\n\n"};
  rig.server.always("/chat/completions", reply);
  const auto result = rig.command(speech(rig.dir, "Write a message about lunch."));  // heard whole (see above)
  ASSERT_TRUE(result.has_value()) << "no command ran";
  EXPECT_EQ(outcome(*result), "inserted") << "heard: " << rig.heard_words();
  EXPECT_EQ(rig.field(), text::about::identity_fact("maker_short"));
  EXPECT_GE(rig.server.requests().size(), 2u);  // the first text and the identity gate's retry
}

// "Scratch that" takes the last insertion back out of the field; only a dictation's insertion is
// reported to learning from edits, as wholly scratched.
TEST(CommandDictation, ScratchingADictationTellsLearningFromEdits) {
  struct Case {
    std::optional<std::int64_t> dictation_id;
    std::vector<std::pair<std::int64_t, bool>> marked;
  };
  const Case cases[] = {{42, {{42, true}}}, {std::nullopt, {}}};
  for (const auto& c : cases) {
    CommandRig rig;
    rig.set_field("com.apple.TextEdit", "Hello there", 11, 11);
    rig.sim->state().keys->set_seconds_since_input(60.0);  // no input since the insertion
    command::LastInsertion last;
    last.dictation_id = c.dictation_id;
    last.text = "there";
    last.bundle_id = "com.apple.TextEdit";
    last.pid = 100;
    last.time = rig.records.now();
    last.by_command = !c.dictation_id;
    rig.records.remember_last_insertion(last);
    command::CommandCapture capture;
    capture.start_focus = textops::get_focused_element_role(rig.sim->platform().desktop());
    const auto result = rig.voice->run(capture, "scratch that", command::kDictationScratch);
    EXPECT_EQ(outcome(result), "scratched");
    EXPECT_EQ(rig.scratched, c.marked);
  }
}

// A whole utterance that is a spoken command, said as an ordinary dictation with "world" selected:
// addressed to the assistant, an edit command, a bare quick edit. Each formats the selection and
// keeps neither its recording nor a History row. The speech model does not hear the assistant's
// name or a lone "bold", so those two are given as the transcript.
TEST(CommandDictation, AnUtteranceThatIsACommandRunsInsteadOfBeingPasted) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  struct Case {
    std::optional<std::string> transcript;
    std::string utterance;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {"Vireth, make it bold.", "make it bold", command::kTalkDictateKey},
      {std::nullopt, "Make it bold.", command::kDictationInstruction},
      {"Bold.", "Bold.", command::kDictationInstruction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utterance);
    CommandRig rig;
    rig.set_field("com.apple.TextEdit", "Hello world", 6, 11);
    rig.dictate_heard(speech(rig.dir, "Make it bold.", 100), c.transcript, 1);
    const auto handed = rig.handed();
    ASSERT_EQ(handed.size(), 1u) << "no command ran";
    EXPECT_EQ(handed[0].utterance, c.utterance);
    EXPECT_EQ(handed[0].kind, c.kind);
    EXPECT_EQ(rig.outcomes(), std::vector<std::string>{"bold"});
    EXPECT_EQ(rig.field(), "Hello world");
    EXPECT_TRUE(rig.bold_exactly(6, 11));
    EXPECT_TRUE(rig.rows().empty());
    EXPECT_TRUE(fs::is_empty(rig.data / "recordings"));
  }
}

// A long dictation is dictated text, whatever edit words it holds ("make it shorter and simpler"
// in a weekly report): pasted, and kept in History with its recording.
TEST(CommandDictation, ALongDictationIsPastedWhateverEditWordsItHolds) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  rig.set_field("com.apple.TextEdit", "", 0, 0);
  const std::string report =
      "Weekly report. This week we shipped the new login page and fixed three bugs in the export. The tests are "
      "green again. Next week we will make it shorter and simpler for new users, and I will make the release notes "
      "bold and clear.";
  rig.dictate_heard(speech(rig.dir, "This week we shipped the new login page.", 100), report, 0);
  EXPECT_TRUE(rig.handed().empty()) << rig.handed().front().utterance;
  EXPECT_EQ(rig.field(), report);
  const auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().transcription_text, report);
  EXPECT_FALSE(rows.front().closed_by_user);
  EXPECT_TRUE(fs::exists(rig.data / "recordings" / rows.front().file_name));
}

// A spoken command that did nothing with what was said (nothing selected and nothing just
// typed: "highlight first") keeps the words in History with their recording, not pasted; the
// same command that does its work keeps nothing. Said as an ordinary dictation and with the
// command key.
TEST(CommandDictation, ACommandThatDidNothingKeepsItsWordsInHistory) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  struct Case {
    bool command_key;
    bool selected;
    std::string outcome;
    std::size_t rows;
  };
  const Case cases[] = {{false, false, "highlight_first", 1}, {true, false, "highlight_first", 1},
                        {false, true, "bold", 0}, {true, true, "bold", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command_key ? "command key, " : "dictation, ") + c.outcome);
    CommandRig rig;
    rig.set_field("com.apple.TextEdit", "Hello world", c.selected ? 6 : 11, 11);
    rig.app.capture_command_target = [&rig, &c]() -> std::optional<clipboard::PrereadResult> {
      clipboard::PrereadResult read;
      if (c.selected) read.text = "world";
      return read;
    };
    const auto samples = speech(rig.dir, "Make it bold.", 100);
    if (c.command_key) {
      learn::set_selftest_transcript("Make it bold.");
      const auto result = rig.command(samples);
      ASSERT_TRUE(result.has_value()) << "no command ran";
      EXPECT_EQ(outcome(*result), c.outcome);
    } else {
      rig.dictate_heard(samples, "Make it bold.", 1);
      EXPECT_EQ(rig.outcomes(), std::vector<std::string>{c.outcome});
    }
    EXPECT_EQ(rig.field(), "Hello world");
    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), c.rows);
    if (c.rows == 0) {
      EXPECT_TRUE(fs::is_empty(rig.data / "recordings"));
      continue;
    }
    EXPECT_EQ(rows.front().transcription_text, "Make it bold.");
    EXPECT_TRUE(rows.front().closed_by_user);  // not pasted
    EXPECT_TRUE(fs::exists(rig.data / "recordings" / rows.front().file_name));
  }
}

// "Scratch that" at the start of a dictation takes the previous dictation back out of the field
// before the rest is pasted.
TEST(CommandDictation, AScratchOfThePreviousDictationRunsBeforeTheRestIsPasted) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  rig.set_field("com.apple.TextEdit", "", 0, 0);
  const auto samples = speech(rig.dir, "Good morning.", 100);
  rig.dictate_heard(samples, "Good morning.", 0);
  ASSERT_EQ(rig.field(), "Good morning.");
  rig.sim->state().keys->set_seconds_since_input(60.0);  // no input since that dictation
  rig.dictate_heard(samples, "Scratch that. Hello there.", 1);
  const auto handed = rig.handed();
  ASSERT_EQ(handed.size(), 1u) << "no scratch ran";
  EXPECT_EQ(handed[0].utterance, "scratch that");
  EXPECT_EQ(handed[0].kind, command::kDictationScratch);
  EXPECT_EQ(handed[0].field, "Good morning.");
  EXPECT_EQ(rig.outcomes(), std::vector<std::string>{"scratched"});
  // The space before the rest follows the field as the scratch left it, not as it was at the stop.
  EXPECT_EQ(rig.field(), "Hello there.");
  ASSERT_EQ(rig.rows().size(), 2u);
  EXPECT_EQ(rig.rows().front().transcription_text, "Scratch that. Hello there.");
}

// "New line" and "new paragraph" said as dictations of their own put their breaks into the
// field (a text of white space only, yet what was asked for), and the next dictation follows them
// without a space; each is kept in History as not closed.
TEST(CommandDictation, ALineBreakSaidAloneIsPastedAsTheBreak) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  rig.set_field("com.apple.TextEdit", "", 0, 0);
  const auto samples = speech(rig.dir, "Good morning.", 100);
  const struct {
    const char* heard;
    const char* field;
  } steps[] = {{"Good morning.", "Good morning."},
               {"New line.", "Good morning.\n"},
               {"New paragraph.", "Good morning.\n\n\n"},
               {"Hello there.", "Good morning.\n\n\nHello there."}};
  std::size_t rows = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.heard);
    rig.dictate_heard(samples, step.heard, 0);
    EXPECT_EQ(rig.field(), step.field);
    ASSERT_EQ(rig.rows().size(), ++rows);
    EXPECT_EQ(rig.rows().front().transcription_text, step.heard);
    EXPECT_FALSE(rig.rows().front().closed_by_user) << "kept as not pasted";
  }
  EXPECT_TRUE(rig.handed().empty());
}

// Dictated text followed by a request addressed to the assistant: the text is pasted and saved,
// and the request runs after that.
TEST(CommandDictation, ARequestAfterDictatedTextRunsOnceTheTextIsPastedAndSaved) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  rig.set_field("com.apple.TextEdit", "", 0, 0);
  rig.dictate_heard(speech(rig.dir, "Hello there.", 100), "Hello there. Vireth, thank you.", 1);
  const auto handed = rig.handed();
  ASSERT_EQ(handed.size(), 1u) << "no command ran";
  EXPECT_EQ(handed[0].utterance, "thank you");
  EXPECT_EQ(handed[0].kind, command::kTalkDictateKey);
  EXPECT_EQ(handed[0].field, "Hello there.");
  EXPECT_EQ(handed[0].rows, 1u);
  EXPECT_EQ(rig.outcomes(), std::vector<std::string>{"small_talk"});
  EXPECT_EQ(rig.field(), "Hello there.");
}

// Dictated text followed by an edit addressed to the assistant: the edit is the dictation's own
// and acts on its text as it is pasted; no command is handed over. A bold applied earlier in the
// same window arms the paste's own check for a format the paste took from the caret; that check
// must leave the edit's bold alone.
TEST(CommandDictation, AnEditAddressedAfterDictatedTextFormatsThatText) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  rig.set_field("com.apple.TextEdit", "", 0, 0);
  rig.sim->state().keys->set_seconds_since_input(60.0);
  const auto front = textops::get_frontmost_app(rig.sim->platform().desktop());
  ASSERT_TRUE(front.has_value());
  textops::clear_applied_formats();
  textops::rich_paste_text(*front, textops::FormatFlags{.bold = true});
  rig.dictate_heard(speech(rig.dir, "Hello there.", 100), "Hello there. Vireth, make it bold.", 0);
  EXPECT_TRUE(rig.handed().empty());
  EXPECT_EQ(rig.field(), "Hello there.");
  EXPECT_TRUE(rig.bold_exactly(0, 12));
  EXPECT_EQ(rig.rows().size(), 1u);
  textops::clear_applied_formats();
}

// An edit command said as the last sentence of a dictation acts on the dictated text before it
// is pasted.
TEST(CommandDictation, AnEditCommandSaidWithinADictationActsOnItsText) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: the words are not heard");
  CommandRig rig;
  rig.set_field("com.apple.TextEdit", "", 0, 0);
  rig.dictate_heard(speech(rig.dir, "Good morning.", 100), "Good morning. Make it bold.", 0);
  EXPECT_TRUE(rig.handed().empty());
  EXPECT_EQ(rig.field(), "Good morning.");
  EXPECT_TRUE(rig.bold_exactly(0, 13));
  ASSERT_EQ(rig.rows().size(), 1u);
}

// Which utterances are a command as a whole, and how a command after dictated text is split off.
TEST(CommandDictation, SpokenCommandsAreFoundInTheirOrder) {
  struct Case {
    std::string utterance;
    std::optional<actions::FoundCommand> whole;
    std::optional<std::string> dictated;
    std::optional<std::string> after_paste;
  };
  const Case cases[] = {
      {"Vireth, make it bold.", actions::FoundCommand{"make it bold", command::kTalkDictateKey, true}, {}, {}},
      {"Hey vireth, what time is it?", actions::FoundCommand{"what time is it?", command::kTalkDictateKey, true}, {}, {}},
      {"Scratch that.", actions::FoundCommand{"Scratch that.", command::kDictationScratch, false}, {}, {}},
      {" Make it more formal. ", actions::FoundCommand{"Make it more formal.", command::kDictationScratch, false}, {}, {}},
      {"Make it bold.", actions::FoundCommand{"Make it bold.", command::kDictationInstruction, false}, {}, {}},
      {"Shorter.", actions::FoundCommand{"Shorter.", command::kDictationInstruction, false}, {}, {}},
      {"Hello there. Vireth, thank you.", {}, "Hello there.", "thank you"},
      {"Hello there. Vireth, make it bold.", {}, {}, {}},  // the dictation's own edit, done inline
      {"Good morning. Make it bold.", {}, {}, {}},  // the inline pass keeps the text and its command
      // Seventeen words: dictated text, though the words alone would read as an instruction.
      {"This week we shipped the login page and next week we will make it shorter for users.", {}, {}, {}},
      {"Hello there.", {}, {}, {}},
      {"Vireth", {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto found = actions::find_spoken_commands(c.utterance);
    EXPECT_EQ(found.whole.has_value(), c.whole.has_value()) << c.utterance;
    if (found.whole && c.whole) {
      EXPECT_EQ(found.whole->utterance, c.whole->utterance) << c.utterance;
      EXPECT_EQ(found.whole->kind, c.whole->kind) << c.utterance;
      EXPECT_EQ(found.whole->routed, c.whole->routed) << c.utterance;
    }
    EXPECT_EQ(found.dictated, c.dictated) << c.utterance;
    EXPECT_EQ(found.after_paste ? std::optional(found.after_paste->utterance) : std::nullopt, c.after_paste) << c.utterance;
    if (found.after_paste) {
      EXPECT_EQ(found.after_paste->kind, command::kTalkDictateKey) << c.utterance;
    }
  }
}

// A question about an edit is dictated as asked, word for word, with no edit for the inline pass
// to carry out; the same words said as an instruction, or asked of the assistant by name, are
// still a command.
TEST(CommandDictation, AQuestionAboutAnEditIsDictatedAsAsked) {
  struct Case {
    std::string utterance;
    std::optional<std::uint8_t> command;  // the kind of the whole-utterance command; none: dictated
  };
  const Case cases[] = {
      {"Can you make that bold?", std::nullopt},
      {"Could you make it shorter?", std::nullopt},
      {"Can you scratch that?", std::nullopt},
      {"Make it bold?", std::nullopt},
      {"Bold?", std::nullopt},
      {" Can you make this all caps? ", std::nullopt},
      {"Can you make that bold\uFF1F", std::nullopt},
      {"\u00BFPuedes ponerlo en negrita", std::nullopt},
      {"Make that bold.", command::kDictationInstruction},
      {"make that bold", command::kDictationInstruction},
      {"Can you make that bold.", command::kDictationInstruction},  // a polite instruction, not a question
      {"Bold.", command::kDictationInstruction},
      {"Scratch that.", command::kDictationScratch},
      {"Vireth, can you make that bold?", command::kTalkDictateKey},
  };
  for (const auto& c : cases) {
    const auto found = actions::find_spoken_commands(c.utterance);
    ASSERT_EQ(found.whole.has_value(), c.command.has_value()) << c.utterance;
    if (c.command) {
      EXPECT_EQ(found.whole->kind, *c.command) << c.utterance;
      continue;
    }
    EXPECT_FALSE(found.dictated) << c.utterance;
    EXPECT_FALSE(found.after_paste) << c.utterance;
    // What goes on to the paste: the words as asked, no edit steps or instruction for them.
    if (const auto inline_pass = text::apply_inline_commands(c.utterance)) {
      EXPECT_EQ(inline_pass->text, text::trim_white_space(c.utterance)) << c.utterance;
      EXPECT_TRUE(inline_pass->edits.empty()) << c.utterance;
      EXPECT_FALSE(inline_pass->instruction) << c.utterance;
      EXPECT_FALSE(inline_pass->scratched_previous) << c.utterance;
    }
  }
}

// The bare quick edits: a key said alone (greetings, the assistant's name and "please" aside), a
// quick edit as a whole, a mis-heard edit command put right; ordinary words and long ones are not.
TEST(CommandDictation, BareQuickEditsAreMatched) {
  struct Case {
    std::string utterance;
    std::optional<std::string> request;
  };
  const Case cases[] = {
      {"Bold.", "Bold."},
      {"Hey Vireth, okay, bold please.", "Hey Vireth, okay, bold please."},
      {"uncaps", "uncaps"},                // read through the everyday capitals phrasings
      {"Fix.", "Fix."},
      {"Numbered.", "Numbered."},
      {"shorter", "shorter"},              // a lone adjective: a bare key, no quick edit as a whole
      {"Make it more formal.", "Make it more formal."},
      {"aburat", "undo that"},             // its sound-alike form
      {"Thanks.", std::nullopt},           // a bare key that is no edit
      {"Hello there.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(actions::match_bare_quick_edit(c.utterance), c.request) << c.utterance;
  EXPECT_EQ(actions::kBareQuickEditKeys.size(), 33u);
}

// In a browser the formatting chords follow the page the focused field is on, which the program
// reads as the page's address.
TEST(CommandDictation, FormattingInABrowserFollowsThePagesAddress) {
  const struct {
    std::string url, outcome;
  } cases[] = {
      {"https://docs.google.com/document/d/abc/edit", "bold"},
      {"https://example.org/notes", "no_formatting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CommandRig rig;
    rig.set_browser_page(c.url);
    const auto result = rig.voice->run(rig.capture_now(), "make it bold", command::kDictationInstruction);
    EXPECT_EQ(outcome(result), c.outcome);
  }
}

// A command step that takes a while shows itself in the overlay; a translation into a language
// that is not ready opens the Ask page on it with the selected text.
TEST(CommandDictation, ATranslationThatIsNotReadyShowsItsStepAndGoesToTheAskPage) {
  CommandRig rig;
  platform::SimPanels panels;
  runtime::ManualClock clock;
  overlay::OverlayHost host;
  host.panels = &panels;
  host.events = &rig.bus;
  host.clock = &clock;
  host.main_thread = &rig.main;
  host.settings = [&rig] { return rig.handle->store().get_settings().value_or(settings::AppSettings{}); };
  overlay::Overlay overlay(host);
  rig.connect([&overlay](command::DesktopCommandParts& parts) {
    parts.command_working = [&overlay](const command::CommandStep& step) { overlay.overlay_command_working(step); };
  });
  auto sent = std::make_shared<events::RecordingSink>();
  rig.bus.add_sink(sent);
  answer_card::close_answer_card(*rig.handle);
  rig.set_field("com.apple.TextEdit", "Good morning", 0, 12);
  const auto result = rig.voice->run(rig.capture_now("Good morning"), "translate it into Yoruba", command::kDictationInstruction);
  EXPECT_EQ(outcome(result), "translation_not_ready");
  EXPECT_EQ(result.language, "Yoruba");
  const auto working = sent->named("overlay-command-working");
  ASSERT_EQ(working.size(), 1u);
  EXPECT_EQ(working[0].window, std::optional<std::string>("recording_overlay"));
  EXPECT_EQ(working[0].payload, nlohmann::ordered_json({{"code", "translate"}, {"language", "Yoruba"}}));
  // The card opens on the translation it cannot make yet, with the text to translate.
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  ASSERT_TRUE(slot.card.has_value());
  EXPECT_EQ(slot.card->question, "Translate into Yoruba");
  EXPECT_EQ(slot.card->notice, (answer_card::CardNotice{answer_card::CardNotice::Kind::translation_not_ready, "Yoruba",
                                                        "Good morning"}));
}

// The Ask page stays open for a Talk command only while Vireth's main window is shown and has the
// focus; reading aloud, which this build has no voice for, ends `voice_unavailable`.
TEST(CommandDictation, TalkCommandsReadTheMainWindowAndTheVoice) {
  const struct {
    std::optional<command::WindowState> main;
    bool page_open;
  } cases[] = {
      {command::WindowState{true, true}, true},
      {command::WindowState{true, false}, false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    CommandRig rig;
    rig.connect([&c](command::DesktopCommandParts& parts) { parts.main_window = [&c] { return c.main; }; });
    auto& flags = answer_card::ask_page_flags();
    flags.open = true;
    (void)rig.voice->run(rig.capture_now(), "hello", command::kTalkTalkKey);
    EXPECT_EQ(flags.open.load(), c.page_open);
    flags.open = false;
  }
  CommandRig rig;
  rig.set_field("com.apple.TextEdit", "Hello world", 6, 11);
  EXPECT_EQ(outcome(rig.voice->run(rig.capture_now("world"), "read this aloud", command::kTalkTalkKey)), "voice_unavailable");
}

// A Talk command that leaves the answer card open keeps the cancel key registered with the
// shortcut back end for the card.
TEST(CommandDictation, TheCancelKeyStaysRegisteredWhileTheCardIsOpen) {
  CommandRig rig;
  shortcut::ShortcutApp shortcuts(*rig.handle, rig.sim->platform().key_listener(), rig.rt);
  ASSERT_TRUE(shortcut::init_shortcut_backend(shortcuts));
  rig.connect([&shortcuts](command::DesktopCommandParts& parts) {
    parts.register_cancel_shortcut = [&shortcuts] { shortcut::register_cancel_shortcut(shortcuts); };
    parts.unregister_cancel_shortcut = [&shortcuts] { shortcut::unregister_cancel_shortcut(shortcuts); };
  });
  answer_card::close_answer_card(*rig.handle);
  const platform::KeyChord escape{0, static_cast<std::uint8_t>(shortcut::Key::Escape)};
  EXPECT_FALSE(rig.sim->platform().key_listener().grabbed(escape));
  (void)rig.voice->run(rig.capture_now(), "what is the capital of France", command::kTalkTalkKey);
  EXPECT_TRUE(command::command_mode_active());
  EXPECT_TRUE(rig.run_until([&] { return rig.sim->platform().key_listener().grabbed(escape); }, 20s));
  answer_card::close_answer_card(*rig.handle);
}

}  // namespace
}  // namespace vireth::dictation_testing
