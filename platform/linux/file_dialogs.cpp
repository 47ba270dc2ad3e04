// The desktop's file chooser: the FileChooser portal over the session bus when a portal runs,
// the toolkit's native chooser otherwise.
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/file_dialogs.h"
#include "platform/linux_shell.h"

namespace vireth::platform {
namespace {

namespace fs = std::filesystem;
using Chosen = std::expected<std::optional<fs::path>, std::string>;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// "*.json" for "json".
std::string pattern_of(const std::string& extension) { return "*." + extension; }

// The portal's handle of the parent window ("x11:<id>"); empty without one on X11.
std::string parent_handle(void* parent) {
  if (!parent) return {};
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(parent));
  if (!window || !GDK_IS_X11_WINDOW(window)) return {};
  char handle[32];
  std::snprintf(handle, sizeof handle, "x11:%lx", static_cast<unsigned long>(GDK_WINDOW_XID(window)));
  return handle;
}

// Whether a portal owns its name on the session bus now: it is not started for the question, so a
// session without one falls back to the toolkit's chooser at once.
bool portal_runs(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

GVariant* portal_filter(const FileFilter& filter) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const auto& extension : filter.extensions) g_variant_builder_add(&patterns, "(us)", 0u, pattern_of(extension).c_str());
  return g_variant_new("(sa(us))", filter.name.c_str(), &patterns);
}

struct PortalAnswer {
  GMainLoop* loop = nullptr;
  bool answered = false;
  guint32 response = 2;
  std::optional<std::string> uri;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
  auto& answer = *static_cast<PortalAnswer*>(data);
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer.response, &results);
  const gchar** uris = nullptr;
  if (results && g_variant_lookup(results, "uris", "^a&s", &uris)) {
    if (uris && uris[0]) answer.uri = uris[0];
    g_free(uris);
  }
  if (results) g_variant_unref(results);
  answer.answered = true;
  g_main_loop_quit(answer.loop);
}

// The portal's answer; none when the portal could not be asked (then the toolkit's chooser is
// shown instead).
std::optional<Chosen> choose_through_portal(GDBusConnection* bus, const FileChoice& choice) {
  static std::atomic<unsigned> requests{0};
  const std::string token = "vireth" + std::to_string(::getpid()) + "_" + std::to_string(++requests);
  // The request's object path, known before the call so that its answer cannot be missed.
  std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) + 1 : "";
  for (auto& c : sender)
    if (c == '.') c = '_';
  const std::string request = std::string(kPortalPath) + "/request/" + sender + "/" + token;

  PortalAnswer answer;
  GMainContext* context = g_main_context_get_thread_default();
  answer.loop = g_main_loop_new(context, FALSE);
  const guint subscription = g_dbus_connection_signal_subscribe(bus, kPortalName, kRequestInterface, "Response", request.c_str(),
                                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (!choice.filters.empty()) {
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    for (const auto& filter : choice.filters) g_variant_builder_add_value(&filters, portal_filter(filter));
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    g_variant_builder_add(&options, "{sv}", "current_filter", portal_filter(choice.filters.front()));
  }
  const bool save = choice.kind == FileChoice::Kind::save;
  if (save && !choice.default_name.empty())
    g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(choice.default_name.c_str()));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, kChooserInterface, save ? "SaveFile" : "OpenFile",
      g_variant_new("(ssa{sv})", parent_handle(choice.parent).c_str(), choice.title.c_str(), &options), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  std::optional<Chosen> out;
  if (reply) {
    g_variant_unref(reply);
    // The user's answer may take as long as the user does: the chooser is the portal's window.
    if (!answer.answered) g_main_loop_run(answer.loop);
    if (answer.response == 1) {
      out = Chosen(std::nullopt);
    } else if (answer.response == 0 && answer.uri) {
      gchar* file = g_filename_from_uri(answer.uri->c_str(), nullptr, nullptr);
      out = file ? Chosen(fs::path(file)) : Chosen(std::unexpected("the portal chose an address that is no file: " + *answer.uri));
      g_free(file);
    } else {
      out = Chosen(std::unexpected(std::string("the desktop's file chooser ended without an answer")));
    }
  } else {
    g_error_free(error);  // no FileChooser on this portal: the toolkit's chooser instead
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_loop_unref(answer.loop);
  return out;
}

Chosen choose_natively(const FileChoice& choice) {
  const bool save = choice.kind == FileChoice::Kind::save;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(choice.title.c_str(), choice.parent ? GTK_WINDOW(choice.parent) : nullptr,
                                  save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "_Save" : "_Open",
                                  "_Cancel");
  if (!dialog) return std::unexpected(std::string("GTK made no file chooser"));
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!choice.default_name.empty()) gtk_file_chooser_set_current_name(chooser, choice.default_name.c_str());
  }
  for (const auto& filter : choice.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(f, pattern_of(extension).c_str());
    gtk_file_chooser_add_filter(chooser, f);  // the chooser takes the reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  Chosen out(std::nullopt);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    if (file) out = fs::path(file);
    else out = std::unexpected(std::string("the file chooser chose no local file"));
    g_free(file);
  }
  g_object_unref(dialog);
  return out;
}

class DesktopFileDialogs final : public FileDialogs {
 public:
  Chosen choose(const FileChoice& choice) override {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      std::optional<Chosen> answered;
      if (portal_runs(bus)) answered = choose_through_portal(bus, choice);
      g_object_unref(bus);
      if (answered) return *answered;
    }
    return choose_natively(choice);
  }
};

}  // namespace

std::unique_ptr<FileDialogs> make_desktop_file_dialogs() { return std::make_unique<DesktopFileDialogs>(); }

}  // namespace vireth::platform
