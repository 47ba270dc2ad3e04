// The binding commands of the settings pages (change, reset, suspend and resume a binding) and the
// validation of a binding string shared with the keyboard implementation switch. A change is
// stored only once the new combination is live; a failed registration restores the old one.
#pragma once

#include <string>
#include <string_view>

#include "core/settings/enums.h"
#include "shortcuts/shortcut/bindings/binding_response.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

wire::Status validate_binding(std::string_view id, std::string_view binding,
                              settings::KeyboardImplementation implementation);

// Fails (a command error) only with "Binding cannot be empty".
wire::Result<BindingResponse> change_binding(ShortcutApp& app, const std::string& id, const std::string& binding);
wire::Result<BindingResponse> reset_binding(ShortcutApp& app, const std::string& id);
wire::Status suspend_binding(ShortcutApp& app, const std::string& id);
wire::Status resume_binding(ShortcutApp& app, const std::string& id);

}  // namespace vireth::shortcut
