// Floating panels on Linux: undecorated GTK3 toplevels that do not take the focus (accept-focus
// and focus-on-map off), kept above, on every workspace, out of the task bar and pager, with an
// RGBA visual; placed in GDK's logical coordinates. Screens from the GdkMonitors (geometry ×
// scale is physical), the pointer from the seat's pointer, the theme from GtkSettings. A panel
// the user types into accepts the focus for that time and is presented with the time of the
// user's last input; it gives the keyboard back to the other client's X window that had it
// before (never to one of this program's own windows) by setting the input focus on it.
// On a Wayland compositor with the layer-shell protocol (wlroots, KDE) a panel is a layer surface
// above the windows, anchored to its screen's top left edges at the asked position and without
// the keyboard until it is made the key window; where the compositor has no layer shell (GNOME)
// it stays a toplevel that does not take the focus, placed where the compositor puts it.
#include <gtk/gtk.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <map>
#include <mutex>

#include "gtk_main.h"
#include "platform/linux_shell.h"

// Last: Xlib (through GDK's X11 header) defines the macro Status, a name this file uses.
#include <gdk/gdkx.h>
#undef Status
#include <gdk/gdkwayland.h>

namespace vireth::platform {
namespace {

using Status = std::expected<void, std::string>;

std::unexpected<std::string> missing(std::string_view label) {
  return std::unexpected("no panel with the label " + std::string(label));
}

Screen screen_of(GdkMonitor* monitor) {
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Screen{g.x * scale, g.y * scale, static_cast<std::uint32_t>(g.width * scale),
                static_cast<std::uint32_t>(g.height * scale), static_cast<double>(scale)};
}

// The X window that holds the keyboard; 0 when none does (or on another display system).
::Window x_focus(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return 0;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focus, &revert);
  return focus == PointerRoot ? 0 : focus;
}

// Whether `window` is `top` or lies inside it.
bool x_inside(Display* x, ::Window window, ::Window top) {
  while (window) {
    if (window == top) return true;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    window = parent;
  }
  return false;
}

// The top-level window (a child of the root) that `window` lies in; 0 when it is gone.
::Window x_toplevel(Display* x, ::Window window) {
  while (window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || !parent) return window;
    window = parent;
  }
  return 0;
}

// Whether the X window `window` belongs to this program: then it is never the window the
// keyboard goes back to (a program window that had the keyboard, or one whose number a window of
// this program has taken since, must not be brought up over the user's application).
bool x_own(GdkDisplay* display, ::Window window) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  const ::Window top = x_toplevel(x, window);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (gdk_x11_window_lookup_for_display(display, window)) return true;
  return top && gdk_x11_window_lookup_for_display(display, top);
}

// Gives the keyboard to another client's window `to`, if it is still there and shown, by setting
// the input focus on it: the keyboard goes back where it was and nothing is raised or activated.
void give_keyboard_to(GdkDisplay* display, ::Window to) {
  if (x_own(display, to)) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes a{};
  if (XGetWindowAttributes(x, to, &a) && a.map_state == IsViewable) XSetInputFocus(x, to, RevertToParent, CurrentTime);
  XSync(x, False);
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Whether panels on `display` are layer surfaces (a Wayland compositor with the layer shell).
bool layer_shell_on(GdkDisplay* display) { return GDK_IS_WAYLAND_DISPLAY(display) && gtk_layer_is_supported(); }

bool is_layer(GtkWindow* w) { return gtk_layer_is_layer_window(w) != FALSE; }

// Places a layer panel with its top left at the logical point (x, y): on the screen that holds
// the point (else the first), at that distance from the screen's top and left edges.
void place_layer(GtkWindow* w, int x, int y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle g{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_geometry(monitor, &g);
  gtk_layer_set_monitor(w, monitor);
  gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_LEFT, std::max(0, x - g.x));
  gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_TOP, std::max(0, y - g.y));
}

// A layer panel's top left in logical points: its screen's origin and its margins.
std::pair<int, int> layer_origin(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  GdkRectangle g{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_geometry(monitor, &g);
  return {g.x + gtk_layer_get_margin(w, GTK_LAYER_SHELL_EDGE_LEFT), g.y + gtk_layer_get_margin(w, GTK_LAYER_SHELL_EDGE_TOP)};
}

class GtkPanels final : public Panels {
 public:
  ~GtkPanels() override {
    if (theme_signals_)
      if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
    for (auto& [label, holder] : owned_) gtk_widget_destroy(windows_[label]);
  }

  Status create_panel(const PanelSpec& spec) override {
    return gtk_main::call<void>([&]() -> Status {
      std::lock_guard lock(mutex_);
      if (windows_.contains(spec.label)) return std::unexpected("the label " + spec.label + " is taken");
      GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      if (!w) return std::unexpected(std::string("GTK made no window"));
      auto* window = GTK_WINDOW(w);
      gtk_window_set_title(window, spec.title.c_str());
      gtk_window_set_decorated(window, FALSE);
      gtk_window_set_accept_focus(window, FALSE);
      gtk_window_set_focus_on_map(window, FALSE);
      gtk_window_set_keep_above(window, TRUE);
      gtk_window_stick(window);
      gtk_window_set_skip_taskbar_hint(window, TRUE);
      gtk_window_set_skip_pager_hint(window, TRUE);
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, rgba);
      gtk_widget_set_app_paintable(w, TRUE);
      gtk_window_set_default_size(window, static_cast<int>(std::lround(spec.width)), static_cast<int>(std::lround(spec.height)));
      if (layer_shell_on(gtk_widget_get_display(w))) {
        gtk_layer_init_for_window(window);
        gtk_layer_set_namespace(window, "vireth");
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        place_layer(window, spec.position ? static_cast<int>(std::lround(spec.position->first)) : 0,
                    spec.position ? static_cast<int>(std::lround(spec.position->second)) : 0);
      } else if (spec.position) {
        gtk_window_move(window, static_cast<int>(std::lround(spec.position->first)),
                        static_cast<int>(std::lround(spec.position->second)));
      }
      // A close request hides the panel; it lives until the program ends.
      g_signal_connect(w, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
      // The content goes into a holder without scroll bars whose minimum size is none, so that
      // the panel takes any size it is given whatever its content asks for.
      GtkWidget* holder = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
      gtk_container_add(GTK_CONTAINER(w), holder);
      // A layer surface takes the size its content asks for, and a holder that asks for none
      // leaves it without any (never drawn): there the holder asks for the panel's size.
      if (is_layer(window))
        gtk_widget_set_size_request(holder, static_cast<int>(std::lround(spec.width)), static_cast<int>(std::lround(spec.height)));
      windows_.emplace(spec.label, w);
      owned_.emplace(spec.label, holder);
      return {};
    });
  }

  bool exists(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    return owned_.contains(label);
  }

  void* toolkit_window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    const auto it = owned_.find(label);
    return it == owned_.end() ? nullptr : it->second;
  }

  Status set_size(std::string_view label, double width, double height) override {
    return on_panel(label, [=](GtkWindow* w) -> Status {
      // Exactly this size: the hints keep the content's own requests from enlarging the panel.
      GdkGeometry hints{};
      hints.min_width = hints.max_width = static_cast<int>(std::lround(width));
      hints.min_height = hints.max_height = static_cast<int>(std::lround(height));
      gtk_window_set_geometry_hints(w, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
      if (is_layer(w))
        if (GtkWidget* holder = gtk_bin_get_child(GTK_BIN(w))) gtk_widget_set_size_request(holder, hints.min_width, hints.min_height);
      gtk_window_resize(w, hints.min_width, hints.min_height);
      return {};
    });
  }

  Status set_position(std::string_view label, double x, double y) override {
    return on_panel(label, [=](GtkWindow* w) -> Status {
      if (is_layer(w)) place_layer(w, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
      else gtk_window_move(w, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
      return {};
    });
  }

  Status show(std::string_view label) override {
    return on_panel(label, [](GtkWindow* w) -> Status {
      // Shown, never presented: presenting would ask the window manager for the focus.
      gtk_widget_show_all(GTK_WIDGET(w));
      return {};
    });
  }

  Status hide(std::string_view label) override {
    return on_panel(label, [this, label = std::string(label)](GtkWindow* w) -> Status {
      gtk_window_set_accept_focus(w, FALSE);
      if (is_layer(w)) gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
      {
        // A hidden panel gives the keyboard up: the window kept for it is forgotten, so that a
        // later give-back never sends the keyboard to a window that may have gone since.
        std::lock_guard lock(mutex_);
        keyboard_before_.erase(label);
      }
      gtk_widget_hide(GTK_WIDGET(w));
      return {};
    });
  }

  Status set_key_window(std::string_view label, bool key) override {
    return on_panel(label, [this, label = std::string(label), key](GtkWindow* w) -> Status {
      GtkWidget* widget = GTK_WIDGET(w);
      GdkWindow* gdk = gtk_widget_get_window(widget);
      GdkDisplay* display = gtk_widget_get_display(widget);
      const bool x11 = gdk && GDK_IS_X11_DISPLAY(display);
      const ::Window own = x11 ? GDK_WINDOW_XID(gdk) : 0;
      const ::Window focus = x11 ? x_focus(display) : 0;
      const bool holds = focus && x_inside(GDK_DISPLAY_XDISPLAY(display), focus, own);
      if (key) {
        if (!gdk || !gtk_widget_get_visible(widget)) return std::unexpected("the panel " + label + " is not shown");
        // Only another client's window is kept to give the keyboard back to; taken from one of
        // this program's own windows (or from none), the keyboard is given back to nobody.
        if (!holds) {
          const bool other = focus && !x_own(display, focus);
          std::lock_guard lock(mutex_);
          if (other) keyboard_before_[label] = focus;
          else keyboard_before_.erase(label);
        }
        gtk_window_set_accept_focus(w, TRUE);
        // A layer panel takes the keyboard when the compositor gives it on request.
        if (is_layer(w)) gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
        // The keys go to the content (the page view) once the panel has the focus.
        if (!gtk_window_get_focus(w))
          if (GtkWidget* holder = gtk_bin_get_child(GTK_BIN(w)); holder && GTK_IS_BIN(holder))
            if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(holder)); content && gtk_widget_get_can_focus(content))
              gtk_widget_grab_focus(content);
        // The user's last input (the click into the panel) is the time the window manager is
        // asked with, so that it does not take the request for a window stealing the focus.
        const guint32 when = x11 ? gdk_x11_display_get_user_time(display) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(w, when);
        return {};
      }
      gtk_window_set_accept_focus(w, FALSE);
      if (is_layer(w)) gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
      ::Window before = 0;
      {
        std::lock_guard lock(mutex_);
        if (const auto it = keyboard_before_.find(label); it != keyboard_before_.end()) {
          before = it->second;
          keyboard_before_.erase(it);
        }
      }
      // Only a panel that still holds the keyboard hands it back: when the user has gone to
      // another window meanwhile, that window keeps it.
      if (holds && before) give_keyboard_to(display, before);
      return {};
    });
  }

  std::expected<bool, std::string> is_visible(std::string_view label) const override {
    GtkWidget* w = panel_window(label);
    if (!w) return missing(label);
    return gtk_main::call<bool>([w]() -> std::expected<bool, std::string> { return gtk_widget_get_visible(w) != FALSE; });
  }

  Status begin_move_drag(std::string_view label) override {
    return on_panel(label, [](GtkWindow* w) -> Status {
      GtkWidget* widget = GTK_WIDGET(w);
      if (!gtk_widget_get_visible(widget)) return std::unexpected(std::string("the panel is hidden"));
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
      if (!pointer) return std::unexpected(std::string("the display has no pointer"));
      // The page's press reached us through its script, after the toolkit's own event: the
      // button and the position are the pointer's as they are now.
      int x = 0, y = 0;
      GdkModifierType mask{};
      gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(widget)), pointer, &x, &y, &mask);
      const int button = (mask & GDK_BUTTON1_MASK) ? 1 : (mask & GDK_BUTTON2_MASK) ? 2 : (mask & GDK_BUTTON3_MASK) ? 3 : 0;
      if (button == 0) return std::unexpected(std::string("no pointer button is down"));
      gtk_window_begin_move_drag(w, button, x, y, gtk_get_current_event_time());
      return {};
    });
  }

  std::expected<PhysicalRect, std::string> outer_frame(std::string_view label) const override {
    GtkWidget* w = panel_window(label);
    if (!w) return missing(label);
    return gtk_main::call<PhysicalRect>([w]() -> std::expected<PhysicalRect, std::string> {
      GdkWindow* gdk = gtk_widget_get_window(w);
      if (!gdk) return std::unexpected(std::string("the panel has no window yet"));
      GdkRectangle r;
      gdk_window_get_frame_extents(gdk, &r);
      if (is_layer(GTK_WINDOW(w))) std::tie(r.x, r.y) = layer_origin(GTK_WINDOW(w));
      const int scale = gdk_window_get_scale_factor(gdk);
      return PhysicalRect{r.x * scale, r.y * scale, static_cast<std::uint32_t>(r.width * scale),
                          static_cast<std::uint32_t>(r.height * scale)};
    });
  }

  std::expected<Point, std::string> inner_position(std::string_view label) const override {
    GtkWidget* w = panel_window(label);
    if (!w) return missing(label);
    return gtk_main::call<Point>([w]() -> std::expected<Point, std::string> {
      GdkWindow* gdk = gtk_widget_get_window(w);
      if (!gdk) return std::unexpected(std::string("the panel has no window yet"));
      int x = 0, y = 0;
      if (is_layer(GTK_WINDOW(w))) std::tie(x, y) = layer_origin(GTK_WINDOW(w));
      else gdk_window_get_origin(gdk, &x, &y);
      const int scale = gdk_window_get_scale_factor(gdk);
      return Point{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
    });
  }

  std::expected<std::int64_t, std::string> window_number(std::string_view label) const override {
    GtkWidget* w = panel_window(label);
    if (!w) return missing(label);
    return gtk_main::call<std::int64_t>([w]() -> std::expected<std::int64_t, std::string> {
      GdkWindow* gdk = gtk_widget_get_window(w);
      if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::unexpected(std::string("the panel has no X window"));
      return static_cast<std::int64_t>(gdk_x11_window_get_xid(gdk));
    });
  }

  std::expected<double, std::string> scale_factor(std::string_view label) const override {
    GtkWidget* w = panel_window(label);
    if (!w) return missing(label);
    return gtk_main::call<double>([w]() -> std::expected<double, std::string> {
      GdkDisplay* display = gtk_widget_get_display(w);
      GdkWindow* gdk = gtk_widget_get_window(w);
      GdkMonitor* monitor = display && gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
      if (monitor) return static_cast<double>(gdk_monitor_get_scale_factor(monitor));
      if (gdk) return static_cast<double>(gdk_window_get_scale_factor(gdk));
      return std::unexpected(std::string("the panel has no window yet"));
    });
  }

  std::expected<bool, std::string> is_key_window(std::string_view label) const override {
    GtkWidget* w = panel_window(label);
    if (!w) return missing(label);
    return gtk_main::call<bool>([w]() -> std::expected<bool, std::string> {
      GdkWindow* gdk = gtk_widget_get_window(w);
      GdkDisplay* display = gtk_widget_get_display(w);
      if (!gdk || !GDK_IS_X11_DISPLAY(display)) return gtk_window_is_active(GTK_WINDOW(w)) != FALSE;
      const ::Window focus = x_focus(display);
      return focus != 0 && x_inside(GDK_DISPLAY_XDISPLAY(display), focus, GDK_WINDOW_XID(gdk));
    });
  }

  std::expected<std::vector<Screen>, std::string> screens() const override {
    return gtk_main::call<std::vector<Screen>>([]() -> std::expected<std::vector<Screen>, std::string> {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return std::unexpected(std::string("no display"));
      std::vector<Screen> out;
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) out.push_back(screen_of(gdk_display_get_monitor(display, i)));
      return out;
    });
  }

  std::optional<Screen> main_screen() const override {
    auto main = gtk_main::call<Screen>([]() -> std::expected<Screen, std::string> {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return std::unexpected(std::string("no display"));
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (!monitor) return std::unexpected(std::string("no monitor"));
      return screen_of(monitor);
    });
    if (!main) return std::nullopt;
    return *main;
  }

  std::optional<Point> pointer_logical() const override {
    auto p = gtk_main::call<Point>([]() -> std::expected<Point, std::string> {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return std::unexpected(std::string("no pointer"));
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      return Point{static_cast<double>(x), static_cast<double>(y)};
    });
    if (!p) return std::nullopt;
    return *p;
  }

  std::optional<Point> pointer_physical() const override {
    auto logical = pointer_logical();
    if (!logical) return std::nullopt;
    auto scale = gtk_main::call<int>([&]() -> std::expected<int, std::string> {
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* m = display ? gdk_display_get_monitor_at_point(display, static_cast<int>(logical->x),
                                                                 static_cast<int>(logical->y))
                              : nullptr;
      return m ? gdk_monitor_get_scale_factor(m) : 1;
    });
    const double s = scale ? *scale : 1;
    return Point{logical->x * s, logical->y * s};
  }

  std::optional<Theme> theme(std::string_view label) const override {
    {
      std::lock_guard lock(mutex_);
      if (!windows_.contains(label)) return std::nullopt;
    }
    auto dark = gtk_main::call<bool>([]() -> std::expected<bool, std::string> {
      GtkSettings* settings = gtk_settings_get_default();
      if (!settings) return std::unexpected(std::string("no settings"));
      gboolean prefer_dark = FALSE;
      gchar* name = nullptr;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
      const bool dark_name = name && g_str_has_suffix(name, "-dark");
      g_free(name);
      return prefer_dark || dark_name;
    });
    if (!dark) return std::nullopt;
    return *dark ? Theme::Dark : Theme::Light;
  }

  // GtkSettings tells of a new theme name and of the dark preference; either is a theme change.
  void on_theme_changed(std::function<void()> handler) override {
    {
      std::lock_guard lock(mutex_);
      theme_handler_ = std::move(handler);
    }
    (void)gtk_main::call<void>([this]() -> Status {
      GtkSettings* settings = gtk_settings_get_default();
      if (!settings) return std::unexpected(std::string("no settings"));
      if (theme_signals_) return {};
      const auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<GtkPanels*>(self)->theme_changed(); };
      g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(changed), this);
      g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(changed), this);
      theme_signals_ = true;
      return {};
    });
  }

  void register_window(std::string_view label, void* toolkit_window) override {
    std::lock_guard lock(mutex_);
    windows_[std::string(label)] = static_cast<GtkWidget*>(toolkit_window);
  }

 private:
  void theme_changed() {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      handler = theme_handler_;
    }
    if (handler) handler();
  }

  GtkWidget* panel_window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    if (!owned_.contains(label)) return nullptr;
    return windows_.find(label)->second;
  }

  Status on_panel(std::string_view label, std::function<Status(GtkWindow*)> step) {
    GtkWidget* w = panel_window(label);
    if (!w) return missing(label);
    return gtk_main::call<void>([w, step = std::move(step)] { return step(GTK_WINDOW(w)); });
  }

  mutable std::mutex mutex_;
  std::map<std::string, GtkWidget*, std::less<>> windows_;  // panels and the shell's own windows
  std::map<std::string, GtkWidget*, std::less<>> owned_;     // the panels' content holders
  std::map<std::string, unsigned long, std::less<>> keyboard_before_;  // who had the keyboard before a panel took it
  std::function<void()> theme_handler_;
  bool theme_signals_ = false;  // main thread only
};

}  // namespace

std::unique_ptr<Panels> make_gtk_panels() { return std::make_unique<GtkPanels>(); }

}  // namespace vireth::platform
