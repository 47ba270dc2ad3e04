// The voice folder and its size test.
#include "audio/voice/files/voice_files.h"

#include <system_error>

namespace vireth::voice {

std::optional<std::filesystem::path> voice_model_dir(const ResourceFolder& resource_folder) {
  if (!resource_folder) return std::nullopt;
  const auto base = resource_folder();
  if (!base) return std::nullopt;
  return *base / kVoiceFolder;
}

bool natural_voice_installed(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return false;
  for (const VoiceFile& file : VOICE_FILES) {
    std::error_code error;
    const auto path = *folder / file.name;
    if (!std::filesystem::is_regular_file(path, error) || error) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size != file.size) return false;
  }
  return true;
}

}  // namespace vireth::voice
