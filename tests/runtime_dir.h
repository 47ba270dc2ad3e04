// The runtime folder (XDG_RUNTIME_DIR) of a test home. GTK's accessibility bridge listens on a
// socket in it, and a socket's path holds only about a hundred bytes: a home deep inside the build
// folder of a long checkout path is too long for it ("Socket name too long"). So the folder lives
// at a short path of its own below /tmp, one per home, and the home reaches it as `home/run`.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace vireth::testing {

// A short folder below /tmp standing for the runtime folder `long_path` (the same one for the same
// path), made empty and private.
inline std::filesystem::path short_runtime_dir(const std::filesystem::path& long_path) {
  namespace fs = std::filesystem;
  char id[17];
  std::snprintf(id, sizeof id, "%016zx", std::hash<std::string>{}(fs::absolute(long_path).lexically_normal().string()));
  const fs::path dir = fs::path("/tmp") / (std::string("vireth-rt-") + id);
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  return dir;
}

// Makes the (emptied) runtime folder of `home` and the link `home/run` to it; answers its path.
inline std::filesystem::path make_runtime_dir(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  const fs::path dir = short_runtime_dir(home);
  fs::create_directories(home);
  std::error_code ignored;
  fs::remove_all(home / "run", ignored);
  fs::create_directory_symlink(dir, home / "run");
  return dir;
}

}  // namespace vireth::testing
