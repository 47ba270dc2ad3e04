// What the Linux desktop and the AT-SPI element watch share: the one lock every AT-SPI call holds,
// the dispatch of pending accessibility signals (on AT-SPI's own main context, under that lock),
// the move of an application's connection onto that context, and the accessible behind one of
// the desktop's elements.
#pragma once

#include <atspi/atspi.h>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/desktop.h"

namespace vireth::platform::linux_impl {

std::mutex& atspi_lock();
// Starts AT-SPI once; false when the accessibility bus cannot be reached. With atspi_lock() held.
bool atspi_started();
// With atspi_lock() held.
void atspi_dispatch_pending();
// With `lock` held on atspi_lock(): puts the connection of the accessible's application on
// AT-SPI's own context (once per connection; may let go of the lock for a while). `a` may be null.
void atspi_adopt_connection(std::unique_lock<std::mutex>& lock, AtspiAccessible* a);
// A new reference to the element's accessible; null for an element of another kind.
AtspiAccessible* atspi_accessible_of(const AccessibleElement& element);

std::unique_ptr<ElementWatch> watch_atspi_element(const AccessibleElement& element, std::function<void(ElementEvent)> on_event);

}  // namespace vireth::platform::linux_impl
