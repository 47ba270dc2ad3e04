// The one object through which subsystem code reaches the operating system. It owns one object
// per kind of service; subsystem code receives the Platform at start-up and never includes a
// system header itself. To add a service: declare its interface in its own header, add a member
// to Services and an accessor here, and fill it in each implementation's factory.
#pragma once

#include <memory>

#include "platform/activity.h"
#include "platform/audio.h"
#include "platform/desktop.h"
#include "platform/key_listener.h"
#include "platform/keyboard.h"
#include "platform/locale.h"
#include "platform/machine.h"
#include "platform/pasteboard.h"
#include "platform/permissions.h"
#include "platform/on_device_model.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"

namespace vireth::platform {

class Platform {
 public:
  struct Services {
    std::unique_ptr<Paths> paths;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<Locale> locale;
    std::unique_ptr<Audio> audio;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<Pointer> pointer;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<OnDeviceModel> on_device_model;
    std::unique_ptr<KeyListener> key_listener;
    std::unique_ptr<ProcessActivity> activity;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<Opener> opener;
    std::unique_ptr<ScreenCapture> screen_capture;
  };

  // Every member of `services` must be set.
  explicit Platform(Services services) : services_(std::move(services)) {}
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  Paths& paths() const { return *services_.paths; }
  Machine& machine() const { return *services_.machine; }
  Locale& locale() const { return *services_.locale; }
  Audio& audio() const { return *services_.audio; }
  Keyboard& keyboard() const { return *services_.keyboard; }
  Pointer& pointer() const { return *services_.pointer; }
  Pasteboard& pasteboard() const { return *services_.pasteboard; }
  Desktop& desktop() const { return *services_.desktop; }
  OnDeviceModel& on_device_model() const { return *services_.on_device_model; }
  KeyListener& key_listener() const { return *services_.key_listener; }
  ProcessActivity& activity() const { return *services_.activity; }
  Permissions& permissions() const { return *services_.permissions; }
  Opener& opener() const { return *services_.opener; }
  ScreenCapture& screen_capture() const { return *services_.screen_capture; }

 private:
  Services services_;
};

// The platform this process runs on: the simulated one when the environment variable
// VIRETH_PLATFORM is "sim", the Linux one otherwise.
std::unique_ptr<Platform> make_platform();

}  // namespace vireth::platform
