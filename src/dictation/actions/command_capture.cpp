// Command mode of a dictation.
#include "dictation/actions/command_capture.h"

#include <memory>
#include <thread>

#include "audio/voice/reading_aloud.h"
#include "textops/detached.h"

namespace vireth::actions {

std::atomic<bool> COMMAND_DICTATION{false};

namespace {
void detach(std::optional<clipboard::PrereadHandle>& handle) {
  if (handle && handle->thread.joinable()) handle->thread.detach();
  handle.reset();
}
}  // namespace

void PrereadSlot::put(clipboard::PrereadHandle handle) {
  std::lock_guard lock(mutex_);
  detach(handle_);
  handle_ = std::move(handle);
}

std::optional<clipboard::PrereadHandle> PrereadSlot::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(handle_, std::nullopt);
}

void PrereadSlot::clear() {
  std::lock_guard lock(mutex_);
  detach(handle_);
}

PrereadSlot& PREREAD_SLOT() {
  static PrereadSlot slot;
  return slot;
}

overlay::CommandTargetSlot& COMMAND_TARGET_SLOT() {
  static overlay::CommandTargetSlot slot;
  return slot;
}

void emit_answer_card_mic(DictationApp& app, bool on) { (void)app.emit_to("answer_card", "answer-card-mic", on); }

void begin_command_capture(DictationApp& app, bool is_command) {
  COMMAND_DICTATION.store(is_command);
  // No target yet: the target capture sends a second "overlay-command" when it finds one.
  events::Payload command;
  command["active"] = is_command;
  (void)app.emit_to("recording_overlay", "overlay-command", std::move(command));
  emit_answer_card_mic(app, is_command);
  if (!is_command) return;
  voice::preload_voice_for_question();  // the answer may be read aloud
  auto shared = std::make_shared<clipboard::PrereadShared>();
  // The pre-read may look again for the focused field for a while (the key's grab hides it), and
  // what it reads must outlive it: counted with the background tasks that the quit waits for.
  std::thread thread([read = app.capture_command_target, shared, counted = textops::CountedTask()]() mutable {
    auto found = read ? read() : std::nullopt;
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(found);
  });
  PREREAD_SLOT().put(clipboard::PrereadHandle{std::move(thread), std::move(shared)});
}

bool end_command_capture() {
  const bool was = COMMAND_DICTATION.exchange(false);
  PREREAD_SLOT().clear();
  return was;
}

}  // namespace vireth::actions
