// The main window's kept place: read and written as a small JSON object.
#include "shell/program/window_place.h"

#include <nlohmann/json.hpp>

#include "core/private_files/private_files.h"

namespace vireth::shell {
namespace {

constexpr int kLimit = 16384;

std::optional<int> whole_number(const nlohmann::json& object, const char* key, int low, int high) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<long long>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<WindowPlace> read_window_place(const std::filesystem::path& file) {
  const auto text = files::read_file_text(file);
  if (!text) return std::nullopt;
  const auto object = nlohmann::json::parse(*text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto x = whole_number(object, "x", -kLimit, kLimit);
  const auto y = whole_number(object, "y", -kLimit, kLimit);
  const auto width = whole_number(object, "width", 1, kLimit);
  const auto height = whole_number(object, "height", 1, kLimit);
  if (!x || !y || !width || !height) return std::nullopt;
  return WindowPlace{*x, *y, *width, *height};
}

std::expected<void, std::string> write_window_place(const std::filesystem::path& file, const WindowPlace& place) {
  const nlohmann::json object = {{"x", place.x}, {"y", place.y}, {"width", place.width}, {"height", place.height}};
  return files::write_private_file_atomically(file, object.dump());
}

}  // namespace vireth::shell
