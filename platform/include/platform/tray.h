// The status item (tray icon) with its menu: an icon given as RGBA pixels, a tooltip, and a
// menu of entries whose identifiers come back when the user picks one. The Linux
// implementation is a StatusNotifier item (platform/linux/gtk_tray.cpp); the simulated one
// records every change (sim_tray.h).
//
// Thread rules: every member may be called from any thread; changes are carried out on the
// toolkit's main thread and the caller waits for each. The menu callback runs on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::platform {

struct TrayImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom
  bool operator==(const TrayImage&) const = default;
};

// One menu entry: an item, or a separator (then only `separator` counts).
struct TrayMenuEntry {
  std::string id;
  std::string label;
  bool enabled = true;
  std::string accelerator;  // shown beside the label; empty for none
  bool separator = false;
  bool operator==(const TrayMenuEntry&) const = default;
};

// Filled by `TrayService::create_tray` in src/dictation/tray/tray.cpp.
struct TraySpec {
  TrayImage icon;
  std::string tooltip;
  // The identifier of the entry the user picked (main thread).
  std::function<void(std::string_view id)> on_menu;
  // What went wrong reaching the desktop's tray host, for the log (main thread).
  std::function<void(std::string_view message)> on_note;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the status item once; fails when it cannot be made.
  virtual std::expected<void, std::string> create(TraySpec spec) = 0;
  virtual bool exists() const = 0;
  // Each fails before create. `still_wanted`, when given, is asked where the change is carried
  // out, in order with the other changes; false leaves the icon as it is (and is no failure).
  virtual std::expected<void, std::string> set_icon(const TrayImage& image, std::function<bool()> still_wanted = {}) = 0;
  // Marks the icon as one the desktop may tint to its panel.
  virtual std::expected<void, std::string> set_icon_as_template(bool is_template) = 0;
  virtual std::expected<void, std::string> set_menu(const std::vector<TrayMenuEntry>& entries) = 0;
  virtual std::expected<void, std::string> set_tooltip(std::string_view tooltip) = 0;
  virtual std::expected<void, std::string> set_visible(bool visible) = 0;
};

}  // namespace vireth::platform
