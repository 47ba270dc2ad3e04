// Dated copies of the settings store file.
#include "settings/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace vireth::settings {

std::string backup_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::expected<std::optional<std::filesystem::path>, std::string> backup_settings_store(
    const std::filesystem::path& store_file, std::string_view stamp) {
  std::error_code ec;
  if (!std::filesystem::exists(store_file, ec)) return std::optional<std::filesystem::path>{};
  std::ifstream in(store_file, std::ios::binary);
  if (!in) return std::unexpected(store_file.string() + ": cannot be read");
  std::stringstream content;
  content << in.rdbuf();
  const std::string bytes = content.str();

  std::filesystem::path copy = store_file;
  copy += ".bak-" + std::string(stamp);
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(copy.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string error = copy.string() + ": " + std::strerror(errno);
      ::close(fd);
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(copy.string() + ": " + std::strerror(errno));
  return std::optional<std::filesystem::path>{copy};
}

}  // namespace vireth::settings
