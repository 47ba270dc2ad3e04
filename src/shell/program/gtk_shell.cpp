// The GTK main loop, the main window and notifications.
#include "shell/program/gtk_shell.h"

#include <gtk/gtk.h>

#include <dlfcn.h>

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include "shell/program/app.h"
#include "core/logging/log.h"
#include "platform/linux.h"

namespace vireth::shell {

struct GtkShell::State {
  std::thread::id main_thread;  // the thread that made the shell and runs its loop
  GtkWidget* window = nullptr;
  std::filesystem::path notification_icon;
  std::function<void()> on_close;
  bool page_drawn = false;
  guint show_waiting = 0;  // the deadline's source while a show waits for the page
  std::string waiting_reason;  // what asked for the waiting show (the last to ask)
  // While a shown window's painting waits for its content's first picture (its updates frozen
  // once): the source that looks for the picture, and when it stops waiting (monotonic).
  guint frame_waiting = 0;
  gint64 frame_deadline_us = 0;
  std::optional<WindowPlace> place;  // as last seen on the screen
};

namespace {

// How long a shown main window keeps its painting back for its content's first picture, and how
// often it looks for that picture meanwhile.
constexpr gint64 kFrameWaitUs = 3'000'000;
constexpr guint kFrameLookMs = 10;

gboolean run_posted(gpointer data) {
  auto* f = static_cast<std::function<void()>*>(data);
  (*f)();
  delete f;
  return G_SOURCE_REMOVE;
}

// ATK registers some of its types on first use without a guard against two threads at once; the
// accessibility bridge serves this process's windows on whichever thread dispatches the
// accessibility bus, which the desktop's field readers do on theirs. Two first uses at once leave
// the type unregistered for good ("cannot register existing type 'AtkStateSet'", and every state
// set after it null). Registered here, on the main thread, before any reader runs.
void register_accessibility_types() {
  for (GType type : {atk_object_get_type(), atk_state_set_get_type(), atk_relation_set_get_type(), atk_relation_get_type(),
                     atk_registry_get_type(), atk_object_factory_get_type(), atk_no_op_object_get_type(),
                     atk_no_op_object_factory_get_type(), atk_util_get_type(), atk_misc_get_type(), atk_socket_get_type(),
                     atk_plug_get_type(), atk_hyperlink_get_type(), atk_gobject_accessible_get_type(), atk_component_get_type(),
                     atk_text_get_type(), atk_editable_text_get_type(), atk_action_get_type(), atk_image_get_type(),
                     atk_selection_get_type(), atk_table_get_type(), atk_table_cell_get_type(), atk_value_get_type(),
                     atk_document_get_type(), atk_hypertext_get_type(), atk_hyperlink_impl_get_type(), atk_window_get_type(),
                     atk_streamable_content_get_type(), atk_implementor_get_type()}) {
    g_type_ensure(type);
  }
}

// GTK's own handling of an event (the library's, whichever definition this program gives).
void gtk_handles(GdkEvent* event) {
  static const auto handle = reinterpret_cast<void (*)(GdkEvent*)>(dlsym(RTLD_NEXT, "gtk_main_do_event"));
  handle(event);
}

bool is_key_event(const GdkEvent* event) {
  return event && (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE);
}

// Every event from the display: a key event is handled beside the accessibility readers (see
// platform::linux_impl::handle_key_event_beside_readers).
void handle_event(GdkEvent* event, gpointer) {
  if (is_key_event(event)) return platform::linux_impl::handle_key_event_beside_readers([event] { gtk_handles(event); });
  gtk_handles(event);
}

// Whether `content` shows a picture yet, drawn into one of its own off the screen: more than one
// flat colour. A web view shows nothing at all until its page's process has sent it a frame, and
// then, until the page's parts are painted, the page's background alone.
bool shows_a_picture(GtkWidget* content) {
  const int width = gtk_widget_get_allocated_width(content), height = gtk_widget_get_allocated_height(content);
  if (!gtk_widget_is_drawable(content) || width <= 0 || height <= 0) return false;
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(picture);
  gtk_widget_draw(content, cr);
  cairo_destroy(cr);
  cairo_surface_flush(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const std::uint32_t flat = *reinterpret_cast<const std::uint32_t*>(data);
  bool shows = false;
  for (int y = 0; y < height && !shows; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width && !shows; ++x) shows = row[x] != flat;
  }
  cairo_surface_destroy(picture);
  return shows;
}

}  // namespace

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create() {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  register_accessibility_types();
  // The bridge that serves the program's windows to assistive technologies shares the desktop
  // readers' bus connection: it runs on this thread only.
  platform::linux_impl::dispatch_accessibility_on_main_loop();
  gdk_event_handler_set(handle_event, nullptr, nullptr);
  std::unique_ptr<GtkShell> shell(new GtkShell());
  shell->state_ = std::make_unique<State>();
  shell->state_->main_thread = std::this_thread::get_id();
  return shell;
}

GtkShell::~GtkShell() {
  if (state_ && state_->show_waiting) g_source_remove(state_->show_waiting);
  if (state_) end_frame_wait(*state_);
}

void GtkShell::create_main_window(const MainWindowSpec& spec, std::function<void()> on_close) {
  auto& s = *state_;
  s.on_close = std::move(on_close);
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s.window), spec.title.c_str());
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + spec.background + "; }";
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(s.window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
  s.place = spec.place;
  if (spec.place) {
    gtk_window_set_default_size(GTK_WINDOW(s.window), std::max(spec.width, spec.place->width),
                                std::max(spec.height, spec.place->height));
    // A corner off every screen (a display unplugged since) leaves the placing to the window manager.
    GdkDisplay* display = gtk_widget_get_display(s.window);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkRectangle area{};
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
      if (spec.place->x >= area.x && spec.place->x < area.x + area.width && spec.place->y >= area.y &&
          spec.place->y < area.y + area.height) {
        gtk_window_move(GTK_WINDOW(s.window), spec.place->x, spec.place->y);
        break;
      }
    }
  } else {
    gtk_window_set_default_size(GTK_WINDOW(s.window), spec.width, spec.height);
  }
  GdkGeometry hints{};
  hints.min_width = spec.width;
  hints.min_height = spec.height;
  gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(s.window), TRUE);
  // A normal window that cannot be maximised: every window manager function but maximise, and
  // no maximise button. (A dialog-type window without a parent, which window managers offer no
  // maximise for either, is stacked by them as a transient of the whole application: it came
  // up over the application the user was dictating into with every showing of the overlay.)
  // (Named one by one: window managers do not all read "all but" from these hints.)
  gtk_widget_realize(s.window);
  if (GdkWindow* gdk = gtk_widget_get_window(s.window)) {
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(gdk, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_RESIZEH | GDK_DECOR_TITLE |
                                                                 GDK_DECOR_MENU | GDK_DECOR_MINIMIZE));
  }
  g_signal_connect(s.window, "configure-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     if (!gtk_widget_get_mapped(w)) return FALSE;
                     WindowPlace place;
                     gtk_window_get_position(GTK_WINDOW(w), &place.x, &place.y);
                     gtk_window_get_size(GTK_WINDOW(w), &place.width, &place.height);
                     static_cast<State*>(data)->place = place;
                     return FALSE;
                   }),
                   &s);
  g_signal_connect(s.window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     gtk_widget_hide(w);
                     auto* st = static_cast<State*>(data);
                     if (st->on_close) st->on_close();
                     // What the window's visit allocated in the program (its pages' commands) and
                     // freed goes back to the system while the program waits hidden.
                     platform::linux_impl::release_free_memory();
                     return TRUE;  // the window stays alive
                   }),
                   &s);
}

void GtkShell::show_main_window(std::string_view reason) {
  auto& s = *state_;
  auto* w = s.window;
  if (!w) {
    // The shell's web-view windows are the main window and the floating panels, which are the
    // platform's; without the main window this shell knows of none.
    VIRETH_ERROR(kLogTarget, "Main window not found. Webview labels: []");
    return;
  }
  if (!s.page_drawn) {
    // A window shown before its web view has drawn is a blank rectangle for most of a second.
    VIRETH_INFO(kLogTarget, "Main window shown once its page has loaded ({})", reason);
    s.waiting_reason = std::string(reason);
    if (s.show_waiting == 0) {
      s.show_waiting = g_timeout_add(
          kPageWaitMs,
          +[](gpointer data) -> gboolean {
            auto* shell = static_cast<GtkShell*>(data);
            VIRETH_WARN(kLogTarget, "Main window shown before its page loaded (no page after {} ms)", kPageWaitMs);
            shell->state_->show_waiting = 0;
            shell->state_->page_drawn = true;
            shell->show_main_window(shell->state_->waiting_reason);
            return G_SOURCE_REMOVE;
          },
          this);
    }
    return;
  }
  // Unminimise, show, focus: each step runs whatever the one before did. GTK reports no failure
  // of these; a window that is still hidden after its show is the one failure seen here. Linux
  // has no activation policy to change.
  VIRETH_INFO(kLogTarget, "Main window shown ({})", reason);
  gtk_window_deiconify(GTK_WINDOW(w));
  if (!gtk_widget_get_mapped(w)) hold_painting_for_first_frame();
  gtk_widget_show_all(w);
  if (!gtk_widget_get_visible(w)) VIRETH_ERROR(kLogTarget, "Failed to show webview window: the window stayed hidden");
  gtk_window_present(GTK_WINDOW(w));
}

// A page view paints its page only once the window it is in is on the screen, and its page's
// process then sends the background first and the page's parts later (on a busy machine, seconds
// later): painted meanwhile, the window is a blank rectangle. Until its content shows a picture
// (at most kFrameWaitUs), the window's painting is kept back, and the screen shows what it
// showed before.
void GtkShell::hold_painting_for_first_frame() {
  auto& s = *state_;
  if (s.frame_waiting != 0 || !gtk_bin_get_child(GTK_BIN(s.window))) return;
  gdk_window_freeze_updates(gtk_widget_get_window(s.window));
  s.frame_deadline_us = g_get_monotonic_time() + kFrameWaitUs;
  s.frame_waiting = g_timeout_add(
      kFrameLookMs,
      +[](gpointer data) -> gboolean {
        auto& st = *static_cast<State*>(data);
        const bool drawn = shows_a_picture(gtk_bin_get_child(GTK_BIN(st.window)));
        // (A close of the window meanwhile hides it: nothing is left to wait for.)
        const bool shown = gtk_widget_get_mapped(st.window);
        if (shown && !drawn && g_get_monotonic_time() < st.frame_deadline_us) return G_SOURCE_CONTINUE;
        if (shown && !drawn)
          VIRETH_WARN(kLogTarget, "Main window painted before its page showed (nothing after {} ms)", kFrameWaitUs / 1000);
        st.frame_waiting = 0;  // this source ends with this call
        thaw_painting(st);
        return G_SOURCE_REMOVE;
      },
      &s);
}

void GtkShell::end_frame_wait(State& s) {
  if (s.frame_waiting == 0) return;
  g_source_remove(std::exchange(s.frame_waiting, 0));
  thaw_painting(s);
}

void GtkShell::thaw_painting(State& s) {
  gdk_window_thaw_updates(gtk_widget_get_window(s.window));
  gtk_widget_queue_draw(s.window);
}

void GtkShell::hide_main_window() {
  auto& s = *state_;
  if (s.show_waiting) g_source_remove(std::exchange(s.show_waiting, 0));
  end_frame_wait(s);
  if (s.window) gtk_widget_hide(s.window);
}

void GtkShell::main_page_drawn() {
  auto& s = *state_;
  if (s.page_drawn) return;
  s.page_drawn = true;
  if (s.show_waiting == 0) return;
  g_source_remove(std::exchange(s.show_waiting, 0));
  show_main_window(std::string(s.waiting_reason));
}

void* GtkShell::main_window_handle() const { return state_->window; }

std::optional<WindowPlace> GtkShell::main_window_place() const { return state_->window ? state_->place : std::nullopt; }

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == state_->main_thread; }

std::optional<GtkShell::MainWindowFacts> GtkShell::main_window_facts() const {
  if (!state_->window) return std::nullopt;
  const bool visible = gtk_widget_get_visible(state_->window);
  return MainWindowFacts{visible, visible && gtk_window_is_active(GTK_WINDOW(state_->window))};
}

std::optional<GtkShell::MainWindowFacts> posted_main_window_facts(GtkShell& shell) {
  // On the main thread itself (a page call) a post would only run after this wait had given up.
  if (shell.on_main_thread()) return shell.main_window_facts();
  auto answer = std::make_shared<std::promise<std::optional<GtkShell::MainWindowFacts>>>();
  auto future = answer->get_future();
  shell.post([&shell, answer] { answer->set_value(shell.main_window_facts()); });
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

void GtkShell::set_notification_icon(std::filesystem::path icon) { state_->notification_icon = std::move(icon); }

std::expected<void, std::string> GtkShell::notify(std::string_view title, std::string_view body) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  // D-Bus strings are UTF-8: bytes that are not (a damaged file's, quoted in an error message)
  // become replacement characters rather than refusing the whole notification.
  const auto valid = [](std::string_view text) {
    gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(made);
    g_free(made);
    return out;
  };
  const std::string t = valid(title), b = valid(body);
  const std::string icon = valid(state_->notification_icon.string());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Vireth", 0u, icon.c_str(), t.c_str(), b.c_str(),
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

// The page views hand GTK a key their page did not take by calling this with the event
// themselves, past the display's event handler: such a key is handled beside the accessibility
// readers too. (GTK binds its own calls within itself; the other libraries' calls come here.)
extern "C" void gtk_main_do_event(GdkEvent* event) { vireth::shell::handle_event(event, nullptr); }
