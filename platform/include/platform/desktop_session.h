// The kind of graphical session the program runs in: X11 or Wayland, and for Wayland which family
// of compositor serves it, since each offers different ways to type, paste, bind keys and place
// windows. Read from the session's environment once at start; the log says what was found.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::platform {

enum class SessionKind { X11, Wayland, NoDisplay };
// wlroots-based compositors (sway, Hyprland, river, Wayfire, labwc), KDE's KWin, GNOME's Mutter.
enum class Compositor { NotWayland, Wlroots, Kde, Gnome, Other };

struct DesktopSession {
  SessionKind kind = SessionKind::NoDisplay;
  Compositor compositor = Compositor::NotWayland;
  // The Wayland display's name (WAYLAND_DISPLAY) and the X11 display's (DISPLAY); an X11 display in
  // a Wayland session is XWayland, which reaches X11 windows only.
  std::string wayland_display, x11_display;
  // XDG_CURRENT_DESKTOP as the session set it ("KDE", "GNOME", "sway", "ubuntu:GNOME").
  std::string desktop;
  bool operator==(const DesktopSession&) const = default;
};

// The session an environment describes; `env` returns a variable's value or none. WAYLAND_DISPLAY
// or XDG_SESSION_TYPE=wayland make a Wayland session; DISPLAY alone an X11 one. The compositor comes
// from XDG_CURRENT_DESKTOP (any of its colon-separated names) and, for wlroots compositors that set
// no desktop name, from their own sockets (SWAYSOCK, HYPRLAND_INSTANCE_SIGNATURE).
DesktopSession desktop_session_from(const std::function<std::optional<std::string>(std::string_view)>& env);
// The process's own session.
DesktopSession current_desktop_session();

std::string_view session_kind_name(SessionKind kind);
std::string_view compositor_name(Compositor compositor);
// One line for the log: "wayland session on wlroots (desktop \"sway\", display wayland-1, XWayland :0)".
std::string describe_session(const DesktopSession& session);

}  // namespace vireth::platform
