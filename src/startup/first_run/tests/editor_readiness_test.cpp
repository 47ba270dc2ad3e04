// Tests of the first run's AI editor: when it may run, its starts, its download and the moment
// it first works.
#include "startup/first_run/editor_readiness.h"

#include <atomic>
#include <thread>

#include "first_run_fixture.h"
#include "core/settings/builtin_modes.h"

namespace vireth::first_run {
namespace {

class EditorTest : public FirstRunTest {
 protected:
  void SetUp() override {
    FirstRunTest::SetUp();
    change([](auto& s) { s.post_process_selected_prompt_id = std::string(settings::kCleanPromptId); });
  }
  void install() override {
    handle->editor_model_installed = [this] { return installed.load(); };
    handle->is_recording = [this] { return recording.load(); };
    app->sidecar_state = [this] { return state.load(); };
    app->start_sidecar = [this](std::string model) {
      std::lock_guard lock(sent_mutex);
      started_models.push_back(std::move(model));
    };
    app->model_downloaded = [this](std::string_view) -> std::optional<bool> { return speech_on_disk.load(); };
    app->start_editor_download = [this]() -> std::expected<model_download::ModelDownloadStatus, std::string> {
      ++downloads;
      if (download_error) return std::unexpected(*download_error);
      return model_download::ModelDownloadStatus{};
    };
    app->editor_download_status = [] { return model_download::ModelDownloadStatus{}; };
    app->editor_download_bytes = [] { return EditorBytes{100, 400}; };
  }
  std::size_t starts() {
    std::lock_guard lock(sent_mutex);
    return started_models.size();
  }
  // Waits until `n` events of that name were sent.
  bool wait_events(std::string_view name, std::size_t n) {
    for (int i = 0; i < 400; ++i) {
      if (events(name).size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::atomic<bool> installed{true}, recording{false}, speech_on_disk{true};
  std::atomic<ollama::SidecarState> state{ollama::SidecarState::NotRunning};
  std::vector<std::string> started_models;
  std::atomic<int> downloads{0};
  std::optional<std::string> download_error;
};

TEST_F(EditorTest, ChoiceOfTheEditorModel) {
  const auto base = stored_record();
  const std::string local(settings::kLocalEditorModel);
  const struct {
    const char* name;
    std::function<void(settings::AppSettings&)> change;
    std::optional<std::uint64_t> memory;
    bool installed;
    std::optional<std::string> model;
  } cases[] = {
      {"ready", [](auto&) {}, std::uint64_t{16} << 30, true, local},
      {"editing off", [](auto& s) { s.post_process_enabled = false; }, std::uint64_t{16} << 30, true, std::nullopt},
      {"another provider", [](auto& s) { s.post_process_provider_id = "custom"; }, std::uint64_t{16} << 30, true, std::nullopt},
      {"no mode", [](auto& s) { s.post_process_selected_prompt_id.reset(); }, std::uint64_t{16} << 30, true, std::nullopt},
      {"Raw", [](auto& s) { s.post_process_selected_prompt_id = std::string(settings::kRawModeId); }, std::uint64_t{16} << 30, true, std::nullopt},
      {"unknown mode", [](auto& s) { s.post_process_selected_prompt_id = "gone"; }, std::uint64_t{16} << 30, true, std::nullopt},
      {"4 GiB", [](auto&) {}, std::uint64_t{4} << 30, true, std::nullopt},
      {"6 GiB", [](auto&) {}, std::uint64_t{6} << 30, true, local},
      {"memory unknown", [](auto&) {}, std::nullopt, true, local},
      {"default not installed", [](auto&) {}, std::uint64_t{16} << 30, false, std::nullopt},
      {"own model not installed", [](auto& s) { s.post_process_models["ollama"] = "llama3:8b"; }, std::uint64_t{16} << 30, false, "llama3:8b"},
      {"measured too slow",
       [this](auto& s) { s.ai_editor_speed = settings::EditorSpeed{90.0, facts->editor_speed_key(std::string(settings::kLocalEditorModel))}; },
       std::uint64_t{16} << 30, true, std::nullopt},
  };
  for (const auto& c : cases) {
    set_memory(c.memory);
    auto s = base;
    c.change(s);
    installed = c.installed;
    EXPECT_EQ(resolve_ai_editor_choice(*app, s), c.model) << c.name;
  }
}

TEST_F(EditorTest, WarmUpStartsTheServerUnlessAStartIsInFlight) {
  warm_ai_editor_for_mode(*app);
  ASSERT_EQ(starts(), 1u);
  EXPECT_EQ(started_models[0], settings::kLocalEditorModel);
  state = ollama::SidecarState::Starting;
  warm_ai_editor_for_mode(*app);
  EXPECT_EQ(starts(), 1u);
  installed = false;  // the default editor not on disk: no warm-up
  state = ollama::SidecarState::NotRunning;
  warm_ai_editor_for_mode(*app);
  EXPECT_EQ(starts(), 1u);
  app->sidecar_state = nullptr;  // no server manager in the state
  installed = true;
  warm_ai_editor_for_mode(*app);
  EXPECT_EQ(starts(), 1u);
}

TEST_F(EditorTest, ProbeMarksARunningEditorOrStartsIt) {
  change([](auto& s) { s.editor_ready_marked = false; });
  probe_editor_readiness(*app, "m");
  EXPECT_EQ(starts(), 1u);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "AI editor: starting it (on disk, not ready yet)"));
  EXPECT_FALSE(*stored_record().editor_ready_marked);
  state = ollama::SidecarState::Running;
  probe_editor_readiness(*app, "m");
  EXPECT_EQ(starts(), 1u);
  EXPECT_TRUE(*stored_record().editor_ready_marked);
}

TEST_F(EditorTest, ReadyOnceAfterTheDownload) {
  change([](auto& s) { s.editor_ready_marked = false; });
  on_editor_ready(*app);
  auto s = stored_record();
  EXPECT_TRUE(*s.editor_ready_marked);
  EXPECT_TRUE(s.editor_aha_pending);
  EXPECT_EQ(events("ai-editor-ready").size(), 1u);
  EXPECT_EQ(events("ai-editor-ready")[0].window, "");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "AI editor: ready after its download"));
  const auto written = inode();
  on_editor_ready(*app);
  EXPECT_EQ(events("ai-editor-ready").size(), 1u);
  EXPECT_EQ(inode(), written);

  change([](auto& s) {  // a ready moment already shown is not asked for again
    s.editor_ready_marked = false;
    s.editor_aha_pending = false;
    s.editor_aha_done = true;
  });
  on_editor_ready(*app);
  EXPECT_FALSE(stored_record().editor_aha_pending);
}

TEST_F(EditorTest, OlderStoreWithAMeasuredSpeedCountsAsMarked) {
  change([](auto& s) {
    s.editor_ready_marked.reset();
    s.ai_editor_speed = settings::EditorSpeed{20.0, "k"};
  });
  on_editor_ready(*app);
  EXPECT_FALSE(stored_record().editor_ready_marked.has_value());
  EXPECT_FALSE(stored_record().editor_aha_pending);
  EXPECT_TRUE(events("ai-editor-ready").empty());
}

TEST_F(EditorTest, CleanSwitchWaitsForTheRecordingAndYieldsToTheUser) {
  change([](auto& s) {
    s.editor_ready_marked = false;
    s.first_run_clean_pending = true;
    s.post_process_selected_prompt_id = "mode_email";
  });
  recording = true;
  on_editor_ready(*app);
  std::this_thread::sleep_for(kCleanSwitchPause * 2);
  EXPECT_EQ(stored_record().post_process_selected_prompt_id, "mode_email");
  EXPECT_TRUE(events("ai-editor-ready").empty());
  recording = false;
  ASSERT_TRUE(wait_events("ai-editor-ready", 1));
  auto s = stored_record();
  EXPECT_EQ(s.post_process_selected_prompt_id, settings::kCleanPromptId);
  EXPECT_FALSE(s.first_run_clean_pending);
  ASSERT_EQ(events("mode-selection-changed").size(), 1u);
  EXPECT_EQ(events("mode-selection-changed")[0].payload, "default_improve_transcriptions");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "First run: the AI editor is ready; the active mode is now Clean"));

  // The user picks a mode while the recording runs: no switch, but the editor is still ready.
  change([](auto& s) {
    s.first_run_clean_pending = true;
    s.post_process_selected_prompt_id = "mode_email";
  });
  recording = true;
  on_editor_ready(*app);  // marked already, a switch pending
  std::this_thread::sleep_for(kCleanSwitchPause);
  change([](auto& s) { s.first_run_clean_pending = false; });
  recording = false;
  ASSERT_TRUE(wait_events("ai-editor-ready", 2));
  EXPECT_EQ(stored_record().post_process_selected_prompt_id, "mode_email");
  EXPECT_EQ(events("mode-selection-changed").size(), 1u);
}

TEST_F(EditorTest, DownloadWaitsForTheSpeechModel) {
  speech_on_disk = false;
  installed = false;
  change([](auto& s) { s.editor_reminder_snoozed_at = 5; });
  ASSERT_TRUE(first_run_editor_download(*app).has_value());
  auto s = stored_record();
  EXPECT_TRUE(s.first_run_clean_pending);
  EXPECT_TRUE(s.editor_download_resume);
  EXPECT_FALSE(s.editor_reminder_snoozed_at.has_value());
  EXPECT_EQ(downloads.load(), 0);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "AI editor download: waits for the speech engine"));

  int loads = 0;
  app->start_model_load = [&]() -> wire::Status {
    ++loads;
    return std::unexpected(std::string("no model"));
  };
  speech_on_disk = true;
  after_speech_model_download(*app);
  EXPECT_EQ(downloads.load(), 1);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "AI editor download: started (100 of 400 bytes)"));
  for (int i = 0; i < 200 && !capture.contains(log::Level::warn, kLogTarget,
                                               "First run: could not switch to the downloaded speech engine: no model");
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(loads, 1);

  ASSERT_TRUE(first_run_editor_download(*app).has_value());  // now on disk: starts at once
  EXPECT_EQ(downloads.load(), 2);
}

TEST_F(EditorTest, ResumeOnlyWhereTheEditorCanRun) {
  installed = false;
  resume_editor_download(*app);  // never asked for
  EXPECT_EQ(downloads.load(), 0);
  change([](auto& s) { s.editor_download_resume = true; });
  set_memory(std::uint64_t{4} << 30);
  resume_editor_download(*app);
  EXPECT_EQ(downloads.load(), 0);
  set_memory(std::nullopt);
  speech_on_disk = false;
  resume_editor_download(*app);
  EXPECT_EQ(downloads.load(), 0);
  speech_on_disk = true;
  download_error = "disk full";
  resume_editor_download(*app);
  EXPECT_EQ(downloads.load(), 1);
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget, "AI editor download: could not start: disk full"));
  EXPECT_TRUE(stored_record().editor_download_resume);
  installed = true;
  resume_editor_download(*app);
  EXPECT_EQ(downloads.load(), 1);
}

TEST_F(EditorTest, SpeechEngineOnDiskWhenItCannotBeTold) {
  speech_on_disk = false;
  EXPECT_FALSE(speech_engine_on_disk(*app));
  change([](auto& s) { s.speech_engine = catalog::SpeechEngineChoice::Custom; });  // no model id
  EXPECT_TRUE(speech_engine_on_disk(*app));
  change([](auto& s) { s.speech_engine = catalog::SpeechEngineChoice::English; });
  app->model_downloaded = [](std::string_view) -> std::optional<bool> { return std::nullopt; };  // unknown id
  EXPECT_TRUE(speech_engine_on_disk(*app));
  app->model_downloaded = nullptr;  // no model manager
  EXPECT_TRUE(speech_engine_on_disk(*app));
}

TEST_F(EditorTest, ReadinessQuestionsOfThePages) {
  std::optional<std::string> asked;
  app->ai_editor_state_ready = [&](const settings::AppSettings& s) {
    asked = s.post_process_selected_prompt_id;
    return s.post_process_enabled;
  };
  change([](auto& s) { s.post_process_selected_prompt_id = "mode_email"; });
  EXPECT_TRUE(ai_editor_ready(*app));
  EXPECT_EQ(asked, settings::kCleanPromptId);
  EXPECT_EQ(stored_record().post_process_selected_prompt_id, "mode_email");
  change([](auto& s) { s.post_process_enabled = false; });
  EXPECT_FALSE(ai_editor_ready(*app));

  change([](auto& s) { s.post_process_enabled = true; });
  installed = false;
  handle->editor_download_state = [](const settings::AppSettings&) { return app::EditorDownloadState{true, 42.7}; };
  const auto downloading = get_ai_modes_status(*app);
  ASSERT_TRUE(downloading.has_value());
  EXPECT_EQ(to_json(*downloading).dump(), R"({"kind":"downloading","percent":42})");
  installed = true;
  EXPECT_FALSE(get_ai_modes_status(*app).has_value());
  EXPECT_EQ(to_json(llm_client::OtherBlock{"off"}).dump(), R"({"kind":"other","code":"off"})");
}

}  // namespace
}  // namespace vireth::first_run
