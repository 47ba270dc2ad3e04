// Portable mode decision.
#include "core/settings/portable.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "core/private_files/private_files.h"
#include "core/strings/strings.h"

namespace vireth::settings {
namespace {

bool write_magic(const std::filesystem::path& marker) {
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out << kPortableMagic;
  out.flush();
  return static_cast<bool>(out);
}

void say(std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); }

std::once_flag decided_once;
std::optional<std::filesystem::path> decided;

}  // namespace

std::optional<std::filesystem::path> decide_portable_data_dir(const std::filesystem::path& executable_folder) {
  const auto marker = executable_folder / "portable";
  const auto data = executable_folder / "Data";
  std::error_code ec;
  const auto text = files::read_file_text(marker);
  const auto trimmed = text ? strings::trim(*text) : std::string_view{};
  bool valid = false;
  if (text && (trimmed.starts_with(kPortableMagic) || trimmed.starts_with(kPortableMagicPreRename))) {
    valid = true;
    if (trimmed.starts_with(kPortableMagicPreRename) && write_magic(marker)) {
      say("[portable] upgraded the pre-rename marker");
    }
  } else if (std::filesystem::exists(marker, ec) && std::filesystem::is_directory(data, ec)) {
    say("[portable] upgrading legacy empty marker to magic string");
    write_magic(marker);
    valid = true;
  }
  if (!valid) return std::nullopt;
  if (!files::make_private_folder(data)) return std::nullopt;
  say("[portable] data dir: " + data.string());
  return data;
}

std::optional<std::filesystem::path> portable_data_dir(const platform::Paths& paths) {
  std::call_once(decided_once, [&] {
    if (const auto exe = paths.executable(); exe && !exe->parent_path().empty()) {
      decided = decide_portable_data_dir(exe->parent_path());
    }
  });
  return decided;
}

std::optional<std::filesystem::path> app_data_dir(const platform::Paths& paths) {
  if (auto portable = portable_data_dir(paths)) return portable;
  return paths.user_data_dir();
}

std::optional<std::filesystem::path> app_log_dir(const platform::Paths& paths) {
  if (auto portable = portable_data_dir(paths)) return *portable / "logs";
  return paths.user_state_dir();
}

std::optional<std::filesystem::path> earlier_log_dir(const platform::Paths& paths) {
  if (portable_data_dir(paths)) return std::nullopt;
  auto data = paths.user_data_dir();
  if (!data) return std::nullopt;
  return *data / "logs";
}

}  // namespace vireth::settings
