// Model auto-selection: clears a selection whose model is gone and, once onboarding is done,
// selects the chosen engine's model or else the best downloaded model that may be picked.
#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"
#include "models/model_manager/model_manager.h"

namespace vireth::model {

void ModelManager::auto_select_model() {
  if (!context_.store) return;
  auto settings = context_.store->get_settings();
  if (!settings) return;
  // The selection changes only while the store still holds the one this decision was made on:
  // a model the user picked meanwhile stays picked.
  auto write = [&](const std::string& decided_on) {
    (void)context_.store->update_settings([&](settings::AppSettings& s) {
      if (s.selected_model != decided_on) return false;
      s.selected_model = settings->selected_model;
      return true;
    });
  };
  if (!settings->selected_model.empty()) {
    bool present;
    {
      std::lock_guard lock(registry_mutex_);
      present = available_models_.contains(settings->selected_model);
    }
    if (!present) {
      VIRETH_INFO(kLogTarget, "Selected model '{}' not found in available models, clearing selection",
                  settings->selected_model);
      const auto gone = settings->selected_model;
      settings->selected_model.clear();
      write(gone);
    }
  }
  if (!settings->onboarding_completed) {
    VIRETH_DEBUG(kLogTarget, "Skipping model auto-selection until onboarding is complete");
    return;
  }
  if (!settings->selected_model.empty()) return;
  if (const auto chosen = decode_config::model_id_for_speech_engine(settings->speech_engine, settings->selected_language)) {
    const auto info = find_model(*chosen);
    if (info && info->is_downloaded && !info->coming_soon) {
      VIRETH_INFO(kLogTarget, "Auto-selecting the chosen speech engine: {}", *chosen);
      settings->selected_model = *chosen;
      write("");
      return;
    }
  }
  for (const auto& m : list_models()) {
    if (!m.is_downloaded || m.coming_soon) continue;
    const auto* entry = catalog_entry(m.id);
    if (entry && !entry->auto_select) continue;
    VIRETH_INFO(kLogTarget, "Auto-selecting model: {} ({})", log::escaped(m.id), log::escaped(m.name));
    settings->selected_model = m.id;
    write("");
    VIRETH_INFO(kLogTarget, "Successfully auto-selected model: {}", log::escaped(m.id));
    return;
  }
}

}  // namespace vireth::model
