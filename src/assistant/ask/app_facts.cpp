// The app facts of help answers (see the header).
#include "assistant/ask/app_facts.h"

#include <array>
#include <utility>

#include "core/settings/defaults.h"

namespace vireth::command::ask {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kLanguageNames = {{
    {"en", "English"}, {"fr", "French"},     {"es", "Spanish"}, {"de", "German"}, {"ig", "Igbo"},
    {"it", "Italian"}, {"pt", "Portuguese"}, {"nl", "Dutch"},   {"yo", "Yoruba"}, {"hi", "Hindi"},
    {"ha", "Hausa"},   {"sw", "Swahili"},    {"zu", "Zulu"},    {"ar", "Arabic"}, {"pl", "Polish"},
    {"zh", "Chinese"}, {"ja", "Japanese"},   {"ko", "Korean"},  {"ru", "Russian"}, {"tr", "Turkish"},
}};

std::string binding_label(const settings::AppSettings& settings, const std::string& id) {
  const auto found = settings.bindings.find(id);
  return text::about::shortcut_label(found == settings.bindings.end() ? "" : found->second.current_binding);
}

}  // namespace

bool editor_model_on_computer(const app::AppHandle& app, const settings::AppSettings& settings) {
  const auto named = settings.post_process_models.find(std::string(settings::kLocalEditorProvider));
  const std::string model = named == settings.post_process_models.end() || named->second.empty()
                                ? std::string(settings::kLocalEditorModel)
                                : named->second;
  if (model == settings::kLocalEditorModel) return app.editor_model_installed();
  return app.store().editor_model_in_store(model);
}

std::string speech_language_name(std::string_view selected_language) {
  std::string code(selected_language.substr(0, std::min(selected_language.find_first_of("_-"), selected_language.size())));
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (code.size() != 2) return "";
  for (const auto& [known, name] : kLanguageNames)
    if (known == code) return std::string(name);
  return "";
}

text::about::AboutContext about_context(const app::AppHandle& app) {
  const auto settings = app.store().get_settings().value_or(settings::AppSettings{});
  text::about::AboutContext context;
  context.talk_shortcut = binding_label(settings, "command");
  context.dictate_shortcut = binding_label(settings, "transcribe");
  context.switch_mode_shortcut = binding_label(settings, "cycle_mode");
  context.cancel_shortcut = binding_label(settings, "cancel");
  context.pause_shortcut = binding_label(settings, "pause");
  if (auto name = speech_language_name(settings.selected_language); !name.empty())
    context.dictation_languages.push_back(std::move(name));
  // The program runs on Linux: its help speaks of this system, not of another one.
  context.platform = "linux";
  context.ai_model_installed = editor_model_on_computer(app, settings);
  return context;
}

}  // namespace vireth::command::ask
