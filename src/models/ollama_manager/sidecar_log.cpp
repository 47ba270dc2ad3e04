// The local model server's log (see the header).
#include "models/ollama_manager/sidecar_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include "core/log_privacy/log_privacy.h"
#include "core/private_files/private_files.h"

namespace vireth::ollama {
namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // write errors are ignored
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads the pipe through an 8 KiB buffer until every writer has closed it, recording each line.
void pump_sidecar_log(int read_fd, int log_fd) {
  // Linux refuses a name over 15 bytes outright: the thread keeps as much of it as fits.
  pthread_setname_np(pthread_self(), std::string("ollama-sidecar-log").substr(0, 15).c_str());
  char buffer[8192];
  std::size_t line_bytes = 0;
  for (;;) {
    const ssize_t n = ::read(read_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      ++line_bytes;
      if (buffer[i] == '\n') {
        write_all(log_fd, output_record(line_bytes, true) + "\n");
        line_bytes = 0;
      } else if (line_bytes == sizeof buffer) {
        write_all(log_fd, output_record(line_bytes, false) + "\n");
        line_bytes = 0;
      }
    }
  }
  if (line_bytes > 0) write_all(log_fd, output_record(line_bytes, false) + "\n");
  ::close(read_fd);
  ::close(log_fd);
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::string output_record(std::size_t bytes, bool complete) {
  return std::string(complete ? "output line, " : "partial output line, ") + std::to_string(bytes) + " bytes";
}

std::string rfc3339_local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string out = text;
  if (out.size() >= 5) out.insert(out.size() - 2, ":");  // +0100 becomes +01:00
  return out;
}

std::expected<LogPipe, std::string> open_sidecar_log(const std::filesystem::path& log_file, std::uint16_t port,
                                                     const std::filesystem::path& executable) {
  if (auto made = files::make_private_folder(log_file.parent_path()); !made) return std::unexpected(made.error());
  std::error_code ec;
  const auto size = std::filesystem::file_size(log_file, ec);
  const int mode = (!ec && size > kMaxLogBytes) ? (O_WRONLY | O_TRUNC) : (O_WRONLY | O_APPEND | O_CREAT);
  const int log_fd = ::open(log_file.c_str(), mode | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (log_fd < 0) return std::unexpected(errno_text());
  ::fchmod(log_fd, 0600);
  const std::string header = "==== " + rfc3339_local_now() + " ollama sidecar start port=" + std::to_string(port) +
                             " binary=" + log_privacy::mask_home_folder(executable.string()) + " ====\n";
  if (::write(log_fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
    const std::string error = errno_text();
    ::close(log_fd);
    return std::unexpected(error);
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const std::string error = errno_text();
    ::close(log_fd);
    return std::unexpected(error);
  }
  try {
    std::thread(pump_sidecar_log, fds[0], log_fd).detach();
  } catch (const std::system_error& e) {
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(log_fd);
    return std::unexpected(std::string(e.what()));
  }
  return LogPipe{fds[1]};
}

}  // namespace vireth::ollama
