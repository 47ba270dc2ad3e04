// "model-state-changed": what the pages hear about loads and unloads of the speech model.
#pragma once

#include <optional>
#include <string>

#include "core/events/events.h"

namespace vireth::transcription {

struct ModelStateEvent {
  std::string event_type;  // "loading_started", "loading_completed", "loading_failed", "unloaded", "selection_changed"
  std::optional<std::string> model_id;
  std::optional<std::string> model_name;
  std::optional<std::string> error;
};

events::Payload model_state_payload(const ModelStateEvent& event);

// Sends the event to every page; a failure to send is ignored.
void emit_model_state_changed(events::EventBus* bus, const ModelStateEvent& event);

}  // namespace vireth::transcription
