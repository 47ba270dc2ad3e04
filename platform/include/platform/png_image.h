// PNG files to and from RGBA pixels (the tray's icon pictures, the window pictures of screen reading).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>
#include <cstdint>

#include "platform/tray.h"

namespace vireth::platform {

// Reads and decodes a PNG file into 8-bit RGBA; the error says what failed.
std::expected<TrayImage, std::string> read_png(const std::filesystem::path& path);
// The bytes of `image` as an 8-bit RGBA PNG file.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const TrayImage& image);
// Writes `image` as an 8-bit RGBA PNG file.
std::expected<void, std::string> write_png(const std::filesystem::path& path, const TrayImage& image);

}  // namespace vireth::platform
