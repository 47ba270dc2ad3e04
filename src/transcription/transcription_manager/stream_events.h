// The payloads of the live-transcription events that drive the recording overlay, and their
// descriptions for the pages' typed bindings.
#pragma once

#include <optional>
#include <string>

#include "core/bridge/type_map.h"
#include "core/events/events.h"

namespace vireth::transcription {

// Live transcription snapshot emitted to the overlay during a streaming run.
// `committed` is the append-only, flicker-free prefix; `tentative` is the
// volatile suffix the model may still rewrite.
struct StreamTextEvent {
  std::string committed;
  std::string tentative;
};

// Phase of the streaming overlay card, emitted to drive its UI state.
enum class StreamPhase { Listening, Working };

// Semantic kind of "working" phase, used to localize the spinner label.
enum class StreamWorkKind { Transcribing, Polishing };

// Emitted to switch the streaming overlay to a working spinner.
struct StreamPhaseEvent {
  StreamPhase phase = StreamPhase::Working;
  // Present only when `phase` is `Working`.
  std::optional<StreamWorkKind> kind;
};

events::Payload stream_text_payload(const StreamTextEvent& event);
events::Payload stream_phase_payload(const StreamPhaseEvent& event);

// Adds StreamTextEvent, StreamPhaseEvent, StreamPhase and StreamWorkKind to the type map.
void describe_stream_types(commands::TypeMap& map);

}  // namespace vireth::transcription
