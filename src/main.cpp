// The vireth program. Until the application shell exists, start-up does what it can so far:
// decide portable mode, start the log (home folder masked, older builds' lines swept), load (and migrate) the settings store in the data
// folder, print the data folder and the settings schema version, and exit.
#include <cstdio>
#include <cstdlib>

#include <chrono>

#include "decode_config/decode_config.h"
#include "log_privacy/log_privacy.h"
#include "logging/log.h"
#include "machine_facts/machine_facts.h"
#include "platform/platform.h"
#include "settings/portable.h"
#include "settings/store.h"

int main() {
  using namespace vireth;
  const auto platform = platform::make_platform();
  const auto data_dir = settings::app_data_dir(platform->paths());
  if (!data_dir) {
    std::fprintf(stderr, "vireth: no data folder: neither XDG_DATA_HOME nor HOME names one\n");
    return EXIT_FAILURE;
  }
  const auto run_start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto log_dir = settings::app_log_dir(platform->paths());
  log::set_message_mask(&log_privacy::mask_home_folder);
  if (auto logging = log::init({.console = true, .log_dir = log_dir, .level = log::Level::info}); !logging) {
    std::fprintf(stderr, "vireth: %s\n", logging.error().c_str());
  }
  log_privacy::sweep_logs(log_dir.value_or(std::filesystem::path()), run_start);

  const machine_facts::ComputerFacts facts(platform->machine(), std::string(settings::kAppVersion));
  settings::StoreContext context;
  context.data_dir = *data_dir;
  context.system.app_language = settings::app_language_from(platform->locale().preferred_languages());
  context.decode_threads = decode_config::default_decode_threads(facts.online_processors(), facts.physical_cpu_count());
  settings::SettingsStore store(std::move(context));

  const auto loaded = store.load_settings_at_start();
  if (!loaded) {
    std::fprintf(stderr, "vireth: %s\n", loaded.error().c_str());
    return EXIT_FAILURE;
  }
  log::set_level(settings::to_log_level(loaded->log_level));
  std::printf("Data folder: %s\nSettings schema version: %u\n", data_dir->c_str(), loaded->settings_schema_version);
  log::flush();
  return EXIT_SUCCESS;
}
