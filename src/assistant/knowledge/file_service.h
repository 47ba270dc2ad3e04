// The file system calls the knowledge folder's own files (state.json, a download's partial file and
// signature, the install's renames) are written and moved with, behind one interface so that a
// test can make a write, a flush or a rename fail; and the whole-file writes over it.
//
// Thread rules: the system's service keeps no state; one of a test's is the test's to guard.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vireth::knowledge {

// Each call answers as the system call of its name does: -1 with errno set when it fails.
class FileService {
 public:
  virtual ~FileService() = default;
  virtual int open(const std::filesystem::path& path, int flags, mode_t mode);
  virtual ssize_t write(int fd, const void* bytes, std::size_t size);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
};

// The system's own calls.
FileService& system_files();

// `bytes` in `file` (created or truncated, 0666 less the umask), flushed to disk; the error is
// the system's text ("No space left on device"). A file left half written is removed.
std::expected<void, std::string> write_whole_file(FileService& files, const std::filesystem::path& file,
                                                  std::string_view bytes);

// `bytes` written to `temporary` as write_whole_file does, then renamed over `file`, so that a
// reader finds the old content or the new. On a failure `file` is as it was and no temporary is
// left; the error is the system's text, after "rename: " when the rename failed.
std::expected<void, std::string> replace_whole_file(FileService& files, const std::filesystem::path& file,
                                                    const std::filesystem::path& temporary, std::string_view bytes);

}  // namespace vireth::knowledge
