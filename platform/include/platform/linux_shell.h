// The Linux panels and status item (GTK3; the status item a StatusNotifier item through
// ayatana-appindicator, which falls back to the X tray). Both need GTK initialised and are made
// on its main thread.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/panels.h"
#include "platform/tray.h"

namespace vireth::platform {

std::unique_ptr<Panels> make_gtk_panels();
// The icon pictures are written into `icon_folder` (made private), where the tray host reads
// them by name.
std::unique_ptr<Tray> make_indicator_tray(std::filesystem::path icon_folder);

}  // namespace vireth::platform
