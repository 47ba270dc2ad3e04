// The AI edit request: a spoken editing instruction applied to a text by the AI editor (prompt,
// register line, rewrite, the polish of some translations, and the shaping of the result), and
// the case memory that lets "uncaps" restore the text before an upper-case change. Blocks the
// calling thread; callers run it on the task runtime's blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/command/ai_languages.h"
#include "assistant/command/ai_rewrite.h"
#include "dictation/spoken_command/outcome.h"
#include "core/settings/app_settings.h"

namespace vireth::command {

// The editor ready for a request, and its local server's port.
struct EditorTarget {
  actions::EditorRequestSettings request;
  std::uint16_t port = 0;
};

struct FrontApp {
  std::string bundle_id;
  std::optional<std::string> window_title;
};

// The editor, or its readiness error 0 to 7.
using PrepareEditor = std::function<std::expected<EditorTarget, std::uint8_t>()>;

// What an AI edit request reads of the application.
// Filled by `command::DesktopCommands::DesktopCommands` in src/assistant/desktop_commands/desktop_commands.cpp;
// `system_american`, `context_cache` and `request_limit` keep their defaults.
struct AiEditServices {
  std::function<settings::AppSettings()> settings;
  PrepareEditor prepare_editor;
  std::function<std::optional<FrontApp>()> frontmost_app;
  OpenAskPage open_ask_page;
  bool system_american = false;  // the system's English variety, for the "auto" style
  ContextLengthCache* context_cache = &process_context_length_cache();
  std::chrono::milliseconds request_limit = kEditReplyLimit;
};

// The outcome of a readiness error 0 to 7.
OutcomeCode readiness_outcome(std::uint8_t error);

// Whether the settings ask for American spelling ("auto" follows the system).
bool wants_american(const settings::AppSettings& settings, bool system_american);

std::expected<std::string, OutcomeCode> request_ai_edit(AiEditServices& services, std::string_view instruction,
                                                        std::string_view text, std::uint8_t prompt_kind);

// The register line for a translation target (folded) and a register (0 professional,
// 1 casual); none for other targets and registers.
std::optional<std::string_view> translation_register_line(std::string_view folded_target, std::uint8_t register_);

// Gender markers ("(e)", "/a" ...) and doubled forms ("querido/querida") removed.
std::string remove_gender_forms(std::string_view text);
// "¿" and "¡" put before each question and exclamation that lacks them.
std::string add_spanish_marks(std::string_view text);

// Asks the local model server for its context length ahead of the first command, so that the
// rewrite finds it cached: only while the server runs (state 0) and has a port.
void warm_context_length(const std::function<std::optional<std::uint8_t>()>& sidecar_state,
                         const std::function<std::optional<std::uint16_t>()>& sidecar_port,
                         ContextLengthCache& cache = process_context_length_cache());

// The text after the last upper-case change and the text before it (both trimmed).
struct CaseChange {
  std::string after, before;
};
void remember_case_change(std::string_view after, std::string_view before);
std::optional<CaseChange> last_case_change();

}  // namespace vireth::command
