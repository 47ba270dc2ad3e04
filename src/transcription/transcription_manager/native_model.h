// The speech engine's models as the transcription manager holds them: the back-end request, the
// shared native model with the facts read once at load (architecture, variant, bound back end,
// capabilities), the load itself and the mapping of a command-line device index to a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding.h"

namespace vireth::transcription {

enum class NativeBackend { Auto = 0, Cpu = 1, CpuAccel = 2, Metal = 3, Vulkan = 4, Cuda = 5 };

// "Auto", "Cpu", "CpuAccel", "Metal", "Vulkan", "Cuda".
std::string_view native_backend_name(NativeBackend backend);
// The engine's request value: Auto 0, Cpu 1, CpuAccel 4, Metal 2, Vulkan 3, Cuda 5.
std::uint32_t native_request_value(NativeBackend backend);

// A model loaded into the speech engine. Shared by the engine slot's session and any second
// session; calls into the model are serialised by the binding's own lock.
struct NativeModel {
  transcribe::binding::Model model;
  std::string arch;     // "whisper", "parakeet", …
  std::string variant;  // may be empty
  std::string backend;  // the back end the model is bound to
  transcribe::binding::Capabilities capabilities;
  bool supports_initial_prompt = false;  // engine feature 0
  // Set by the first decode that rolling transcription runs on the model: that decode touches its
  // weights and buffers for the first time and runs slower than the rest.
  std::shared_ptr<std::atomic<bool>> warmed = std::make_shared<std::atomic<bool>>(false);
};
using NativeModelPtr = std::shared_ptr<NativeModel>;

// Loads a model file or folder on the given back end and GPU device (0: automatic).
std::expected<NativeModelPtr, std::string> load_native_model(const std::string& path, int32_t gpu_device,
                                                             NativeBackend request);

// The device list as the engine reports it.
using DeviceList = std::function<std::vector<transcribe::binding::BackendDevice>()>;
DeviceList engine_devices();

// The request and GPU device for a device index of the command line.
std::expected<std::pair<NativeBackend, int32_t>, std::string> resolve_device_index(
    std::uint32_t index, std::span<const transcribe::binding::BackendDevice> devices);

// Whether the engine offers the Metal back end.
bool metal_backend_available();

}  // namespace vireth::transcription
