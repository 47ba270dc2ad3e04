// Preloaded into vireth by the tray test: the session bus connection the indicator library asks
// for arrives half a second late, as on a busy machine at login, while the tray host is already
// there. The library then hears of the host before it has a connection. Other callers of
// g_bus_get are served at once.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

typedef struct {
  GAsyncReadyCallback callback;
  gpointer data;
  GAsyncResult* result;
} Held;

static gboolean hand_over(gpointer data) {
  Held* held = data;
  held->callback(NULL, held->result, held->data);
  g_object_unref(held->result);
  g_free(held);
  return G_SOURCE_REMOVE;
}

static void hold(GObject* source, GAsyncResult* result, gpointer data) {
  (void)source;
  Held* held = data;
  held->result = g_object_ref(result);
  // On the context the caller's answer was to come on.
  GSource* later = g_timeout_source_new(500);
  g_source_set_callback(later, hand_over, held, NULL);
  g_source_attach(later, g_main_context_get_thread_default());
  g_source_unref(later);
}

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  static void (*real)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "g_bus_get");
  Dl_info caller;
  if (dladdr(__builtin_return_address(0), &caller) && caller.dli_fname && strstr(caller.dli_fname, "appindicator")) {
    Held* held = g_new0(Held, 1);
    held->callback = callback;
    held->data = data;
    real(type, cancellable, hold, held);
    return;
  }
  real(type, cancellable, callback, data);
}
