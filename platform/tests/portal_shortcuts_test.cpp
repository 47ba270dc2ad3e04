// The Wayland key listener against a stand-in of the desktop's GlobalShortcuts portal on a
// private session bus: the stand-in owns the portal's name, answers CreateSession and
// BindShortcuts through Request objects as the portal does, records what was bound and closed,
// and fires Activated and Deactivated as the desktop would on a press and release.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux.h"
#include "test_fixtures.h"

namespace vireth::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

// A private bus for one test, which starts no services of its own (the installed portal among
// them): only what the test puts on it answers.
constexpr const char* kBusConfig = R"xml(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)xml";

struct PrivateBus {
  PrivateBus() {
    GError* error = nullptr;
    gchar* path = nullptr;
    const gint fd = g_file_open_tmp("vireth-bus-XXXXXX.conf", &path, nullptr);
    if (fd >= 0) {
      close(fd);
      g_file_set_contents(path, kBusConfig, -1, nullptr);
      config = path;
    }
    g_free(path);
    // The bus ends with the test program, even when the program ends abnormally.
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    g_subprocess_launcher_set_child_setup(launcher, +[](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, nullptr);
    daemon = g_subprocess_launcher_spawn(launcher, &error, "dbus-daemon", "--nofork", ("--config-file=" + config).c_str(),
                                         "--print-address=1", nullptr);
    g_object_unref(launcher);
    if (!daemon) {
      why = std::string("dbus-daemon did not start (scripts/install-deps installs dbus): ") + error->message;
      g_error_free(error);
      return;
    }
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon));
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    g_object_unref(out);
    if (line) address = line;
    g_free(line);
    if (address.empty()) why = "dbus-daemon reported no address";
  }
  ~PrivateBus() {
    if (!config.empty()) unlink(config.c_str());
    if (!daemon) return;
    g_subprocess_force_exit(daemon);
    g_subprocess_wait(daemon, nullptr, nullptr);
    g_object_unref(daemon);
  }
  GSubprocess* daemon = nullptr;
  std::string config, address, why;
};

struct Bound {
  std::string session;
  std::map<std::string, std::string> triggers;  // id → preferred trigger
};

class PortalStandIn {
 public:
  explicit PortalStandIn(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{&PortalStandIn::on_call, &PortalStandIn::on_get, nullptr, {}};
    g_dbus_connection_register_object(bus_, kPath, node_->interfaces[0], &vtable, this, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~PortalStandIn() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_dbus_node_info_unref(node_);
    g_object_unref(bus_);
    g_main_context_unref(context_);
  }

  // The response code of the next binds: 0 success, 1 declined by the user.
  void answer_binds_with(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    bind_answer_ = code;
  }

  void fire(const char* member, const std::string& session, const std::string& id) {
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts", member,
                                  g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64{1},
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  std::vector<Bound> binds() const {
    std::lock_guard lock(mutex_);
    return binds_;
  }
  std::set<std::string> closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
    return g_strcmp0(name, "version") == 0 ? g_variant_new_uint32(1) : nullptr;
  }

  static std::string token_of(GVariant* options, const char* key) {
    const gchar* token = nullptr;
    return g_variant_lookup(options, key, "&s", &token) ? token : "none";
  }

  std::string sender_part(const gchar* sender) {
    std::string s = sender + 1;
    for (char& c : s)
      if (c == '.') c = '_';
    return s;
  }

  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<PortalStandIn*>(data);
    const std::string who = self->sender_part(sender);
    if (g_strcmp0(method, "Close") == 0) {
      std::lock_guard lock(self->mutex_);
      self->closed_.insert(g_dbus_method_invocation_get_object_path(call));
      g_dbus_method_invocation_return_value(call, nullptr);
      return;
    }
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    std::string request;
    std::uint32_t code = 0;
    if (g_strcmp0(method, "CreateSession") == 0) {
      GVariant* options = g_variant_get_child_value(params, 0);
      request = std::string(kPath) + "/request/" + who + "/" + token_of(options, "handle_token");
      const std::string session = std::string(kPath) + "/session/" + who + "/" + token_of(options, "session_handle_token");
      g_variant_unref(options);
      static const GDBusInterfaceVTable vtable{&PortalStandIn::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, session.c_str(), self->node_->interfaces[1], &vtable, self, nullptr, nullptr);
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_object_path(session.c_str()));
    } else {
      const gchar* session = nullptr;
      GVariantIter* shortcuts = nullptr;
      const gchar* parent = nullptr;
      GVariant* options = nullptr;
      g_variant_get(params, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
      request = std::string(kPath) + "/request/" + who + "/" + token_of(options, "handle_token");
      g_variant_unref(options);
      Bound bound{session, {}};
      const gchar* id = nullptr;
      GVariant* details = nullptr;
      while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &details)) {
        bound.triggers[id] = token_of(details, "preferred_trigger");
        g_variant_unref(details);
      }
      g_variant_iter_free(shortcuts);
      std::lock_guard lock(self->mutex_);
      code = self->bind_answer_;
      if (code == 0) self->binds_.push_back(bound);
    }
    g_dbus_method_invocation_return_value(call, g_variant_new("(o)", request.c_str()));
    g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", code, &results), nullptr);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::uint32_t bind_answer_ = 0;
  std::vector<Bound> binds_;
  std::set<std::string> closed_;
};

// What the listener delivered: the watch's events and the grabs' handler calls, in order.
struct Seen {
  void add(std::string what) {
    std::lock_guard lock(mutex);
    items.push_back(std::move(what));
    cv.notify_all();
  }
  // Waits until `what` has been seen; everything seen up to then.
  std::vector<std::string> until(const std::string& what) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 20s, [&] { return std::find(items.begin(), items.end(), what) != items.end(); });
    auto out = items;
    items.clear();
    return out;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> items;
};

std::string text_of(const RawKeyEvent& e) {
  return std::string(e.pressed ? "down " : "up ") + std::to_string(e.key) + " mods " + std::to_string(e.modifiers);
}

constexpr KeyChord kToggle{0x4 | 0x8, 56};  // Ctrl+Alt+Space
constexpr KeyChord kTalk{0x1 | 0x2, 0};     // Super+Shift+A
constexpr KeyChord kCommand{0x80, 40};      // right Ctrl+F5
constexpr KeyChord kStranger{0x4, 25};      // Ctrl+Z, never grabbed

class PortalShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus.why.empty()) VIRETH_SKIP_OR_FAIL_IN_CI(bus.why);
    portal = std::make_unique<PortalStandIn>(bus.address);
    keys = linux_impl::make_portal_key_listener(bus.address);
    ASSERT_TRUE(keys->input_trusted());
    auto w = keys->watch([this](const RawKeyEvent& e) { seen.add(text_of(e)); });
    ASSERT_TRUE(w) << w.error();
    watch = std::move(*w);
  }
  KeyListenStatus grab(KeyChord chord, const std::string& name) {
    return keys->grab(chord, [this, name](ChordState s) { seen.add(name + (s == ChordState::Pressed ? " pressed" : " released")); });
  }
  static std::string id_in(const Bound& bound, const std::string& trigger) {
    for (const auto& [id, t] : bound.triggers)
      if (t == trigger) return id;
    return {};
  }

  PrivateBus bus;
  std::unique_ptr<PortalStandIn> portal;
  Seen seen;  // outlives the listener that delivers into it
  std::unique_ptr<KeyListener> keys;
  std::unique_ptr<KeyWatch> watch;
};

TEST(PortalTrigger, NamesTheCombinationAsTheDesktopsShortcutsDo) {
  const struct {
    KeyChord chord;
    const char* trigger;
  } cases[] = {
      {kToggle, "CTRL+ALT+space"},
      {kTalk, "SHIFT+LOGO+a"},
      {{0x80 | 0x100 | 0x40 | 0x20, 40}, "CTRL+ALT+SHIFT+LOGO+F5"},  // the right sides
      {{0, 57}, "Return"},
      {{0x4, 109}, ""},  // a mouse button has no trigger
  };
  for (const auto& c : cases) EXPECT_EQ(linux_impl::portal_trigger_of(c.chord), c.trigger) << c.trigger;
}

TEST_F(PortalShortcuts, BoundCombinationsPressAndReleaseThroughThePortal) {
  ASSERT_TRUE(grab(kToggle, "toggle"));
  ASSERT_TRUE(grab(kTalk, "talk"));
  EXPECT_TRUE(keys->grabbed(kToggle));

  // Each change binds every combination in a new session and closes the one before.
  const auto binds = portal->binds();
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0].triggers.size(), 1u);
  ASSERT_EQ(binds[1].triggers.size(), 2u);
  EXPECT_NE(binds[0].session, binds[1].session);
  EXPECT_EQ(portal->closed(), std::set<std::string>{binds[0].session});
  const std::string toggle = id_in(binds[1], "CTRL+ALT+space"), talk = id_in(binds[1], "SHIFT+LOGO+a");
  ASSERT_FALSE(toggle.empty());
  ASSERT_FALSE(talk.empty());
  EXPECT_EQ(id_in(binds[0], "CTRL+ALT+space"), toggle) << "a combination keeps its id across sessions";

  // Push-to-talk: the press while held, the release when let go.
  portal->fire("Activated", binds[1].session, talk);
  EXPECT_EQ(seen.until("talk pressed"), (std::vector<std::string>{"down 0 mods 3", "talk pressed"}));
  portal->fire("Deactivated", binds[1].session, talk);
  EXPECT_EQ(seen.until("talk released"), (std::vector<std::string>{"up 0 mods 3", "talk released"}));

  // The closed session's signals, another program's and an unknown id's are not this program's
  // keys: only the last, valid one arrives.
  portal->fire("Activated", binds[0].session, toggle);
  portal->fire("Activated", "/org/freedesktop/portal/desktop/session/1_99/other", toggle);
  portal->fire("Activated", binds[1].session, "chord-4-25");
  portal->fire("Activated", binds[1].session, toggle);
  EXPECT_EQ(seen.until("toggle pressed"), (std::vector<std::string>{"down 56 mods 12", "toggle pressed"}));
}

TEST_F(PortalShortcuts, UngrabAndRefusalsLeaveTheOtherCombinationsBound) {
  ASSERT_TRUE(grab(kToggle, "toggle"));
  ASSERT_TRUE(grab(kCommand, "command"));

  const auto again = grab(kToggle, "toggle");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kChordTaken);

  // Declined in the desktop's dialog: not grabbed, and the bound ones still work.
  portal->answer_binds_with(1);
  const auto declined = grab(kStranger, "stranger");
  ASSERT_FALSE(declined);
  EXPECT_NE(declined.error().find("declined"), std::string::npos) << declined.error();
  EXPECT_FALSE(keys->grabbed(kStranger));
  portal->answer_binds_with(0);
  auto binds = portal->binds();
  ASSERT_EQ(binds.size(), 2u);
  const std::string toggle = id_in(binds[1], "CTRL+ALT+space");
  portal->fire("Activated", binds[1].session, toggle);
  EXPECT_EQ(seen.until("toggle pressed"), (std::vector<std::string>{"down 56 mods 12", "toggle pressed"}));

  // Released: bound no more, and its signals no longer reach anyone.
  ASSERT_TRUE(keys->ungrab(kToggle));
  EXPECT_FALSE(keys->grabbed(kToggle));
  EXPECT_FALSE(keys->ungrab(kToggle));
  binds = portal->binds();
  ASSERT_EQ(binds.size(), 3u);
  EXPECT_EQ(binds[2].triggers.size(), 1u);
  EXPECT_TRUE(id_in(binds[2], "CTRL+ALT+space").empty());
  const std::string command = id_in(binds[2], "CTRL+F5");
  ASSERT_FALSE(command.empty());
  portal->fire("Activated", binds[2].session, toggle);
  portal->fire("Deactivated", binds[2].session, command);
  EXPECT_EQ(seen.until("command released"), (std::vector<std::string>{"up 40 mods 128", "command released"}));

  // A key the portal cannot name is refused before anything is bound.
  EXPECT_FALSE(grab({0x4, 110}, "mouse"));
  EXPECT_EQ(portal->binds().size(), 3u);
}

TEST(PortalShortcutsAbsent, WithoutThePortalTheFallbackServes) {
  PrivateBus bus;
  if (!bus.why.empty()) VIRETH_SKIP_OR_FAIL_IN_CI(bus.why);
  auto portal = linux_impl::make_portal_key_listener(bus.address);
  EXPECT_FALSE(portal->input_trusted());
  const auto refused = portal->grab(kToggle, [](ChordState) {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("GlobalShortcuts"), std::string::npos) << refused.error();

  // Where the portal does not answer, the fallback (here one on a bus that is not there) serves.
  auto chooser = linux_impl::make_wayland_key_listener(bus.address, linux_impl::make_portal_key_listener("unix:path=/nonexistent"));
  EXPECT_FALSE(chooser->input_trusted());
  const auto through = chooser->grab(kToggle, [](ChordState) {});
  ASSERT_FALSE(through);
  EXPECT_NE(through.error().find("no session bus"), std::string::npos) << through.error();
}

}  // namespace
}  // namespace vireth::platform
