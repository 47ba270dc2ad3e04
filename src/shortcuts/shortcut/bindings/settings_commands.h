// What the shortcut code carries out for the settings pages: the effects that follow some
// settings writes (the login item, the AI editor after the slow-computer switch, the external
// paste script's check), and the mode, talk-tip and support-guide commands. The command table
// decodes the pages' arguments and writes the single settings keys; it calls these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings/records.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

// Enables or disables this program's login item; a failure is logged and otherwise ignored.
void apply_login_item(bool enabled);
// The AI editor after the slow-computer switch changed: the local model server stops when the
// editor was measured too slow here for its model (and slow computers are not allowed); otherwise
// the editor warms up for the selected mode.
void editor_after_slow_switch(ShortcutApp& app);

// Refuses anything but an absolute path to an executable regular file owned by this user or root.
wire::Status check_external_script(const std::string& path);

// A mode of the user's own, appended to the modes: its id is "prompt_" and the Unix time in
// milliseconds; it is not built in and goes to the model. Neither name nor text is checked.
wire::Result<settings::LLMPrompt> add_post_process_prompt(ShortcutApp& app, const std::string& name, const std::string& prompt);
// Renames a mode and replaces its text; a built-in mode keeps both.
wire::Status update_post_process_prompt(ShortcutApp& app, const std::string& id, const std::string& name,
                                        const std::string& prompt);
// Removes a mode of the user's; when it was selected, the default mode (else the first, else
// none) is selected instead, the overlay shown the active mode and the AI editor warmed up.
wire::Status delete_post_process_prompt(ShortcutApp& app, const std::string& id);

// Notes a talk tip as shown (once) and the day it was shown on.
wire::Status mark_talk_tip_shown(ShortcutApp& app, const std::string& code, std::int64_t day);
// Hides the overlay unless a dictation owns it, shows the main window and asks it for the guide.
void open_support_guide(ShortcutApp& app);
// "auto" and the typing tools the PATH holds.
std::vector<std::string> available_typing_tools();

}  // namespace vireth::shortcut
