// The builder, set-up, core initialisation and the run events of the desktop shell.
#include "shell/program/run.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "assistant/screen/scroll.h"
#include "dictation/actions/dictation_job.h"
#include "dictation/actions/dictation_outcomes.h"
#include "dictation/actions/editor_launch.h"
#include "dictation/actions/editor_readiness.h"
#include "dictation/actions/exit_steps.h"
#include "dictation/actions/session_cut_plan.h"
#include "audio/engine_abort/self_test_registry.h"
#include "shell/program/self_test_start.h"
#include "dictation/actions/session_records.h"
#include "dictation/actions/transcription_finish.h"
#include "dictation/dictation_activity/dictation_activity.h"
#include "core/decode_config/decode_config.h"
#include "startup/first_run/editor_readiness.h"
#include "startup/first_run/email.h"
#include "startup/first_run/first_run_app.h"
#include "startup/first_run/flow.h"
#include "learning/learn/learning.h"
#include "shell/program/command_surface.h"
#include "shell/program/dictation_wiring.h"
#include "shell/program/desktop_surfaces.h"
#include "shell/program/dictionary_start.h"
#include "shell/program/gtk_shell.h"
#include "shell/program/entry.h"
#include "shell/program/headless.h"
#include "shell/program/history_start.h"
#include "pages/app_config/page_permissions.h"
#include "core/app/login_item.h"
#include "shell/program/second_launch.h"
#include "shell/program/selftest_start.h"
#include "shell/program/start_hooks.h"
#include "shell/program/update_start.h"
#include "shell/program/history_services.h"
#include "shell/program/wiring_check.h"
#include "audio/voice/reading_aloud.h"
#include "dictation/actions/process_hooks.h"
#include "core/log_privacy/log_privacy.h"
#include "core/logging/log.h"
#include "platform/typing_tools.h"
#include "history/history_manager/recovery_files.h"
#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/editor_download.h"
#include "models/model_download_manager/editor_store.h"
#include "transcription/transcription_manager/backend_startup.h"
#include "transcription/transcription_manager/onnx_engines.h"
#include "transcription/name_check/hook.h"
#include "core/app/overlay_state.h"
#include "core/private_files/private_files.h"
#include "shell/quit/quit.h"
#include "core/settings/portable.h"
#include "shell/signal_handle/signal_handle.h"
#include "core/strings/strings.h"
#include "textops/detached.h"
#include "transcribe.h"

namespace vireth::shell {
namespace {

namespace fs = std::filesystem;

// The listener of last resort: an event emitted before a page host has started (or with none, as
// in a headless run) is heard by nobody. It is accepted (an emit fails only when delivery fails)
// and logged at trace.
class UnheardEvents final : public events::Sink {
 public:
  std::expected<void, std::string> deliver(const events::Event& event) override {
    VIRETH_TRACE(kLogTarget, "Event {} not heard: no page is shown", event.name);
    return {};
  }
};

[[noreturn]] void fatal(const std::string& message) {
  VIRETH_ERROR(kLogTarget, "{}", message);
  log::flush();
  std::fprintf(stderr, "vireth: %s\n", message.c_str());
  std::fflush(stderr);
  ::_exit(1);
}

// Hard exit: logs and standard streams flushed, then the process ends at once with status 0.
[[noreturn]] void hard_exit() {
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

// The model and transcription managers, in this order; failures stop start-up.
void create_speech_managers(App& app) {
  model::ModelManagerContext context;
  context.data_dir = app.data_dir;
  context.resources_dir = app.platform->paths().resources_dir();
  if (const char* home = std::getenv("HOME")) context.home = fs::path(home);
  if (const char* hf = std::getenv("HF_HOME")) context.hf_home = std::string(hf);
  if (const char* hub = std::getenv("HF_HUB_CACHE")) context.hf_hub_cache = std::string(hub);
  if (const char* cache = std::getenv("XDG_CACHE_HOME")) context.xdg_cache_home = std::string(cache);
  context.store = app.store.get();
  context.events = &app.events;
  context.runtime = app.runtime.get();
  context.unload_model = [&app] {
    if (app.transcription) app.transcription->unload_model();
  };
  auto models = model::ModelManager::create(std::move(context));
  if (!models) fatal("Failed to initialize model manager: " + models.error());
  app.models = std::move(*models);

  transcription::TranscriptionContext tc;
  tc.store = app.store.get();
  tc.events = &app.events;
  tc.is_recording = [&app] { return app.recording && app.recording->is_recording(); };
  tc.prefers_cpu_fallback = [](std::string_view) { return actions::CPU_FALLBACK.load(); };
  // The speed self-test's chosen configuration sets the thread count of every new session.
  tc.decode_threads_for = [store = app.store.get()](std::string_view model_id, std::string_view backend) {
    const auto settings = store->get_settings();
    return settings ? decode_config::chosen_decode_threads(settings->decode_costs, model_id, backend) : 0;
  };
  auto manager = transcription::TranscriptionManager::create(std::move(tc), app.models);
  if (!manager) fatal("Failed to initialize transcription manager: " + manager.error());
  app.transcription.emplace(std::move(*manager));
}

void prepare_speech_engine(App& app) {
  transcription::init_transcribe_backends();
  transcribe_vireth_set_process_threads_cap(std::max(decode_thread_cap(app), 0));
  transcription::apply_accelerator_settings(app.settings());
}

// The history paths, folders and manager; failures stop start-up, except those History starts
// past (history_start.h): the user learns of them by a notification and in the main window, which
// is shown. The page hosts start after this, so the notice is posted to the loop: the main
// window's page takes it once it listens.
void create_history(App& app, GtkShell& shell) {
  constexpr std::string_view kHistoryTarget = "vireth_app_lib::managers::history";
  const bool selftest = learn_selftest_active.load(std::memory_order_acquire);
  const fs::path recordings = app.data_dir / (selftest ? "selftest-recordings" : "recordings");
  const fs::path database = app.data_dir / (selftest ? "selftest-history.db" : "history.db");
  const fs::path recovery = app.data_dir / "recovery";
  if (selftest) {
    std::error_code ec;
    fs::remove_all(recordings, ec);
    fs::remove(database, ec);
    VIRETH_INFO(kHistoryTarget, "Self-test run: History is selftest-history.db (the user's History is untouched)");
  }
  for (const auto& [folder, line] : {std::pair{recordings, "Created recordings directory: {}"},
                                     std::pair{recovery, "Created recovery directory: {}"}}) {
    std::error_code ec;
    if (fs::exists(folder, ec)) continue;
    if (!fs::create_directories(folder, ec) && ec) fatal(fmt::format("Failed to initialize history manager: {}", ec.message()));
    fs::permissions(folder, fs::perms::owner_all, ec);
    VIRETH_DEBUG(kLogTarget, fmt::runtime(line), folder.string());
  }
  app.history = std::make_unique<history::HistoryManager>(history::HistoryPaths{database, recordings, recovery}, *app.store,
                                                          app.events);
  auto ready = init_history(*app.history);
  if (!ready) fatal(ready.error());
  if (!*ready) return;
  app.surfaces.notify("Vireth", (*ready)->message);
  shell.post([&app, payload = (*ready)->payload()] {
    if (auto sent = app.events.emit_to(kMainWindow, kHistoryNoticeEvent, payload); !sent)
      VIRETH_WARN(kLogTarget, "History's notice not sent to the main window: {}", sent.error());
    else
      VIRETH_INFO(kLogTarget, "History's notice sent to the main window");
    app.surfaces.show_main_window("History's notice");
  });
}

// The coordinator's services: the dictation's actions, the recording's state and the screen read's
// flags, each read when it is called (the dictation is published later in start-up).
coordinator::CoordinatorServices coordinator_services(App& app) {
  return coordinator::CoordinatorServices{
      .find_action = [&app](std::string_view id) -> coordinator::ShortcutAction* {
        auto* dictation = app.dictation.load(std::memory_order_acquire);
        return dictation ? dictation->find_action(id) : nullptr;
      },
      .is_recording = [&app]() -> std::optional<bool> {
        if (!app.recording) return std::nullopt;
        return app.recording->is_recording();
      },
      // A press while a screen read runs finishes its scrolling read.
      .page_read_waiting = [] { return screen::screen_flags().busy.load(); },
      .finish_page_read = [] { screen::screen_flags().finish.store(true); },
      .reset_tray_and_overlay = [&app] {
        if (auto* dictation = app.dictation.load(std::memory_order_acquire)) {
          dictation->dictation().set_tray(actions::TrayIcon::Idle);
          dictation->dictation().hide_overlay();
        }
      },
  };
}

quit::QuitServices quit_services(App& app) {
  quit::QuitServices services;
  if (app.history) {
    services.stopping = quit::QuitStep{"stopping", [&app](quit::Deadline deadline) {
      auto reply = std::make_shared<actions::ExitReplies>();
      actions::exit_stopping_step(*app.history, deadline, reply);
      const auto answer = reply->try_receive();
      return answer && answer->done;
    }};
  }
  if (app.recording && app.recording->is_recording()) {
    // The recording ends on the quit thread; its thread keeps the samples in History.
    auto kept = std::make_shared<std::optional<actions::ClosedRecording>>();
    services.before_recording = [&app, kept] {
      auto closed = app.recording->cancel_recording();
      const double secs = closed ? static_cast<double>(closed->samples.size()) / 16000.0 : 0.0;
      VIRETH_INFO(quit::kLogTarget, "Exit: closing the open recording ({:.1f}s) and keeping it in History", secs);
      if (!closed) return;
      if (auto* dictation = app.dictation.load(std::memory_order_acquire)) actions::cancel_rolling(dictation->dictation());
      auto record = actions::close_open_recording(app.history.get(), closed->binding_id, std::move(closed->samples));
      if (!record.session) record.session = closed->session;
      *kept = std::move(record);
    };
    services.recording = quit::QuitStep{"recording", [&app, kept](quit::Deadline) {
      if (!kept->has_value()) return false;
      if (app.history) actions::finish_closed_recording(*app.history, (*kept)->samples, (*kept)->duration_ms, (*kept)->session);
      return true;
    }};
  }
  services.abort_speed_selftest = [] { engine_abort::cancel_self_test(); };
  if (auto* dictation = app.dictation.load(std::memory_order_acquire)) {
    services.ai_editor = quit::QuitStep{"ai editor", [dictation](quit::Deadline) {
      actions::stop_local_editor_task(dictation->local_server());
      return true;
    }};
  }
  if (app.transcription) {
    auto manager = *app.transcription;
    services.transcription = quit::QuitStep{"transcription", [manager](quit::Deadline deadline) {
      return transcription::quit_transcription_step(manager, deadline, runtime::steady_clock());
    }};
    services.unload_model = [manager] {
      manager.unload_model();
      if (manager.lock_engine()->has_value()) return false;
      return manager.rolling_runs().load() == 0 && manager.engine_holder().load() == 0;
    };
  }
  return services;
}

// When the quit was first asked for, in steady-clock ticks; 0 until then.
std::atomic<std::chrono::steady_clock::rep> quit_asked{0};

// The quit's backstop: from the moment a quit is asked for, the process ends by the quit's
// deadline whatever the main thread is doing (a page call that holds it, a display that does not
// answer); the orderly quit on the main thread keeps to the same deadline and normally ends first.
void arm_quit_deadline(App& app) {
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::rep unset = 0;
  if (!quit_asked.compare_exchange_strong(unset, now.time_since_epoch().count())) return;
  // A thread of its own, detached: it must end the process even when the runtime's threads are
  // the ones that hang.
  try {
    std::thread([&app, deadline = now + quit::kQuitDeadline] {
      std::this_thread::sleep_until(deadline);
      VIRETH_WARN(quit::kLogTarget, "Exit: the quit has not ended by its deadline; Vireth ends now");
      relaunch_if_asked(app);
      hard_exit();
    }).detach();
  } catch (const std::system_error&) {
    VIRETH_WARN(quit::kLogTarget, "Exit: no thread for the quit's deadline; the quit goes on without it");
  }
}

// The run event Exit: the orderly quit, then the end the quit's outcome calls for.
void on_exit(App& app) {
  arm_quit_deadline(app);
  const auto quit_start = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(quit_asked.load()));
  app.handle->request_quit();
  actions::APP_STOPPING.store(true);
  const bool finished = quit::quit_app(quit_services(app), quit_start);
  // A paste puts the user's clipboard back a moment after it, from a background task: those still
  // running end first (within what is left of the quit's time), so that what is handed over below
  // is the user's own clipboard and not the dictated text.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quit_start + quit::kQuitDeadline -
                                                                          std::chrono::steady_clock::now());
  if (!textops::wait_for_detached_tasks(std::max(left, std::chrono::milliseconds(0))))
    VIRETH_WARN(quit::kLogTarget, "Exit: background tasks still running at the quit's deadline");
  // A clipboard that this process serves (the user's own, put back after a paste) would end with it.
  if (auto handed = app.platform->pasteboard().hand_over_to_manager(); !handed)
    VIRETH_WARN(quit::kLogTarget, "Exit: {}", handed.error());
  if (!finished) {
    relaunch_if_asked(app);
    hard_exit();
  }
  if (app.args().transcribe_file) {
    while (std::chrono::steady_clock::now() < quit_start + quit::kQuitDeadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hard_exit();
  }
}

// A windowed instance keeps its data folder to itself for its whole life; a second one on the
// same folder (one that found no listener to hand over to) ends here.
void lock_data_folder(const fs::path& data_dir) {
  const auto made = files::make_private_folder(data_dir);
  for (const auto& problem : files::tighten_private_folder(data_dir))
    VIRETH_WARN(kLogTarget, "The data folder stays open to other users: {}", problem);
  auto locked = made ? FileLock::try_lock(data_dir / kInstanceLockFile) : std::unexpected(made.error());
  if (!locked) {
    std::fprintf(stderr, "vireth: the data folder is not locked: %s\n", locked.error().c_str());
    return;
  }
  if (!*locked) {
    std::fprintf(stderr, "vireth: another Vireth is running on the data folder %s\n", data_dir.c_str());
    ::_exit(1);
  }
  [[maybe_unused]] auto* held = locked->release();  // held until the process ends
}

// The main thread's loop of a headless run: it runs what the self-test hands to the main thread.
runtime::LoopMainThread& headless_main_thread() {
  static runtime::LoopMainThread loop;
  return loop;
}

void start_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    fatal(fmt::format("cannot start a thread: {}", e.what()));
  }
}

// The login item follows the setting `autostart_enabled`.
void apply_login_item(App& app) {
  const auto entry = login_item_path();
  const auto executable = app.platform->paths().executable();
  if (!entry || !executable) return;
  const auto applied = app.settings().autostart_enabled ? enable_login_item(*entry, *executable) : disable_login_item(*entry);
  if (!applied) VIRETH_WARN(kLogTarget, "Login item not applied: {}", applied.error());
}

// The first run's services over the application's, and its steps at every launch.
void start_first_run(App& app) {
  app.first_run = std::make_unique<first_run::FirstRunApp>(*app.handle, app.platform->permissions(), *app.runtime);
  auto& fr = *app.first_run;
  // A dictation pasted and a mode switched tick Home's Get started card.
  app.handle->mark_get_started_item = [&app](app::GetStartedItem item) { first_run::mark_get_started_item(*app.handle, item); };
  fr.coordinator_send = [&app](const first_run::CoordinatorPress& p) {
    if (const auto coordinator = app.coordinator()) coordinator->send(p.binding_id, p.source, p.pressed, p.push_to_talk);
  };
  fr.read_history_row = [&app](std::int64_t id) -> wire::Result<std::optional<first_run::HistoryRow>> {
    auto entry = history::read_history_entry(app.history->paths().database, id);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::optional<first_run::HistoryRow>();
    return std::optional<first_run::HistoryRow>(first_run::HistoryRow{(*entry)->transcription_text, (*entry)->timestamp});
  };
  fr.model_downloaded = [&app](std::string_view id) -> std::optional<bool> {
    const auto info = app.models->find_model(id);
    if (!info) return std::nullopt;
    return info->is_downloaded;
  };
  fr.start_model_load = [&app]() -> wire::Status {
    app.transcription->load_model_async();
    return {};
  };
  fr.show_main_window = [&app] { app.surfaces.show_main_window("first run"); };
  fr.overlay_owned_by_dictation = [] { return overlay::overlay_state().dictation_owns.load(std::memory_order_acquire); };
  fr.overlay_session = [] { return overlay::overlay_state().session.load(std::memory_order_acquire); };
  fr.hide_overlay = [&app](std::uint64_t session) {
    if (app.desktop) app.desktop->overlay().hide_overlay(session);
  };
  fr.finished = [&app] {
    if (app.models) app.models->auto_select_model();
    if (app.transcription) app.transcription->load_model_async();
  };
  // The AI editor's download manager is made with the command surface, after this: read at each call.
  fr.start_editor_download = [&app]() -> std::expected<model_download::ModelDownloadStatus, std::string> {
    if (!app.editor_download) return std::unexpected(std::string("The AI editor download is not available"));
    return app.editor_download->spawn_download_task();
  };
  fr.editor_download_status = [&app]() -> std::expected<model_download::ModelDownloadStatus, std::string> {
    if (!app.editor_download) return std::unexpected(std::string("The AI editor download is not available"));
    return app.editor_download->editor_download_status();
  };
  fr.editor_download_bytes = [&app] {
    const auto model = model_download::pinned_editor_model();
    first_run::EditorBytes bytes{0, model.total()};
    std::optional<fs::path> home;
    if (const char* h = std::getenv("HOME")) home = fs::path(h);
    if (const auto paths = model_download::editor_store_paths(app.data_dir, home))
      bytes.on_disk = model_download::editor_bytes_on_disk(model, *paths).bytes;
    return bytes;
  };
  if (auto* dictation = app.dictation.load(std::memory_order_acquire)) {
    auto& server = dictation->local_server();
    fr.ai_editor_state_ready = [dictation](const settings::AppSettings& s) {
      return actions::editor_readiness(s, dictation->editor()) == actions::EditorReadiness::Ready;
    };
    fr.sidecar_state = [&server] { return server.sidecar_state(); };
    fr.start_sidecar = [&app, &server](std::string model) {
      (void)app.runtime->spawn_blocking([&server, model = std::move(model)] { server.start_sidecar(model); });
    };
    dictation->editor().on_ai_editor_ready = [&fr] { first_run::on_editor_ready(fr); };
    if (app.desktop) {
      dictation->editor().show_mode_toast = [&app](const std::string& mode, const std::string& status, std::optional<unsigned> percent) {
        std::optional<std::uint8_t> shown;
        if (percent) shown = static_cast<std::uint8_t>(std::min(*percent, 100u));
        app.desktop->overlay().show_mode_toast({mode, status, shown}, std::chrono::milliseconds(3000));
      };
    }
  }

  if (app.settings().first_run_step != settings::FirstRunStep::Done && first_run::speech_engine_on_disk(fr)) {
    start_thread([&fr] { first_run::load_speech_model_for_first_run(fr, first_run::kLaunchLoadFailed); });
  }
  first_run::send_pending_updates_email(*app.handle);
  auto* dictation = app.dictation.load(std::memory_order_acquire);
  if (app.handle->editor_model_installed() && dictation) actions::first_run_ai_editor_ready(dictation->editor());
  else first_run::resume_editor_download(fr);
}

// The dictation: actions, output, the coordinator's actions and the shortcuts registered at start
// (a back end that cannot start falls back to the other; with neither, dictation is reachable
// only through signals and second launches).
void start_dictation(App& app, GtkShell& shell) {
  static PostedMainThread main([&shell](std::function<void()> f) { shell.post(std::move(f)); });
  auto* wiring = new DictationWiring(app, main);  // lives until the process ends
  // The tray icon follows the dictation; the change is made on the main thread.
  // The overlay panel and the status item, which the dictation shows its state on.
  app.desktop = new DesktopSurfaces(app, main, shell.main_window_handle());  // lives until the process ends
  if (auto created = app.desktop->create(); !created) fatal("Failed to create the tray icon: " + created.error());
  app.desktop->connect(*wiring);
  app.dictation.store(wiring, std::memory_order_release);
  if (auto registered = wiring->initialize_shortcuts(); !registered)
    VIRETH_ERROR(shortcut::kShortcutTarget, "Shortcuts not registered: {}", registered.error());
}

// Learning from edits over the dictionary and History; its proof line goes to the overlay.
void start_learning(App& app, GtkShell& shell) {
  learn::ProofSurface proof;
  proof.overlay_off = [&app] { return app.settings().overlay_style == settings::OverlayStyle::None; };
  proof.recording = [&app] { return app.recording && app.recording->is_recording(); };
  proof.dictation_owns_overlay = [&app] { return app.desktop && app.desktop->overlay().dictation_owns_overlay(); };
  proof.show_now = [&app, &shell](learn::ProofLine line) {
    if (!app.desktop) return;
    shell.post([&app, line = std::move(line)] {
      app.desktop->overlay().overlay_learned(overlay::LearnedToast{line.words, line.editor_only});
    });
  };
  app.learning = new learn::Learning(learn::LearningSetup{*app.platform, *app.store, *app.dictionary, app.events,
                                                          app.history->paths().database, std::move(proof)});
}

// The core initialisation of a normal start.
void initialize_app(App& app, bool show_tray, bool start_hidden, GtkShell& shell) {
  create_speech_managers(app);
  app.recording = audio::AudioRecordingManager::create(*app.handle, *app.platform, app.transcription->stream_control());
  if (!app.recording) fatal("Failed to initialize recording manager");
  create_history(app, shell);
  prepare_speech_engine(app);
  const auto database = app.history->paths().database;
  app.dictionary = std::make_unique<dictionary::DictionaryManager>(database, [database] { refresh_name_check_words(database); });
  move_custom_words_at_start(*app.store, *app.dictionary);
  tag_heard_forms_at_start(*app.dictionary, app.settings().selected_model);
  start_learning(app, shell);
  install_word_check_hook();
  name_check::register_rescore_hook();
  refresh_name_check_words(database);
  app.handle->is_recording = [&app] { return app.recording->is_recording(); };
  start_dictation(app, shell);
  static PostedMainThread pages_main([&shell](std::function<void()> f) { shell.post(std::move(f)); });
  start_first_run(app);
  // after the services its commands reach
  start_command_surface(app, pages_main, shell.main_window_handle(), update_access(app, shell),
                        [&shell] { shell.main_page_drawn(); });
  // It decides by itself whether the local model server starts at launch; start-up goes on.
  if (auto* dictation = app.dictation.load(std::memory_order_acquire)) actions::sidecar_launch_check(dictation->editor());

  auto targets = signal_handle::SignalTargets{
      [&app](std::string_view binding, std::string_view source) { send_to_coordinator(app, binding, source); },
      [&app] { app.surfaces.quit(); },
  };
  if (auto registered = signal_handle::register_signal_handlers(std::move(targets)); !registered) fatal(registered.error());

  // The tray always exists (made with the dictation above); set-up hides it for --no-tray.
  apply_login_item(app);
  if (auto* dictation = app.dictation.load(std::memory_order_acquire)) install_surface_hooks(dictation->shortcuts());
  start_updates(app, shell);
  (void)show_tray;
  (void)start_hidden;
}

void setup(App& app, std::chrono::sys_seconds start_time, std::optional<std::string> selftest_targets, GtkShell* shell) {
  const auto log_dir = settings::app_log_dir(app.platform->paths());
  log_privacy::sweep_logs(log_dir.value_or(fs::path()), start_time);
  app_nap::set_activity_service(&app.platform->activity());

  if (app.headless()) {
    create_speech_managers(app);
    prepare_speech_engine(app);
    install_word_check_hook();
    name_check::register_rescore_hook();
    const auto& a = app.args();
    if (a.learn_selftest && !a.transcribe_file && !a.list_devices && !a.list_models)
      start_headless_learn_selftest(app, headless_main_thread(), *a.learn_selftest);
    else
      start_thread([&app] { run_headless(app); });
    return;
  }

  const bool hidden_after_update = restore_updates(app);
  const auto settings = app.settings();
  log::set_file_level(app.args().debug ? log::Level::trace : log::Level::info);
  auto coordinator = coordinator::TranscriptionCoordinator::create(coordinator_services(app));
  if (!coordinator) fatal(coordinator.error());
  app.register_coordinator(std::move(*coordinator));

  const auto& a = app.args();
  const bool start_hidden = (settings.start_hidden && a.launched_at_login) || a.start_hidden || selftest_targets.has_value() ||
                            hidden_after_update;
  shell->create_main_window({.place = read_window_place(app.data_dir / kWindowPlaceFile)}, [] {});
  initialize_app(app, !a.no_tray, start_hidden, *shell);

  actions::EngineView engine;
  engine.online_processors = app.facts->online_processors();
  engine.threads_cap = decode_thread_cap(app);
  actions::session_cut_plan(*app.handle, engine);
  start_prewarm(app);
  overlay::overlay_enabled.store(settings.overlay_style != settings::OverlayStyle::None);
  start_thread([] { (void)transcribe::binding::backend_devices(); });

  if (a.no_tray) {
    if (auto hidden = app.desktop->tray().set_visible(false); !hidden)
      VIRETH_ERROR(tray::kTrayTarget, "Failed to set tray visibility: {}", hidden.error());
    else
      VIRETH_INFO(tray::kTrayTarget, "Tray visibility set to: {}", false);
  }
  history::remove_stray_saved_markers(app.history->paths().recovery);
  const auto recovered = history::list_recovery_files(app.history->paths().recovery);
  if (!recovered.empty()) {
    const auto n = recovered.size();
    VIRETH_INFO(kLogTarget, "Found {} pending crash-recovery session(s); forcing main window visible", n);
    const std::string body = n == 1 ? std::string("Your last session was recovered — safe, right here on your device.")
                                    : fmt::format("Your last {} sessions were recovered — safe, right here on your device.", n);
    (void)shell->notify("Vireth", body);
    VIRETH_INFO(kLogTarget, "Crash-recovery notification dispatched successfully");
    shell->show_main_window("crash recovery");
  } else if (!start_hidden || a.no_tray) {
    shell->show_main_window(start_hidden ? "no tray" : "start");
  }
  if (selftest_targets) start_learn_selftest(app, *shell, *selftest_targets);
}

// The wiring records as start-up left them, printed to standard output (see wiring_check.h): the
// coordinator's and the quit's as their functions here make them, the process-wide hooks, a
// learn session's, and those the command surface, History and the updates filled.
void print_wiring_check(App& app, GtkShell& shell) {
  WiringCheck check;
  check.record("CoordinatorServices", coordinator_services(app));
  check.record("QuitServices", quit_services(app));
  if (const auto* hooks = actions::BUSY_OVERLAY_HOOKS.get()) check.record("BusyOverlayHooks", *hooks);
  else check.missing("BusyOverlayHooks");
  if (const auto* hooks = voice::read_aloud_overlay_hooks()) check.record("ReadAloudOverlayHooks", *hooks);
  else check.missing("ReadAloudOverlayHooks");
  if (app.learning) check.record("LearnSessionServices", app.learning->session_services());
  else check.missing("LearnSessionServices");
  add_command_surface_records(app, check);
  add_history_records(check);
  add_update_records(app, shell, check);
  // Each line goes out in one write of its own, so that a log line another thread writes to the
  // same output meanwhile falls between two report lines, never inside one.
  std::fflush(stdout);
  for (auto line : check.lines()) {
    line += '\n';
    for (std::size_t at = 0; at < line.size();) {
      const ssize_t wrote = ::write(STDOUT_FILENO, line.data() + at, line.size() - at);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;
      at += static_cast<std::size_t>(wrote);
    }
  }
}

// The session's keyboard reads the user's typing tool from the settings at each use; the log
// says at start which session this is and how it types, pastes and reaches the clipboard.
void log_input_paths(settings::SettingsStore& store) {
  auto chosen = [&store]() -> std::optional<platform::TypingTool> {
    const auto current = store.get_settings();
    if (!current || current->typing_tool == settings::TypingTool::Auto) return std::nullopt;
    return static_cast<platform::TypingTool>(static_cast<int>(current->typing_tool) - 1);
  };
  platform::use_typing_tool_source(chosen);
  const char* path = std::getenv("PATH");
  for (const auto& line : platform::describe_input_paths(platform::current_desktop_session(), path ? path : "", chosen()))
    VIRETH_INFO(kLogTarget, "{}", line);
}

}  // namespace

App::App(cli::CliArgs args, bool headless) : args_(std::move(args)), headless_(headless) {}
App::~App() = default;

settings::AppSettings App::settings() const {
  auto read = store->get_settings();
  return read ? std::move(*read) : settings::AppSettings{};
}

void send_to_coordinator(const App& app, std::string_view binding_id, std::string_view source) {
  const auto coordinator = app.coordinator();
  if (!coordinator) {
    VIRETH_WARN(signal_handle::kLogTarget, "TranscriptionCoordinator not initialized");
    return;
  }
  coordinator->send(binding_id, source, true, false);
}

void handle_second_instance(App& app, const std::vector<std::string>& args) {
  switch (second_launch_action(args)) {
    case SecondLaunchAction::ShowMainWindow: app.surfaces.show_main_window("a second launch"); break;
    case SecondLaunchAction::DeepLink: VIRETH_DEBUG(kLogTarget, "Deep link received: {}", log::escaped(args[1])); break;
    case SecondLaunchAction::ToggleTranscription: send_to_coordinator(app, "transcribe", "CLI"); break;
    case SecondLaunchAction::ToggleCommand: send_to_coordinator(app, "command", "CLI"); break;
    case SecondLaunchAction::Cancel: app.handle->cancel_current_operation(); break;
    case SecondLaunchAction::RefuseLearnSelftest: VIRETH_INFO(kLogTarget, "{}", kLearnSelftestRefused); break;
  }
}

void run(cli::CliArgs args, const std::vector<std::string>& raw_args) {
  const auto start_time = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const bool headless = entry::is_headless(args);
  std::optional<std::string> selftest_targets;
  if (args.learn_selftest) {
    learn_selftest_active.store(true, std::memory_order_release);
    if (entry::names_app_selftest(*args.learn_selftest)) selftest_targets = args.learn_selftest;
  }
  auto app = std::make_unique<App>(std::move(args), headless);
  app->launch_args = raw_args;
  // The single-instance rule: a later launch hands its arguments to the running instance and ends.
  // Without a listener (the socket's folder is not private, say) this one starts all the same,
  // and the data folder's lock below still keeps it from running beside another instance.
  std::unique_ptr<SingleInstance> instance;
  if (!headless) {
    auto claimed = SingleInstance::claim(instance_socket_path(), raw_args, {}, signal_handle::termination_requested);
    if (!claimed) {
      std::fprintf(stderr, "vireth: single instance: %s\n", claimed.error().c_str());
      if (signal_handle::termination_requested()) ::_exit(1);
    } else if (!*claimed) {
      ::_exit(0);
    } else {
      instance = std::move(*claimed);
    }
  }
  app->platform = platform::make_platform();
  const auto data_dir = settings::app_data_dir(app->platform->paths());
  if (!data_dir) fatal("no data folder: neither XDG_DATA_HOME nor HOME names one");
  app->data_dir = *data_dir;
  if (!headless) lock_data_folder(app->data_dir);
  log::set_message_mask(&log_privacy::mask_home_folder);
  // The logs of a build that kept them in the data folder join the state folder's before it opens.
  const auto moved_logs = log_privacy::move_earlier_logs(app->platform->paths());
  const auto log_dir = settings::app_log_dir(app->platform->paths());
  // The console is standard output, or standard error in a headless run so that the mode's own
  // output stays alone on standard output.
  if (auto logging = log::init({.console = true, .log_dir = log_dir, .level = log::Level::info, .console_on_stderr = headless});
      !logging)
    fatal("building the application failed: " + logging.error());
  if (const auto problem = log::env_filter_problem()) VIRETH_WARN(kLogTarget, "{}", *problem);
  if (moved_logs.moved > 0)
    VIRETH_INFO(kLogTarget, "Moved the log folder's {} files from {} to {}", moved_logs.moved,
                settings::earlier_log_dir(app->platform->paths()).value_or(fs::path()).string(), log_dir->string());
  if (!moved_logs.kept.empty())
    VIRETH_WARN(kLogTarget, "Log files left in {} (the log folder has their names, or they could not move): {}",
                settings::earlier_log_dir(app->platform->paths()).value_or(fs::path()).string(),
                fmt::join(moved_logs.kept, ", "));
  transcription::forward_onnx_logs();

  app->facts = std::make_unique<machine_facts::ComputerFacts>(app->platform->machine(), std::string(settings::kAppVersion));
  settings::StoreContext context;
  context.data_dir = app->data_dir;
  context.system.app_language = settings::app_language_from(app->platform->locale().preferred_languages());
  context.system.binding_chords = settings::platform_binding_chords(app->platform->machine().os_family());
  context.decode_threads =
      decode_config::default_decode_threads(app->facts->online_processors(), app->facts->physical_cpu_count());
  app->store = std::make_unique<settings::SettingsStore>(std::move(context));
  if (auto loaded = app->store->load_settings_at_start(); !loaded) fatal(loaded.error());
  app->handle = std::make_unique<app::AppHandle>(*app->store, *app->facts);
  log_input_paths(*app->store);
  // The blocking pool carries, beside the file, hashing and download work, the knowledge schedule
  // for the whole run and the assistant's streamed answers and screen reads while they last.
  app->runtime = std::make_unique<runtime::Runtime>(runtime::Runtime::Options{.workers = 4, .blocking = 8});
  runtime::use_shared_runtime(app->runtime.get());  // the app, and so its runtime, lives until the process ends

  app->events.add_sink(std::make_shared<UnheardEvents>());
  // What the core's subsystems send the pages through the handle reaches them by the bus.
  app->handle->event_sink = [&events = app->events](std::string_view window, std::string_view event,
                                                    const wire::OrderedJson& payload) { return events.send(window, event, payload); };

  App& a = *app.release();  // lives until the process ends
  auto* listener = instance.release();
  if (a.headless()) {
    setup(a, start_time, selftest_targets, nullptr);
    for (;;) headless_main_thread().run_for(std::chrono::hours(1));  // the headless thread ends the process
  }
  auto shell = GtkShell::create();
  if (!shell) fatal("building the application failed: " + shell.error());
  GtkShell& gtk = **shell;
  gtk.set_notification_icon(a.platform->paths().resources_dir() / "tray_idle_dark.png");
  a.surfaces.show_main_window = [&gtk](std::string_view reason) {
    gtk.post([&gtk, reason = std::string(reason)] { gtk.show_main_window(reason); });
  };
  a.surfaces.hide_main_window = [&gtk] {
    gtk.post([&gtk] { gtk.hide_main_window(); });
    return true;
  };
  // The quit is asked for at once (a dictation's waits end), then the event loop ends; the process
  // ends by the quit's deadline in any case.
  a.surfaces.quit = [&a, &gtk] {
    arm_quit_deadline(a);
    a.handle->request_quit();
    gtk.quit();
  };
  a.surfaces.notify = [&gtk](std::string_view title, std::string_view body) { (void)gtk.notify(title, body); };
  a.surfaces.main_window_facts = [&gtk] { return posted_main_window_facts(gtk); };
  setup(a, start_time, selftest_targets, &gtk);
  if (std::getenv(kWiringCheckEnvVar.data())) gtk.post([&a, &gtk] { print_wiring_check(a, gtk); });
  // From here on every service a later launch reaches exists; requests taken earlier waited for this.
  if (listener) listener->serve([&a](std::vector<std::string> args, std::string) { handle_second_instance(a, args); });
  gtk.run();
  if (const auto place = gtk.main_window_place()) {
    if (auto kept = write_window_place(a.data_dir / kWindowPlaceFile, *place); !kept)
      VIRETH_WARN(kLogTarget, "Main window's place not kept: {}", kept.error());
  }
  on_exit(a);
  relaunch_if_asked(a);
  log::flush();
  std::fflush(stdout);
  ::_exit(0);
}

}  // namespace vireth::shell
