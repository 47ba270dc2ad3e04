// The process-wide hooks of start-up (see start_hooks.h).
#include "shell/program/start_hooks.h"

#include "audio/voice/reading_aloud.h"
#include "dictation/actions/process_hooks.h"
#include "learning/dictionary/name_words.h"
#include "transcription/name_check/capture.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"
#include "shortcuts/shortcut/bindings/shortcut.h"

namespace vireth::shell {

void install_word_check_hook() { name_check::install_known_word_filter(dictionary::name_check_known_word); }

void install_surface_hooks(shortcut::ShortcutApp& app) {
  (void)actions::BUSY_OVERLAY_HOOKS.install(actions::BusyOverlayHooks{
      [&app] { shortcut::show_busy_overlay(app); },
      [&app] { shortcut::hide_busy_overlay(app); },
  });
  voice::install_read_aloud_overlay_hooks(voice::ReadAloudOverlayHooks{
      [&app](const app::AppHandle&) { shortcut::show_read_aloud_overlay(app); },
      [&app](const app::AppHandle&) { shortcut::hide_read_aloud_overlay(app); },
  });
  (void)actions::ANSWER_CARD_KEYS_HOOK.install([&app](bool on) { shortcut::answer_card_keys_hook(app, on); });
}

}  // namespace vireth::shell
