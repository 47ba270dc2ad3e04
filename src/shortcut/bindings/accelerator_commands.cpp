// The compute accelerator commands (see accelerator_commands.h).
#include "shortcut/bindings/accelerator_commands.h"

#include <limits>
#include <mutex>

#include "settings/enums.h"

namespace vireth::shortcut {
namespace {

using Json = wire::OrderedJson;

std::string invalid_args(std::string_view argument, std::string_view command, std::string_view error) {
  return fmt::format("invalid args `{}` for command `{}`: {}", argument, command, error);
}

// Saves one change of the settings and marks the model reload pending; a store that cannot be
// written still leaves the reload pending, as the next load reads whatever was saved.
wire::Result<Json> save_and_reload(ShortcutApp& app, const std::function<void(settings::AppSettings&)>& change) {
  (void)app.store().update_settings([&](settings::AppSettings& s) {
    change(s);
    return true;
  });
  app.mark_model_reload_pending();
  return Json();
}

template <settings::SettingsEnum E>
SettingsCommand enum_setter(std::string_view command, E settings::AppSettings::*field) {
  return {command, [=](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
            const auto it = args.find("accelerator");
            if (it == args.end()) return std::unexpected(invalid_args("accelerator", command, "missing field `accelerator`"));
            E value{};
            if (auto ok = settings::read_value(wire::Json(*it), value); !ok) {
              return std::unexpected(invalid_args("accelerator", command, ok.error()));
            }
            return save_and_reload(app, [&](settings::AppSettings& s) { s.*field = value; });
          }};
}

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

void add_accelerator_commands(std::vector<SettingsCommand>& table) {
  table.push_back(enum_setter("change_transcribe_accelerator_setting", &settings::AppSettings::transcribe_accelerator));
  table.push_back(enum_setter("change_ort_accelerator_setting", &settings::AppSettings::ort_accelerator));
  table.push_back({"change_transcribe_gpu_device", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                     constexpr std::string_view command = "change_transcribe_gpu_device";
                     const auto it = args.find("device");
                     if (it == args.end()) return std::unexpected(invalid_args("device", command, "missing field `device`"));
                     const bool fits = it->is_number_integer() && it->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                       (it->is_number_unsigned() ? it->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                                                                 : it->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max());
                     if (!fits) {
                       return std::unexpected(invalid_args("device", command, fmt::format("invalid value: {}, expected i32", it->dump())));
                     }
                     const auto device = static_cast<std::int32_t>(it->get<std::int64_t>());
                     return save_and_reload(app, [&](settings::AppSettings& s) { s.transcribe_gpu_device = device; });
                   }});
  table.push_back({"get_available_accelerators", [](ShortcutApp& app, const Json&) -> wire::Result<Json> {
                     auto outcome = app.runtime().spawn_blocking([&app] { return to_json(available_accelerators(app)); }).get();
                     if (!outcome) return std::unexpected(fmt::format("could not list the compute devices: {}", outcome.error()));
                     return *outcome;
                   }});
}

}  // namespace vireth::shortcut
