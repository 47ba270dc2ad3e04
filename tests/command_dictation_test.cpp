// Spoken commands through a whole command dictation on the simulated computer: the command
// binding records espeak-ng speech, the trained model hears it, and the dictation task hands the
// words to the voice commands, which act on the focused field.
#include <gtest/gtest.h>

#include "command/desktop_commands.h"
#include "command/entry.h"
#include "command/insertion_world.h"
#include "command/result.h"
#include "dictation_rig.h"
#include "test_llm_server.h"
#include "textops/detached.h"

namespace vireth::dictation_testing {
namespace {

// A rig whose command dictations run through the voice commands, with the loopback chat server as
// the AI editor; the result of each command is kept.
struct CommandRig : Rig {
  CommandRig() {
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
    voice = std::make_unique<command::DesktopCommands>(std::move(parts));
    app.run_command_dictation = [this](std::string utterance, std::optional<clipboard::PrereadResult> preread) {
      auto result = voice->run_dictated(utterance, std::move(preread));
      std::lock_guard lock(results_mutex);
      heard.push_back(utterance);
      results.push_back(std::move(result));
    };
  }
  ~CommandRig() { EXPECT_TRUE(textops::wait_for_detached_tasks(30s)); }

  // One command dictation (the command binding held while `samples` play); waits for its result.
  std::optional<command::CommandResult> command(const std::vector<float>& samples) {
    coord->send("command", "test", true, true);
    EXPECT_TRUE(recording_started());
    mic->play_into(1, samples);
    EXPECT_TRUE(mic->wait_until_played(1, 60s));
    coord->send("command", "test", false, true);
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

  // The last insertion records read the simulated desktop and its keys.
  command::DesktopInsertionWorld world{sim->platform().desktop(), sim->platform().key_listener(), runtime::steady_clock()};
  command::InsertionRecords records{world};
  test_servers::TestLlmServer server;
  std::unique_ptr<command::DesktopCommands> voice;
  std::vector<std::pair<std::int64_t, bool>> scratched;
  std::mutex results_mutex;
  std::vector<std::string> heard;
  std::vector<command::CommandResult> results;
};

std::string outcome(const command::CommandResult& r) { return std::string(command::command_outcome_name(r.outcome)); }

TEST(CommandDictation, MakeItBoldFormatsTheSelectionAndKeepsNoRecording) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) GTEST_SKIP() << "No trained speech model in engine/tools/train: the words are not heard";
  CommandRig rig;
  // An editor that takes rich text (a plain editor ends `no_formatting`); at 150 words a minute
  // the trained model hears "Make it gold".
  rig.set_field("com.apple.TextEdit", "Hello world", 6, 11);
  const auto result = rig.command(speech(rig.dir, "Make it bold.", 100));
  ASSERT_TRUE(result.has_value()) << "no command ran";
  EXPECT_EQ(outcome(*result), "bold") << "heard: " << rig.heard_words();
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
  if (!Rig::trained()) GTEST_SKIP() << "No trained speech model in engine/tools/train: the words are not heard";
  CommandRig rig;
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event("Lunch is at noon on Friday.", "stop") + "data: [DONE]\n\n"};
  rig.server.always("/chat/completions", reply);
  const auto result = rig.command(speech(rig.dir, "Write a note about lunch."));
  ASSERT_TRUE(result.has_value()) << "no command ran";
  EXPECT_EQ(outcome(*result), "inserted") << "heard: " << rig.heard_words();
  EXPECT_EQ(rig.field(), "Lunch is at noon on Friday.");
  EXPECT_FALSE(rig.server.requests().empty());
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

}  // namespace
}  // namespace vireth::dictation_testing
