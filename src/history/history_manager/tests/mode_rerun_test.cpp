// Re-running a mode: word and mode checks, editor states, and what is stored. The pipeline's
// pass is not built yet; ScriptedPass gives the outputs whose handling these tests check.
#include <gtest/gtest.h>

#include "history/history_manager/mode_rerun.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

struct ScriptedPass final : PostProcessingPass {
  std::string state = "ready";
  ProcessOutput output;
  int runs = 0;
  std::string ai_editor_state(const settings::AppSettings&) override { return state; }
  ProcessOutput process_transcription_output(const settings::AppSettings&, const std::string&, bool requested,
                                             bool) override {
    ++runs;
    EXPECT_TRUE(requested);
    return output;
  }
};

class ModeRerun : public HistoryFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager->init_database().has_value());
    ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
      s.post_process_prompts.push_back({"my-plain", "Plain", "", false, false});
      s.post_process_prompts.push_back({"my-edit", "Edit", "Tidy it.", false, true});
      s.post_process_selected_prompt_id = "my-edit";
      return true;
    }).has_value());
  }
  const std::string clean = "my-edit";
  const std::string six = "one two three four five six";
};

TEST_F(ModeRerun, PreviewChecksBeforeRunning) {
  ScriptedPass pass;
  pass.output = {"x", std::string("One, two."), std::string("p"), clean, "ready", false};
  EXPECT_FALSE(preview_mode_on_text(*manager, pass, "one two three four five", clean)->has_value());
  EXPECT_FALSE(preview_mode_on_text(*manager, pass, six, "my-plain")->has_value());
  EXPECT_FALSE(preview_mode_on_text(*manager, pass, six, "nope")->has_value());
  EXPECT_EQ(pass.runs, 0);
  EXPECT_EQ(preview_mode_on_text(*manager, pass, six, clean)->value_or(""), "One, two.");
  pass.output.post_processed_text = "  " + six + "\n";  // the same apart from blanks
  EXPECT_FALSE(preview_mode_on_text(*manager, pass, six, clean)->has_value());
  pass.output.post_processed_text = "Changed.";
  pass.output.post_process_prompt_id.reset();  // the mode was not applied
  EXPECT_FALSE(preview_mode_on_text(*manager, pass, six, clean)->has_value());
  pass.state = "not_downloaded";
  EXPECT_EQ(preview_mode_on_text(*manager, pass, six, clean).error(), "ai_editor_unavailable:not_downloaded");
  MissingPostProcessing missing;
  EXPECT_EQ(preview_mode_on_text(*manager, missing, six, clean).error(), "ai_editor_unavailable:off");
}

TEST_F(ModeRerun, ReprocessStoresTheNewEdit) {
  const auto entry = manager->save_transcription_entry({"vireth-r.wav", "a b c", true, {}, {}, {}, {}, {}, {}});
  ASSERT_TRUE(entry.has_value());
  exec("INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text) VALUES (50, 'e', 1, 't', '  ')");
  ScriptedPass pass;
  pass.output = {"x", std::string("A b c d."), std::string("Clean"), clean, "ready", false};
  EXPECT_EQ(reprocess_history_entry(*manager, pass, 999).error(), "History entry 999 not found");
  EXPECT_EQ(reprocess_history_entry(*manager, pass, 50).error(), "History entry 50 has no stored transcript to reprocess");
  EXPECT_EQ(pass.runs, 0);
  pass.output.edit_failed = true;
  EXPECT_EQ(reprocess_history_entry(*manager, pass, entry->id).error(), "ai_editor_unavailable:failed");
  EXPECT_EQ(scalar("SELECT post_processed_text IS NULL FROM transcription_history WHERE id = 1"), 1);
  pass.output.edit_failed = false;
  auto done = reprocess_history_entry(*manager, pass, entry->id);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->transcription_text, "a b c");
  EXPECT_EQ(done->post_processed_text, "A b c d.");
  EXPECT_EQ(scalar("SELECT word_count FROM dictation_stats_log WHERE history_entry_id = 1"), 4);
  EXPECT_EQ(sink->named("history-update-payload").back().payload["entry"].dump(), to_json(*done).dump());
}

}  // namespace
}  // namespace vireth::history::testing
