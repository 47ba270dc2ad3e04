// Where the self-update looks for releases and the key their packages are signed with: the
// settings of the "updater" plugin, which the application configuration hands out under that
// name. The update host and the public key are build settings.
//
// Thread rules: constant data; callable from any thread.
#pragma once

#include <nlohmann/json.hpp>

namespace vireth::shell_plugins::updater {

// {"endpoints": ["https://<host>/latest.json"], "pubkey": <Base64 of a minisign public-key file>,
//  "windows": {"installMode": "quiet"}}
nlohmann::ordered_json updater_plugin_settings();

}  // namespace vireth::shell_plugins::updater
