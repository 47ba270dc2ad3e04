// Dated copies of the settings store file.
#include "settings/backup.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "private_files/private_files.h"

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

  std::filesystem::path copy = store_file;
  copy += ".bak-" + std::string(stamp);
  if (auto written = files::write_private_file(copy, content.str()); !written) return std::unexpected(written.error());
  return std::optional<std::filesystem::path>{copy};
}

}  // namespace vireth::settings
