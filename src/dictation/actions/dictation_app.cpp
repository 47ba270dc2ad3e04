// The dictation's view of the application.
#include "dictation/actions/dictation_app.h"

namespace vireth::actions {

settings::AppSettings DictationApp::settings() const {
  if (!app) return settings::get_default_settings();
  auto s = app->store().get_settings();
  return s ? std::move(*s) : settings::get_default_settings();
}

std::expected<void, std::string> DictationApp::emit(std::string_view name, events::Payload payload) const {
  if (!events) return std::unexpected(std::string("no event bus"));
  return events->emit(name, std::move(payload));
}

std::expected<void, std::string> DictationApp::emit_to(std::string_view window, std::string_view name,
                                                       events::Payload payload) const {
  if (!events) return std::unexpected(std::string("no event bus"));
  return events->emit_to(window, name, std::move(payload));
}

}  // namespace vireth::actions
