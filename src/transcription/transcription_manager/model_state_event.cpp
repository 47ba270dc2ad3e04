// The "model-state-changed" payload and its sending.
#include "transcription/transcription_manager/model_state_event.h"

namespace vireth::transcription {

namespace {
events::Payload text_or_null(const std::optional<std::string>& text) {
  return text ? events::Payload(*text) : events::Payload(nullptr);
}
}  // namespace

events::Payload model_state_payload(const ModelStateEvent& event) {
  events::Payload payload = events::Payload::object();
  payload["event_type"] = event.event_type;
  payload["model_id"] = text_or_null(event.model_id);
  payload["model_name"] = text_or_null(event.model_name);
  payload["error"] = text_or_null(event.error);
  return payload;
}

void emit_model_state_changed(events::EventBus* bus, const ModelStateEvent& event) {
  if (bus != nullptr) (void)bus->emit("model-state-changed", model_state_payload(event));
}

}  // namespace vireth::transcription
