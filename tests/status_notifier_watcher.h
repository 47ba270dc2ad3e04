// The tray host side of a desktop, for the tests: a StatusNotifier watcher on the session bus
// (with a host registered, so tray icons show as StatusNotifier items) that records the items
// registering with it, readers of an item's properties and of its exported menu's labels, and
// a click on one of that menu's entries.
// Its bus connection and loop run on a thread of its own until the object goes; that thread reads
// the environment (the session bus address), so set the environment before making one.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus_name_thread.h"

namespace vireth::testing {

class StatusNotifierWatcher {
 public:
  // An item as it registered: the sender's unique bus name and the object path it gave.
  struct Item {
    std::string bus_name, path;
  };

  StatusNotifierWatcher()
      : bus_("org.kde.StatusNotifierWatcher", &StatusNotifierWatcher::on_bus, &StatusNotifierWatcher::on_name,
             &StatusNotifierWatcher::on_lost, this) {}
  ~StatusNotifierWatcher() {
    bus_.stop();
    if (connection_) g_object_unref(connection_);
  }
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  // True once the watcher's name is ours, waiting at most `limit`.
  bool wait_owned(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return owned_; });
  }
  // Forgets the items registered so far (before a new program starts).
  void forget_items() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }
  // The first item registered since the last forget_items, waiting at most `limit`.
  std::optional<Item> wait_item(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return !items_.empty(); })) return std::nullopt;
    return items_.front();
  }

  // An item's text property ("Title", "Status", "Id") or object path property ("Menu"); with
  // `error`, why there is none when the item did not answer.
  static std::optional<std::string> item_property(const Item& item, const char* name, std::string* error = nullptr) {
    GVariant* reply = call(item.bus_name, item.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), error);
    if (!reply) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    std::optional<std::string> value;
    if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(boxed, G_VARIANT_TYPE_OBJECT_PATH))
      value = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return value;
  }

  // The top-level entries of the menu an item exports at `menu_path` that the user sees and that
  // have a label: the label and the "shortcut" property as its key chords joined with "+" (empty
  // when there is none); menu_labels gives their labels alone.
  // `id` is the entry's id in the exported menu, which a tray host's click names.
  struct MenuEntry {
    std::string label;
    std::string shortcut;
    gint32 id = 0;
  };
  static std::vector<MenuEntry> menu_entries(const Item& item, const std::string& menu_path) {
    std::vector<MenuEntry> entries;
    for_each_entry(item, menu_path, [&](gint32 id, GVariant* properties) {
      const char* label = nullptr;
      if (!g_variant_lookup(properties, "label", "&s", &label)) return;
      MenuEntry e{label, {}, id};
      if (GVariant* chords = g_variant_lookup_value(properties, "shortcut", G_VARIANT_TYPE("aas"))) {
        for (gsize c = 0; c < g_variant_n_children(chords); ++c) {
          GVariant* keys = g_variant_get_child_value(chords, c);
          gsize n = 0;
          const gchar** names = g_variant_get_strv(keys, &n);
          for (gsize k = 0; k < n; ++k) e.shortcut += (e.shortcut.empty() ? "" : "+") + std::string(names[k]);
          g_free(names);
          g_variant_unref(keys);
        }
        g_variant_unref(chords);
      }
      entries.push_back(std::move(e));
    });
    return entries;
  }
  static std::vector<std::string> menu_labels(const Item& item, const std::string& menu_path) {
    std::vector<std::string> labels;
    for (auto& e : menu_entries(item, menu_path)) labels.push_back(std::move(e.label));
    return labels;
  }
  // Clicks the top-level entry labelled `label` as a tray host does when the user picks it;
  // false when there is no such entry or the item does not answer.
  static bool click_menu_entry(const Item& item, const std::string& menu_path, const std::string& label) {
    const auto id = menu_entry_id(item, menu_path, label);
    return id && click_menu_id(item, menu_path, *id);
  }
  // The exported id of the top-level entry labelled `label` that the user sees; none when the
  // menu has no such entry, or (with `error`: why) when it could not be read.
  static std::optional<gint32> menu_entry_id(const Item& item, const std::string& menu_path, const std::string& label,
                                             std::string* error = nullptr) {
    std::optional<gint32> id;
    std::vector<std::string> seen;
    const bool read = for_each_entry(
        item, menu_path,
        [&](gint32 entry, GVariant* properties) {
          const char* text = nullptr;
          if (!g_variant_lookup(properties, "label", "&s", &text)) return;
          seen.emplace_back(text);
          if (!id && label == text) id = entry;
        },
        error);
    if (read && !id && error) {
      *error = "the menu has no entry \"" + label + "\"; it shows:";
      for (const auto& s : seen) *error += " \"" + s + "\"";
    }
    return id;
  }
  // Clicks the entry with the exported id `id`, as a tray host does whose menu was read when
  // that id was given: whether the item took the click (with `error`: why not).
  static bool click_menu_id(const Item& item, const std::string& menu_path, gint32 id, std::string* error = nullptr) {
    GVariant* done = call(item.bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), error);
    if (!done) return false;
    g_variant_unref(done);
    return true;
  }

 private:
  // Calls `f` with the id and the properties of each top-level entry of the item's menu that the
  // user sees: entries exported with "visible" false are left out, as a panel leaves them out.
  // False (with `error`: why) when the menu did not answer.
  template <class F>
  static bool for_each_entry(const Item& item, const std::string& menu_path, F f, std::string* error = nullptr) {
    GVariant* reply = call(item.bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)), error);
    if (!reply) return false;
    guint revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* properties = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &id, &properties, nullptr);
      gboolean visible = TRUE;
      if (!g_variant_lookup(properties, "visible", "b", &visible) || visible) f(id, properties);
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return true;
  }

  static constexpr const char* kInterface =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierHostRegistered'/>"
      "</interface></node>";

  // The reply to one call, waited for at most 5 s; none (with `error`: the bus's message and the
  // time waited) when there was none.
  static GVariant* call(const std::string& bus_name, const std::string& path, const char* interface, const char* method,
                        GVariant* arguments, std::string* error = nullptr) {
    GError* failure = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!bus) {
      if (error) *error = std::string("no session bus: ") + (failure ? failure->message : "");
      if (failure) g_error_free(failure);
      g_variant_unref(g_variant_ref_sink(arguments));
      return nullptr;
    }
    const auto sent = std::chrono::steady_clock::now();
    GVariant* reply = g_dbus_connection_call_sync(bus, bus_name.c_str(), path.c_str(), interface, method, arguments,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (!reply && error) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
      *error = std::string(method) + " got no answer after " + std::to_string(waited.count()) +
               " ms: " + (failure ? failure->message : "no reply");
    }
    if (failure) g_error_free(failure);
    g_object_unref(bus);
    return reply;
  }

  static void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    self->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {&StatusNotifierWatcher::on_method, &StatusNotifierWatcher::on_property,
                                                nullptr, {}};
    g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0], &vtable, self, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
  }
  static void on_name(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    std::lock_guard lock(self->mutex_);
    self->owned_ = true;
    self->changed_.notify_all();
  }
  static void on_lost(GDBusConnection*, const gchar*, gpointer) {}

  static void on_method(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      // An item gives its object path (its bus name is the sender's) or its bus name.
      Item item{sender, service[0] == '/' ? service : "/StatusNotifierItem"};
      if (service[0] != '/') item.bus_name = service;
      {
        std::lock_guard lock(self->mutex_);
        self->items_.push_back(item);
        self->changed_.notify_all();
      }
      g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", (item.bus_name + item.path).c_str()),
                                    nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex_);
    for (const auto& item : self->items_) g_variant_builder_add(&names, "s", (item.bus_name + item.path).c_str());
    return g_variant_builder_end(&names);
  }

  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool owned_ = false;
  std::vector<Item> items_;
  BusNameThread bus_;  // last: started once the members it uses exist
};

}  // namespace vireth::testing
