// The GTK main loop, the main window, the tray icon and notifications.
#include "lib/gtk_shell.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "logging/log.h"

namespace vireth::shell {

struct GtkShell::State {
  GtkWidget* window = nullptr;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void()> on_close, on_open, on_quit;
};

namespace {

gboolean run_posted(gpointer data) {
  auto* f = static_cast<std::function<void()>*>(data);
  (*f)();
  delete f;
  return G_SOURCE_REMOVE;
}

void call(GtkWidget*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

}  // namespace

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create() {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  std::unique_ptr<GtkShell> shell(new GtkShell());
  shell->state_ = std::make_unique<State>();
  return shell;
}

GtkShell::~GtkShell() = default;

void GtkShell::create_main_window(const MainWindowSpec& spec, std::function<void()> on_close) {
  auto& s = *state_;
  s.on_close = std::move(on_close);
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s.window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s.window), spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.width;
  hints.min_height = spec.height;
  gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(s.window), TRUE);
  // A dialog-type window: window managers offer no maximise button for it.
  gtk_window_set_type_hint(GTK_WINDOW(s.window), GDK_WINDOW_TYPE_HINT_DIALOG);
  g_signal_connect(s.window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     gtk_widget_hide(w);
                     auto* st = static_cast<State*>(data);
                     if (st->on_close) st->on_close();
                     return TRUE;  // the window stays alive
                   }),
                   &s);
}

void GtkShell::show_main_window() {
  if (!state_->window) return;
  gtk_widget_show_all(state_->window);
  gtk_window_present(GTK_WINDOW(state_->window));
}

namespace {

// The icons of the states, from the desktop's icon theme, with their accessible descriptions.
struct TrayLook {
  const char* icon;
  const char* description;
};
constexpr TrayLook kTrayLooks[] = {
    {"audio-input-microphone", "Vireth"},
    {"media-record", "Vireth: recording"},
    {"emblem-synchronizing", "Vireth: transcribing"},
};

}  // namespace

void GtkShell::create_tray(std::function<void()> on_open, std::function<void()> on_quit) {
  auto& s = *state_;
  s.on_open = std::move(on_open);
  s.on_quit = std::move(on_quit);
  s.indicator = app_indicator_new("vireth", kTrayLooks[0].icon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(s.indicator, "Vireth");
  s.menu = gtk_menu_new();
  auto* open = gtk_menu_item_new_with_label("Open Vireth");
  auto* quit = gtk_menu_item_new_with_label("Quit Vireth");
  g_signal_connect(open, "activate", G_CALLBACK(call), &s.on_open);
  g_signal_connect(quit, "activate", G_CALLBACK(call), &s.on_quit);
  gtk_menu_shell_append(GTK_MENU_SHELL(s.menu), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(s.menu), quit);
  gtk_widget_show_all(s.menu);
  app_indicator_set_menu(s.indicator, GTK_MENU(s.menu));
  app_indicator_set_status(s.indicator, APP_INDICATOR_STATUS_ACTIVE);
}

std::expected<void, std::string> GtkShell::set_tray_visible(bool visible) {
  if (!state_->indicator) return std::unexpected(std::string("no tray icon"));
  app_indicator_set_status(state_->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return {};
}

void GtkShell::set_tray_state(TrayState state) {
  if (!state_->indicator) return;
  const auto& look = kTrayLooks[static_cast<std::size_t>(state)];
  app_indicator_set_icon_full(state_->indicator, look.icon, look.description);
}

std::expected<void, std::string> GtkShell::notify(std::string_view title, std::string_view body) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  const std::string t(title), b(body);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Vireth", 0u, "audio-input-microphone", t.c_str(), b.c_str(), nullptr, nullptr, -1),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string message = error ? error->message : "no reply";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  g_variant_unref(reply);
  return {};
}

void GtkShell::post(std::function<void()> f) { g_idle_add(run_posted, new std::function<void()>(std::move(f))); }

void GtkShell::run() { gtk_main(); }

void GtkShell::quit() {
  post([] { gtk_main_quit(); });
}

}  // namespace vireth::shell
