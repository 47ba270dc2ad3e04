// What the Linux desktop and the AT-SPI element watch share: the one lock every AT-SPI call holds,
// where a call may run, the dispatch of pending accessibility signals (on AT-SPI's own main
// context, under that lock), the move of an application's connection onto that context, and the
// accessible behind one of the desktop's elements.
#pragma once

#include <atspi/atspi.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/desktop.h"

namespace vireth::platform::linux_impl {

std::mutex& atspi_lock();
// The lock for a call on this thread: one that holds atspi_lock(), or, on the main thread while it
// handles a key event of the program's windows (which holds it already), one that does not.
std::unique_lock<std::mutex> hold_atspi_lock();
// Starts AT-SPI once; false when the accessibility bus cannot be reached. With atspi_lock() held.
bool atspi_started();
// With atspi_lock() held: dispatches pending signals, unless the main loop serves accessibility
// and this is another thread (the main loop dispatches them then).
void atspi_dispatch_pending();
// Whether the main loop dispatches the accessibility bus (dispatch_accessibility_on_main_loop).
bool atspi_main_loop_serves();

// Work with atspi_lock() held (the lock it is given; it may let go of it for a while).
using AtspiWork = std::function<void(std::unique_lock<std::mutex>&)>;
// Every AT-SPI call goes through these. Runs `work` for calls on `a` (may be null) with the lock
// held, inside a dispatch of a context of the calling thread's own; false when it did not run:
// `a` belongs to this process's own windows, which, while the main loop serves them, are read on
// the main thread only, or its connection could not be moved off the main loop in time
// (atspi_adopt_connection).
bool atspi_run(AtspiAccessible* a, const AtspiWork& work);
// As atspi_run for `a` within work that holds `lock` already.
bool atspi_run_for(std::unique_lock<std::mutex>& lock, AtspiAccessible* a, const AtspiWork& work);
// `f()` through atspi_run; an empty result when it did not run.
template <class F>
std::invoke_result_t<F&> atspi_call(AtspiAccessible* a, F&& f) {
  std::optional<std::invoke_result_t<F&>> out;
  atspi_run(a, [&](std::unique_lock<std::mutex>&) { out.emplace(f()); });
  return out ? std::move(*out) : std::invoke_result_t<F&>{};
}
// With `lock` held on atspi_lock(): puts the connection of the accessible's application on
// AT-SPI's own context (once per connection; may let go of the lock for a while). `a` may be null.
// False when the connection is still where the main loop serves it (the main loop was busy for
// the whole wait): nothing may be asked over it then.
[[nodiscard]] bool atspi_adopt_connection(std::unique_lock<std::mutex>& lock, AtspiAccessible* a);
// A new reference to the element's accessible; null for an element of another kind.
AtspiAccessible* atspi_accessible_of(const AccessibleElement& element);

std::unique_ptr<ElementWatch> watch_atspi_element(const AccessibleElement& element, std::function<void(ElementEvent)> on_event);

}  // namespace vireth::platform::linux_impl
