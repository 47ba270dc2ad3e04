// The cancel key.
#include "dictation/cancel_key/cancel_key.h"

#include <thread>

#include "dictation/cancel_key/card_typing.h"
#include "learning/docs_reader/page_reading.h"
#include "core/logging/log.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::utils {

void CancelAction::start(const std::shared_ptr<app::AppHandle>& app) {
  if (app->is_recording()) {
    app->cancel_current_operation();
    return;
  }
  auto& page = docs_reader::page_reading_state();
  if (page.active.load()) {
    if (page.active.load()) page.stop_requested.store(true);
    VIRETH_INFO(kLogTarget, "Esc: page reading stopped");
    return;
  }
  if (voice::reading_aloud_active()) {
    voice::stop_reading_aloud();
    VIRETH_INFO(kLogTarget, "Esc: reading aloud stopped");
    return;
  }
  std::thread([app] {
    if (app->cancel_assistant_output()) VIRETH_INFO(kLogTarget, "Esc: Vireth's writing or answer card");
  }).detach();
}

void notify_card_of_cancel(std::shared_ptr<app::AppHandle> app) {
  // A card window that is already gone has nothing left to be told.
  answer_card::end_card_typing_from_cancel(*app);
  app.reset();
}

}  // namespace vireth::utils
