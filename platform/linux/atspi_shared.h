// What the AT-SPI element watch shares with the Linux desktop: the one lock every AT-SPI call
// holds, the dispatch of pending accessibility signals (on AT-SPI's own main context, under that
// lock) and the accessible behind one of the desktop's elements.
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
// A new reference to the element's accessible; null for an element of another kind.
AtspiAccessible* atspi_accessible_of(const AccessibleElement& element);

std::unique_ptr<ElementWatch> watch_atspi_element(const AccessibleElement& element, std::function<void(ElementEvent)> on_event);

}  // namespace vireth::platform::linux_impl
