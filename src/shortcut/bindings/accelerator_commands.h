// Where speech recognition computes: the speech library's back-end preference, the ONNX
// execution provider and the GPU device, each saved at once with a model reload marked pending;
// and the list of what this machine offers. A change takes effect at the next model load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shortcut/bindings/settings_commands.h"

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

// Appends the accelerator commands to the settings commands' table.
void add_accelerator_commands(std::vector<SettingsCommand>& table);

}  // namespace vireth::shortcut
