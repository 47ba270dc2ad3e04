// Loading speech-engine models and choosing their back end.
#include "transcription/transcription_manager/native_model.h"

#include <fmt/format.h>

#include "transcribe.h"

namespace vireth::transcription {

namespace tb = transcribe::binding;

std::string_view native_backend_name(NativeBackend backend) {
  switch (backend) {
    case NativeBackend::Auto: return "Auto";
    case NativeBackend::Cpu: return "Cpu";
    case NativeBackend::CpuAccel: return "CpuAccel";
    case NativeBackend::Metal: return "Metal";
    case NativeBackend::Vulkan: return "Vulkan";
    case NativeBackend::Cuda: return "Cuda";
  }
  return "Auto";
}

std::uint32_t native_request_value(NativeBackend backend) {
  switch (backend) {
    case NativeBackend::Auto: return 0;
    case NativeBackend::Cpu: return 1;
    case NativeBackend::CpuAccel: return 4;
    case NativeBackend::Metal: return 2;
    case NativeBackend::Vulkan: return 3;
    case NativeBackend::Cuda: return 5;
  }
  return 0;
}

std::expected<NativeModelPtr, std::string> load_native_model(const std::string& path, int32_t gpu_device,
                                                             NativeBackend request) {
  if (auto version = tb::check_native_version(); !version) return std::unexpected(version.error().text());
  if (const auto nul = path.find('\0'); nul != std::string::npos) return std::unexpected(tb::interior_nul(nul).text());
  transcribe_model_load_params params;
  transcribe_model_load_params_init(&params);
  params.backend = static_cast<transcribe_backend_request>(native_request_value(request));
  params.gpu_device = gpu_device;
  transcribe_model* native = nullptr;
  if (const auto status = transcribe_model_load_file(path.c_str(), &params, &native); status != 0)
    return std::unexpected(tb::status_error(status, "load " + path).text());
  auto loaded = std::make_shared<NativeModel>(NativeModel{tb::Model(native), tb::lossy_utf8(transcribe_model_arch_string(native)),
                                                           tb::lossy_utf8(transcribe_model_variant_string(native)),
                                                           tb::lossy_utf8(transcribe_model_backend(native)), {},
                                                           transcribe_model_supports(native, 0)});
  loaded->capabilities = loaded->model.capabilities();
  return loaded;
}

DeviceList engine_devices() {
  return [] { return tb::backend_devices(); };
}

std::expected<std::pair<NativeBackend, int32_t>, std::string> resolve_device_index(
    std::uint32_t index, std::span<const tb::BackendDevice> devices) {
  for (const auto& device : devices) {
    if (device.index < 0 || static_cast<std::uint32_t>(device.index) != index) continue;
    const auto signed_index = static_cast<int32_t>(index);
    if (device.kind == "cpu") return std::pair{NativeBackend::Cpu, 0};
    if (device.kind == "metal") return std::pair{NativeBackend::Metal, signed_index};
    if (device.kind == "vulkan") return std::pair{NativeBackend::Vulkan, signed_index};
    if (device.kind == "cuda") return std::pair{NativeBackend::Cuda, signed_index};
    return std::unexpected(fmt::format("Device index {} has kind '{}', which cannot host a model", index, device.kind));
  }
  return std::unexpected(fmt::format("No compute device with index {} (see --list-devices)", index));
}

bool metal_backend_available() { return transcribe_backend_available(static_cast<transcribe_backend_request>(2)); }

}  // namespace vireth::transcription
