// The install folder swap.
#include "startup/updater/folder_swap.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vireth::shell_plugins::updater {
namespace fs = std::filesystem;
namespace {

// Prefixes that belong to the system: a program under them came from a package.
constexpr const char* kSystemFolders[] = {"/", "/usr", "/usr/local", "/opt", "/app", "/snap"};

UpdaterError swap_error(UpdaterErrorKind kind, std::string message) { return {kind, std::move(message)}; }

std::string errno_text() { return std::strerror(errno); }

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Unpacks the archive into `into` with the system's tar, by its absolute path and fixed
// arguments; the owner and modes of the user, not the archive's.
std::expected<void, UpdaterError> unpack(const fs::path& package, const fs::path& into) {
  const std::string p = package.string(), d = into.string();
  std::vector<char*> argv;
  for (const char* a : {"/usr/bin/tar", "-x", "-z", "--no-same-owner", "--no-same-permissions", "--no-overwrite-dir",
                        "-f", p.c_str(), "-C", d.c_str()})
    argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return std::unexpected(swap_error(UpdaterErrorKind::file_system, std::string("tar: ") + std::strerror(rc)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(swap_error(UpdaterErrorKind::bad_package, "the update archive could not be unpacked"));
  return {};
}

// Whether a link's target stays inside the tree at `top`, read as written (relative, and never
// climbing above the tree).
bool link_stays_inside(const fs::path& top, const fs::path& link) {
  std::error_code ec;
  const auto target = fs::read_symlink(link, ec);
  if (ec || target.is_absolute()) return false;
  const auto resolved = (link.parent_path() / target).lexically_normal();
  const auto inside = resolved.lexically_relative(top);
  return !inside.empty() && *inside.begin() != "..";
}

// The unpacked tree: one folder, the program in it as a file that runs, and links that stay in it.
std::expected<fs::path, UpdaterError> checked_tree(const fs::path& staging, const fs::path& program_name) {
  std::error_code ec;
  std::vector<fs::path> tops;
  for (const auto& e : fs::directory_iterator(staging, ec)) tops.push_back(e.path());
  if (ec || tops.size() != 1 || !fs::is_directory(fs::symlink_status(tops.front())))
    return std::unexpected(swap_error(UpdaterErrorKind::bad_package, "the update archive does not hold one folder"));
  const auto top = tops.front();
  const auto program = top / "lib" / "vireth" / program_name;
  struct stat st{};
  for (const auto& part : {top / "lib", top / "lib" / "vireth"}) {
    if (lstat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(swap_error(UpdaterErrorKind::bad_package, "the update archive holds no program"));
  }
  if (lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return std::unexpected(swap_error(UpdaterErrorKind::bad_package, "the update archive holds no program"));
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink() && !link_stays_inside(top, it->path()))
      return std::unexpected(swap_error(UpdaterErrorKind::bad_package, "the update archive links outside itself"));
  }
  if (ec) return std::unexpected(swap_error(UpdaterErrorKind::file_system, staging.string() + ": " + ec.message()));
  return top;
}

// Writes what was unpacked to the disk before the exchange makes it the program.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::syncfs(fd);
  ::close(fd);
}

}  // namespace

std::optional<fs::path> install_folder_of(const fs::path& executable) {
  const auto programs = executable.parent_path();
  if (!executable.is_absolute() || programs.filename() != "vireth" || programs.parent_path().filename() != "lib")
    return std::nullopt;
  return programs.parent_path().parent_path();
}

std::expected<void, UpdaterError> swap_in_folder(const fs::path& executable, const fs::path& package,
                                                 const SwapStepHook& at_step) {
  const auto found = install_folder_of(executable);
  if (!found) {
    return std::unexpected(swap_error(UpdaterErrorKind::no_install_location,
                                 "the program does not run from an install folder it can replace"));
  }
  const auto folder = found->lexically_normal();
  const auto parent = folder.parent_path();
  const bool system = std::ranges::any_of(kSystemFolders, [&](const char* s) { return folder == fs::path(s); });
  if (system || folder == parent || ::access(folder.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0) {
    return std::unexpected(swap_error(UpdaterErrorKind::package_managed,
                                 "Vireth in " + folder.string() +
                                     " cannot replace itself: update it through the package manager that installed it"));
  }
  if (::access(package.c_str(), R_OK) != 0)
    return std::unexpected(swap_error(UpdaterErrorKind::file_system, package.string() + ": " + errno_text()));

  // A hidden folder beside the install folder (the exchange needs both on one file system),
  // cleared of what an earlier attempt left.
  const auto staging = parent / ("." + folder.filename().string() + ".update");
  remove_quietly(staging);
  if (::mkdir(staging.c_str(), 0700) != 0)
    return std::unexpected(swap_error(UpdaterErrorKind::file_system, staging.string() + ": " + errno_text()));
  auto fail = [&](UpdaterError e) -> std::expected<void, UpdaterError> {
    remove_quietly(staging);
    return std::unexpected(std::move(e));
  };
  if (at_step) at_step(SwapStep::staged);
  if (auto unpacked = unpack(package, staging); !unpacked) return fail(unpacked.error());
  if (at_step) at_step(SwapStep::unpacked);
  auto top = checked_tree(staging, executable.filename());
  if (!top) return fail(top.error());
  // The unpacked folder takes the install folder's modes.
  std::error_code ec;
  fs::permissions(*top, fs::status(folder, ec).permissions(), ec);
  sync_folder(staging);
  if (at_step) at_step(SwapStep::checked);

  if (::renameat2(AT_FDCWD, top->c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
    return fail(swap_error(UpdaterErrorKind::file_system, folder.string() + ": the folders could not be exchanged (" + errno_text() + ")"));
  }
  sync_folder(parent);
  if (at_step) at_step(SwapStep::exchanged);
  // The old tree, now in the hidden folder.
  remove_quietly(staging);
  return {};
}

}  // namespace vireth::shell_plugins::updater
