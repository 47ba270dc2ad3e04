// Where speech recognition can compute on this machine: the speech library's back-end
// preferences, the ONNX execution providers and the GPU devices. (The commands that choose among
// them write their settings key and mark a model reload pending.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

struct GpuDeviceOption {
  std::int32_t id = 0;  // the device's registry index
  std::string name;
  std::uint64_t total_vram_mb = 0;
};

struct AvailableAccelerators {
  std::vector<std::string> transcribe;
  std::vector<std::string> ort;
  std::vector<GpuDeviceOption> gpu_devices;
};

// The offer of this machine. The GPU devices are enumerated once per process, on first use
// (concurrent first calls wait for the one enumeration), and never change afterwards.
AvailableAccelerators available_accelerators(ShortcutApp& app);
wire::OrderedJson to_json(const AvailableAccelerators& offer);

}  // namespace vireth::shortcut
