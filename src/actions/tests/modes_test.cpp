// Mode cycling, the built-in mode ids, and the AI editor at launch.
#include <gtest/gtest.h>

#include "actions/cycle_mode.h"
#include "actions/editor_launch.h"
#include "actions/session_switches.h"
#include "editor_bench.h"
#include "logging/log.h"

namespace vireth::actions {
namespace {

using testing::EditorBench;

settings::LLMPrompt mode(std::string id, bool builtin, bool uses_llm) {
  return {id, "Name of " + id, "Edit it.", builtin, uses_llm};
}

struct Toasts {
  std::vector<std::string> payloads;
  explicit Toasts(EditorBench& bench) {
    bench.handle.event_sink = [this](std::string_view, std::string_view event, const wire::OrderedJson& payload) -> wire::Status {
      if (event == "overlay-mode-toast") payloads.push_back(payload.dump());
      return {};
    };
  }
};

TEST(BuiltinModes, WholeIdsOnly) {
  for (const char* id : {"default_improve_transcriptions", "mode_raw", "mode_note", "mode_braindump", "mode_professional"})
    EXPECT_TRUE(is_builtin_mode_id(id)) << id;
  for (const char* id : {"mode_notes", "MODE_NOTE", "mode_", "", "note"}) EXPECT_FALSE(is_builtin_mode_id(id)) << id;
}

TEST(CycleMode, WalksTheEligibleModesInListOrder) {
  const std::vector<settings::LLMPrompt> list = {mode("default_improve_transcriptions", true, true),
                                                 mode("mine", false, true), mode("mode_raw", true, false),
                                                 mode("mode_code", true, true)};
  struct Case {
    const char* name;
    std::optional<std::string> active;
    std::function<void(settings::AppSettings&, EditorBench&)> change;
    std::string next;
    std::string status;
  } cases[] = {
      {"the next mode", "mode_raw", {}, "mode_code", "ready"},
      {"wraps at the end", "mode_code", {}, "default_improve_transcriptions", "ready"},
      {"skips the user's own modes", "default_improve_transcriptions", {}, "mode_raw", "ready"},
      {"from a user's mode", "mine", {}, "mode_raw", "ready"},
      {"unset starts at the first", std::nullopt, {}, "default_improve_transcriptions", "ready"},
      {"editor model missing: only modes without the editor", "mode_code",
       [](auto& s, auto&) { s.post_process_models["ollama"] = std::string(settings::kLocalEditorModel); }, "mode_raw",
       "ready"},
      {"too slow: the same, and said so", "default_improve_transcriptions",
       [](auto& s, auto& b) { s.ai_editor_speed = settings::EditorSpeed{250.0, b.facts.editor_speed_key(testing::kModel)}; },
       "mode_raw", "too_slow_off"},
      {"the only eligible mode stays and is shown again", "mode_raw",
       [](auto& s, auto&) { s.post_process_models["ollama"] = std::string(settings::kLocalEditorModel); }, "mode_raw",
       "ready"},
      {"the editor switched off", "mode_raw", [](auto& s, auto&) { s.post_process_enabled = false; }, "mode_code", "off"},
  };
  for (const auto& c : cases) {
    EditorBench bench("cycle", false);
    auto s = EditorBench::editor_settings();
    s.post_process_prompts = list;
    s.post_process_selected_prompt_id = c.active;
    if (c.change) c.change(s, bench);
    bench.store_settings(s);
    Toasts toasts(bench);
    CycleModeAction(bench.app).start("cycle_mode", "");
    EXPECT_EQ(bench.store.get_settings()->post_process_selected_prompt_id, c.next) << c.name;
    ASSERT_EQ(toasts.payloads.size(), 1u) << c.name;
    EXPECT_EQ(toasts.payloads[0], wire::OrderedJson({{"mode", "Name of " + c.next}, {"status", c.status}}).dump())
        << c.name;
  }
}

TEST(CycleMode, NoEligibleModeChangesNothing) {
  EditorBench bench("cycle-none", false);
  auto s = EditorBench::editor_settings();
  s.post_process_prompts = {mode("mine", false, true)};
  s.post_process_selected_prompt_id = "mine";
  bench.store_settings(s);
  Toasts toasts(bench);
  log::Capture capture;
  CycleModeAction(bench.app).start("cycle_mode", "");
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget, "Cycle mode: no post-processing prompts to cycle through"));
  EXPECT_TRUE(toasts.payloads.empty());
  EXPECT_EQ(bench.store.get_settings()->post_process_selected_prompt_id, std::string("mine"));
}

TEST(EditorAtLaunch, WarmsStartsOrKeepsTheActiveMode) {
  {  // Not installed: nothing at all.
    EditorBench bench("launch-absent", false);
    int warmed = 0;
    bench.handle.warm_ai_editor_for_mode = [&] { ++warmed; };
    first_run_ai_editor_ready(bench.app);
    EXPECT_EQ(warmed, 0);
  }
  {  // Marked by a stored speed and no pending switch: only the warm-up.
    EditorBench bench("launch-marked", false);
    int warmed = 0;
    bench.handle.editor_model_installed = [] { return true; };
    bench.handle.warm_ai_editor_for_mode = [&] { ++warmed; };
    auto s = EditorBench::editor_settings();
    s.ai_editor_speed = settings::EditorSpeed{20.0, "elsewhere"};
    bench.store_settings(s);
    first_run_ai_editor_ready(bench.app);
    EXPECT_EQ(warmed, 1);
  }
  {  // Too slow here: the active mode is kept, the pending switch dropped, the user told once.
    EditorBench bench("launch-slow", false);
    bench.handle.editor_model_installed = [] { return true; };
    std::vector<std::string> events;
    bench.handle.event_sink = [&](std::string_view, std::string_view event, const wire::OrderedJson&) -> wire::Status {
      events.emplace_back(event);
      return {};
    };
    auto s = EditorBench::editor_settings("mode_raw");
    s.first_run_clean_pending = true;
    s.ai_editor_speed = settings::EditorSpeed{250.0, bench.facts.editor_speed_key(testing::kModel)};
    bench.store_settings(s);
    log::Capture capture;
    first_run_ai_editor_ready(bench.app);
    EXPECT_TRUE(capture.contains(log::Level::info, kFirstRunTarget,
                                 "AI editor: on disk but it cannot run here; the active mode is kept"));
    const auto after = bench.store.get_settings();
    EXPECT_FALSE(after->first_run_clean_pending);
    EXPECT_EQ(after->post_process_selected_prompt_id, std::string("mode_raw"));
    EXPECT_EQ(events, std::vector<std::string>{"ai-editor-too-slow"});
  }
}

TEST(EditorAtLaunch, StartsTheServerInTheBackgroundAndStopsIt) {
  EditorBench bench("launch-start", false);
  bench.make_server();
  bench.handle.editor_model_installed = [] { return true; };
  auto s = EditorBench::editor_settings("mode_raw");
  s.editor_ready_marked = false;
  bench.store_settings(s);
  log::Capture capture;
  first_run_ai_editor_ready(bench.app);
  for (int i = 0; i < 400 && bench.ready_calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(bench.ready_calls, 1);
  EXPECT_TRUE(capture.contains(log::Level::info, kFirstRunTarget, "AI editor: starting it (on disk, not ready yet)"));
  EXPECT_EQ(bench.server->sidecar_state(), ollama::SidecarState::Running);

  // Ready now: a second call hands over to the ready step instead of starting again.
  int ready = 0;
  bench.app.on_ai_editor_ready = [&] { ++ready; };
  first_run_ai_editor_ready(bench.app);
  for (int i = 0; i < 100 && ready == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ready, 1);

  stop_local_editor_task(*bench.server);
  EXPECT_EQ(bench.server->sidecar_state(), ollama::SidecarState::NotRunning);
}

}  // namespace
}  // namespace vireth::actions
