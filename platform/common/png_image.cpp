// PNG files to and from RGBA pixels, through libpng's simplified interface.
#include "platform/png_image.h"

#include <png.h>

#include <cstring>

namespace vireth::platform {

std::expected<TrayImage, std::string> read_png(const std::filesystem::path& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return std::unexpected(std::string(png.message));
  png.format = PNG_FORMAT_RGBA;
  TrayImage image;
  image.width = png.width;
  image.height = png.height;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message);
  }
  return image;
}

namespace {

png_image rgba_png_header(const TrayImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  return png;
}

bool pixels_match(const TrayImage& image) { return image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4; }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const TrayImage& image) {
  if (!pixels_match(image) || image.width == 0 || image.height == 0)
    return std::unexpected(std::string("the pixels do not match the size"));
  png_image png = rgba_png_header(image);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message);
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message);
  }
  bytes.resize(size);
  return bytes;
}

std::expected<void, std::string> write_png(const std::filesystem::path& path, const TrayImage& image) {
  if (!pixels_match(image)) return std::unexpected(std::string("the pixels do not match the size"));
  png_image png = rgba_png_header(image);
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace vireth::platform
