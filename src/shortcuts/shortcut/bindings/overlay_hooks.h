// The recording overlay as a busy indicator while some feature works (Talk, the answer card,
// cancelling) and while something is read aloud without an answer card, moving the overlay to its place after an overlay setting changed, and
// the speech engine's switch after the dictation language changed.
// The overlay window, its placement rule and its hide belong to the overlay; the shell reaches
// them through the ShortcutApp's overlay slots. The session and the dictation's ownership are
// the overlay's own (overlay/state.h).
//
// Thread rules: every function may be called from any thread; the shared state is atomic words.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "dictation/overlay/overlay.h"
#include "core/app/overlay_state.h"
#include "platform/panels.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

inline constexpr std::string_view kOverlayLabel = "recording_overlay";
inline constexpr double kBusyOverlayWidth = 288;
inline constexpr double kBusyOverlayHeight = 72;

// The session taken by the last busy show; 0 while no busy show is pending.
inline std::atomic<std::uint64_t> BUSY_OVERLAY_GENERATION{0};

// Shows the overlay at the busy size unless the style is "none" or a dictation owns the overlay.
void show_busy_overlay(ShortcutApp& app);
// Hides the overlay only when nobody took it over since the last busy show.
void hide_busy_overlay(ShortcutApp& app);
// The session taken by the last read-aloud show; 0 while none is pending. Kept apart from the
// busy show's, so that neither hide takes the other's token.
inline std::atomic<std::uint64_t> READ_ALOUD_OVERLAY_OWNER{0};

// The read-aloud controller's overlay hooks: the same show and hide as the busy indicator's, under
// the read-aloud owner token. A hide hides only while no one took the overlay since the show.
void show_read_aloud_overlay(ShortcutApp& app);
void hide_read_aloud_overlay(ShortcutApp& app);

// Moves the overlay window to the placement rule's position for its current size.
void reposition_overlay(ShortcutApp& app);

// Points the ShortcutApp's overlay slots at the application's overlay: its window through the
// panels, its placement rule and its hide. Both must outlive `app`'s use of the slots.
void use_overlay(ShortcutApp& app, overlay::Overlay& overlay, platform::Panels& panels);

// Asks the speech side for the model the settings select for the new language; a failure is
// logged. Run on a thread of its own so the language command returns at once.
void switch_speech_engine_for_language(ShortcutApp& app);

}  // namespace vireth::shortcut
