// Where the voice's files live and the one test that says whether they are all in place: the
// voice folder inside the application's resources and the exact size of each of its five files.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::voice {

struct VoiceFile {
  std::string_view name;
  std::uintmax_t size;
};
// In the order they are checked.
inline constexpr std::array<VoiceFile, 5> VOICE_FILES = {{
    {"model_quantized.onnx", 92'361'116},
    {"af_heart.bin", 522'240},
    {"am_michael.bin", 522'240},
    {"bf_emma.bin", 522'240},
    {"bm_george.bin", 522'240},
}};
inline constexpr std::string_view kVoiceFolder = "resources/voice/kokoro";
inline constexpr std::string_view kVoiceModelFile = "model_quantized.onnx";

// The application's resource folder, or the resolver's error.
using ResourceFolder = std::function<std::expected<std::filesystem::path, std::string>()>;

// The voice folder inside the resource folder; none when the folder cannot be resolved.
std::optional<std::filesystem::path> voice_model_dir(const ResourceFolder& resource_folder);

// What keeps the voice files from being in place: the first file that is missing, not a regular
// file or of another size; "the voice folder cannot be found" for no folder, without looking at the
// file system. None when all five are there with their exact sizes.
std::optional<std::string> voice_files_problem(const std::optional<std::filesystem::path>& folder);

// True when every voice file is there with its exact size; false for no folder, without looking
// at the file system.
bool natural_voice_installed(const std::optional<std::filesystem::path>& folder);

// Whether any of the voice's files stands in `folder`: a folder with none of them holds no voice
// at all (not installed), one with some of them a voice that is damaged or half copied.
bool any_voice_file(const std::optional<std::filesystem::path>& folder);

}  // namespace vireth::voice
