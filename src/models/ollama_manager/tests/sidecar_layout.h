// A test layout of the application: a simulated platform rooted in the test's home folder, with
// the test server program copied in as the bundled server "Vireth AI", a settings store and the
// application handle. The log goes to a file in the home folder, for the privacy check.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/app/app_handle.h"
#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "models/ollama_manager/sidecar_paths.h"
#include "platform/sim.h"
#include "core/settings/store.h"

namespace vireth::ollama::testing {

inline std::filesystem::path test_home() { return std::getenv("HOME"); }

// Sends every record to "logs/vireth.log" in the test's home folder.
inline void log_to_test_home() {
  (void)log::init({.console = false, .log_dir = test_home() / "logs", .level = log::Level::trace});
}

// Polls `done` until it holds; false once `limit` has passed. The limit is far above what the
// awaited event needs, so a slow or busy machine only makes the wait longer.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Layout {
  std::filesystem::path root;
  platform::SimPlatform sim;
  settings::SettingsStore store;
  machine_facts::ComputerFacts facts;
  app::AppHandle app;

  explicit Layout(const std::string& name, bool with_server = true)
      : root(fresh(name)),
        sim(platform::sim_state_in(root)),
        store(settings::StoreContext{.data_dir = root / "data" / "vireth"}),
        facts(sim.platform().machine(), "0.1.0"),
        app(store, facts) {
    std::filesystem::create_directories(root / "bin");
    if (with_server) {
      std::filesystem::copy_file(std::getenv("VIRETH_TEST_SERVER"), server());
      std::filesystem::permissions(server(), std::filesystem::perms::owner_all);
    }
  }

  std::filesystem::path server() const { return root / "bin" / std::string(kServerFileName); }
  std::filesystem::path data_dir() const { return root / "data" / "vireth"; }
  std::filesystem::path sidecar_log() const { return root / "state" / "vireth" / std::string(kLogFileName); }
  std::filesystem::path pid_file() const { return data_dir() / std::string(kPidFileName); }

 private:
  static std::filesystem::path fresh(const std::string& name) {
    const auto root = test_home() / "layouts" / name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
  }
};

}  // namespace vireth::ollama::testing
