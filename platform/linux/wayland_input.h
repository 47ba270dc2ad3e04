// The keyboard and clipboard of a Wayland session (typing tools; wl-copy and wl-paste), for the
// Linux platform's choice of back ends.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop_session.h"
#include "platform/keyboard.h"
#include "platform/pasteboard.h"

namespace vireth::platform::linux_impl {

// Keys and text through the typing tool the session's choice names at each use.
std::unique_ptr<Keyboard> make_tool_keyboard(DesktopSession session);
// "Typing tool: none found on the PATH for keys in a wlroots Wayland session; install wtype
// (Debian package: wtype)".
std::string no_tool_message(const DesktopSession& session, bool text);
// The clipboard through wl-copy and wl-paste, found on the PATH at each use.
std::unique_ptr<Pasteboard> make_wl_clipboard();

}  // namespace vireth::platform::linux_impl
