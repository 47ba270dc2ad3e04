// Mode cycling, the built-in mode ids, and the AI editor at launch.
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "dictation/actions/cycle_mode.h"
#include "dictation/actions/editor_launch.h"
#include "transcription/session_switches/session_switches.h"
#include "editor_bench.h"
#include "core/logging/log.h"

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
  // The store seeds the built-in modes in their own order (Raw, Clean, Professional, Message,
  // Email, Code, Note, Brain Dump) and keeps the user's own modes after them.
  struct Case {
    const char* name;
    std::optional<std::string> active;
    std::function<void(settings::AppSettings&, EditorBench&)> change;
    std::string next;
    std::string next_name;
    std::string status;
  } cases[] = {
      {"the next mode", "mode_professional", {}, "mode_message", "Message", "ready"},
      {"wraps at the end, past the user's own modes", "mode_braindump", {}, "mode_raw", "Raw", "ready"},
      {"from a user's mode", "mine", {}, "mode_raw", "Raw", "ready"},
      {"editor model missing: only modes without the editor", "mode_code",
       [](auto&, auto& b) { b.model_installed = false; }, "mode_raw", "Raw", "ready"},
      {"too slow: the same, and said so", "default_improve_transcriptions",
       [](auto& s, auto& b) { s.ai_editor_speed = settings::EditorSpeed{250.0, b.facts.editor_speed_key(testing::kModel)}; },
       "mode_raw", "Raw", "too_slow_off"},
      {"the only eligible mode stays, and the toast says why", "mode_raw",
       [](auto&, auto& b) { b.model_installed = false; }, "mode_raw", "Raw", "only_without_editor"},
      {"the editor switched off", "mode_raw", [](auto& s, auto&) { s.post_process_enabled = false; },
       "default_improve_transcriptions", "Clean", "off"},
  };
  for (const auto& c : cases) {
    EditorBench bench("cycle", false);
    auto s = EditorBench::editor_settings();
    s.post_process_prompts = {mode("mine", false, true)};
    s.post_process_selected_prompt_id = c.active;
    if (c.change) c.change(s, bench);
    bench.store_settings(s);
    Toasts toasts(bench);
    CycleModeAction(bench.app).start("cycle_mode", "");
    EXPECT_EQ(bench.store.get_settings()->post_process_selected_prompt_id, c.next) << c.name;
    ASSERT_EQ(toasts.payloads.size(), 1u) << c.name;
    EXPECT_EQ(toasts.payloads[0], wire::OrderedJson({{"mode", c.next_name}, {"status", c.status}}).dump()) << c.name;
  }
}

TEST(EditorAtLaunch, WarmsStartsOrKeepsTheActiveMode) {
  {  // Not installed: nothing at all.
    EditorBench bench("launch-absent", false);
    bench.model_installed = false;
    int warmed = 0;
    bench.handle.warm_ai_editor_for_mode = [&] { ++warmed; };
    first_run_ai_editor_ready(bench.app);
    EXPECT_EQ(warmed, 0);
  }
  {  // Marked by a stored speed and no pending switch: only the warm-up.
    EditorBench bench("launch-marked", false);
    int warmed = 0;
    bench.handle.warm_ai_editor_for_mode = [&] { ++warmed; };
    auto s = EditorBench::editor_settings();
    s.ai_editor_speed = settings::EditorSpeed{20.0, "elsewhere"};
    bench.store_settings(s);
    first_run_ai_editor_ready(bench.app);
    EXPECT_EQ(warmed, 1);
  }
  {  // Too slow here: the active mode is kept, the pending switch dropped, the user told once.
    EditorBench bench("launch-slow", false);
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

TEST(EditorAtLaunch, TheLaunchCheckStartsTheServerOnlyWhenTheActiveModeCanUseIt) {
  constexpr std::string_view kNotStarting =
      "ollama sidecar: not starting at launch (the active mode does not use it, AI editing is off, another provider, "
      "Light tier, or the editor is not downloaded)";
  struct Case {
    const char* name;
    std::function<void(settings::AppSettings&, EditorBench&)> change;
  };
  const std::vector<Case> cases = {
      {"mode without the editor", [](settings::AppSettings& s, EditorBench&) { s.post_process_selected_prompt_id = "mode_raw"; }},
      {"AI editing off", [](settings::AppSettings& s, EditorBench&) { s.post_process_enabled = false; }},
      {"Light tier", [](settings::AppSettings&, EditorBench& b) { b.sim.state().memory_bytes = std::uint64_t{4} << 30; }},
      {"editor not downloaded", [](settings::AppSettings&, EditorBench& b) { b.model_installed = false; }},
  };
  for (const auto& c : cases) {
    EditorBench bench(std::string("launch-check-") + std::to_string(&c - cases.data()), false);
    bench.make_server();
    auto s = EditorBench::editor_settings();
    c.change(s, bench);
    bench.store_settings(s);
    log::Capture capture;
    sidecar_launch_check(bench.app);
    auto logged = [&] {
      std::size_t n = 0;
      for (const auto& r : capture.records(ollama::kLogTarget)) n += r.level == log::Level::debug && r.message == kNotStarting;
      return n;
    };
    for (int i = 0; i < 200 && logged() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(logged(), 1u) << c.name;
    EXPECT_EQ(bench.server->sidecar_state(), ollama::SidecarState::NotRunning) << c.name;
  }

  EditorBench bench("launch-check-start", false);
  bench.make_server();
  bench.store_settings(EditorBench::editor_settings());
  log::Capture capture;
  sidecar_launch_check(bench.app);
  for (int i = 0; i < 400 && bench.ready_calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(bench.ready_calls, 1);
  EXPECT_EQ(bench.server->sidecar_state(), ollama::SidecarState::Running);
  EXPECT_FALSE(capture.contains(log::Level::debug, ollama::kLogTarget, kNotStarting));
  stop_local_editor_task(*bench.server);
}

}  // namespace
}  // namespace vireth::actions
