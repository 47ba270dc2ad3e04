// The AI-editor target of requests that are not the pass over a dictation (settling spoken
// corrections, voice commands, Write, Ask): always the default mode's editor, whatever mode is
// active, with the running local server's address.
#pragma once

#include <cstdint>
#include <variant>

#include "dictation/actions/editor_app.h"
#include "dictation/actions/editor_readiness.h"
#include "dictation/actions/editor_request.h"

namespace vireth::actions {

struct OneOffReady {
  EditorRequestSettings request;  // seed 42, temperature 0, top_p 1, the provider's reasoning options
  std::uint16_t port = 0;
};

struct OneOffNotReady {
  EditorReadiness readiness;
};

using OneOffTarget = std::variant<OneOffReady, OneOffNotReady>;

// Reads the settings; blocks while the local server starts. Never fails: every obstacle is a
// NotReady value.
OneOffTarget one_off_editor_target(EditorApp& app);

}  // namespace vireth::actions
