// The tray icon's pictures, shipped with the program so that the icon shows under every icon
// theme (themes differ in which of the named icons they have; Adwaita has only the symbolic
// microphone): one SVG file per state, written into a folder the tray host is given.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vireth::shell {

struct TrayIcon {
  std::string_view name;  // the file name without ".svg", the name the tray host looks up
  std::string_view svg;
};

// Idle, recording, transcribing (the order of TrayState).
extern const std::array<TrayIcon, 3> kTrayIcons;

// Writes every icon as `<folder>/<name>.svg` (the folder private to the user).
std::expected<void, std::string> write_tray_icons(const std::filesystem::path& folder);

}  // namespace vireth::shell
