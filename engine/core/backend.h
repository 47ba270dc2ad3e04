// Back ends and devices: the once-only initialisation, device classification, the model's set of
// back ends, guarded frees, the flash switches and the shared tensor loading routines.
#pragma once

#include "transcribe.h"

namespace transcribe {

// The engine's one-time back-end initialisation (the back ends are linked in; the registry
// builds itself on first use). Safe to call from any number of threads.
void backend_init_once();

}  // namespace transcribe
