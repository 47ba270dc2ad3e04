// The type descriptions of the settings types for the pages: AppSettings with every type nested
// in it, and the enumerations that commands take directly. Each describe operation registers its
// type once in the shared type map and returns a reference to it. Runs on the single start-up
// thread that assembles the command registry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/type_map.h"

namespace vireth::settings {

commands::TypeExpr describe_type_app_settings(commands::TypeMap& map);
commands::TypeExpr describe_type_shortcut_binding(commands::TypeMap& map);
commands::TypeExpr describe_type_llm_prompt(commands::TypeMap& map);
commands::TypeExpr describe_type_english_style(commands::TypeMap& map);
commands::TypeExpr describe_type_transcribe_accelerator_setting(commands::TypeMap& map);
commands::TypeExpr describe_type_ort_accelerator_setting(commands::TypeMap& map);
commands::TypeExpr describe_type_log_level(commands::TypeMap& map);
commands::TypeExpr describe_type_first_run_step(commands::TypeMap& map);
commands::TypeExpr describe_type_model_unload_timeout(commands::TypeMap& map);
commands::TypeExpr describe_type_private_text(commands::TypeMap& map);

// The AppSettings record shape; registers the nested types as it meets them.
commands::RecordShape define_app_settings(commands::TypeMap& map);

// A map expression owning copies of both.
commands::TypeExpr describe_map_type(const commands::TypeExpr& key, const commands::TypeExpr& value);

// A command whose only described arguments are booleans, with no result.
commands::CommandDescription describe_command_with_flag(std::string_view name, std::string_view doc,
                                                        std::optional<std::string> deprecation,
                                                        const std::vector<std::string>& argument_names);

}  // namespace vireth::settings
