// The reading-aloud commands of the answer card and the Settings page's voice section (stopping
// is a general command): Listen, pause and resume, the voice's status and the preview.
#include <mutex>

#include "assistant/answer_card/card.h"
#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/reading_aloud.h"
#include "core/app/app_handle.h"
#include "core/bridge/arguments.h"
#include "core/logging/log.h"
#include "pages/commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

// The answer of the card whose id is `id`: the current one or an earlier turn.
std::optional<std::string> answer_text_for_id(std::uint64_t id) {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card)) return std::nullopt;
  if (slot.card->answer_id == id) return slot.card->answer;
  for (const auto& turn : slot.card->thread)
    if (turn.id == id) return turn.answer;
  return std::nullopt;
}

Answer voice_speak(const Arguments& a) {
  auto id = a.value<std::uint64_t>("id");
  if (!id) return std::unexpected(id.error());
  VIRETH_SERVICE(app, app::AppHandle, "app");
  if (voice::recording_in_progress(app)) {
    VIRETH_INFO(voice::kVoiceTarget, "Voice: Listen ignored while recording");
    return OrderedJson(false);
  }
  const auto text = answer_text_for_id(*id);
  if (!text) return OrderedJson(false);
  return OrderedJson(voice::start_read_aloud(app, *id, *text));
}

// Sends `message` when the playback is in `state` and the worker exists.
Answer send_when(std::uint8_t state, voice::WorkerMsg message) {
  if (voice::PLAYBACK_STATE.load(std::memory_order_acquire) != state) return OrderedJson(false);
  const auto worker = voice::existing_voice_worker();
  return OrderedJson(worker && worker->send(std::move(message)));
}

Answer voice_preview(const Arguments& a) {
  auto text = a.value<std::string>("text");
  if (!text) return std::unexpected(text.error());
  VIRETH_SERVICE(app, app::AppHandle, "app");
  if (voice::recording_in_progress(app)) return OrderedJson(false);
  return OrderedJson(voice::start_read_aloud(app, std::nullopt, *text));
}

constexpr CommandRow kReadingAloudRows[] = {
    {.name = "voice_speak", .task = true, .run = voice_speak, .form = plain, .arguments = "id: uint64", .result = "boolean"},
    {.name = "voice_pause",
     .run = [](const Arguments&) -> Answer { return send_when(voice::kPlaybackSpeaking, voice::WorkerPause{}); },
     .form = plain, .result = "boolean"},
    {.name = "voice_resume",
     .run = [](const Arguments&) -> Answer { return send_when(voice::kPlaybackPaused, voice::WorkerResume{}); },
     .form = plain, .result = "boolean"},
    {.name = "voice_natural_info",
     .run = [](const Arguments&) -> Answer { return voice::voice_natural_info(); },
     .form = plain, .result = "VoiceInfoPayload"},
    {.name = "voice_preview", .task = true, .run = voice_preview, .form = plain, .arguments = "text: string", .result = "boolean"},
    // The voice files come with the application; nothing is downloaded.
    {.name = "voice_natural_download", .run = [](const Arguments&) -> Answer { return OrderedJson(false); },
     .form = plain, .result = "boolean"},
};

}  // namespace

std::span<const CommandRow> reading_aloud_command_rows() { return kReadingAloudRows; }

}  // namespace vireth::commands
