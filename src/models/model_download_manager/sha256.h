// SHA-256 of a whole file, read in blocks of a given size, as 64 lowercase hexadecimal digits.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vireth::model_download {

// An open or read error is returned as the system's message.
std::expected<std::string, std::string> sha256_of_file(const std::filesystem::path& path, std::size_t block_size);
std::string sha256_of_bytes(std::string_view bytes);

}  // namespace vireth::model_download
