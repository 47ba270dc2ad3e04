// Stable device identifiers for the Linux audio back ends. The sound systems number their devices
// afresh when devices come and go (PortAudio on every initialisation, the sound server per
// connection and per plug), so the back ends hand out identifiers of their own: one per device
// key (kind and system name), kept for the life of the process, never reused for another device.
// A device that comes back under the same key gets its old identifier again.
//
// Not thread-safe: each back end guards its DeviceIds with the lock that guards its device list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vireth::platform {

class DeviceIds {
 public:
  // The identifier of `key`, made on first sight.
  std::uint32_t id_for(const std::string& key) {
    auto [it, added] = ids_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
    if (added) keys_.push_back(key);
    return it->second;
  }
  // The key `id` was made for, if any.
  std::optional<std::string> key_of(std::uint32_t id) const {
    if (id >= keys_.size()) return std::nullopt;
    return keys_[id];
  }

 private:
  std::map<std::string, std::uint32_t> ids_;
  std::vector<std::string> keys_;
};

}  // namespace vireth::platform
