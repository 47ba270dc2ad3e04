// The built-in bindings, providers, keys, models and prompts.
#include "core/settings/defaults.h"

#include <array>

#include "core/settings/builtin_modes.h"

namespace vireth::settings {
namespace {

struct BindingRow {
  std::string_view id, name, description, chord;
};

constexpr std::array<BindingRow, 5> kBindings = {{
    {"transcribe", "Transcribe", "Converts your speech into text.", "option+space"},
    {"command", "Command Mode", "Edit text by voice.", kCommandModeChord},
    {"cancel", "Cancel", "Cancels the current recording.", "escape"},
    {"pause", "Pause", "Pauses and resumes the current recording.", "option+p"},
    {"cycle_mode", "Cycle Mode", "Switches to the next mode in the list, wrapping at the end.", "option+m"},
}};

ShortcutBinding binding_of(const BindingRow& r, const BindingChords& chords) {
  const auto own = chords.find(r.id);
  const std::string chord(own == chords.end() ? r.chord : std::string_view(own->second));
  return {std::string(r.id), std::string(r.name), std::string(r.description), chord, chord};
}

}  // namespace

BindingChords platform_binding_chords(platform::OsFamily os) {
  // Ctrl+Alt+Space is bound by none of GNOME, KDE Plasma, Xfce, Cinnamon, MATE and Openbox; the
  // other defaults (Alt+Shift+Space, Alt+M, Alt+P, Escape) are free on all of them too. Linux
  // keyboards label the key Alt, so its chords name it so. The answer card copies with the
  // platform's copy keys, Ctrl+C (as its hint says), not the Super key.
  if (os == platform::OsFamily::Linux) {
    return {{"transcribe", "ctrl+alt+space"}, {"command", "alt+shift+space"}, {"pause", "alt+p"}, {"cycle_mode", "alt+m"},
            {"answer_card_copy", "ctrl+c"}};
  }
  return {};
}

std::map<std::string, ShortcutBinding> default_bindings(const BindingChords& chords) {
  std::map<std::string, ShortcutBinding> out;
  for (const auto& r : kBindings) out.emplace(std::string(r.id), binding_of(r, chords));
  return out;
}

std::optional<ShortcutBinding> default_binding(std::string_view id, const BindingChords& chords) {
  for (const auto& r : kBindings) {
    if (r.id == id) return binding_of(r, chords);
  }
  return std::nullopt;
}

std::vector<PostProcessProvider> default_providers() {
  return {
      {std::string(kOnDeviceProvider), "Apple Intelligence", std::string(kOnDeviceBaseUrl), false, std::nullopt, true},
      {std::string(kLocalEditorProvider), "Local (Ollama)", std::string(kLocalServerBaseUrl), true, "/models", true},
  };
}

SecretMap default_api_keys() {
  SecretMap keys;
  for (const auto& p : default_providers()) keys.entries.emplace(p.id, "");
  return keys;
}

std::map<std::string, std::string> default_models() {
  std::map<std::string, std::string> models;
  for (const auto& p : default_providers()) models.emplace(p.id, default_model_for_provider(p.id));
  return models;
}

std::string default_model_for_provider(std::string_view provider_id) {
  if (provider_id == kLocalEditorProvider) return std::string(kLocalEditorModel);
  if (provider_id == kOnDeviceProvider) return std::string(kOnDeviceModel);
  return {};
}

std::vector<LLMPrompt> default_prompts() {
  return {LLMPrompt{std::string(kCleanPromptId), "Clean", clean_prompt_text(), true, true}};
}

}  // namespace vireth::settings
