// The keyboard implementation switch: moves the live bindings from one back end to the other
// while the application runs, saves the choice, resets to their defaults the bindings the new
// back end refuses, and tells the pages.
#pragma once

#include <string>
#include <vector>

#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

struct ImplementationChangeResult {
  bool success = true;
  std::vector<std::string> reset_bindings;
};
wire::OrderedJson to_json(const ImplementationChangeResult& result);

wire::Result<ImplementationChangeResult> change_keyboard_implementation_setting(ShortcutApp& app,
                                                                                const std::string& implementation);
// "vireth_keys" or "tauri".
std::string get_keyboard_implementation(ShortcutApp& app);

}  // namespace vireth::shortcut
