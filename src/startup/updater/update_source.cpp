// The updater plugin's settings from the build settings.
#include "startup/updater/update_source.h"

#include <string>

namespace vireth::shell_plugins::updater {

nlohmann::ordered_json updater_plugin_settings() {
  // The update host and the public half of the key that signs update files (the Base64 of a
  // minisign public-key file) are build settings.
  return {{"endpoints", {std::string("https://") + VIRETH_UPDATE_HOST + "/latest.json"}},
          {"pubkey", VIRETH_UPDATE_PUBKEY},
          {"windows", {{"installMode", "quiet"}}}};
}

}  // namespace vireth::shell_plugins::updater
