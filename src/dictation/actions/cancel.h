// The cancel of the current operation: returns the application to idle from a recording, a
// command dictation, the assistant's card, page reading or reading aloud. A plain dictation's
// recording is kept in History without text; a command dictation's recording is discarded.
#pragma once

#include "dictation/actions/dictation_app.h"

namespace vireth::actions {

// Runs on the caller's thread; the History store of a closed recording runs on the blocking pool.
void cancel_current_operation(DictationApp& app);

// Hooks the application handle's recording check and cancel to this dictation machinery.
void connect_cancel(DictationApp& app);

}  // namespace vireth::actions
