// The voice folder and its size test, with what it found wrong.
#include "audio/voice/files/voice_files.h"

#include <fmt/format.h>
#include <system_error>

namespace vireth::voice {

std::optional<std::filesystem::path> voice_model_dir(const ResourceFolder& resource_folder) {
  if (!resource_folder) return std::nullopt;
  const auto base = resource_folder();
  if (!base) return std::nullopt;
  return *base / kVoiceFolder;
}

std::optional<std::string> voice_files_problem(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return "the voice folder cannot be found";
  for (const VoiceFile& file : VOICE_FILES) {
    std::error_code error;
    const auto path = *folder / file.name;
    const std::string name(file.name);
    if (!std::filesystem::exists(path, error) || error) return name + " is missing";
    if (!std::filesystem::is_regular_file(path, error) || error) return name + " is not a file";
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return name + " cannot be read";
    if (size != file.size) return fmt::format("{} has {} bytes, not {}", name, size, file.size);
  }
  return std::nullopt;
}

bool natural_voice_installed(const std::optional<std::filesystem::path>& folder) {
  return !voice_files_problem(folder);
}

bool any_voice_file(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return false;
  for (const VoiceFile& file : VOICE_FILES) {
    std::error_code error;
    if (std::filesystem::exists(*folder / file.name, error) && !error) return true;
  }
  return false;
}

}  // namespace vireth::voice
