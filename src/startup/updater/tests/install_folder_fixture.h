// Install folders and release archives of a tiny program for the install tests: the program is a
// shell script that prints its version, so "does the folder's program start, and which one" is
// one run of it.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vireth::testing {

// Lays out <folder>/lib/vireth/vireth printing `version`, bin/vireth linking to it, and a
// resource file named after the version.
inline void make_install_tree(const std::filesystem::path& folder, const std::string& version) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "lib" / "vireth");
  fs::create_directories(folder / "bin");
  fs::create_directories(folder / "share" / "vireth" / "resources");
  const auto program = folder / "lib" / "vireth" / "vireth";
  std::ofstream(program) << "#!/bin/sh\necho " << version << "\n";
  ::chmod(program.c_str(), 0755);
  fs::create_symlink("../lib/vireth/vireth", folder / "bin" / "vireth");
  std::ofstream(folder / "share" / "vireth" / "resources" / ("only-in-" + version)) << version;
}

// A gzip-compressed tar of `top` (one folder, as a release archive holds it) at `archive`.
inline bool make_archive(const std::filesystem::path& top, const std::filesystem::path& archive) {
  const std::string command = "/usr/bin/tar -czf '" + archive.string() + "' -C '" + top.parent_path().string() + "' '" +
                              top.filename().string() + "'";
  return std::system(command.c_str()) == 0;
}

// What the program of an install folder prints when started through bin/vireth, as a user
// starts it; "<does not start>" when it does not.
inline std::string started_version(const std::filesystem::path& folder) {
  const std::string command = "'" + (folder / "bin" / "vireth").string() + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "<does not start>";
  std::string out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), p)) out += buffer.data();
  const int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<does not start>";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace vireth::testing
