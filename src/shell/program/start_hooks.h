// The process-wide hooks that start-up fills: the word check of the name re-check, and the busy
// overlay, the read-aloud overlay and the answer-card keys over the shortcut application's
// surfaces.
#pragma once

#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shell {

// Stores the built-in word set's test in the name re-check's word-check slot (written again at
// every call; the last writer wins).
void install_word_check_hook();

// Fills the busy overlay, read-aloud overlay and answer-card key slots with the hooks over `app`, unless an earlier
// call filled them. `app` must remain live until the process ends.
void install_surface_hooks(shortcut::ShortcutApp& app);

}  // namespace vireth::shell
