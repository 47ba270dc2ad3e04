// Bringing a stored settings record of any earlier release forward: the one-time migrations
// (keyed on the raw stored JSON, the schema version and "...migrated" flags) and the repairs
// that run on every read. Every step is idempotent.
#pragma once

#include <functional>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/app_settings.h"

namespace vireth::settings {

// The chord's parts split at "+", trimmed, lower-cased, "_left"/"_right" dropped, "control" as
// "ctrl", "alt" as "option", empties dropped, sorted and unique.
std::vector<std::string> normalized_chord(std::string_view chord);
bool same_chord(std::string_view a, std::string_view b);
bool is_command_mode_chord(std::string_view chord);

// Schema 0: the raw object has no "settings_schema_version", or anything but a JSON integer
// above 0 under it.
bool is_schema_zero(const wire::Json& raw);

// Whether a stored speech-model identifier is one of earlier releases that is no longer offered.
bool is_retired_model(std::string_view model);

// Whether the local editor's model named so is installed in the user's own model store; such a
// model stays the "ollama" model through the clean-up instead of going back to the pinned one.
using InstalledEditorModel = std::function<bool(std::string_view)>;

// True when the AI-editor clean-up will throw something away (a copy is kept first).
bool ai_editor_cleanup_due(const AppSettings& settings, const InstalledEditorModel& installed = {});
// True when the Command Mode shortcut change is due (a copy is kept first).
bool command_mode_change_due(const AppSettings& settings);

// The one-time and legacy migrations of a decoded record; `decode_threads` is the process's
// default decode thread count, `chords` the platform's default chords (a binding reset to its
// default takes them). True when the record changed.
bool apply_settings_migrations(AppSettings& settings, const wire::Json& raw, std::uint32_t decode_threads,
                               const BindingChords& chords = {});

// The repairs of every read, in this order; each tells whether it changed the record.
bool ensure_local_ai_editor(AppSettings& settings, const InstalledEditorModel& installed = {});
bool upgrade_untouched_clean_prompt(std::vector<LLMPrompt>& prompts);
bool ensure_builtin_modes(AppSettings& settings);
// Sets history_limit_migrated; true when it was false (the record is then written).
bool migrate_legacy_history_limit(AppSettings& settings);

}  // namespace vireth::settings
