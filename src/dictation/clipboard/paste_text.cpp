// paste_text: the paste methods, the clipboard write with retries, the paste chords, auto-submit
// and the clipboard handling.
#include "dictation/clipboard/paste_text.h"

#include <thread>
#include <vector>

#include "dictation/clipboard/external_script.h"
#include "dictation/clipboard/paste_job.h"
#include "dictation/clipboard/plain_style.h"
#include "core/logging/log.h"
#include "textops/applied_formats.h"
#include "textops/hands_off.h"
#include "textops/pasteboard.h"
#include "textops/pause.h"

namespace vireth::clipboard {
namespace {

using namespace std::chrono_literals;
using platform::KeyAction;
using platform::NamedKey;
using settings::PasteMethod;

// One key event of a chord, with the message prefix of its failure.
struct Step {
  platform::KeyId key;
  KeyAction action;
  const char* failure;  // "Failed to press modifier key" …
  bool sleep_before = false;
};

// Sends the steps in order; on the first failure every modifier still held is released and the
// failure's message returned.
PasteResult send_steps(textops::Simulator& sim, const std::vector<Step>& steps) {
  std::vector<platform::KeyId> held;
  for (const auto& s : steps) {
    if (s.sleep_before) std::this_thread::sleep_for(100ms);
    const auto r = sim.key(s.key, s.action);
    if (!r) {
      for (auto it = held.rbegin(); it != held.rend(); ++it) (void)sim.key(*it, KeyAction::Release);
      if (is_typing_tool_failure(r.error())) return std::unexpected(r.error());
      return std::unexpected(fmt::format("{}: {}", s.failure, r.error()));
    }
    if (s.action == KeyAction::Press) held.push_back(s.key);
    if (s.action == KeyAction::Release) std::erase(held, s.key);
  }
  return {};
}

// `v` is the key that types "v" in the current layout.
PasteResult paste_chord(textops::Simulator& sim, PasteMethod method, platform::KeyId v) {
  switch (method) {
    case PasteMethod::CtrlV:
      return send_steps(sim, {{NamedKey::Command, KeyAction::Press, "Failed to press modifier key"},
                              {v, KeyAction::Click, "Failed to click V key"},
                              {NamedKey::Command, KeyAction::Release, "Failed to release modifier key", true}});
    case PasteMethod::CtrlShiftV:
      return send_steps(sim, {{NamedKey::Command, KeyAction::Press, "Failed to press modifier key"},
                              {NamedKey::Shift, KeyAction::Press, "Failed to press Shift key"},
                              {v, KeyAction::Click, "Failed to click V key"},
                              {NamedKey::Shift, KeyAction::Release, "Failed to release Shift key", true},
                              {NamedKey::Command, KeyAction::Release, "Failed to release modifier key"}});
    case PasteMethod::ShiftInsert:
      return send_steps(sim, {{NamedKey::Shift, KeyAction::Press, "Failed to press Shift key"},
                              {platform::RawKeyCode{118}, KeyAction::Click, "Failed to click Insert key"},
                              {NamedKey::Shift, KeyAction::Release, "Failed to release Shift key", true}});
    default:
      return std::unexpected("Invalid paste method for clipboard paste");
  }
}

PasteResult auto_submit(textops::Simulator& sim, settings::AutoSubmitKey key) {
  using settings::AutoSubmitKey;
  const Step press_return{NamedKey::Return, KeyAction::Press, "Failed to press Return key"};
  const Step release_return{NamedKey::Return, KeyAction::Release, "Failed to release Return key"};
  switch (key) {
    case AutoSubmitKey::Enter: return send_steps(sim, {press_return, release_return});
    case AutoSubmitKey::CtrlEnter:
      return send_steps(sim, {{NamedKey::Control, KeyAction::Press, "Failed to press Control key"}, press_return,
                              release_return, {NamedKey::Control, KeyAction::Release, "Failed to release Control key"}});
    case AutoSubmitKey::CmdEnter:
      return send_steps(sim, {{NamedKey::Command, KeyAction::Press, "Failed to press Meta/Cmd key"}, press_return,
                              release_return, {NamedKey::Command, KeyAction::Release, "Failed to release Meta/Cmd key"}});
  }
  return {};
}

PasteResult clipboard_paste(OutputApp& app, textops::Simulator& sim, const std::string& text, PasteMethod method,
                            std::uint64_t delay_ms) {
  auto& pb = app.platform.pasteboard();
  textops::PasteboardRestore restore;
  restore.save_once(pb);
  std::int64_t written = -1;
  for (int attempt = 1; attempt <= 4 && written < 0; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(50ms);
    written = textops::write_text_to_pasteboard(pb, text, std::nullopt, std::nullopt, true);
  }
  if (written < 0) return std::unexpected("Failed to write to clipboard: " + pb.unavailable_reason());
  // The delay runs from the write; the change count and the layout's key for "v" are read
  // within it.
  const auto chord_at = app.clock->now() + std::chrono::milliseconds(delay_ms);
  restore.written(textops::pasteboard_change_count(pb));
  const bool types_v = method == PasteMethod::CtrlV || method == PasteMethod::CtrlShiftV;
  const platform::KeyId v = platform::RawKeyCode{types_v ? textops::keycode_for_char(sim, U'v') : std::uint16_t{0}};
  if (!runtime::pause_until(*app.clock, app.app.quit_token(), chord_at)) {
    textops::restore_pasteboard_if_unchanged(pb, std::move(restore));
    return std::unexpected(std::string(textops::kPasteAbandoned));
  }
  // Keys the user still holds (the Alt of a Ctrl+Alt shortcut whose press stopped the dictation)
  // would join the chord: Ctrl+Alt+V pastes nothing. After a second it goes anyway.
  (void)textops::wait_for_released_modifiers(sim, app.app.quit_token());
  textops::note_last_paste_instant();
  if (auto r = paste_chord(sim, method, v); !r) return r;
  std::this_thread::sleep_for(50ms);
  restore_clipboard_later(app, std::move(restore));
  return {};
}

PasteResult paste_locked(OutputApp& app, textops::Simulator& sim, const settings::AppSettings& s,
                         const std::string& text, const std::optional<textops::RunStyle>& caret) {
  switch (s.paste_method) {
    case PasteMethod::None:
      VIRETH_INFO(kLogTarget, "PasteMethod::None selected - skipping paste action");
      break;
    case PasteMethod::Direct:
      (void)textops::wait_for_released_modifiers(sim, app.app.quit_token());  // held keys would join the typed ones
      textops::note_last_paste_instant();
      if (auto r = sim.enter_text(text); !r) {
        return std::unexpected(is_typing_tool_failure(r.error()) ? r.error() : "Failed to send text directly: " + r.error());
      }
      break;
    case PasteMethod::ExternalScript:
      if (!s.external_script_path || s.external_script_path->empty()) {
        return std::unexpected("External script path is not configured");
      }
      if (auto r = run_external_paste_script(text, *s.external_script_path); !r) return r;
      break;
    default:
      if (s.paste_method == PasteMethod::CtrlV && caret) {
        textops::note_last_paste_instant();
        const auto delay = std::chrono::seconds(s.paste_delay_ms / 1000) +
                           std::chrono::nanoseconds((s.paste_delay_ms % 1000) * 1'000'000);
        if (auto r = plain_style_paste(app, sim, text, *caret, delay); !r) return r;
        break;
      }
      if (auto r = clipboard_paste(app, sim, text, s.paste_method, s.paste_delay_ms); !r) return r;
  }
  if (s.paste_method != PasteMethod::None && s.auto_submit) {
    std::this_thread::sleep_for(50ms);
    if (auto r = auto_submit(sim, s.auto_submit_key); !r) return r;
  }
  if (s.clipboard_handling == settings::ClipboardHandling::CopyToClipboard &&
      textops::write_text_to_pasteboard(app.platform.pasteboard(), text, std::nullopt, std::nullopt, false) < 0) {
    return std::unexpected("Failed to copy to clipboard: " + app.platform.pasteboard().unavailable_reason());
  }
  return {};
}

}  // namespace

void restore_clipboard_later(OutputApp& app, textops::PasteboardRestore restore, std::chrono::nanoseconds wait) {
  textops::restore_pasteboard_later(app.platform.pasteboard(), std::move(restore), wait,
                                    [clock = app.clock](std::chrono::nanoseconds d) { clock->sleep_for(d); });
}

std::string_view paste_method_log_name(PasteMethod method) {
  static constexpr std::string_view kNames[] = {"CtrlV", "Direct", "None", "ShiftInsert", "CtrlShiftV", "ExternalScript"};
  return kNames[static_cast<std::size_t>(method)];
}

PasteResult paste_text(OutputApp& app, std::string text) {
  if (textops::hands_off()) return {};
  const auto s = app.settings();
  if (s.append_trailing_space) text += ' ';
  VIRETH_INFO(kLogTarget, "Using paste method: {}, delay: {}ms", paste_method_log_name(s.paste_method), s.paste_delay_ms);
  std::optional<textops::RunStyle> caret;
  if (s.paste_method == PasteMethod::CtrlV && textops::applied_formats_present()) {
    caret = caret_style_check_within_deadline(app.platform.desktop());
  }
  auto sim = lock_simulator(app);
  if (!sim) return std::unexpected(sim.error());
  return paste_locked(app, *sim->second, s, text, caret);
}

std::expected<std::pair<std::unique_lock<std::mutex>, textops::Simulator*>, std::string> lock_simulator(OutputApp& app) {
  if (!app.simulator.keyboard) return std::unexpected(std::string(kSimulatorMissing));
  try {
    return std::pair{std::unique_lock(app.simulator.mutex), app.simulator.keyboard};
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("{}: {}", kSimulatorLockFailed, e.what()));
  }
}

}  // namespace vireth::clipboard
