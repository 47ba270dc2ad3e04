// PNG files to and from RGBA pixels (the tray's icon pictures).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/tray.h"

namespace vireth::platform {

// Reads and decodes a PNG file into 8-bit RGBA; the error says what failed.
std::expected<TrayImage, std::string> read_png(const std::filesystem::path& path);
// Writes `image` as an 8-bit RGBA PNG file.
std::expected<void, std::string> write_png(const std::filesystem::path& path, const TrayImage& image);

}  // namespace vireth::platform
