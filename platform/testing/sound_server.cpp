// Starting, driving and stopping the tests' private sound server.
#include "sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "own_process_group.h"

namespace vireth::platform::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Single-quotes `text` for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::expected<std::unique_ptr<SoundServer>, std::string> SoundServer::start(const std::filesystem::path& folder) {
  // The server and its recorders end with the test process, however it ends.
  (void)vireth::test_fixtures::join_own_process_group();
  if (::access("/usr/bin/pulseaudio", X_OK) != 0) return std::unexpected(std::string("pulseaudio is not installed"));
  if (::access("/usr/bin/pactl", X_OK) != 0) return std::unexpected(std::string("pactl is not installed"));
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder / "config", ec);
  char run_template[] = "/tmp/vireth-pulse-XXXXXX";  // made private (0700) by mkdtemp
  if (!::mkdtemp(run_template)) return std::unexpected(std::string("cannot make the server's runtime folder"));
  const std::filesystem::path run = run_template;
  std::unique_ptr<SoundServer> server(new SoundServer(folder, run));
  const std::string socket = (run / "native").string();
  const std::string log = (folder / "pulseaudio.log").string();
  std::vector<std::string> args = {
      "/usr/bin/pulseaudio", "--daemonize=no", "-n", "--system=false", "--exit-idle-time=-1", "--use-pid-file=no",
      "--disallow-exit", "--disable-shm=yes", "--log-target=file:" + log,
      "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
      "-L", "module-null-sink sink_name=speakers sink_properties=device.description=Speakers"};
  // The server's own folders: its runtime folder, configuration and home are the test's.
  std::vector<std::string> env = {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + run.string(),
                                  "PULSE_RUNTIME_PATH=" + run.string(),
                                  "XDG_CONFIG_HOME=" + (folder / "config").string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(std::string("fork failed"));
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  server->pid_ = pid;
  ::setenv("PULSE_SERVER", server->server_address().c_str(), 1);
  // Far above what a start needs: a busy two-core machine running the suite beside a build has
  // taken more than 15 s.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      server->pid_ = -1;
      return std::unexpected("pulseaudio exited at start (status " + std::to_string(status) + "); see " + log);
    }
    if (server->pactl("info")) return server;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected("pulseaudio did not answer within 60 s; see " + log);
}

SoundServer::~SoundServer() {
  ::unsetenv("PULSE_SERVER");
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(run_, ec);
}

std::expected<std::string, std::string> SoundServer::pactl(const std::string& arguments) {
  const std::string command = "PULSE_SERVER=" + quoted(server_address()) + " timeout 10 /usr/bin/pactl " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::unexpected(std::string("cannot run pactl"));
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  if (status != 0) return std::unexpected("pactl " + arguments + ": " + out);
  return out;
}

std::expected<std::uint32_t, std::string> SoundServer::plug_microphone(const std::string& name,
                                                                       const std::string& description,
                                                                       std::uint32_t rate) {
  const auto fifo = folder_ / (name + ".fifo");
  std::error_code ec;
  std::filesystem::remove(fifo, ec);  // the module makes the pipe itself
  auto out = pactl("load-module module-pipe-source source_name=" + name + " file=" + quoted(fifo.string()) +
                   " format=s16le channels=1 rate=" + std::to_string(rate) +
                   " " + quoted("source_properties=\"device.description='" + description + "'\""));
  if (!out) return std::unexpected(out.error());
  return static_cast<std::uint32_t>(std::stoul(*out));
}

std::expected<void, std::string> SoundServer::unplug(std::uint32_t module) {
  auto out = pactl("unload-module " + std::to_string(module));
  if (!out) return std::unexpected(out.error());
  return {};
}

std::expected<void, std::string> SoundServer::set_default_source(const std::string& name) {
  auto out = pactl("set-default-source " + name);
  if (!out) return std::unexpected(out.error());
  return {};
}

std::expected<void, std::string> SoundServer::feed(const std::string& name, std::span<const std::int16_t> samples) {
  const auto fifo = folder_ / (name + ".fifo");
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot open " + fifo.string());
  const auto* bytes = reinterpret_cast<const char*>(samples.data());
  std::size_t left = samples.size_bytes();
  while (left > 0) {
    const ssize_t n = ::write(fd, bytes, left);
    if (n < 0) {
      ::close(fd);
      return std::unexpected("cannot write to " + fifo.string());
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

MonitorRecording::MonitorRecording(SoundServer& server, std::filesystem::path file) : file_(std::move(file)) {
  const std::string command = "PULSE_SERVER='" + server.server_address() +
                              "' exec /usr/bin/parec -d speakers.monitor --format=float32le --rate=24000 --channels=1 "
                              "--latency-msec=100 --raw '" + file_.string() + "'";
  (void)vireth::test_fixtures::join_own_process_group();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) return;
  for (int i = 0; i < 200 && !started_; ++i) {
    auto outputs = server.pactl("list short source-outputs");
    started_ = outputs && !outputs->empty();
    if (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // its stream is under way
}

void MonitorRecording::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::vector<float> MonitorRecording::heard() const {
  std::ifstream in(file_, std::ios::binary);
  std::vector<float> out;
  float v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
  return out;
}

}  // namespace vireth::platform::testing
