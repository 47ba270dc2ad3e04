// The repairs that run on every settings read: the local AI editor, the untouched old cleaning
// prompt, the built-in modes with the selected mode, and the legacy history limit.
#include <algorithm>
#include <array>

#include "core/logging/log.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/log_target.h"
#include "core/settings/migrations.h"

namespace vireth::settings {
namespace {

constexpr std::array<std::string_view, 8> kRemovedProviders = {"zai",      "groq",      "openai",     "custom",
                                                               "cerebras", "anthropic", "openrouter", "bedrock_mantle"};

bool is_removed_provider(std::string_view id) {
  return std::find(kRemovedProviders.begin(), kRemovedProviders.end(), id) != kRemovedProviders.end();
}

bool is_kept_provider(std::string_view id) { return id == kOnDeviceProvider || id == kLocalEditorProvider; }

std::string_view default_base_url(std::string_view id) {
  return id == kOnDeviceProvider ? kOnDeviceBaseUrl : kLocalServerBaseUrl;
}

bool kept_local_model(std::string_view id, std::string_view model, const InstalledEditorModel& installed) {
  return id == kLocalEditorProvider && installed && installed(model);
}

template <class Map>
bool erase_keys_if(Map& map, auto predicate) {
  return std::erase_if(map, [&](const auto& entry) { return predicate(entry.first); }) > 0;
}

}  // namespace

bool ai_editor_cleanup_due(const AppSettings& s, const InstalledEditorModel& installed) {
  if (s.post_process_provider_id != kLocalEditorProvider) return true;
  for (const auto& p : s.post_process_providers) {
    if (!is_kept_provider(p.id) || p.base_url != default_base_url(p.id)) return true;
  }
  for (const auto& [id, key] : s.post_process_api_keys.entries) {
    if (!key.empty()) return true;
  }
  for (const auto& [id, model] : s.post_process_models) {
    if (model != default_model_for_provider(id) && !kept_local_model(id, model, installed)) return true;
  }
  return false;
}

bool ensure_local_ai_editor(AppSettings& s, const InstalledEditorModel& installed) {
  bool changed = std::erase_if(s.post_process_providers, [](const auto& p) { return is_removed_provider(p.id); }) > 0;
  changed |= erase_keys_if(s.post_process_api_keys.entries, is_removed_provider);
  changed |= erase_keys_if(s.post_process_models, is_removed_provider);

  if (is_removed_provider(s.post_process_provider_id)) {
    VIRETH_DEBUG(kLogTarget, "Post-process provider '{}' was removed; resetting to '{}'", s.post_process_provider_id,
                 kLocalEditorProvider);
    s.post_process_provider_id = std::string(kLocalEditorProvider);
    changed = true;
  }
  if (s.post_process_provider_id != kLocalEditorProvider) {
    VIRETH_DEBUG(kLogTarget, "AI editor provider reset to the bundled editor");
    s.post_process_provider_id = std::string(kLocalEditorProvider);
    changed = true;
  }

  for (const auto& def : default_providers()) {
    auto it = std::find_if(s.post_process_providers.begin(), s.post_process_providers.end(),
                           [&](const auto& p) { return p.id == def.id; });
    if (it == s.post_process_providers.end()) {
      s.post_process_providers.push_back(def);
      changed = true;
    } else if (it->supports_structured_output != def.supports_structured_output) {
      VIRETH_DEBUG(kLogTarget, "Updating supports_structured_output for provider '{}' from {} to {}", def.id,
                   it->supports_structured_output, def.supports_structured_output);
      it->supports_structured_output = def.supports_structured_output;
      changed = true;
    }
    changed |= s.post_process_api_keys.entries.emplace(def.id, "").second;
    changed |= s.post_process_models.emplace(def.id, default_model_for_provider(def.id)).second;
  }

  changed |= std::erase_if(s.post_process_providers, [](const auto& p) { return !is_kept_provider(p.id); }) > 0;
  for (auto& p : s.post_process_providers) {
    if (p.base_url != default_base_url(p.id)) {
      p.base_url = std::string(default_base_url(p.id));
      changed = true;
    }
  }
  changed |= erase_keys_if(s.post_process_api_keys.entries, [](const auto& id) { return !is_kept_provider(id); });
  for (auto& [id, key] : s.post_process_api_keys.entries) {
    if (!key.empty()) {
      key.clear();
      changed = true;
    }
  }
  changed |= erase_keys_if(s.post_process_models, [](const auto& id) { return !is_kept_provider(id); });
  for (auto& [id, model] : s.post_process_models) {
    const auto def = default_model_for_provider(id);
    if (model != def && !kept_local_model(id, model, installed)) {
      model = def;
      changed = true;
    }
  }
  return changed;
}

bool upgrade_untouched_clean_prompt(std::vector<LLMPrompt>& prompts) {
  bool changed = false;
  for (auto& p : prompts) {
    if (p.id == kCleanPromptId && p.prompt == old_clean_prompt_text()) {
      VIRETH_DEBUG(kLogTarget, "Upgrading the untouched default post-processing prompt to Vireth's CLEAN prompt");
      p.prompt = clean_prompt_text();
      p.name = "Clean";
      changed = true;
    }
  }
  return changed;
}

bool ensure_builtin_modes(AppSettings& s) {
  bool changed = false;
  auto& prompts = s.post_process_prompts;
  for (const auto& mode : builtin_modes()) {
    if (!mode.active) continue;
    auto it = std::find_if(prompts.begin(), prompts.end(), [&](const auto& p) { return p.id == mode.id; });
    if (it == prompts.end()) {
      VIRETH_DEBUG(kLogTarget, "Seeding built-in mode '{}'", mode.id);
      prompts.push_back({std::string(mode.id), std::string(mode.name), *mode.text, true, mode.uses_llm});
      changed = true;
      continue;
    }
    if (!it->is_builtin || it->uses_llm != mode.uses_llm || it->name != mode.name) {
      it->is_builtin = true;
      it->uses_llm = mode.uses_llm;
      it->name = std::string(mode.name);
      changed = true;
    }
    if (it->prompt != *mode.text &&
        std::find(mode.earlier_texts.begin(), mode.earlier_texts.end(), it->prompt) != mode.earlier_texts.end()) {
      VIRETH_DEBUG(kLogTarget, "Refreshing built-in mode '{}' from a previous shipped prompt", mode.id);
      it->prompt = *mode.text;
      changed = true;
    }
  }

  auto deferred = [](const LLMPrompt& p) { return p.id == "mode_medical" || p.id == "mode_legal"; };
  if (std::erase_if(prompts, deferred) > 0) {
    VIRETH_DEBUG(kLogTarget, "Removed deferred built-in mode(s) from the store");
    changed = true;
  }

  std::vector<LLMPrompt> ordered;
  ordered.reserve(prompts.size());
  std::vector<bool> taken(prompts.size(), false);
  for (const auto& mode : builtin_modes()) {
    if (!mode.active) continue;
    for (std::size_t i = 0; i < prompts.size(); ++i) {
      if (!taken[i] && prompts[i].id == mode.id) {
        ordered.push_back(prompts[i]);
        taken[i] = true;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    if (!taken[i]) ordered.push_back(prompts[i]);
  }
  if (ordered != prompts) {
    prompts = std::move(ordered);
    changed = true;
  }

  auto& selected = s.post_process_selected_prompt_id;
  if (selected == "mode_legal" || selected == "mode_medical") {
    const bool has_clean = std::any_of(prompts.begin(), prompts.end(), [](const auto& p) { return p.id == kCleanPromptId; });
    if (has_clean) selected = std::string(kCleanPromptId);
    else if (!prompts.empty()) selected = prompts.front().id;
    else selected.reset();
    VIRETH_DEBUG(kLogTarget, "Selected mode is deferred; falling back to {}", selected.value_or("none"));
    changed = true;
  }
  if (!selected) {
    VIRETH_DEBUG(kLogTarget, "No post-processing prompt selected; defaulting to '{}'", kRawModeId);
    selected = std::string(kRawModeId);
    changed = true;
  }
  return changed;
}

bool migrate_legacy_history_limit(AppSettings& s) {
  if (s.history_limit_migrated) return false;
  s.history_limit_migrated = true;
  if (s.history_limit == 5) {
    VIRETH_DEBUG(kLogTarget, "Raising the legacy history limit of 5 to the new default of 500");
    s.history_limit = 500;
  }
  return true;
}

}  // namespace vireth::settings
