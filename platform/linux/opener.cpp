// Opening a path with the desktop's default handler: GIO's default application for the path's
// file URI (no program is looked up on PATH), started without waiting for it; and a desktop
// application by its desktop file, its program started with arguments of ours.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/opener.h"

extern char** environ;

namespace vireth::platform::linux_impl {
namespace {

// Starts `program` (an absolute path) with `args` and returns as soon as it runs or failed to
// start. The program reads nothing from us and writes its output to /dev/null (its errors go where
// ours go); it gets none of our other descriptors and a clean signal state. The start uses no
// report pipe of its own: a pipe open across a fork could be inherited by a program another thread
// starts at that moment, and the launch would then wait for that program to end. A thread of its
// own reaps the program when it ends, so the caller never waits for it.
std::expected<void, std::string> start_detached(const std::string& program, std::span<const std::string> args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::unexpected("could not start " + program + ": " + std::strerror(error));
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program still runs, and is reaped when we end.
  }
  return {};
}

class GioOpener final : public Opener {
 public:
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    auto started = open_url(uri);
    g_free(uri);
    return started;
  }

  std::expected<void, std::string> open_url(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string message = error ? error->message : "no default application";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }

  // The program is the one the desktop file names, as GIO found it when it read the file; it runs
  // with `args` alone (the desktop file's own field codes are not used).
  std::expected<void, std::string> launch_application(std::span<const std::string> desktop_ids,
                                                      std::span<const std::string> args) override {
    for (const auto& id : desktop_ids) {
      GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
      if (!info) continue;
      const char* executable = g_app_info_get_executable(G_APP_INFO(info));
      char* program = executable ? g_find_program_in_path(executable) : nullptr;
      g_object_unref(info);
      if (!program) continue;
      const std::string path = program;
      g_free(program);
      return start_detached(path, args);
    }
    return std::unexpected(std::string("none of the applications is installed"));
  }
};

}  // namespace

std::unique_ptr<Opener> make_gio_opener() { return std::make_unique<GioOpener>(); }

}  // namespace vireth::platform::linux_impl
