// The simulated platform: every fact is a value the test sets. Tests, self-tests and
// VIRETH_PLATFORM=sim runs use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim_audio.h"
#include "platform/sim_desktop.h"
#include "platform/sim_screen.h"
#include "platform/sim_on_device.h"
#include "platform/sim_keys.h"
#include "platform/sim_session.h"

namespace vireth::platform {

// What the simulated computer reports. Change it through SimPlatform::state() at any time.
struct SimState {
  std::optional<std::filesystem::path> executable;
  std::optional<std::filesystem::path> user_data_dir;
  std::optional<std::filesystem::path> user_state_dir;  // the logs' folder
  std::filesystem::path resources_dir;
  std::optional<std::filesystem::path> home_dir;  // holds Documents, Downloads and Desktop

  std::optional<std::string> cpu_brand = std::string("Sim CPU");
  std::optional<std::uint32_t> physical_cores = 4;
  std::optional<std::uint64_t> memory_bytes = std::uint64_t{16} << 30;
  std::uint32_t online_processors = 4;
  OsFamily os_family = OsFamily::Linux;
  std::string os_name = "linux";
  std::string arch = "x86_64";
  std::optional<std::string> os_version = std::string("12");
  // Nothing: "macOS" or "Linux" by the family.
  std::optional<std::string> os_product_name;
  std::optional<bool> lid_closed;
  bool has_battery = false;
  bool on_mains_power = true;

  std::vector<std::string> preferred_languages = {"en-US"};
  std::optional<std::string> current_locale = std::string("en_US");

  // The audio system; copies of the state share it.
  std::shared_ptr<SimAudio> audio = std::make_shared<SimAudio>();
  // The desktop: applications, fields, keys and the clipboard; copies of the state share it.
  std::shared_ptr<SimDesktop> desktop = std::make_shared<SimDesktop>();
  // The on-device language model; copies of the state share it.
  std::shared_ptr<SimOnDeviceScript> on_device = std::make_shared<SimOnDeviceScript>();
  // The keyboard as the key listener sees it; copies of the state share it.
  std::shared_ptr<SimKeys> keys = std::make_shared<SimKeys>();
  // Permission states and activity assertions; copies of the state share them.
  std::shared_ptr<SimSession> session = std::make_shared<SimSession>();
  // Window pictures and recognised texts; copies of the state share them.
  std::shared_ptr<SimScreen> screen = std::make_shared<SimScreen>();
};

class SimPlatform {
 public:
  explicit SimPlatform(SimState state = {});
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  Platform& platform() { return *platform_; }
  // The simulated computer; must not be changed while another thread reads it.
  SimState& state() { return *state_; }

 private:
  std::shared_ptr<SimState> state_;
  std::unique_ptr<Platform> platform_;
};

// A simulated platform that owns its state (for VIRETH_PLATFORM=sim runs).
std::unique_ptr<Platform> make_sim_platform(SimState state);

// A simulated platform rooted in `root`: the executable is root/bin/vireth, the data folder
// root/data/vireth, the resources root/resources and the home folder (Documents, Downloads,
// Desktop) root/home.
SimState sim_state_in(const std::filesystem::path& root);
// What a VIRETH_PLATFORM=sim run simulates: sim_state_in(root) with one microphone, the default
// input, that hears a quiet hum.
SimState sim_program_state(const std::filesystem::path& root);

}  // namespace vireth::platform
