// The built-in defaults of a fresh installation: the five shortcut bindings, the two
// language-model providers with their keys and models, and the default prompt list.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "core/settings/records.h"

namespace vireth::settings {

inline constexpr std::string_view kLocalEditorProvider = "ollama";
inline constexpr std::string_view kOnDeviceProvider = "apple_intelligence";
inline constexpr std::string_view kOnDeviceBaseUrl = "apple-intelligence://local";
// The local model server: plain HTTP to this computer's loopback host name.
inline constexpr std::string_view kLocalServerBaseUrl = "http://localhost:11434/v1";
inline constexpr std::string_view kLocalEditorModel = "gemma4:e2b-it-qat";
inline constexpr std::string_view kOnDeviceModel = "Apple Intelligence";
inline constexpr std::string_view kCommandModeChord = "option+shift+space";

// Default chords that a platform puts in place of the built-in ones, by binding identifier.
using BindingChords = std::map<std::string, std::string, std::less<>>;
// The chords of a platform whose desktops already take a built-in default: on Linux Alt+Space
// opens the window menu (GNOME, Xfce, Cinnamon, MATE, Openbox) or KRunner (KDE Plasma), so
// dictation is Ctrl+Alt+Space there. None for macOS.
BindingChords platform_binding_chords(platform::OsFamily os);

// transcribe, command, cancel, pause, cycle_mode (in this order), keyed by identifier, with the
// chords of `chords` in place of the built-in ones.
std::map<std::string, ShortcutBinding> default_bindings(const BindingChords& chords = {});
std::optional<ShortcutBinding> default_binding(std::string_view id, const BindingChords& chords = {});
std::vector<PostProcessProvider> default_providers();
SecretMap default_api_keys();
std::map<std::string, std::string> default_models();
std::string default_model_for_provider(std::string_view provider_id);
// One prompt: the built-in Clean mode.
std::vector<LLMPrompt> default_prompts();

}  // namespace vireth::settings
