// Notifications of watched elements through AT-SPI: one event listener for text changes, the
// defunct state (the element was destroyed) and the focused state (the focus moved within the
// element's application), and, where no main loop serves accessibility, the thread
// "vireth-field-watch" that dispatches AT-SPI's signals while nobody else asks anything of it.
//
// Signals are dispatched under the AT-SPI lock, by the main loop or this thread, or by any reader
// that dispatches pending signals before it searches the tree; the callbacks only look at the
// event's pointers (no bus calls) and call each watch's function, which must not block.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <string_view>
#include <thread>
#include <vector>

#include "linux/atspi_shared.h"

namespace vireth::platform::linux_impl {
namespace {

using namespace std::chrono_literals;

// How often the thread dispatches pending signals, and how long start() waits for it.
constexpr auto kDispatchEvery = 40ms;
constexpr auto kStartWait = 2s;

struct Subscription {
  std::uint64_t id = 0;
  AtspiAccessible* element = nullptr;  // one reference
  AtspiApplication* app = nullptr;
  std::function<void(ElementEvent)> on_event;
};

class Watches {
 public:
  static Watches& instance() {
    static auto* watches = new Watches();  // lives for the process: the thread refers to it
    return *watches;
  }

  std::unique_ptr<ElementWatch> add(AtspiAccessible* element, std::function<void(ElementEvent)> on_event);
  void remove(std::uint64_t id);

 private:
  bool start_thread();
  bool listen();  // with the AT-SPI lock held
  static void on_event(AtspiEvent* event, void* self);
  void deliver(const AtspiEvent& event);
  void run();

  std::mutex mutex_;  // after the AT-SPI lock
  std::vector<Subscription> subs_;
  std::uint64_t next_id_ = 0;
  AtspiEventListener* listener_ = nullptr;
  std::once_flag started_once_;
  bool thread_running_ = false;
  std::condition_variable started_;
};

class AtspiElementWatch final : public ElementWatch {
 public:
  explicit AtspiElementWatch(std::uint64_t id) : id_(id) {}
  ~AtspiElementWatch() override { Watches::instance().remove(id_); }

 private:
  std::uint64_t id_;
};

bool Watches::start_thread() {
  std::call_once(started_once_, [this] {
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      return;
    }
    std::unique_lock lock(mutex_);
    started_.wait_for(lock, kStartWait, [this] { return thread_running_; });
  });
  std::lock_guard lock(mutex_);
  return thread_running_;
}

void Watches::run() {
  // Linux refuses a name over 15 bytes outright: the thread keeps as much of it as fits.
  pthread_setname_np(pthread_self(), std::string("vireth-field-watch").substr(0, 15).c_str());
  {
    std::lock_guard lock(mutex_);
    thread_running_ = true;
  }
  started_.notify_all();
  for (;;) {
    std::this_thread::sleep_for(kDispatchEvery);
    if (atspi_main_loop_serves()) continue;
    std::lock_guard lock(atspi_lock());
    atspi_dispatch_pending();
  }
}

bool Watches::listen() {
  if (listener_) return true;
  AtspiEventListener* listener = atspi_event_listener_new(&Watches::on_event, this, nullptr);
  if (!listener) return false;
  bool all = true;
  for (const char* type : {"object:text-changed", "object:state-changed:defunct", "object:state-changed:focused"}) {
    GError* e = nullptr;
    if (!atspi_event_listener_register(listener, type, &e)) all = false;
    if (e) g_error_free(e);
  }
  if (!all) {
    g_object_unref(listener);
    return false;
  }
  listener_ = listener;
  return true;
}

void Watches::on_event(AtspiEvent* event, void* self) {
  if (event) static_cast<Watches*>(self)->deliver(*event);
  if (event) g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void Watches::deliver(const AtspiEvent& event) {
  if (!event.type || !event.source) return;
  const std::string_view type = event.type;
  std::lock_guard lock(mutex_);
  for (const auto& sub : subs_) {
    if (type.starts_with("object:text-changed")) {
      if (event.source == sub.element) sub.on_event(ElementEvent::value_changed);
    } else if (type.starts_with("object:state-changed:defunct")) {
      if (event.source == sub.element && event.detail1 != 0) sub.on_event(ElementEvent::destroyed);
    } else if (type.starts_with("object:state-changed:focused")) {
      // Another element of the same application took the focus.
      if (event.detail1 != 0 && event.source != sub.element && sub.app && event.source->parent.app == sub.app)
        sub.on_event(ElementEvent::focus_changed);
    }
  }
}

std::unique_ptr<ElementWatch> Watches::add(AtspiAccessible* element, std::function<void(ElementEvent)> on_event) {
  if (!start_thread()) return nullptr;
  std::uint64_t id = 0;
  atspi_run(nullptr, [&](std::unique_lock<std::mutex>&) {
    if (!atspi_started() || !listen()) return;
    std::lock_guard lock(mutex_);
    subs_.push_back({++next_id_, static_cast<AtspiAccessible*>(g_object_ref(element)), element->parent.app, std::move(on_event)});
    id = next_id_;
  });
  if (!id) return nullptr;
  return std::make_unique<AtspiElementWatch>(id);
}

void Watches::remove(std::uint64_t id) {
  const auto atspi = hold_atspi_lock();
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(subs_.begin(), subs_.end(), [&](const Subscription& s) { return s.id == id; });
  if (it == subs_.end()) return;
  g_object_unref(it->element);
  subs_.erase(it);
}

}  // namespace

std::unique_ptr<ElementWatch> watch_atspi_element(const AccessibleElement& element, std::function<void(ElementEvent)> on_event) {
  AtspiAccessible* a = atspi_accessible_of(element);
  if (!a) return nullptr;
  auto watch = Watches::instance().add(a, std::move(on_event));
  {
    const auto lock = hold_atspi_lock();
    g_object_unref(a);
  }
  return watch;
}

}  // namespace vireth::platform::linux_impl
