// The desktop's floating panels and status item in a windowed run: the platform's panels and
// tray, the recording overlay over them and the tray service, and the hooks through which the
// dictation, its output and the commands reach them.
//
// Made once by the core initialisation on the main thread, after the main window; lives until
// the process ends.
#pragma once

#include <memory>

#include "shell/program/app.h"
#include "dictation/overlay/overlay.h"
#include "platform/panels.h"
#include "platform/tray.h"
#include "core/runtime/runtime.h"
#include "dictation/tray/tray.h"

namespace vireth::shell {

class DesktopSurfaces {
 public:
  // `app`, `main` and the main window (a GtkWindow*) must outlive this object.
  DesktopSurfaces(App& app, runtime::MainThread& main, void* main_window);

  // Creates the overlay panel and the status item; the status item's failure is returned (it
  // stops the start-up).
  wire::Status create();
  // The dictation's overlay and tray hooks, the output's notice, the mode toast.
  void connect(DictationWiring& wiring);

  overlay::Overlay& overlay() { return *overlay_; }
  tray::TrayService& tray() { return *tray_service_; }
  platform::Panels& panels() { return *panels_; }

 private:
  overlay::CommandTargetSources command_target_sources(DictationWiring& wiring);

  App& app_;
  std::unique_ptr<platform::Panels> panels_;
  std::unique_ptr<platform::Tray> tray_;
  std::unique_ptr<overlay::Overlay> overlay_;
  std::unique_ptr<tray::TrayService> tray_service_;
};

}  // namespace vireth::shell
