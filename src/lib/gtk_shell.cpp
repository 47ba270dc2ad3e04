// The GTK main loop, the main window, the tray icon and notifications.
#include "lib/gtk_shell.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "lib/tray_icons.h"
#include "logging/log.h"

namespace vireth::shell {

namespace {

// The tray icon and our own watch on the tray host (the StatusNotifier watcher's bus name).
struct Tray {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void()> on_open, on_quit;
  guint host_watch = 0, host_check = 0;
  GDBusConnection* bus = nullptr;  // while a host is there
  int checks = 0;
  GCancellable* calls = nullptr;
};

}  // namespace

struct GtkShell::State {
  GtkWidget* window = nullptr;
  std::filesystem::path icon_folder;  // the tray icons' pictures, once written
  Tray tray;
  std::function<void()> on_close;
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

GtkShell::~GtkShell() {
  auto& t = state_->tray;
  if (t.host_watch) g_bus_unwatch_name(t.host_watch);
  if (t.host_check) g_source_remove(t.host_check);
  if (t.calls) {
    g_cancellable_cancel(t.calls);
    g_object_unref(t.calls);
  }
  if (t.bus) g_object_unref(t.bus);
}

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

void* GtkShell::main_window_handle() const { return state_->window; }

std::optional<GtkShell::MainWindowFacts> GtkShell::main_window_facts() const {
  if (!state_->window) return std::nullopt;
  const bool visible = gtk_widget_get_visible(state_->window);
  return MainWindowFacts{visible, visible && gtk_window_is_active(GTK_WINDOW(state_->window))};
}

namespace {

// The accessible descriptions of the states' icons (tray_icons.h has the pictures).
constexpr const char* kTrayDescriptions[] = {"Vireth", "Vireth: recording", "Vireth: transcribing"};

// The indicator library watches the tray host's name and asks for its session bus connection at
// the same time; when the host is reported first (it already runs and the connection comes late,
// as under load at login), the library tries to reach the host without a connection, fails (GLib
// reports a critical) and tries again only when the host restarts: its item is exported but never
// registered, and no icon shows. So once a host is there, an icon not connected to it within a
// grace time is registered with the host here, as the library would have done, from the same
// connection. The item's path is the library's, checked by asking the item for its id first;
// while it does not answer yet, the check repeats with a doubled grace.
constexpr const char* kHostName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemId = "vireth";
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/vireth";
constexpr guint kHostGraceMs = 2000;
constexpr int kHostChecks = 5;

gboolean check_host(gpointer data);

void schedule_host_check(Tray& t) {
  if (t.host_check) g_source_remove(t.host_check);
  t.host_check = g_timeout_add(kHostGraceMs << t.checks, check_host, &t);
}

bool indicator_connected(const Tray& t) {
  gboolean connected = FALSE;
  g_object_get(t.indicator, "connected", &connected, nullptr);
  return connected;
}

void on_item_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    VIRETH_WARN(kTrayLogTarget, "Tray icon: the indicator missed the tray host; registered it with the host");
    g_variant_unref(reply);
    return;
  }
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    VIRETH_ERROR(kTrayLogTarget, "Tray icon not registered with the tray host: {}", error->message);
  g_error_free(error);
}

void on_item_answer(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto& t = *static_cast<Tray*>(data);
  bool ours = false;
  if (reply) {
    GVariant* id = nullptr;
    g_variant_get(reply, "(v)", &id);
    ours = g_variant_is_of_type(id, G_VARIANT_TYPE_STRING) && g_strcmp0(g_variant_get_string(id, nullptr), kItemId) == 0;
    g_variant_unref(id);
    g_variant_unref(reply);
  }
  const std::string why = error ? error->message : "it has another id";
  if (error) g_error_free(error);
  if (!t.bus || indicator_connected(t)) return;
  if (!ours) {
    if (++t.checks < kHostChecks) {
      schedule_host_check(t);
    } else {
      VIRETH_ERROR(kTrayLogTarget, "Tray icon not shown: the indicator missed the tray host and its item does not answer ({})",
                   why);
    }
    return;
  }
  g_dbus_connection_call(t.bus, kHostName, "/StatusNotifierWatcher", kHostName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", kItemPath), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, t.calls, on_item_registered,
                         &t);
}

gboolean check_host(gpointer data) {
  auto& t = *static_cast<Tray*>(data);
  t.host_check = 0;
  if (!t.bus || indicator_connected(t)) return G_SOURCE_REMOVE;
  g_dbus_connection_call(t.bus, g_dbus_connection_get_unique_name(t.bus), kItemPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, t.calls, on_item_answer, &t);
  return G_SOURCE_REMOVE;
}

void on_host_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer data) {
  auto& t = *static_cast<Tray*>(data);
  if (t.bus) g_object_unref(t.bus);
  t.bus = G_DBUS_CONNECTION(g_object_ref(connection));
  t.checks = 0;
  schedule_host_check(t);
}

void on_host_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto& t = *static_cast<Tray*>(data);
  if (t.bus) g_object_unref(t.bus);
  t.bus = nullptr;
  if (t.host_check) g_source_remove(t.host_check);
  t.host_check = 0;
}

}  // namespace

void GtkShell::create_tray(const std::filesystem::path& icon_folder, std::function<void()> on_open,
                           std::function<void()> on_quit) {
  auto& s = state_->tray;
  s.on_open = std::move(on_open);
  s.on_quit = std::move(on_quit);
  // Our own pictures, looked up by name in the folder they are written to.
  if (auto written = write_tray_icons(icon_folder); !written)
    VIRETH_ERROR(kTrayLogTarget, "Failed to write the tray icons into {}: {}", icon_folder.string(), written.error());
  state_->icon_folder = icon_folder;
  s.indicator = app_indicator_new_with_path(kItemId, kTrayIcons[0].name.data(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                            icon_folder.c_str());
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
  s.calls = g_cancellable_new();
  s.host_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kHostName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_host_appeared,
                                  on_host_vanished, &s, nullptr);
}

std::expected<void, std::string> GtkShell::set_tray_visible(bool visible) {
  auto& t = state_->tray;
  if (!t.indicator) return std::unexpected(std::string("no tray icon"));
  app_indicator_set_status(t.indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return {};
}

void GtkShell::set_tray_state(TrayState state) {
  auto& t = state_->tray;
  if (!t.indicator) return;
  const auto i = static_cast<std::size_t>(state);
  app_indicator_set_icon_full(t.indicator, kTrayIcons[i].name.data(), kTrayDescriptions[i]);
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
  const std::string icon = (state_->icon_folder / (std::string(kTrayIcons[0].name) + ".svg")).string();
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Vireth", 0u, state_->icon_folder.empty() ? "" : icon.c_str(), t.c_str(), b.c_str(),
                    nullptr, nullptr, -1),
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
