// The web document editor's own accessibility modes ("screen reader support", Ctrl+Alt+Z here,
// and "braille support", Ctrl+Alt+H): when the typed text cannot be read back in a document,
// presses the editor's shortcut while the user is not typing, confirms that the text became
// readable, repairs a braille press that hid other applications, and remembers per editor in the
// settings what happened, so that two unconfirmed presses in a row end the pressing.
// Thread rules: docs_reader_step blocks its calling thread (seconds); the keys are sent by a task
// on the main thread, under the keyboard's lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "learning/docs_reader/ax_readers.h"
#include "platform/key_listener.h"
#include "core/runtime/clock.h"
#include "core/settings/store.h"
#include "learning/text_range/page.h"
#include "textops/sent_input.h"

namespace vireth::docs_reader {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::docs_reader";

enum class SwitchPress : std::uint8_t { NothingSent = 0, TurnedOn = 1, NotConfirmed = 2 };
std::string_view switch_press_text(SwitchPress press);

enum class DocsStepResult : std::uint8_t { NotAnEditor = 0, Unchanged = 1, TurnedOn = 2 };
std::string_view docs_step_name(DocsStepResult result);

// The braille step stops for the rest of the run once a braille press acts outside the editor.
std::atomic<bool>& braille_step_stopped();

// Made by learn::Learning, whose `connect_keys` (src/learning/learn/learning.cpp) fills
// `run_on_main`; `element_probe` is left empty in the program (tests fill it).
struct DocsReader {
  platform::Desktop& desktop;
  platform::KeyListener& key_listener;
  runtime::Clock& clock;
  settings::SettingsStore& settings;
  // The application's shared key simulator, used under its lock; null, or a slot without a
  // keyboard, when the simulator has not been created.
  textops::KeySimulatorSlot* keys = nullptr;
  // Hands a task to the main thread; false when the hand-off fails.
  std::function<bool(std::function<void()>)> run_on_main;
  std::atomic<bool>* braille_stopped = &braille_step_stopped();
  // The focused element probe of the document's text (yes, no, unknown), for the check without a
  // typed text; none: not asked.
  std::function<std::optional<bool>()> element_probe;
};

DocsStepResult docs_reader_step(DocsReader& r, std::u16string_view typed);

bool focus_on_docs_descendant(DocsReader& r);
std::optional<bool> docs_reader_check(DocsReader& r, std::u16string_view typed);
bool docs_readable(DocsReader& r, std::optional<std::u16string_view> typed);
text_range::EditorKind front_editor_kind(DocsReader& r);
bool wait_for_typing_pause(DocsReader& r);
bool press_editor_shortcut(DocsReader& r, char letter);
bool undo_hide_others(DocsReader& r, const std::vector<std::int32_t>& earlier, std::int32_t docs_pid);
SwitchPress turn_on_screen_reader(DocsReader& r, bool front_found, std::int32_t pid, std::u16string_view typed);
SwitchPress turn_on_braille(DocsReader& r, bool front_found, std::int32_t pid, std::u16string_view typed);
void remember_switch(DocsReader& r, SwitchPress outcome, std::string_view switch_name);

}  // namespace vireth::docs_reader
