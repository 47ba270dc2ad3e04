// The long-lived service objects that commands declare as arguments, kept by type. Set-up adds
// them before the first page call; a few are added later by commands themselves (the keyboard
// simulator, the shortcuts marker), so lookups must cope with a type that is not there yet.
//
// Thread rules: every member may be called from any thread. The objects guard themselves; this
// map only hands out pointers, which stay valid until the Services object is destroyed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace vireth::commands {

class Services {
 public:
  Services() = default;
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Keeps `service` for its type; the first registration of a type wins. Returns whether this
  // one was kept.
  template <class T>
  bool add(std::shared_ptr<T> service) {
    std::lock_guard lock(mutex_);
    return services_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(service))).second;
  }
  // A service owned elsewhere, which must outlive this object.
  template <class T>
  bool add_unowned(T& service) {
    return add(std::shared_ptr<T>(&service, [](T*) {}));
  }

  // The service of type T, or nullptr when none was registered.
  template <class T>
  T* find() const {
    std::lock_guard lock(mutex_);
    const auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace vireth::commands
