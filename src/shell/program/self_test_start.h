// The speed self-test and pre-warm as the running application starts them: the process's decode
// thread cap, and the pre-warm pass with the application's recording, settings and session plan.
#pragma once

#include <cstdint>

#include "shell/program/app.h"

namespace vireth::shell {

// The speech engine's process-wide thread cap as start-up settles it.
std::int32_t decode_thread_cap(const App& app);

// Starts one pre-warm pass on its own thread (at start-up and after a model change).
void start_prewarm(App& app);

}  // namespace vireth::shell
