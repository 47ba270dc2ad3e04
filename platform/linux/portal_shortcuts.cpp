// The key listener of a Wayland session: the desktop's GlobalShortcuts portal holds the program's
// combinations, since a Wayland compositor lets no client see the keys another client gets. Each
// change of the set of combinations opens a new portal session that binds them all (a session
// binds once) and closes the one before; the portal's Activated and Deactivated signals of the
// current session become the press and release of the combination, for the watch's sinks and
// the grab's handler alike. The portal tells of bound combinations only: a watch sees their
// presses and releases and nothing else. Where no portal with GlobalShortcuts answers, the
// listener given as the fallback (the X11 one, for XWayland) serves instead.
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "linux/key_symbols.h"
#include "platform/linux.h"

namespace vireth::platform::linux_impl {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kCallTimeoutMs = 5000;
// A bind may show the user a dialog: the answer may take that long.
constexpr auto kAnswerDeadline = std::chrono::seconds(90);

struct GVariantFree {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, GVariantFree>;

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

std::string portal_trigger_of(KeyChord chord) {
  std::string out;
  if (chord.modifiers & 0x84) out += "CTRL+";
  if (chord.modifiers & 0x108) out += "ALT+";
  if (chord.modifiers & 0x42) out += "SHIFT+";
  if (chord.modifiers & 0x21) out += "LOGO+";
  const KeySym sym = keysym_of_key(chord.key);
  const char* name = sym ? XKeysymToString(sym) : nullptr;
  if (!name) return {};
  return out + name;
}

namespace {

class PortalKeyListener final : public KeyListener {
 public:
  explicit PortalKeyListener(std::string bus_address) : address_(std::move(bus_address)) {}

  ~PortalKeyListener() override {
    {
      std::lock_guard bind(bind_mutex_);
      if (bus_ && !session_.empty()) close_session(session_);
    }
    if (loop_) {
      g_main_loop_quit(loop_);
      if (thread_.joinable()) thread_.join();
      g_main_loop_unref(loop_);
    }
    if (bus_) {
      if (signals_) g_dbus_connection_signal_unsubscribe(bus_, signals_);
      g_object_unref(bus_);
    }
    if (context_) g_main_context_unref(context_);
  }

  bool input_trusted() const override { return const_cast<PortalKeyListener*>(this)->available(); }

  std::expected<std::unique_ptr<KeyWatch>, std::string> watch(std::function<void(const RawKeyEvent&)> sink) override {
    if (!available()) return std::unexpected(unavailable_);
    std::lock_guard lock(state_mutex_);
    const auto it = sinks_.insert(sinks_.end(), std::move(sink));
    return std::make_unique<Watch>(*this, it);
  }

  KeyListenStatus grab(KeyChord chord, std::function<void(ChordState)> handler) override {
    if (chord.key == 114) return std::unexpected(std::string("a combination needs a key"));
    if (chord.modifiers & 0x10) return std::unexpected(std::string("the fn key cannot be bound through the desktop portal"));
    if (portal_trigger_of(chord).empty()) return std::unexpected(std::string("this key cannot be bound through the desktop portal"));
    if (!available()) return std::unexpected(unavailable_);
    std::lock_guard bind(bind_mutex_);
    std::map<std::string, KeyChord> wanted;
    {
      std::lock_guard lock(state_mutex_);
      if (grabs_.contains(id_of(chord))) return std::unexpected(std::string(kChordTaken));
      for (const auto& [id, g] : grabs_) wanted.emplace(id, g.chord);
    }
    wanted.emplace(id_of(chord), chord);
    auto session = bind_all(wanted);
    if (!session) return std::unexpected(session.error());
    switch_to(*session, [&] { grabs_.emplace(id_of(chord), Grab{chord, std::move(handler)}); });
    return {};
  }

  KeyListenStatus ungrab(KeyChord chord) override {
    std::unique_lock bind(bind_mutex_);
    std::map<std::string, KeyChord> wanted;
    {
      std::lock_guard lock(state_mutex_);
      if (!grabs_.contains(id_of(chord))) return std::unexpected(std::string("the combination is not grabbed"));
      for (const auto& [id, g] : grabs_)
        if (id != id_of(chord)) wanted.emplace(id, g.chord);
    }
    // The combination is gone from the desktop first; when no new session binds the rest, they
    // stay bound in the old one, and the removed one is no longer delivered.
    std::string session;
    if (!wanted.empty())
      if (auto bound = bind_all(wanted)) session = std::move(*bound);
    if (!session.empty() || wanted.empty()) {
      switch_to(session, [&] { grabs_.erase(id_of(chord)); });
    } else {
      std::lock_guard lock(state_mutex_);
      grabs_.erase(id_of(chord));
    }
    bind.unlock();
    wait_for_delivery();
    return {};
  }

  bool grabbed(KeyChord chord) const override {
    std::lock_guard lock(state_mutex_);
    return grabs_.contains(id_of(chord));
  }

 private:
  struct Grab {
    KeyChord chord;
    std::function<void(ChordState)> handler;
  };
  using Sinks = std::list<std::function<void(const RawKeyEvent&)>>;

  class Watch final : public KeyWatch {
   public:
    Watch(PortalKeyListener& owner, Sinks::iterator it) : owner_(owner), it_(it) {}
    ~Watch() override {
      {
        std::lock_guard lock(owner_.state_mutex_);
        owner_.sinks_.erase(it_);
      }
      owner_.wait_for_delivery();
    }

   private:
    PortalKeyListener& owner_;
    Sinks::iterator it_;
  };

  static std::string id_of(KeyChord chord) {
    // One id per combination, the same in every session, so that a desktop that lets the user
    // change a binding's keys keeps that change.
    char id[32];
    std::snprintf(id, sizeof id, "chord-%x-%u", static_cast<unsigned>(chord.modifiers & ~0x10u), chord.key);
    return id;
  }

  // Connects and asks the portal for its GlobalShortcuts version, once; later calls answer what
  // the first found.
  bool available() {
    std::call_once(probe_once_, [this] { probe(); });
    return ready_;
  }

  void probe() {
    GError* error = nullptr;
    // A connection of its own, so that its signals and its closing concern this listener only.
    gchar* session = address_.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
    const std::string address = address_.empty() ? (session ? session : "") : address_;
    g_free(session);
    if (!address.empty())
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, error ? nullptr : &error);
    if (!bus_) {
      unavailable_ = "no session bus: " + error_text(error);
      return;
    }
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    Variant version(g_dbus_connection_call_sync(bus_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
    if (!version) {
      unavailable_ = "the desktop offers no GlobalShortcuts portal: " + error_text(error);
      return;
    }
    // The unique name, as the portal puts it into request paths: without the colon, dots as
    // underscores.
    std::string sender = g_dbus_connection_get_unique_name(bus_);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    sender_ = sender;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    signals_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kShortcutsInterface, nullptr, kPortalPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, &PortalKeyListener::on_signal, this, nullptr);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      thread_id_ = std::this_thread::get_id();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    ready_ = true;
  }

  // A portal request: `method` with `arguments` (whose options carry the handle token `token`),
  // answered by the Response signal of its request object. The results, or why there are none.
  std::expected<Variant, std::string> request(const char* method, GVariant* arguments, const std::string& token) {
    struct Answer {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<std::uint32_t> code;
      Variant results;
    } answer;
    const auto on_response = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                                 gpointer data) {
      auto* a = static_cast<Answer*>(data);
      guint32 code = 2;
      GVariant* results = nullptr;
      g_variant_get(params, "(u@a{sv})", &code, &results);
      std::lock_guard lock(a->mutex);
      a->code = code;
      a->results.reset(results);
      a->done.notify_all();
    };
    // Subscribed on the loop's thread, so that the answer is delivered there.
    const auto subscribe = [&](const std::string& path) {
      guint id = 0;
      on_loop([&] {
        id = g_dbus_connection_signal_subscribe(bus_, nullptr, "org.freedesktop.portal.Request", "Response", path.c_str(),
                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
      });
      return id;
    };
    // The answer may come before the call returns: the watch on the path the portal will use
    // is set up first.
    const std::string expected = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
    guint subscription = subscribe(expected);
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus_, kPortalName, kPortalPath, kShortcutsInterface, method, arguments,
                                              G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
    if (!reply) {
      unsubscribe(subscription);
      return std::unexpected(std::string("the desktop portal refused ") + method + ": " + error_text(error));
    }
    const gchar* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    if (expected != handle) {
      unsubscribe(subscription);
      subscription = subscribe(handle);
    }
    std::unique_lock lock(answer.mutex);
    const bool answered = answer.done.wait_for(lock, kAnswerDeadline, [&] { return answer.code.has_value(); });
    lock.unlock();
    unsubscribe(subscription);
    if (!answered) return std::unexpected(std::string("the desktop portal gave no answer to ") + method);
    if (*answer.code == 1) return std::unexpected(std::string("the shortcuts were declined in the desktop's dialog"));
    if (*answer.code != 0) return std::unexpected(std::string("the desktop portal could not do ") + method);
    return std::move(answer.results);
  }

  // Runs `step` on the loop's thread and waits for its end.
  void on_loop(const std::function<void()>& step) {
    struct Job {
      const std::function<void()>* step;
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    } job{&step, {}, {}, false};
    g_main_context_invoke(context_, +[](gpointer data) -> gboolean {
      auto* j = static_cast<Job*>(data);
      (*j->step)();
      std::lock_guard lock(j->mutex);
      j->done = true;
      j->cv.notify_all();
      return G_SOURCE_REMOVE;
    }, &job);
    std::unique_lock lock(job.mutex);
    job.cv.wait(lock, [&] { return job.done; });
  }

  // Stops a subscription on the loop's thread: once this returns its callback no longer runs.
  void unsubscribe(guint id) {
    on_loop([&] { g_dbus_connection_signal_unsubscribe(bus_, id); });
  }

  std::string next_token() { return "vireth" + std::to_string(++tokens_); }

  // A new session with every combination of `wanted` bound; its handle, or why there is none.
  std::expected<std::string, std::string> bind_all(const std::map<std::string, KeyChord>& wanted) {
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
    auto created = request("CreateSession", g_variant_new("(a{sv})", &options), token);
    if (!created) return std::unexpected(created.error());
    std::string session;
    if (Variant handle{g_variant_lookup_value(created->get(), "session_handle", nullptr)}) {
      if (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) || g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))
        session = g_variant_get_string(handle.get(), nullptr);
    }
    if (session.empty()) return std::unexpected(std::string("the desktop portal made no shortcuts session"));

    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, chord] : wanted) {
      const std::string trigger = portal_trigger_of(chord);
      GVariantBuilder details;
      g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(("Vireth shortcut " + trigger).c_str()));
      g_variant_builder_add(&details, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &details);
    }
    const std::string bind_token = next_token();
    GVariantBuilder bind_options;
    g_variant_builder_init(&bind_options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&bind_options, "{sv}", "handle_token", g_variant_new_string(bind_token.c_str()));
    auto bound = request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &bind_options),
                         bind_token);
    if (!bound) {
      close_session(session);
      return std::unexpected(bound.error());
    }
    return session;
  }

  void close_session(const std::string& session) {
    Variant reply(g_dbus_connection_call_sync(bus_, kPortalName, session.c_str(), "org.freedesktop.portal.Session", "Close",
                                              nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  }

  // Makes `session` the current one (none: no session) together with the change of the grabs,
  // and closes the one before.
  template <class Change>
  void switch_to(const std::string& session, Change change) {
    std::string old;
    {
      std::lock_guard lock(state_mutex_);
      change();
      old = std::exchange(session_, session);
    }
    if (!old.empty()) close_session(old);
  }

  // Waits until no delivery runs; a delivery's own call (on the loop's thread) does not wait for
  // itself.
  void wait_for_delivery() {
    if (std::this_thread::get_id() == thread_id_) return;
    std::lock_guard lock(delivery_mutex_);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* params,
                        gpointer self) {
    const bool pressed = g_strcmp0(member, "Activated") == 0;
    if (!pressed && g_strcmp0(member, "Deactivated") != 0) return;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get_child(params, 0, "&o", &session);
    g_variant_get_child(params, 1, "&s", &id);
    static_cast<PortalKeyListener*>(self)->deliver(session, id, pressed);
  }

  void deliver(const std::string& session, const std::string& id, bool pressed) {
    std::lock_guard delivery(delivery_mutex_);
    std::function<void(ChordState)> handler;
    std::vector<std::function<void(const RawKeyEvent&)>> sinks;
    KeyChord chord;
    {
      std::lock_guard lock(state_mutex_);
      if (session != session_) return;  // a session closed since, or another program's
      const auto it = grabs_.find(id);
      if (it == grabs_.end()) return;
      chord = it->second.chord;
      handler = it->second.handler;
      sinks.assign(sinks_.begin(), sinks_.end());
    }
    const RawKeyEvent event{0, 0, chord.modifiers, pressed, chord.key};
    for (const auto& sink : sinks) sink(event);
    if (handler) handler(pressed ? ChordState::Pressed : ChordState::Released);
  }

  const std::string address_;
  std::once_flag probe_once_;
  bool ready_ = false;
  std::string unavailable_ = "the desktop offers no GlobalShortcuts portal";
  GDBusConnection* bus_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::atomic<std::thread::id> thread_id_{};
  guint signals_ = 0;
  std::string sender_;
  std::uint64_t tokens_ = 0;  // under bind_mutex_

  std::mutex bind_mutex_;  // one bind at a time
  mutable std::mutex state_mutex_;
  std::map<std::string, Grab> grabs_;  // by shortcut id
  Sinks sinks_;
  std::string session_;  // the current session's handle
  std::mutex delivery_mutex_;
};

// Chooses, on first use, between the portal and the fallback: the portal where it answers.
class WaylandKeyListener final : public KeyListener {
 public:
  WaylandKeyListener(std::unique_ptr<KeyListener> portal, std::unique_ptr<KeyListener> fallback)
      : portal_(std::move(portal)), fallback_(std::move(fallback)) {}

  bool input_trusted() const override { return chosen().input_trusted(); }
  std::expected<std::unique_ptr<KeyWatch>, std::string> watch(std::function<void(const RawKeyEvent&)> sink) override {
    return chosen().watch(std::move(sink));
  }
  KeyListenStatus grab(KeyChord chord, std::function<void(ChordState)> handler) override {
    return chosen().grab(chord, std::move(handler));
  }
  KeyListenStatus ungrab(KeyChord chord) override { return chosen().ungrab(chord); }
  bool grabbed(KeyChord chord) const override { return chosen().grabbed(chord); }
  std::optional<double> seconds_since_last_input() const override { return chosen().seconds_since_last_input(); }

 private:
  KeyListener& chosen() const {
    std::call_once(once_, [this] { use_portal_ = portal_->input_trusted() || !fallback_; });
    return use_portal_ ? *portal_ : *fallback_;
  }

  std::unique_ptr<KeyListener> portal_, fallback_;
  mutable std::once_flag once_;
  mutable bool use_portal_ = false;
};

}  // namespace

std::unique_ptr<KeyListener> make_portal_key_listener(std::string bus_address) {
  return std::make_unique<PortalKeyListener>(std::move(bus_address));
}

std::unique_ptr<KeyListener> make_wayland_key_listener(std::string bus_address, std::unique_ptr<KeyListener> fallback) {
  return std::make_unique<WaylandKeyListener>(make_portal_key_listener(std::move(bus_address)), std::move(fallback));
}

}  // namespace vireth::platform::linux_impl
