// Which graphical session the environment describes.
#include "platform/desktop_session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace vireth::platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The compositor family of one XDG_CURRENT_DESKTOP name.
Compositor compositor_of_desktop_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Compositor>, 9> kNames{{
      {"kde", Compositor::Kde},         {"gnome", Compositor::Gnome},     {"gnome-classic", Compositor::Gnome},
      {"sway", Compositor::Wlroots},    {"hyprland", Compositor::Wlroots}, {"river", Compositor::Wlroots},
      {"wayfire", Compositor::Wlroots}, {"labwc", Compositor::Wlroots},    {"wlroots", Compositor::Wlroots},
  }};
  const std::string key = lower(name);
  for (const auto& [known, compositor] : kNames) {
    if (key == known) return compositor;
  }
  return Compositor::Other;
}

}  // namespace

DesktopSession desktop_session_from(const std::function<std::optional<std::string>(std::string_view)>& env) {
  auto value = [&](std::string_view name) { return env(name).value_or(""); };
  DesktopSession session;
  session.wayland_display = value("WAYLAND_DISPLAY");
  session.x11_display = value("DISPLAY");
  session.desktop = value("XDG_CURRENT_DESKTOP");
  const std::string type = lower(value("XDG_SESSION_TYPE"));
  if (!session.wayland_display.empty() || type == "wayland") {
    session.kind = SessionKind::Wayland;
  } else if (!session.x11_display.empty()) {
    session.kind = SessionKind::X11;
  }
  if (session.kind != SessionKind::Wayland) return session;

  // The first name of the list that names a known family wins ("ubuntu:GNOME" is GNOME).
  session.compositor = Compositor::Other;
  std::string_view names = session.desktop;
  while (!names.empty()) {
    const auto colon = names.find(':');
    const auto name = names.substr(0, colon);
    names = colon == std::string_view::npos ? std::string_view{} : names.substr(colon + 1);
    if (name.empty()) continue;
    if (const auto found = compositor_of_desktop_name(name); found != Compositor::Other) {
      session.compositor = found;
      return session;
    }
  }
  if (!value("SWAYSOCK").empty() || !value("HYPRLAND_INSTANCE_SIGNATURE").empty()) {
    session.compositor = Compositor::Wlroots;
  }
  return session;
}

DesktopSession current_desktop_session() {
  return desktop_session_from([](std::string_view name) -> std::optional<std::string> {
    const char* found = std::getenv(std::string(name).c_str());
    if (!found) return std::nullopt;
    return std::string(found);
  });
}

std::string_view session_kind_name(SessionKind kind) {
  switch (kind) {
    case SessionKind::X11: return "x11";
    case SessionKind::Wayland: return "wayland";
    case SessionKind::NoDisplay: return "none";
  }
  return "none";
}

std::string_view compositor_name(Compositor compositor) {
  switch (compositor) {
    case Compositor::NotWayland: return "none";
    case Compositor::Wlroots: return "wlroots";
    case Compositor::Kde: return "kde";
    case Compositor::Gnome: return "gnome";
    case Compositor::Other: return "other";
  }
  return "other";
}

std::string describe_session(const DesktopSession& session) {
  std::string out(session_kind_name(session.kind));
  out += " session";
  if (session.kind == SessionKind::NoDisplay) return out + " (no display)";
  if (session.kind == SessionKind::Wayland) out += " on " + std::string(compositor_name(session.compositor));
  out += " (desktop \"" + session.desktop + "\"";
  if (!session.wayland_display.empty()) out += ", display " + session.wayland_display;
  if (!session.x11_display.empty()) {
    out += session.kind == SessionKind::Wayland ? ", XWayland " : ", display ";
    out += session.x11_display;
  }
  return out + ")";
}

}  // namespace vireth::platform
