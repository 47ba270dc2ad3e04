// The Linux panels, status item and file chooser (GTK3; the status item a StatusNotifier item
// through ayatana-appindicator, which falls back to the X tray). All need GTK initialised and are
// made on its main thread.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/file_dialogs.h"
#include "platform/panels.h"
#include "platform/tray.h"

namespace vireth::platform {

std::unique_ptr<Panels> make_gtk_panels();
// The icon pictures are written into `icon_folder` (made private), where the tray host reads
// them by name.
std::unique_ptr<Tray> make_indicator_tray(std::filesystem::path icon_folder);
std::unique_ptr<FileDialogs> make_desktop_file_dialogs();

}  // namespace vireth::platform
