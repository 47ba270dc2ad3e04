// The watch of every key, modifier and mouse-button change on X11, through XInput2 raw events.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/key_listener.h"

namespace vireth::platform::linux_impl {

// Opens a connection of its own and a thread that delivers each change to `sink`; fails when
// there is no display or the server lacks XInput 2.2. A plain left or right click (no modifier
// held) is no shortcut and reaches the sink only with `plain_clicks`.
std::expected<std::unique_ptr<KeyWatch>, std::string> start_raw_key_watch(
    std::function<void(const RawKeyEvent&)> sink, bool plain_clicks = false);

}  // namespace vireth::platform::linux_impl
