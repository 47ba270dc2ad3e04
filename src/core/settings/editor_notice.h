// Counting the showings of the overlay's AI-editor notice.
#pragma once

#include "core/settings/store.h"

namespace vireth::settings {

// Records one showing: editor_notice_shown + 1 (staying at its largest value) and
// editor_notice_last_shown_at the current Unix time (0 before the epoch). Run by the overlay on
// a thread of its own; the store serialises it with other changes.
void note_editor_notice_shown(SettingsStore& store);

}  // namespace vireth::settings
