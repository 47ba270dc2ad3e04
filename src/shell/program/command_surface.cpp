// The command table and the page host of a desktop run.
#include "shell/program/command_surface.h"

#include "shell/program/desktop_surfaces.h"
#include "shell/program/run.h"
#include "shell/program/self_test_start.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "assistant/answer_card/card.h"
#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/reading_aloud.h"
#include "learning/docs_reader/page_reading.h"
#include "learning/text_range/page.h"
#include "text/search/web_search.h"
#include "assistant/answer_card/card_conversation.h"
#include "assistant/answer_card/history_link.h"
#include "assistant/ask/search_query.h"
#include "dictation/spoken_command/capture.h"
#include "dictation/spoken_command/outcome.h"
#include "assistant/write/compose.h"
#include "assistant/write/write_command.h"
#include "assistant/screen/scroll.h"
#include "dictation/actions/command_capture.h"
#include "dictation/cancel_key/card_typing.h"
#include "dictation/clipboard/paste_job.h"
#include "dictation/actions/process_hooks.h"
#include "models/llm_client/streaming.h"
#include "platform/linux_shell.h"
#include "platform/pasteboard.h"
#include "textops/focus.h"
#include "textops/format_actions.h"
#include "transcription/transcription_coordinator/finish_signal.h"
#include "dictation/actions/editor_launch.h"
#include "pages/commands/dictionary/learn_commands.h"
#include "pages/commands/history/history_commands.h"
#include "assistant/knowledge/mac_dict/dictionary_lookup.h"
#include "learning/learn/learning.h"
#include "dictation/actions/session_cut_plan.h"
#include "dictation/actions/transcription_finish.h"
#include "startup/app_location/app_location.h"
#include "assistant/desktop_commands/desktop_commands.h"
#include "assistant/command/entry.h"
#include "pages/commands/voice_commands/inserted_undo.h"
#include "assistant/command/insertion_world.h"
#include "pages/commands/dictionary/dictionary_commands.h"
#include "pages/commands/general/catalogue.h"
#include "pages/commands/general/general_commands.h"
#include "pages/commands/models/model_selection.h"
#include "startup/first_run/first_run_app.h"
#include "pages/app_config/app_config.h"
#include "shell/program/desktop_surfaces.h"
#include "shell/program/dictation_wiring.h"
#include "shell/program/history_services.h"
#include "shell/program/update_start.h"
#include "shell/program/wiring_check.h"
#include "shell/quit/quit.h"
#include "assistant/knowledge/tables.h"
#include "assistant/knowledge/update.h"
#include "models/model_download_manager/deployment.h"
#include "pages/app_config/page_permissions.h"
#include "startup/auto_update/shared.h"
#include "core/logging/log.h"
#include "models/model_download_manager/editor_download.h"
#include "pages/page_assets/asset_table.h"
#include "pages/page_host/desktop/desktop_host.h"
#include "pages/page_host/loopback/loopback_host.h"
#include "pages/shell_plugins/shell_plugins.h"
#include "shortcuts/shortcut/bindings/shortcut.h"

namespace vireth::shell {
namespace {

// The speech managers, the runtime, what follows a model switch and the AI editor's download.
void add_model_services(App& app, commands::Services& services) {
  services.add_unowned(*app.runtime);
  if (app.models) services.add(app.models);
  if (app.transcription) services.add(std::make_shared<transcription::TranscriptionManager>(*app.transcription));
  commands::ModelSwitchFollowUp follow_up;
  follow_up.recompute_decode_plan = [&app] {
    if (auto* dictation = app.dictation.load(std::memory_order_acquire))
      actions::session_cut_plan(*app.handle, actions::engine_view(dictation->dictation()));
  };
  follow_up.prewarm_and_speed_test = [&app] { start_prewarm(app); };
  services.add(std::make_shared<commands::ModelSwitchFollowUp>(std::move(follow_up)));

  model_download::EditorDownloadContext editor;
  editor.data_dir = app.data_dir;
  if (const char* home = std::getenv("HOME")) editor.home = std::filesystem::path(home);
  editor.store = app.store.get();
  editor.events = &app.events;
  editor.runtime = app.runtime.get();
  editor.warm_ai_editor_for_mode = [&app] { app.handle->warm_ai_editor_for_mode(); };
  editor.first_run_ai_editor_ready = [&app] {
    if (auto* dictation = app.dictation.load(std::memory_order_acquire)) actions::first_run_ai_editor_ready(dictation->editor());
  };
  app.editor_download = model_download::EditorDownloadManager::create(std::move(editor));
  // The AI editor (Ask's model answers among its users) is ready only with its model on disk.
  app.handle->editor_model_installed = [download = app.editor_download] { return download->editor_model_installed(); };
  services.add(app.editor_download);
}

knowledge::KnowledgeApp& knowledge_app(App& app);

// Command Mode's switch, the last insertion records reading this computer's desktop and input,
// and the voice commands: a command dictation runs through them, and the Write undo is theirs.
void add_voice_command_services(App& app, runtime::MainThread& main, commands::Services& services) {
  command::CommandModeSwitch mode{actions::COMMAND_DICTATION};
  mode.is_recording = [&app] { return app.recording && app.recording->is_recording(); };
  mode.answer_card_mic_toggle = [&app](bool on) { command::answer_card_mic_toggle(*app.handle, actions::COMMAND_DICTATION, on); };
  services.add(std::make_shared<command::CommandModeSwitch>(std::move(mode)));
  // Lives until the process ends, as the platform does.
  auto* world = new command::DesktopInsertionWorld(app.platform->desktop(), app.platform->key_listener(), runtime::steady_clock());
  command::connect_insertion_world(world);

  auto* wiring = app.dictation.load(std::memory_order_acquire);
  if (!wiring) return;
  command::DesktopCommandParts parts{*app.handle, *app.platform, wiring->key_simulator()};
  parts.history = app.history.get();
  parts.main_thread = &main;
  parts.data_dir = app.data_dir;
  parts.prepare_editor = command::app_editor(wiring->editor());
  parts.editor = &wiring->editor();
  parts.knowledge = &knowledge_app(app);
  parts.self_test = learn_selftest_active.load(std::memory_order_acquire);
  if (auto* learning = app.learning)
    parts.mark_dictation_scratched = [learning](std::int64_t dictation_id, bool) {
      if (dictation_id >= 0) learning->watcher().mark_dictation_scratched(static_cast<std::uint64_t>(dictation_id));
    };
  if (app.desktop)
    parts.command_working = [&overlay = app.desktop->overlay()](const command::CommandStep& step) {
      overlay.overlay_command_working(step);
    };
  auto& shortcuts = wiring->shortcuts();
  parts.register_cancel_shortcut = [&shortcuts] { shortcut::register_cancel_shortcut(shortcuts); };
  parts.unregister_cancel_shortcut = [&shortcuts] { shortcut::unregister_cancel_shortcut(shortcuts); };
  parts.main_window = [&app]() -> std::optional<command::WindowState> {
    const auto facts = app.surfaces.main_window_facts();
    if (!facts) return std::nullopt;
    return command::WindowState{facts->visible, facts->focused};
  };
  parts.learn_proof_state = [&app](std::int64_t dictation_id) -> std::optional<std::int64_t> {
    if (!app.learning || dictation_id < 0) return std::nullopt;
    return app.learning->saves().history_entry_for_token(static_cast<std::uint64_t>(dictation_id));
  };
  // Lives until the process ends, as the dictation that calls it does.
  auto* voice = new command::DesktopCommands(std::move(parts));
  app.voice_commands = voice;
  // The Ask page and the card's conversation buttons ask through the same commands.
  auto& card = answer_card::card_host();
  card.self_test = learn_selftest_active.load(std::memory_order_acquire);
  card.ask = [voice](const std::string& question) {
    return std::string(command::command_outcome_name(voice->services().run_ask(command::AskRequest{question, {}, 0}).outcome));
  };
  card.run_spoken = [voice](const std::string& text) {
    return std::string(command::command_outcome_name(voice->run(std::nullopt, text, command::kTalkTalkKey).outcome));
  };
  card.press_talk = [&app](std::string_view source) { send_to_coordinator(app, "command", source); };
  card.start_search_query = [&app, prepare = command::app_editor(wiring->editor())](
                                std::uint64_t request, std::string question, std::vector<answer_card::CardTurn> thread) {
    command::ask::SearchQueryTask task{request, std::move(question), {}, prepare,
                                      [](std::string_view q) { return text::search::web_search_query(q); }};
    for (auto& turn : thread) task.thread.push_back({std::move(turn.question), std::move(turn.answer), turn.id});
    (void)app.runtime->spawn([task = std::move(task)] { command::ask::web_search_query_prompt(task); });
  };
  wiring->dictation().run_command_dictation = [&app, voice](std::string utterance,
                                                            std::optional<clipboard::PrereadResult> preread) {
    const auto result = voice->run_dictated(utterance, std::move(preread));
    if (app.desktop) app.desktop->overlay().overlay_command_result(app.desktop->overlay().session(), result);
    return command::command_run_of(result);
  };
  wiring->dictation().run_dictated_command = [&app, voice](const std::string& utterance, std::uint8_t kind, bool routed) {
    const auto result = voice->run_in_dictation(utterance, kind, routed);
    if (result && app.desktop) app.desktop->overlay().overlay_command_result(app.desktop->overlay().session(), *result);
    return command::command_run_of(result);
  };
  wiring->dictation().run_inline_edits = [voice](const std::string& text, const text::InlineOutcome& said) {
    auto edited = voice->run_inline_edits(text, said);
    return actions::EditedDictation{std::move(edited.text), std::move(edited.html)};
  };
  wiring->output().remember_last_insertion = [](const clipboard::LastInsertion& pasted) {
    command::remember_pasted_insertion(command::insertion_records(), pasted);
  };
  wiring->output().text_just_inserted = [] { return command::text_caret_follows(command::insertion_records()); };
  services.add(std::make_shared<commands::InsertedTextUndo>(commands::InsertedTextUndo{[voice] { return voice->undo_inserted(); }}));
  // The answer card inserts through the voice commands' paste with read-back.
  answer_card::card_host().paste_with_readback = [voice](const std::string& text) {
    return voice->services().paste_with_readback(text);
  };
}

// The tables that come with the resources (dated facts, joke bank and seen list, established
// answers): their folders, and their loading off the main thread at start-up.
void add_knowledge_tables(App& app) {
  knowledge::KnowledgeFolders folders;
  folders.resources = [&app]() -> std::optional<std::filesystem::path> { return app.platform->paths().resources_dir(); };
  folders.data = [&app]() -> std::optional<std::filesystem::path> { return app.data_dir; };
  folders.built_resources = []() -> std::optional<std::filesystem::path> { return VIRETH_BUILT_RESOURCES; };
  folders.system_dictionary = knowledge::dictionary_definition;
  knowledge::set_knowledge_folders(std::move(folders));
  (void)app.runtime->spawn_blocking([] {
    auto& tables = knowledge::knowledge_tables();
    (void)tables.dated_facts_table();
    (void)tables.humour_bank();
    (void)tables.established_answers();
  });
}

// The knowledge packs' side of the application (it lives until the process ends, as the update
// thread and the Write commands that read it do), made on the first call.
knowledge::KnowledgeApp& knowledge_app(App& app) {
  static knowledge::KnowledgeApp* knowledge = [&app] {
    auto* made = new knowledge::KnowledgeApp;
    made->data_dir = [&app]() -> std::expected<std::filesystem::path, std::string> { return app.data_dir; };
    made->resource_dir = [&app]() -> std::optional<std::filesystem::path> { return app.platform->paths().resources_dir(); };
    const char* checks = std::getenv(kUpdateChecksEnvVar.data());
    const bool switched_off = checks && std::string_view(checks) == "off";
    made->network_switched_off = switched_off;
    made->update_checks_enabled = [&app, switched_off] {
      const auto settings = app.store->get_settings();
      return !switched_off && settings && settings->update_checks_enabled;
    };
    made->is_recording = [&app] { return app.recording && app.recording->is_recording(); };
    made->is_quitting = [] { return quit::quitting.load(std::memory_order_acquire); };
    made->emit = [&app](std::string_view event, const nlohmann::ordered_json& payload) { (void)app.events.emit(event, payload); };
    made->runtime = app.runtime.get();
    if (auto server = model_download::knowledge_endpoint_override()) {
      made->server = std::move(server->server);
      made->ca_file = std::move(server->ca_file);
    }
    knowledge::use_real_clock(*made);
    return made;
  }();
  return *knowledge;
}

// The knowledge service of the pages and the start of the update thread.
void add_knowledge_services(App& app, commands::Services& services) {
  auto& knowledge = knowledge_app(app);
  services.add_unowned(knowledge);
  knowledge::start_knowledge_updates(knowledge);
  add_knowledge_tables(app);
}

// The answer card's host: the panels (and the keyboard for typing into the card), the desktop's
// front application, the main thread, the History link, the browser, and the card's keys through
// the shortcuts; then its panel, hidden.
void start_answer_card(App& app, runtime::MainThread& main) {
  auto& host = answer_card::card_host();
  auto& desktop = app.platform->desktop();
  host.app = app.handle.get();
  if (app.desktop) {
    host.panels = &app.desktop->panels();
    // Typing into the card: its panel takes the keyboard, and gives it back after. A card
    // window that is gone (or not shown) changes nothing.
    host.set_card_key_window = [panels = host.panels](bool key) { (void)panels->set_key_window(answer_card::kCardLabel, key); };
  }
  host.clock = &runtime::steady_clock();
  host.frontmost_app = [&desktop] { return textops::get_frontmost_app(desktop); };
  host.is_this_app = [&desktop](const textops::FrontApp& front) { return textops::is_own_app(desktop, front); };
  host.focused_element = [&desktop] { return textops::get_focused_element_role(desktop); };
  // The answer goes in spaced as a dictation would be: by the two characters before the caret,
  // or, where the field shows none, by the end of the text this program put there last. The
  // spacing is decided on the answer's plain form (a Markdown answer opens with its marks).
  host.join_at_caret = [&desktop](const std::string& text) {
    textops::CaretContext context;
    if (const auto read = textops::read_caret_context(desktop)) {
      context.first = read->first;
      context.second = read->second;
    }
    context = clipboard::caret_context_or_insertion(
        context, [] { return command::text_caret_follows(command::insertion_records()); });
    const std::string plain = textops::escape_html_for_paste(text::TextTarget::Plain, false, text, "").plain;
    const std::string joined = clipboard::join_to_caret_context(plain, context.first, context.second, false, false);
    if (joined.size() > plain.size() && joined.ends_with(plain)) return joined.substr(0, joined.size() - plain.size()) + text;
    if (joined.size() > plain.size() && joined.starts_with(plain)) return text + joined.substr(plain.size());
    return text;
  };
  host.copy_to_pasteboard = [&app](const std::string& text, const std::optional<std::string>& html) {
    platform::PasteboardItem item;
    item.entries.push_back({platform::kPlainTextType, text});
    if (html) item.entries.push_back({platform::kHtmlType, *html});
    return app.platform->pasteboard().write({item}) > 0;
  };
  host.activate_app_by_pid = [&desktop](std::int32_t pid) { (void)desktop.show_application(pid); };
  const auto main_id = std::this_thread::get_id();  // start-up runs on the main thread
  host.on_main_thread = [main_id] { return std::this_thread::get_id() == main_id; };
  host.run_on_main = [&main](std::function<void()> step, std::chrono::milliseconds wait) {
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    main.post([step = std::move(step), done] {
      step();
      done->set_value();
    });
    return ran.wait_for(wait) == std::future_status::ready;
  };
  host.card_keys_hook = [](bool on) {
    if (const auto* hook = actions::ANSWER_CARD_KEYS_HOOK.get()) (*hook)(on);
  };
  if (auto* wiring = app.dictation.load(std::memory_order_acquire)) {
    auto& shortcuts = wiring->shortcuts();
    host.release_cancel_shortcut = [&shortcuts] { shortcut::unregister_cancel_shortcut(shortcuts); };
    // The card's Return and copy keys, while the card holds them.
    shortcuts.set_answer_card_key([&app](std::string_view word) { answer_card::card_key_action(*app.handle, word); });
    // A dictation pasted into the user's application ends the card.
    wiring->output().close_answer_card = [&app] { answer_card::close_answer_card(*app.handle); };
    // An answer with a subject (a written e-mail) goes into the mail compose window in front: the
    // body, then the Subject box; a window without one takes the plain paste. The outcome index is
    // the subject box's: 0 "added", 1 "kept", 2 "no_box", 3 "not_read_back".
    host.compose_into_mail = [&app, &main, &keys = wiring->key_simulator()](
                                 const std::string& body, const std::string& subject) -> std::optional<std::uint8_t> {
      command::write::PasteServices paste{*app.platform, keys, command::insertion_records(), runtime::steady_clock()};
      paste.paste_method = app.settings().paste_method;
      paste.rebuild_key_map = [&main, &keys] { command::write::rebuild_key_map_on_main(main, keys); };
      paste.focused_url = [&app] { return text_range::focused_url(app.platform->desktop()); };
      const auto composed = command::write::compose_into_mail(paste, body, subject, command::AppKind::Unknown);
      if (!composed.composed) return std::nullopt;
      return static_cast<std::uint8_t>(composed.subject);
    };
  }
  // History's insert: the main window steps back, so that the application the user was in comes
  // to the front. The floating card is left as it is (it never holds the front).
  host.hide_this_app = [&app] { return app.surfaces.hide_main_window(); };
  host.fire_pending_signal = [&app] {
    const auto coordinator = app.coordinator();
    coordinator::fire_pending_coordinator_signal(coordinator.get(), coordinator::pending_finish_slot());
  };
  host.ai_request_in_flight = [] { return llm_client::current_request_token() != nullptr; };
  // The cancel action stops a running screen read; otherwise it closes the card and stops the
  // answer streaming for it.
  app.handle->cancel_assistant_output = [handle = app.handle.get()] {
    auto& flags = screen::screen_flags();
    if (flags.busy.load()) {
      flags.cancel.store(true);
      return true;
    }
    return answer_card::cancel_assistant_output(*handle);
  };
  answer_card::use_history(host, app.history.get());
  host.open_url = [&app](const std::string& url) {
    // Only web addresses go to the browser from the card.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    return app.platform->opener().open_url(url).has_value();
  };
  // The card's own waits (its watcher while it is shown, a resend, the keys given back) sleep
  // between short looks: the blocking pool's work.
  host.spawn = [&app](std::function<void()> body) { (void)app.runtime->spawn_blocking(std::move(body)); };
  host.reply_hash = &command::write::text_hash;
  answer_card::card_typing_end() = [](const app::AppHandle& handle) { answer_card::end_card_typing(handle); };
  answer_card::use_card_conversation();
  answer_card::create_answer_card_panel(*app.handle);
}

// The voice: the engine plays on the platform's audio, the controller finds the voice's files in
// the resource folder and keeps the cancel shortcut; the card stops its own readings
// and warms the lexicon, and History's Listen reads through it.
void start_voice(App& app) {
  voice::install_voice_engine({&app.platform->audio(), &runtime::steady_clock(), app.facts.get()});
  voice::ReadAloudServices s;
  // The voice folder's path ("resources/voice/kokoro") starts above the resources folder.
  s.resource_folder = [&app]() -> std::expected<std::filesystem::path, std::string> {
    return app.platform->paths().resources_dir().parent_path();
  };
  if (auto* wiring = app.dictation.load(std::memory_order_acquire)) {
    auto& shortcuts = wiring->shortcuts();
    s.register_cancel_shortcut = [&shortcuts] { shortcut::register_cancel_shortcut(shortcuts); };
    s.unregister_cancel_shortcut = [&shortcuts] { shortcut::unregister_cancel_shortcut(shortcuts); };
  }
  s.answer_card_active = [] {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    return answer_card::card_is_live(slot.card);
  };
  s.answer_card_minimised = [] {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    return slot.card && slot.card->state == answer_card::CardState::minimised;
  };
  s.ai_request_in_flight = [] { return llm_client::current_request_token() != nullptr; };
  s.page_reading = [] { return docs_reader::page_reading_state().active.load(); };
  voice::install_read_aloud_services(std::move(s));
  answer_card::card_host().stop_reading_for = [](std::uint64_t request) {
    if (voice::PLAYBACK_SOURCE.load(std::memory_order_acquire) == static_cast<std::int64_t>(request)) voice::stop_reading_aloud();
  };
  answer_card::card_host().warm_voice = [] { (void)voice::warm_voice_lexicon(); };
  answer_card::card_host().read_aloud = [](const app::AppHandle& handle, const std::string& text) {
    return voice::start_read_aloud(handle, std::nullopt, text);
  };
}

}  // namespace

void add_command_surface_records(const App& app, WiringCheck& check) {
  if (const auto* made = app.voice_commands)
    made->each_record([&check](std::string_view name, const auto& record) { check.record(name, record); });
  else
    check.missing("DesktopCommands");
  check.record("ReadAloudServices", voice::read_aloud_services());
}

void start_command_surface(App& app, runtime::MainThread& main, void* main_window, commands::UpdateAccess update_access,
                           std::function<void()> main_page_drawn) {
  // Both live until the process ends.
  auto* services = new commands::Services;
  services->add_unowned(*app.store);
  services->add(std::make_shared<settings::SystemDefaults>(
      settings::SystemDefaults{settings::app_language_from(app.platform->locale().preferred_languages())}));
  services->add_unowned(*app.platform);
  services->add_unowned(*app.handle);
  services->add_unowned(app.events);
  if (app.recording) services->add(app.recording);
  add_voice_command_services(app, main, *services);
  start_answer_card(app, main);
  start_voice(app);
  add_model_services(app, *services);
  add_knowledge_services(app, *services);
  services->add(std::make_shared<commands::MainWindow>(commands::MainWindow{[&app] { app.surfaces.show_main_window("a page's request"); }}));
  if (auto* dictation = app.dictation.load(std::memory_order_acquire)) {
    services->add_unowned(dictation->shortcuts());
    services->add_unowned(dictation->key_simulator());
    services->add_unowned(dictation->shortcuts_marker());
  }
  if (app.first_run) services->add_unowned(*app.first_run);
  if (app.auto_update) services->add(app.auto_update);
  auto build_updater = update_access.build_updater;  // the page's own check uses it too
  services->add(std::make_shared<commands::UpdateAccess>(std::move(update_access)));
  if (auto* history = make_history_services(app, app.dictation.load(std::memory_order_acquire))) services->add_unowned(*history);
  if (app.dictionary)
    services->add(std::make_shared<commands::DictionaryCommandContext>(
        commands::DictionaryCommandContext{*app.dictionary, app.events, app.data_dir}));
  if (auto* learning = app.learning) {
    services->add_unowned(learning->watcher());
    commands::LearnCommandContext context{learning->store(), learning->outcomes(), app.events, learning->history_db(), nullptr,
                                          nullptr};
    if (app.desktop) {
      auto& overlay = app.desktop->overlay();
      context.dictation_owns_overlay = [&overlay] { return overlay.dictation_owns_overlay(); };
      context.hide_overlay = [&overlay] { overlay.hide_overlay(overlay.session()); };
    }
    services->add(std::make_shared<commands::LearnCommandContext>(std::move(context)));
  }
  if (app.desktop) services->add_unowned(app.desktop->overlay());
  services->add(std::make_shared<app_location::MoveSystem>(app_location::system_move_system([&app](int) { app.surfaces.quit(); })));
  auto* table = new commands::CommandTable(*services, *app.runtime);
  commands::add_command_catalogue(*table);
  commands::install_command_table(table);

  // All three live until the process ends.
  const auto* context = new ApplicationContext(generated_context(page_assets::embedded_assets()));
  shell_plugins::DesktopReach reach;
  reach.dialogs = platform::make_desktop_file_dialogs().release();
  reach.main_window = main_window;
  if (app.desktop) reach.panels = &app.desktop->panels();
  reach.restart = [&app] {
    app.restart_after_answer =
        app.runtime->run_after(std::chrono::milliseconds(300), [&app] { quit_and_relaunch(app, true); });
  };
  if (update_checks_switched_off()) {
    using shell_plugins::updater::UpdaterError;
    reach.updater = [] { return std::unexpected(UpdaterError{shell_plugins::updater::UpdaterErrorKind::no_endpoint, "update checks are off"}); };
  } else {
    reach.updater = std::move(build_updater);
  }
  const auto* plugins = new shell_plugins::ShellPlugins(*app.platform, app.events, std::move(reach));
  auto dispatch = [](commands::CommandCall call) { return commands::invoke_dispatcher(std::move(call)); };
  const char* host = std::getenv(kPageHostEnvVar.data());
  if (!host || std::string_view(host) != "loopback") {
    // The main window shows once its page has drawn its first screen: loaded, the page is still
    // blank until its start-up calls have answered.
    auto drawn = [main_page_drawn](std::string_view window) {
      if (window == kMainWindow) main_page_drawn();
    };
    auto started = page_host::DesktopHost::start(main, app.events, {{dispatch, plugins, app.runtime.get()}, context->assets, nullptr, drawn});
    if (!started) {
      VIRETH_ERROR(kLogTarget, "Desktop page host not started: {}", started.error());
      main_page_drawn();  // the window shows no page to wait for
      return;
    }
    auto* desktop = started->release();
    // Scripts go to the pages only for the self-tests.
    if (app.args().learn_selftest) {
      app.page_window = [desktop](std::string_view window) { return desktop->has_page(window); };
      app.page_script = [desktop](std::string_view window, std::string script) { return desktop->evaluate(window, std::move(script)); };
    }
    for (const auto& window : context->configuration.windows) {
      if (window.label == kMainWindow) desktop->open(window.label, window.page, main_window);
      // The overlay's page goes into its panel, when the panel was made.
      if ((window.label == kRecordingOverlayWindow || window.label == kAnswerCardWindow) && app.desktop)
        if (void* panel = app.desktop->panels().toolkit_window(window.label))
          desktop->open(window.label, window.page, panel);
    }
    return;
  }
  main_page_drawn();  // the main window shows no page here
  page_host::LoopbackOptions options;
  options.assets = context->assets;
  options.plugins = plugins;
  options.background = app.runtime.get();
  options.windows = {std::string(kMainWindow), std::string(kRecordingOverlayWindow), std::string(kAnswerCardWindow)};
  options.dispatch = dispatch;
  options.evaluate_scripts = app.args().learn_selftest.has_value();
  auto started = page_host::LoopbackHost::start(main, app.events, std::move(options));
  if (!started) {
    VIRETH_ERROR(kLogTarget, "Loopback page host not started: {}", started.error());
    return;
  }
  auto* loopback = started->release();  // lives until the process ends
  app.page_window = [loopback](std::string_view window) { return loopback->has_page(window); };
  app.page_script = [loopback](std::string_view window, std::string script) { return loopback->evaluate(window, std::move(script)); };
  for (const auto window : {kMainWindow, kRecordingOverlayWindow, kAnswerCardWindow}) {
    std::printf("%.*s %s\n", static_cast<int>(window.size()), window.data(), loopback->url(window).c_str());
  }
  std::fflush(stdout);
}

}  // namespace vireth::shell
