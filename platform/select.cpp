// Chooses the platform implementation for this process.
#include <cstdlib>
#include <string_view>

#include "platform/linux.h"
#include "platform/sim.h"

namespace vireth::platform {

std::unique_ptr<Platform> make_platform() {
  const char* choice = std::getenv("VIRETH_PLATFORM");
  if (choice && std::string_view(choice) == "sim") {
    return make_sim_platform(sim_program_state(std::filesystem::temp_directory_path() / "vireth-sim"));
  }
  return make_linux_platform();
}

}  // namespace vireth::platform
