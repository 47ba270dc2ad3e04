// The page views on Linux: WebKitGTK views in GTK windows. One web context of our own carries
// the pages' scheme (registered as secure and CORS-enabled, so module scripts load from it), and
// every file of it carries the owner's content security policy; each view has its own user
// content manager, so a message tells which window posted it. Every view after the first is
// related to it, so all the windows' pages run in one web process (each further process cost
// tens of megabytes for its own script engine and caches); the context keeps no memory cache or
// back-forward pages (the files come from memory already, and no page is ever navigated back to),
// and its web process gives back what it can spare once it grows past a few tens of megabytes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/page_views.h"

// The script engine's setting of the signal its collector suspends threads with, exported by
// JavaScriptCore but not declared in the headers this port installs; false once the engine's
// threads run (the signal is fixed then).
extern "C" bool JSConfigureSignalForGC(int signal);

namespace vireth::platform {
namespace {

constexpr int kGcSignalOffset = 6;  // above the real-time signals the C library keeps

// A floating panel's page runs the scripts given to it at most this often, all that came meanwhile
// in one go: each run costs both processes far more than the scripts (the recording meter's
// level events come every few tens of milliseconds, and its page draws at most this often).
constexpr auto kPanelScriptGap = std::chrono::milliseconds(80);
// How long after a change of look, and how often, a straight-painted panel is repainted: past the
// page's transitions (at most about half a second), every other frame.
constexpr gint64 kRepaintSpanUs = 640'000;
constexpr guint kRepaintStepMs = 32;
// The web process's memory, in megabytes, against which WebKit weighs its footprint: past a third
// of it the process drops its caches, past half of it it also collects the scripts' garbage
// (each once, as it crosses the line). Never a limit it is stopped at.
constexpr guint kWebMemoryMb = 120;
// A view whose page process ends loads its page again in a new one, at most this many times
// within this span.
constexpr int kReloadsPerSpan = 3;
constexpr gint64 kReloadSpanUs = 60'000'000;

using ScriptClock = std::chrono::steady_clock;

struct Views;

struct View {
  Views* owner = nullptr;
  std::string label;
  WebKitWebView* web = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool straight = false;  // a floating panel painted straight into its window
  guint repainter = 0;              // the timer that repaints it, while one runs
  gint64 repaint_until_us = 0;      // until when it repaints (monotonic)
  std::string uri;                  // the page it shows
  std::vector<gint64> reloads_us;   // when it loaded its page again after its process ended
};

// The scripts given for one window and not yet run, in order.
struct Scripts {
  std::vector<std::string> waiting;
  bool scheduled = false;  // a run is on its way to the main thread
  bool panel = false;      // the window is a floating panel (runs kept kPanelScriptGap apart)
  ScriptClock::time_point last_run{};
};

struct Views {
  PageViewsOptions options;
  WebKitWebContext* context = nullptr;
  WebKitWebView* first = nullptr;  // the first view opened, whose web process the others share
  std::map<std::string, std::unique_ptr<View>, std::less<>> views;
  std::mutex scripts_mutex;  // guards scripts
  std::map<std::string, Scripts, std::less<>> scripts;  // by label

  ~Views() {
    for (auto& [label, view] : views) {
      if (view->repainter) g_source_remove(view->repainter);
      g_signal_handlers_disconnect_by_data(view->content, view.get());
      g_signal_handlers_disconnect_by_data(view->web, view.get());
      // Out of its window, so that nothing of the view (nor the context it holds) outlives this.
      gtk_widget_destroy(GTK_WIDGET(view->web));
      g_object_unref(view->content);
      g_object_unref(view->web);
    }
    if (context) g_object_unref(context);
  }
};

// Runs `f` on the main thread (at once when called there).
void on_main_thread(std::function<void()> f) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One repaint of a straight-painted view: it drops its picture when its size changes, so one
// pixel less and back, in one turn of the main loop, paints the page anew at its size.
gboolean repaint_step(gpointer data) {
  auto& view = *static_cast<View*>(data);
  GtkWidget* web = GTK_WIDGET(view.web);
  GtkAllocation shown;
  gtk_widget_get_allocation(web, &shown);
  if (gtk_widget_get_visible(web) && shown.height >= 2) {
    GtkAllocation smaller = shown;
    smaller.height -= 1;
    gtk_widget_size_allocate(web, &smaller);
    gtk_widget_size_allocate(web, &shown);
  }
  if (g_get_monotonic_time() < view.repaint_until_us) return G_SOURCE_CONTINUE;
  view.repainter = 0;
  return G_SOURCE_REMOVE;
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& views = *static_cast<Views*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = views.options.serve(path ? path : "/");
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(file->body.size());
  auto* body = new std::string(std::move(file->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  if (!views.options.content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", views.options.content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& view = *static_cast<View*>(data);
  char* text = jsc_value_to_json(value, 0);
  std::string json = text ? text : "null";
  g_free(text);
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  MessageReply answer = [reply, context](std::string answer_json) {
    on_main_thread([reply, context, answer_json = std::move(answer_json)] {
      JSCValue* out = jsc_value_new_from_json(context, answer_json.c_str());
      if (out) {
        webkit_script_message_reply_return_value(reply, out);
        g_object_unref(out);
      } else {
        webkit_script_message_reply_return_error_message(reply, "the shell's answer is not JSON");
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  view.owner->options.message(view.label, std::move(json), std::move(answer));
  return TRUE;  // answered later
}

// Keeps the view on the scheme: the page and its frames go nowhere else ("about:blank" aside).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto& view = *static_cast<View*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                       (target.starts_with(view.owner->options.scheme + ":") || target.starts_with("about:"));
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (view.owner->options.refused) view.owner->options.refused(view.label, target);
  return TRUE;
}

void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
  auto& view = *static_cast<View*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && view.owner->options.committed) view.owner->options.committed(view.label);
  if (event != WEBKIT_LOAD_FINISHED || !view.owner->options.loaded) return;
  const char* uri = webkit_web_view_get_uri(web);
  view.owner->options.loaded(view.label, uri ? uri : "");
}

// The page process of a view has ended: the view shows nothing until it loads a page again, which
// starts a new process. (Views that shared the process each hear of it.)
void on_web_process_terminated(WebKitWebView* web, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& view = *static_cast<View*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                         : "ended by the program";
  const gint64 now = g_get_monotonic_time();
  std::erase_if(view.reloads_us, [now](gint64 at) { return now - at > kReloadSpanUs; });
  const bool again = static_cast<int>(view.reloads_us.size()) < kReloadsPerSpan;
  if (view.owner->options.ended) view.owner->options.ended(view.label, why, again);
  if (!again) return;
  view.reloads_us.push_back(now);
  webkit_web_view_load_uri(web, view.uri.c_str());
}

class WebKitPageViews final : public PageViews {
 public:
  explicit WebKitPageViews(std::shared_ptr<Views> views) : views_(std::move(views)) {}

  void open(std::string_view label, void* toolkit_window, std::string_view uri) override {
    auto& v = *views_;
    auto view = std::make_unique<View>();
    view->owner = &v;
    view->label = std::string(label);
    view->content = webkit_user_content_manager_new();
    g_signal_connect(view->content, ("script-message-with-reply-received::" + v.options.handler).c_str(),
                     G_CALLBACK(on_message), view.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(view->content, v.options.handler.c_str(), nullptr);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, v.options.inspector);
    // A floating panel (painted by its content, with an alpha channel) keeps the view's composited
    // painting unless it is to paint straight into its window: painted so, this WebKit lays each
    // update over what the view showed before, so wherever the page has become transparent the
    // old pixels stay (the overlay's pill kept its wider outline and the words it said before)
    // until the view is repainted (`repaint`).
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(toolkit_window));
    const bool panel = top && gtk_widget_get_app_paintable(top);
    view->straight = panel && std::ranges::count(v.options.straight_panels, view->label) > 0;
    // An opaque window's page (the main window) is painted by the processor too: its composited
    // layers cost the web process over a hundred megabytes of the GL driver's and the layers'
    // own memory where GL runs on the processor, kept while the window is hidden, and such a page
    // repaints what another window uncovers from its own picture.
    if (view->straight || !panel) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    {
      std::lock_guard lock(v.scripts_mutex);
      v.scripts[view->label].panel = panel;
    }
    // The first view's web process serves every view: a related view shares its process.
    WebKitWebView* first = v.first;
    view->web = WEBKIT_WEB_VIEW(g_object_ref_sink(
        first ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "user-content-manager", view->content, "settings",
                             settings, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", v.context, "user-content-manager", view->content,
                             "settings", settings, nullptr)));
    g_object_unref(settings);
    if (!v.first) v.first = view->web;
    g_signal_connect(view->web, "load-changed", G_CALLBACK(on_load_changed), view.get());
    g_signal_connect(view->web, "decide-policy", G_CALLBACK(on_decide_policy), view.get());
    g_signal_connect(view->web, "web-process-terminated", G_CALLBACK(on_web_process_terminated), view.get());
    // A floating panel shows its page on a transparent background; other windows keep the view's
    // own opaque one.
    if (panel) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view->web, &clear);
    }
    gtk_container_add(GTK_CONTAINER(toolkit_window), GTK_WIDGET(view->web));
    gtk_widget_show(GTK_WIDGET(view->web));
    view->uri = std::string(uri);
    webkit_web_view_load_uri(view->web, view->uri.c_str());
    v.views[view->label] = std::move(view);
  }

  void repaint(std::string_view label) override {
    // Every kRepaintStepMs until kRepaintSpanUs after the last change of look (the scripts given
    // before may wait for their batch, and the page's transitions then run): one timer per view,
    // kept going by each change.
    on_main_thread([weak = std::weak_ptr<Views>(views_), label = std::string(label)] {
      const auto views = weak.lock();
      if (!views) return;
      const auto it = views->views.find(label);
      if (it == views->views.end() || !it->second->straight) return;
      View& view = *it->second;
      view.repaint_until_us = g_get_monotonic_time() + kRepaintSpanUs;
      if (view.repainter == 0) view.repainter = g_timeout_add(kRepaintStepMs, &repaint_step, &view);
    });
  }

  void evaluate(std::string_view label, std::string script) override {
    std::chrono::milliseconds wait{0};
    {
      std::lock_guard lock(views_->scripts_mutex);
      auto& scripts = views_->scripts[std::string(label)];
      scripts.waiting.push_back(std::move(script));
      if (std::exchange(scripts.scheduled, true)) return;
      if (scripts.panel) {
        const auto since = ScriptClock::now() - scripts.last_run;
        if (since < kPanelScriptGap) wait = std::chrono::ceil<std::chrono::milliseconds>(kPanelScriptGap - since);
      }
    }
    auto run = [weak = std::weak_ptr<Views>(views_), label = std::string(label)] {
      if (const auto views = weak.lock()) run_scripts(*views, label);
    };
    if (wait.count() == 0) return on_main_thread(std::move(run));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(run)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  // On the main thread: everything given for `label` since the last run, as one script. Each given
  // script is a block of its own, so that one that throws leaves the others to run.
  static void run_scripts(Views& views, const std::string& label) {
    std::vector<std::string> waiting;
    {
      std::lock_guard lock(views.scripts_mutex);
      auto& scripts = views.scripts[label];
      waiting = std::exchange(scripts.waiting, {});
      scripts.scheduled = false;
      scripts.last_run = ScriptClock::now();
    }
    const auto it = views.views.find(label);
    if (waiting.empty() || it == views.views.end()) return;
    std::string script;
    if (waiting.size() == 1) {
      script = std::move(waiting.front());
    } else {
      for (const auto& one : waiting) script += "try {\n" + one + "\n} catch (e) { console.error(e); }\n";
    }
    webkit_web_view_evaluate_javascript(it->second->web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

 private:
  std::shared_ptr<Views> views_;
};

}  // namespace

std::expected<std::unique_ptr<PageViews>, std::string> make_page_views(PageViewsOptions options) {
  if (!gdk_display_get_default()) return std::unexpected(std::string("no display for the page views"));
  // The script engine suspends its threads for garbage collection with SIGUSR1 unless told
  // otherwise, and takes the signal's handler from the application, whose SIGUSR1 is the Command
  // Mode toggle: it gets a real-time signal instead, set before the engine starts here. (Through
  // its own call: this WebKit refuses the environment's JSC_SIGNAL_FOR_GC as an unknown option,
  // and says so in every one of its processes.)
  (void)JSConfigureSignalForGC(SIGRTMIN + kGcSignalOffset);
  auto views = std::make_shared<Views>();
  views->options = std::move(options);
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryMb);
  views->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(views->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(views->context, views->options.scheme.c_str(), serve_request, views.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(views->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, views->options.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, views->options.scheme.c_str());
  return std::unique_ptr<PageViews>(new WebKitPageViews(std::move(views)));
}

}  // namespace vireth::platform
