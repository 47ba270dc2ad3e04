// A later launch of the program while one runs: the single-instance rule over a Unix socket in
// the user's runtime folder (the later process hands its arguments over and ends), and what the
// running instance does with them.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vireth::shell {

// What a second launch's argument list asks of the running instance; the first rule that
// applies decides.
enum class SecondLaunchAction { ShowMainWindow, DeepLink, ToggleTranscription, ToggleCommand, Cancel, RefuseLearnSelftest };
SecondLaunchAction second_launch_action(const std::vector<std::string>& args);

inline constexpr const char* kLearnSelftestRefused = "Learn self-test: not run (another Vireth is open; quit it first)";

// The socket the running instance listens on: "$XDG_RUNTIME_DIR/vireth/instance.sock", or a
// folder of the user's own under /tmp when no runtime folder is set.
std::filesystem::path instance_socket_path();

// The listening side. Each later launch's arguments and working folder reach `on_launch` on the
// listener's thread; only a peer of the same user is heard.
class SingleInstance {
 public:
  using OnLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Either this process becomes the instance (a listener), or the running one took the arguments
  // and this launch should end (the value is null). Fails when neither is possible.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> claim(const std::filesystem::path& socket,
                                                                           const std::vector<std::string>& args,
                                                                           OnLaunch on_launch);

 private:
  SingleInstance(int fd, std::filesystem::path path, OnLaunch on_launch);
  void serve();

  int fd_;
  std::filesystem::path path_;
  OnLaunch on_launch_;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace vireth::shell
