// The start of the learn self-test runner (see selftest_start.h).
#include "shell/program/selftest_start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "assistant/desktop_commands/desktop_commands.h"
#include "core/logging/log.h"
#include "dictation/actions/editor_readiness.h"
#include "learning/learn/learning.h"
#include "pages/commands/general/input_setup.h"
#include "shell/program/desktop_surfaces.h"
#include "shell/program/dictation_wiring.h"
#include "shell/program/run.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/bench.h"
#include "startup/learn_selftest/answers/answers.h"
#include "startup/learn_selftest/ask/ask.h"
#include "startup/learn_selftest/ask/convs.h"
#include "startup/learn_selftest/ask/identity.h"
#include "startup/learn_selftest/answers/replay.h"
#include "startup/learn_selftest/card/card.h"
#include "startup/learn_selftest/card/chips.h"
#include "startup/learn_selftest/email/email_text.h"
#include "startup/learn_selftest/email/email_writing.h"

namespace vireth::shell {
namespace {

[[noreturn]] void end_process() {
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

learn_selftest::SelftestHost base_host(App& app) {
  learn_selftest::SelftestHost host;
  host.platform = app.platform.get();
  host.app = app.handle.get();
  host.runtime = app.runtime.get();
  const char* platform = std::getenv("VIRETH_PLATFORM");
  host.key_forms = platform && std::string_view(platform) == "sim" ? learn_selftest::KeyForms::Simulated
                                                                     : learn_selftest::KeyForms::Linux;
  host.send = [&app](std::string_view binding, std::string_view source) { send_to_coordinator(app, binding, source); };
  host.cancel_current_operation = [&app] { app.handle->cancel_current_operation(); };
  host.is_recording = [&app] { return app.recording && app.recording->is_recording(); };
  host.key_simulator = [&app]() -> textops::KeySimulatorSlot* {
    auto* dictation = app.dictation.load(std::memory_order_acquire);
    return dictation ? &dictation->key_simulator() : nullptr;
  };
  if (app.voice_commands) host.ask = &app.voice_commands->ask_services();
  host.tests.emplace("answers", learn_selftest::run_answers_selftest);
  host.tests.emplace("replay", learn_selftest::run_replay_selftest);
  host.tests.emplace("email-text", learn_selftest::run_email_text_selftest);
  host.tests.emplace("email-subject", learn_selftest::run_email_selftest);
  host.tests.emplace("card", learn_selftest::run_card_selftest);
  host.tests.emplace("chips", learn_selftest::run_card_chips_selftest);
  host.tests.emplace("ask60", learn_selftest::run_ask_selftest);
  host.tests.emplace("convs", learn_selftest::run_convs_selftest);
  host.tests.emplace("convs-headless", learn_selftest::run_convs_headless_selftest);
  host.tests.emplace("bench", learn_selftest::run_bench_selftest);
  host.tests.emplace("identity", learn_selftest::run_identity_selftest);
  host.run_spoken_command = [&app](const std::string& text, std::uint8_t kind) {
    if (!app.voice_commands) return command::CommandResult{.outcome = command::outcome::kFailed};
    return app.voice_commands->run(std::nullopt, text, kind);
  };
  host.events = &app.events;
  if (app.desktop) host.panels = &app.desktop->panels();
  host.has_page = [&app](std::string_view label) { return app.page_window && app.page_window(label); };
  host.evaluate_script = [&app](std::string_view label, std::string_view script) -> std::expected<void, std::string> {
    if (!app.page_script || !app.page_script(label, std::string(script))) return std::unexpected(std::string("no page"));
    return {};
  };
  host.learn_from_edits = [&app] { return app.settings().learn_from_edits; };
  if (app.learning) {
    host.learn_watcher = &app.learning->watcher();
    host.fix_store = &app.learning->store();
    host.docs = &app.learning->docs();
  }
  return host;
}

void start_runner(learn_selftest::SelftestHost host, std::string selection, std::function<void()> after) {
  try {
    std::thread([host = std::move(host), selection = std::move(selection), after = std::move(after)] {
      learn_selftest::run_learn_selftest(host, selection);
      after();
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "vireth: cannot start the self-test thread: %s\n", e.what());
    end_process();
  }
}

}  // namespace

void start_learn_selftest(App& app, GtkShell& shell, std::string selection) {
  static PostedMainThread main([&shell](std::function<void()> f) { shell.post(std::move(f)); });
  auto host = base_host(app);
  host.main_thread = &main;
  host.show_main_window = [&app](std::string_view reason) { app.surfaces.show_main_window(reason); };
  host.focus_main_window = [&app] { app.surfaces.show_main_window("self-test"); };
  host.hide_main_window = [&app] { (void)app.surfaces.hide_main_window(); };
  host.main_window_visible = [&app]() -> std::optional<bool> {
    const auto facts = app.surfaces.main_window_facts();
    if (!facts) return std::nullopt;
    return facts->visible;
  };
  host.application_active = [&shell](std::chrono::milliseconds wait) -> std::optional<bool> {
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    shell.post([&shell, answer] {
      const auto facts = shell.main_window_facts();
      answer->set_value(facts && facts->focused);
    });
    if (future.wait_for(wait) != std::future_status::ready) return std::nullopt;
    return future.get();
  };
  host.pointer_position = [&app]() -> std::optional<platform::Point> {
    if (!app.desktop) return std::nullopt;
    return app.desktop->panels().pointer_logical();
  };
  host.prepare_editor = [&app]() -> std::expected<command::EditorTarget, std::uint8_t> {
    auto* dictation = app.dictation.load(std::memory_order_acquire);
    if (!dictation) return std::unexpected(static_cast<std::uint8_t>(actions::EditorReadiness::NotSetUp));
    return command::app_editor(dictation->editor())();
  };
  host.create_keyboard = [&app]() -> std::expected<void, std::string> {
    auto* dictation = app.dictation.load(std::memory_order_acquire);
    if (!dictation) return std::unexpected(std::string("no dictation"));
    return commands::initialize_enigo(*app.platform, dictation->key_simulator());
  };
  host.request_exit = [&app] {
    app.surfaces.quit();
    return true;
  };
  start_runner(std::move(host), std::move(selection), [&app] {
    if (!app.surfaces.quit) end_process();
    app.surfaces.quit();
  });
}

void start_headless_learn_selftest(App& app, runtime::MainThread& main, std::string selection) {
  static textops::KeySimulatorSlot keys;
  auto host = base_host(app);
  // A headless run has no learner of the application's: the phrase sets follow their pastes with
  // a field watcher of their own.
  if (!host.learn_watcher && app.platform) {
    static learn::FieldWatcher watcher(app.platform->desktop(), app.platform->key_listener(), runtime::steady_clock());
    host.learn_watcher = &watcher;
  }
  host.main_thread = &main;
  host.create_keyboard = [&app]() -> std::expected<void, std::string> { return commands::initialize_enigo(*app.platform, keys); };
  host.key_simulator = [] { return &keys; };
  start_runner(std::move(host), std::move(selection), [&app] {
    if (app.transcription) app.transcription->unload_model();
    end_process();
  });
}

}  // namespace vireth::shell
