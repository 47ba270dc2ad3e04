// What this machine offers for speech recognition (see accelerator_commands.h).
#include "shortcuts/shortcut/bindings/accelerator_commands.h"

#include <mutex>

namespace vireth::shortcut {
namespace {

using Json = wire::OrderedJson;

struct DeviceCache {
  std::once_flag once;
  std::vector<GpuDeviceOption> devices;
};
DeviceCache& device_cache() {
  static DeviceCache cache;
  return cache;
}

}  // namespace

AvailableAccelerators available_accelerators(ShortcutApp& app) {
  auto& cache = device_cache();
  std::call_once(cache.once, [&] {
    const auto devices = app.backend_devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const auto& d = devices[i];
      if (d.kind == "cpu" || d.kind == "accel") continue;
      cache.devices.push_back({static_cast<std::int32_t>(i), d.description.empty() ? d.name : d.description,
                               d.total_memory_bytes >> 20});
    }
  });
  return {{"auto", "cpu", "gpu"}, {"cpu"}, cache.devices};
}

Json to_json(const AvailableAccelerators& offer) {
  Json devices = Json::array();
  for (const auto& d : offer.gpu_devices) {
    Json o;
    o["id"] = d.id;
    o["name"] = d.name;
    o["total_vram_mb"] = d.total_vram_mb;
    devices.push_back(std::move(o));
  }
  Json j;
  j["transcribe"] = offer.transcribe;
  j["ort"] = offer.ort;
  j["gpu_devices"] = std::move(devices);
  return j;
}

}  // namespace vireth::shortcut
