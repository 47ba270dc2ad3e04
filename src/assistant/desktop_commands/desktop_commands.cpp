// The voice commands of a running application (see desktop_commands.h).
#include "assistant/desktop_commands/desktop_commands.h"

#include <chrono>

#include "dictation/actions/one_off_target.h"
#include "assistant/answer_card/card_record.h"
#include "assistant/ask/ask_locale.h"
#include "assistant/ask/model_stages.h"
#include "assistant/ask/knowledge_stage.h"
#include "assistant/ask/table_answers.h"
#include "assistant/knowledge/answers.h"
#include "assistant/command/entry.h"
#include "assistant/command/route.h"
#include "assistant/command/talk.h"
#include "assistant/command/user_name.h"
#include "assistant/command/paste_steps.h"
#include "core/logging/log.h"
#include "history/history_manager/answers.h"
#include "history/history_manager/history_manager.h"
#include "history/history_manager/log_target.h"
#include "assistant/command/runner.h"
#include "assistant/write/paste.h"
#include "assistant/write/undo.h"
#include "text/inline_commands.h"
#include "text/utf8_chars.h"
#include "learning/text_range/page.h"
#include "textops/pasteboard.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::command {
namespace {

constexpr auto kClipboardReturn = std::chrono::seconds(1);

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

DesktopCommands::DesktopCommands(DesktopCommandParts parts)
    : parts_(std::move(parts)),
      steps_(parts_.platform, parts_.keys, parts_.records, parts_.clock, parts_.mark_dictation_scratched),
      runner_{parts_.platform, parts_.keys, parts_.records, ai_, steps_, {}, {}, parts_.mark_dictation_scratched, {}, {},
              parts_.command_working, {}, {}},
      ai_command_{ai_, {}, parts_.command_working, {}},
      write_{parts_.app, parts_.platform, parts_.keys, parts_.records, parts_.clock},
      ask_{parts_.app, {}, parts_.prepare_editor, {}, {}, ask::default_ask_stages(parts_.app, parts_.prepare_editor)},
      services_{.app = parts_.app, .records = parts_.records, .clock = parts_.clock},
      screen_{.app = parts_.app, .platform = parts_.platform} {
  auto& app = parts_.app;
  auto& platform = parts_.platform;
  ai_.settings = [&app] { return app.store().get_settings().value_or(settings::AppSettings{}); };
  ai_.prepare_editor = parts_.prepare_editor;
  ai_.open_ask_page = [&app](std::string_view language, std::string_view text) {
    answer_card::show_notice_card(app, answer_card::CardNotice{answer_card::CardNotice::Kind::translation_not_ready,
                                                               std::string(language), std::string(text)});
  };
  ai_.frontmost_app = [&platform]() -> std::optional<FrontApp> {
    const auto focus = textops::get_focused_element_role(platform.desktop());
    if (!focus) return std::nullopt;
    return FrontApp{focus->app.bundle_id, focus->app.window_title};
  };
  const auto update_settings = [&app](const std::function<bool(settings::AppSettings&)>& change) {
    (void)app.store().update_settings(change);  // the store logs its own failures
  };
  runner_.update_settings = update_settings;
  runner_.restore_later = [&platform](textops::PasteboardRestore restore) {
    textops::restore_pasteboard_later(platform.pasteboard(), std::move(restore), kClipboardReturn);
  };
  ai_command_.update_settings = update_settings;
  const auto focused_url = [&platform] { return text_range::focused_url(platform.desktop()); };
  runner_.focused_url = focused_url;
  ai_command_.focused_url = focused_url;
  write_.focused_url = focused_url;
  if (parts_.main_thread) {
    auto rebuild = [&main = *parts_.main_thread, &keys = parts_.keys] { write::rebuild_key_map_on_main(main, keys); };
    runner_.rebuild_key_map = rebuild;
    write_.rebuild_key_map = rebuild;
  }
  if (parts_.history && parts_.learn_proof_state) {
    runner_.learn_proof_state = parts_.learn_proof_state;
    runner_.update_history = [database = parts_.history->paths().database](std::int64_t entry, std::string_view text) {
      return update_history_after_voice_edit(database, entry, text);
    };
  }

  if (const auto* knowledge = parts_.knowledge) {
    write_.leader_answer = [knowledge](std::string_view request, const std::optional<std::string>& region) {
      auto verified = knowledge::leader_answer(*knowledge, request, region);
      return write::LeaderAnswer{std::move(verified.lines), std::move(verified.holders)};
    };
    write_.office_holder_answer = [knowledge](std::string_view request, std::string_view office) {
      return knowledge::office_holder_answer(*knowledge, request, text::lowercase_full(office), ask::locale_region());
    };
  }
  write_.history = parts_.history;
  write_.prepare_editor = parts_.prepare_editor;
  write_.self_test = parts_.self_test;
  if (parts_.editor) write_.settle_corrections = write::corrections_pass(*parts_.editor);
  ask_.settle_corrections = write_.settle_corrections;
  ask_.self_test = parts_.self_test;
  ask::add_model_stages(ask_.stages, parts_.app, parts_.prepare_editor);
  ask::add_table_stages(ask_.stages, parts_.prepare_editor);
  if (parts_.knowledge) ask::add_knowledge_stages(ask_.stages, *parts_.knowledge);
  ask::use_platform_locale(&platform.locale());

  services_.unix_seconds = unix_seconds_now;
  services_.desktop = &platform.desktop();
  services_.pasteboard = &platform.pasteboard();
  services_.data_dir = parts_.data_dir;
  if (parts_.register_cancel_shortcut) services_.register_cancel_shortcut = parts_.register_cancel_shortcut;
  if (parts_.unregister_cancel_shortcut) services_.unregister_cancel_shortcut = parts_.unregister_cancel_shortcut;
  if (parts_.main_window) services_.main_window = parts_.main_window;
  services_.start_read_aloud = [&app](const std::string& text) { return voice::start_read_aloud(app, std::nullopt, text); };
  services_.run_command_plan = [this](CommandRunRequest r) {
    return run_command_plan(runner_, std::move(r.capture), r.parsed, r.utterance, r.kind);
  };
  services_.run_ai_command = [this](const CommandEditRequest& r) { return command::run_ai_command(ai_command_, r); };
  services_.run_write_command = [this](const WriteRequest& r) {
    write::WriteRequest request;
    request.focus = r.focus;
    request.about_text = r.about_text;
    request.request = r.request;
    return write::run_write_command(write_, request);
  };
  services_.run_ask_command = [this](const AskRequest& r) { return ask::run_ask_request(ask_, r); };
  if (parts_.command_working) screen_.command_working = parts_.command_working;
  screen_.write_clipboard = [&platform](std::string_view text) {
    return textops::write_text_to_pasteboard(platform.pasteboard(), text, std::nullopt, std::nullopt, false) >= 0;
  };
  screen_.ask = &ask_;
  screen_.run_write = services_.run_write_command;
  screen_.ai_edit = [this] { return ai_; };
  screen_.user_first_name = [this] { return user_first_name(services_.settings()).value_or(""); };
  // A copied item is kept in History as a screen answer: the request and the copied text.
  if (parts_.history) {
    screen_.save_screen_answer = [history = parts_.history](const std::string& request, const std::string& text) {
      if (auto saved = history::save_answer_entry(*history, "screen", request, text, std::nullopt); !saved)
        VIRETH_INFO(history::kAnswerCardLogTarget, "Answer card: not kept in History ({})", saved.error());
    };
  }
  services_.read_screen = [this](const text::screen_intent::ScreenRequest& request, const std::optional<textops::FocusTarget>& focus) {
    std::optional<screen::FocusRecord> record;
    if (focus) record = screen::focus_record_of(parts_.platform.desktop(), *focus);
    return screen::read_screen(screen_, screen::screen_request_of(request), record);
  };
  services_.paste_with_readback = [this](const std::string& text) {
    auto paste = paste_services();
    return write::paste_with_readback(paste, text, false);
  };
}

CommandResult DesktopCommands::run(std::optional<CommandCapture> capture, std::string_view utterance, std::uint8_t kind) {
  return run_spoken_command(services_, std::move(capture), utterance, kind);
}

CommandResult DesktopCommands::run_dictated(std::string_view utterance, std::optional<clipboard::PrereadResult> preread) {
  return run(capture_from_preread(parts_.platform.desktop(), std::move(preread)), utterance, kTalkTalkKey);
}

std::optional<CommandResult> DesktopCommands::run_in_dictation(std::string_view utterance, std::uint8_t kind, bool routed) {
  CommandCapture capture;
  capture.start_focus = textops::get_focused_element_role(parts_.platform.desktop());
  bool selected = false;
  if (capture.start_focus) {
    auto read = textops::get_selected_text(*capture.start_focus);
    selected = read.kind == textops::SelectionRead::Kind::Text && !read.text.empty();
    if (selected || read.kind == textops::SelectionRead::Kind::Refused) capture.start_selection = std::move(read);
  }
  if (routed) {
    const auto flags = command_context_flags(services_, selected, capture.start_focus);
    auto found = route_utterance(services_, utterance, flags);
    if (found.route.kind == kRouteDictation) return std::nullopt;
    put_route_cache({std::move(found), std::string(text::trim_white_space(utterance)), selected,
                     ((flags >> 24) & 1) != 0, parts_.clock.now()});
  }
  return run(std::move(capture), utterance, kind);
}

actions::CommandRun command_run_of(const std::optional<CommandResult>& result) {
  if (!result) return actions::CommandRun::NotRun;
  return outcome_changed_nothing(result->outcome) ? actions::CommandRun::DidNothing : actions::CommandRun::Done;
}

AiCommandRun DesktopCommands::run_inline_edits(const std::string& text, const text::InlineOutcome& said) {
  CommandEditRequest request;
  request.text = text;
  request.edit_commands = said.edits;
  request.instruction = said.instruction;
  request.heard = said.command;
  return services_.run_ai(request);
}

void remember_pasted_insertion(InsertionRecords& records, const clipboard::LastInsertion& pasted) {
  LastInsertion record;
  if (pasted.learn_entry) record.dictation_id = static_cast<std::int64_t>(*pasted.learn_entry);
  record.text = pasted.text;
  record.bundle_id = pasted.bundle_id;
  record.window_title = pasted.window_title;
  record.pid = pasted.pid;
  record.time = records.now();
  records.remember_last_insertion(std::move(record));
}

std::optional<std::string> text_caret_follows(const InsertionRecords& records) {
  const auto current = records.current_last_insertion();
  if (!current || current->reselected) return std::nullopt;
  return current->text;
}

write::PasteServices DesktopCommands::paste_services() const {
  write::PasteServices paste{parts_.platform, parts_.keys, parts_.records, parts_.clock};
  paste.paste_method = services_.settings().paste_method;
  paste.rebuild_key_map = write_.rebuild_key_map;
  paste.focused_url = write_.focused_url;
  return paste;
}

write::UndoServices DesktopCommands::undo_services() const {
  return write::UndoServices{parts_.platform.desktop(), parts_.records, parts_.keys, parts_.clock, write_.last_write};
}

bool DesktopCommands::undo_inserted() {
  auto undo = undo_services();
  return write::undo_inserted(undo);
}

PrepareEditor app_editor(actions::EditorApp& editor) {
  return [&editor]() -> std::expected<EditorTarget, std::uint8_t> {
    auto target = actions::one_off_editor_target(editor);
    if (auto* ready = std::get_if<actions::OneOffReady>(&target)) return EditorTarget{std::move(ready->request), ready->port};
    return std::unexpected(static_cast<std::uint8_t>(std::get<actions::OneOffNotReady>(target).readiness));
  };
}

CommandCapture capture_from_preread(platform::Desktop& desktop, std::optional<clipboard::PrereadResult> preread) {
  CommandCapture capture;
  capture.start_focus = textops::get_focused_element_role(desktop);
  if (preread) {
    if (!preread->text.empty())
      capture.start_selection = textops::SelectionRead{textops::SelectionRead::Kind::Text, preread->text, std::nullopt, false};
    capture.saved_clipboard = std::move(preread->restore);
  }
  return capture;
}

}  // namespace vireth::command
