// The notification service of a desktop, for the tests: owns org.freedesktop.Notifications on the
// session bus and records every notification sent to it (summary and body), answering as a
// notification daemon does. Its bus connection and loop run on a thread of its own until the
// object goes; that thread reads the environment (the session bus address), so set the
// environment before making one.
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

class NotificationServer {
 public:
  struct Notification {
    std::string app_name, summary, body;
  };

  NotificationServer()
      : bus_("org.freedesktop.Notifications", &NotificationServer::on_bus, &NotificationServer::on_name, nullptr, this) {}
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // True once the service's name is ours, waiting at most `limit`.
  bool wait_owned(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return owned_; });
  }
  // The first notification whose summary is `summary`, waiting at most `limit`.
  std::optional<Notification> wait_for(const std::string& summary, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<Notification> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& n : received_) {
        if (n.summary == summary) found = n;
      }
      return found.has_value();
    });
    return found;
  }
  std::vector<Notification> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static constexpr const char* kInterface =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
      "</interface></node>";

  static void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {&NotificationServer::on_method, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, data,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
  }
  static void on_name(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    std::lock_guard lock(self->mutex_);
    self->owned_ = true;
    self->changed_.notify_all();
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      const char *app = nullptr, *summary = nullptr, *body = nullptr;
      g_variant_get_child(parameters, 0, "&s", &app);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      guint id;
      {
        std::lock_guard lock(self->mutex_);
        self->received_.push_back({app, summary, body});
        id = static_cast<guint>(self->received_.size());
        self->changed_.notify_all();
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      const char* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "vireth-tests", "vireth", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool owned_ = false;
  std::vector<Notification> received_;
  BusNameThread bus_;  // last: started once the members it uses exist
};

}  // namespace vireth::testing
