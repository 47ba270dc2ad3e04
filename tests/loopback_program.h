// The program on the simulated platform with the loopback page host (VIRETH_PAGE_HOST=loopback),
// in a home of its own under the test's X11 session: each window's address as it printed it, and
// calls from a window's page over HTTP on 127.0.0.1 with that window's token.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime_dir.h"
#include "test_fixtures.h"
#include "vireth_child.h"

namespace vireth::testing {

class LoopbackProgram {
 public:
  using Json = nlohmann::ordered_json;

  // Empties `home` and makes it the home and XDG folders of the program (and of this process).
  explicit LoopbackProgram(const std::filesystem::path& home) : home_(home) {
    namespace fs = std::filesystem;
    fs::remove_all(home);
    for (const auto& d : {home / "tmp", home / "config", home / "data"}) fs::create_directories(d);
    const auto run = make_runtime_dir(home);
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", (home / "tmp").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("VIRETH_PLATFORM", "sim", 1);
    setenv("VIRETH_PAGE_HOST", "loopback", 1);
    unsetenv("VIRETH_LOG");
    setenv("VIRETH_UPDATE_CHECKS", "off", 1);
  }

  // Starts the program (after `prefix` on its command line: a wrapper that execs it) and reads the
  // three addresses (read_addresses).
  bool start(const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {vireth::test_fixtures::built_program(program.c_str()), "--start-hidden"});
    if (!vireth.start(argv, true)) return false;
    return read_addresses();
  }

  // Reads the three addresses the program prints next (at its start, or its start again after a
  // restart) and talks to the main one; false when they did not come within two minutes.
  bool read_addresses() {
    urls.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (urls.size() < 3 && std::chrono::steady_clock::now() < deadline) {
      const auto line = vireth.line(std::chrono::seconds(1));
      if (!line) continue;
      for (const char* window : {"main", "recording_overlay", "answer_card"}) {
        const std::string prefix_of = std::string(window) + " http://127.0.0.1:";
        if (line->starts_with(prefix_of)) urls[window] = line->substr(std::string(window).size() + 1);
      }
    }
    if (urls.size() != 3) return false;
    port = std::stoi(urls["main"].substr(std::string("http://127.0.0.1:").size()));
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(std::chrono::seconds(60));
    return true;
  }

  std::string token(const std::string& window) { return urls[window].substr(urls[window].find("token=") + 6); }
  // The program's data folder on the simulated computer.
  std::filesystem::path data_folder() const { return home_ / "tmp" / "vireth-sim" / "data" / "vireth"; }

  // The status and the answer of one call from the page of `window`; status 0 when no answer came.
  std::pair<int, Json> invoke(const std::string& name, const std::string& body, const std::string& window = "main") {
    return answer_of(client->Post("/invoke/" + name, {{"Authorization", "Bearer " + token(window)}}, body, "application/json"));
  }
  // The same on a connection of its own that waits at most `limit` for the answer (from any thread).
  std::pair<int, Json> invoke_within(std::chrono::milliseconds limit, const std::string& name, const std::string& body,
                                     const std::string& window = "main") {
    httplib::Client own("127.0.0.1", port);
    own.set_read_timeout(limit);
    return answer_of(own.Post("/invoke/" + name, {{"Authorization", "Bearer " + token(window)}}, body, "application/json"));
  }

  std::filesystem::path home_;
  std::string program = "vireth";  // or "vireth-seamed" (tests/seamed_vireth.cpp)
  testing::Vireth vireth;
  std::map<std::string, std::string> urls;
  int port = 0;
  std::unique_ptr<httplib::Client> client;

 private:
  static std::pair<int, Json> answer_of(const httplib::Result& res) {
    return res ? std::pair{res->status, Json::parse(res->body, nullptr, false)} : std::pair{0, Json()};
  }
};

}  // namespace vireth::testing
