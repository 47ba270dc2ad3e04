// The desktop's file chooser through the FileChooser portal, on the session bus of the test's own
// X11 session: a portal of the test (its own connection, thread and main loop) answers OpenFile
// and SaveFile as a desktop's portal does, by a Response signal on the request's object, and
// keeps what it was asked. The chooser hands the portal the page's title, filters and proposed
// name and answers the file the portal chose, or none when the user cancelled there.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>

#include "bus_name_thread.h"
#include "platform/linux_shell.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChooserXml = R"(<node><interface name="org.freedesktop.portal.FileChooser">
  <method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="SaveFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>)";

// The test's portal: answers each request with `response` (0 chosen, 1 cancelled) and `uri`.
class TestPortal {
 public:
  struct Asked {
    std::string method, title, options;  // the options as GVariant text
  };

  TestPortal() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      bus_ = address ? g_dbus_connection_new_for_address_sync(
                           address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                           nullptr, nullptr, nullptr)
                     : nullptr;
      g_free(address);
      if (bus_) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kChooserXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&TestPortal::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        g_dbus_node_info_unref(node);
        owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              &TestPortal::on_name, nullptr, this, nullptr);
      }
      g_main_loop_run(loop_);
      if (owner_) g_bus_unown_name(owner_);
      if (bus_) g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~TestPortal() {
    testing::quit_from_inside(loop_, context_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Whether the portal owns its name, waited for at most 10 s.
  bool wait_owned() {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (owned_) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void answer(guint32 response, std::string uri) {
    std::lock_guard lock(mutex_);
    response_ = response;
    uri_ = std::move(uri);
  }
  std::vector<Asked> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  static void on_name(GDBusConnection*, const gchar*, gpointer self) {
    auto& portal = *static_cast<TestPortal*>(self);
    std::lock_guard lock(portal.mutex_);
    portal.owned_ = true;
  }
  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& portal = *static_cast<TestPortal*>(self);
    const gchar *parent = nullptr, *title = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    std::string who = sender + 1;  // ":1.7" → "1_7"
    for (auto& c : who)
      if (c == '.') c = '_';
    const std::string request = "/org/freedesktop/portal/desktop/request/" + who + "/" + token;
    gchar* shown = g_variant_print(options, FALSE);
    guint32 response = 0;
    std::string uri;
    {
      std::lock_guard lock(portal.mutex_);
      portal.asked_.push_back({method, title, shown});
      response = portal.response_;
      uri = portal.uri_;
    }
    g_free(shown);
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (response == 0) {
      const gchar* uris[] = {uri.c_str(), nullptr};
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
    }
    g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", response, &results), nullptr);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* bus_ = nullptr;
  guint owner_ = 0;
  std::mutex mutex_;
  bool owned_ = false;
  guint32 response_ = 0;
  std::string uri_;
  std::vector<Asked> asked_;
};

TEST(FileChooserPortal, TheDesktopsPortalIsAskedWhenOneRuns) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  TestPortal portal;
  ASSERT_TRUE(portal.wait_owned()) << "the test's portal did not get its name";
  auto dialogs = platform::make_desktop_file_dialogs();

  platform::FileChoice save;
  save.kind = platform::FileChoice::Kind::save;
  save.title = "Save File";
  save.filters = {{"Vireth words", {"json"}}};
  save.default_name = "vireth-words-2026-12-30.json";
  portal.answer(0, "file:///home/ann/Documents/my%20words.json");
  const auto saved = dialogs->choose(save);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, fs::path("/home/ann/Documents/my words.json"));

  platform::FileChoice open;
  open.title = "Open File";
  open.filters = save.filters;
  portal.answer(1, "");
  const auto cancelled = dialogs->choose(open);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, std::nullopt);

  const auto asked = portal.asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].method, "SaveFile");
  EXPECT_EQ(asked[0].title, "Save File");
  for (const char* part : {"'filters': <[('Vireth words', [(uint32 0, '*.json')])]>", "'current_name': <'vireth-words-2026-12-30.json'>",
                           "'modal': <true>"})
    EXPECT_NE(asked[0].options.find(part), std::string::npos) << part << " not in " << asked[0].options;
  EXPECT_EQ(asked[1].method, "OpenFile");
  EXPECT_EQ(asked[1].options.find("current_name"), std::string::npos) << asked[1].options;
}

}  // namespace
}  // namespace vireth
