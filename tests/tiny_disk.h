// A small disk of a test's own: a tmpfs of a chosen size, mounted in a mount namespace private to
// the test program, so that a full disk is a real one (the system's own ENOSPC on every write
// path) without touching the machine's mounts. Works as root and, through a user namespace, for
// an unprivileged user where the kernel allows user namespaces.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vireth::testing {

inline std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Gives this process a mount namespace of its own whose mounts propagate nowhere. Root unshares
// it in place; any other user runs the program again through `unshare -Urm` (a user namespace
// needs a process of one thread, and libraries may have started threads before main), so this
// returns only in the namespace or with an error. Call it first thing in main.
inline std::expected<void, std::string> enter_private_mounts(char** argv) {
  constexpr const char* kInside = "VIRETH_TEST_OWN_MOUNTS";
  if (::getuid() != 0) {
    if (std::getenv(kInside)) return {};  // unshare made the namespace with private propagation
    ::setenv(kInside, "1", 1);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-Urm"), self.data()};
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    ::execv("/usr/bin/unshare", args.data());
    return std::unexpected(errno_text("exec unshare"));
  }
  if (::unshare(CLONE_NEWNS) != 0) return std::unexpected(errno_text("unshare"));
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::unexpected(errno_text("mount --make-rprivate /"));
  return {};
}

// A tmpfs of `bytes` mounted at a folder (made when missing) for the object's lifetime.
class TinyDisk {
 public:
  TinyDisk(std::filesystem::path at, std::uint64_t bytes) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) error_ = errno_text("mount tmpfs");
  }
  ~TinyDisk() {
    if (error_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  // Empty when the disk is mounted.
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return at_; }

  std::uint64_t free_bytes() const {
    struct statvfs st {};
    if (::statvfs(at_.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }

  // Writes a filler file ("filler", beside whatever the disk holds) until at most `left` bytes
  // stay free; with 0 the disk is full to the last byte.
  void fill(std::uint64_t left) {
    const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (free_bytes() > left) {
      if (::write(fd, block.data(), block.size()) <= 0) break;
    }
    if (left == 0) {
      while (::write(fd, block.data(), 1) == 1) {
      }
    }
    ::close(fd);
  }

 private:
  std::filesystem::path at_;
  std::string error_;
};

}  // namespace vireth::testing
