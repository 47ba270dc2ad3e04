// The status item on Linux: a StatusNotifier item through ayatana-appindicator, and our own X
// tray icon where no StatusNotifier host answers. Icons are written as PNG files into a private
// folder, one file per picture (named by its content, so a picture shown again is not written
// again), and set by name; the menu is a GtkMenu; the title is the tooltip.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gtk_main.h"
#include "platform/linux_shell.h"
#include "platform/png_image.h"

namespace vireth::platform {
namespace {

using Status = std::expected<void, std::string>;

// The indicator with our own watch on the tray host (the StatusNotifier watcher's bus name).
struct Indicator {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  // The menus' key chords, one group for the tray's life: a menu item's accelerator is taken
  // off its group as the item is destroyed, after the menu it sat in has dropped that group,
  // so a group per menu would be gone by then and every menu replaced (at each recording's
  // start and stop) would leave GObject calls on a freed group behind.
  GtkAccelGroup* accelerators = nullptr;
  guint host_watch = 0, host_check = 0;
  GDBusConnection* bus = nullptr;  // while a host is there
  int checks = 0;
  GCancellable* calls = nullptr;
  std::function<void(std::string_view)> on_note;
  void note(const std::string& message) const {
    if (on_note) on_note(message);
  }
};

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

void schedule_host_check(Indicator& t) {
  if (t.host_check) g_source_remove(t.host_check);
  t.host_check = g_timeout_add(kHostGraceMs << t.checks, check_host, &t);
}

bool indicator_connected(const Indicator& t) {
  gboolean connected = FALSE;
  g_object_get(t.indicator, "connected", &connected, nullptr);
  return connected;
}

void on_item_registered(GObject* source, GAsyncResult* result, gpointer data) {
  auto& t = *static_cast<Indicator*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    t.note("Tray icon: the indicator missed the tray host; registered it with the host");
    g_variant_unref(reply);
    return;
  }
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    t.note(std::string("Tray icon not registered with the tray host: ") + error->message);
  g_error_free(error);
}

void on_item_answer(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto& t = *static_cast<Indicator*>(data);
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
      t.note("Tray icon not shown: the indicator missed the tray host and its item does not answer (" + why + ")");
    }
    return;
  }
  g_dbus_connection_call(t.bus, kHostName, "/StatusNotifierWatcher", kHostName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", kItemPath), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, t.calls, on_item_registered,
                         &t);
}

gboolean check_host(gpointer data) {
  auto& t = *static_cast<Indicator*>(data);
  t.host_check = 0;
  if (!t.bus || indicator_connected(t)) return G_SOURCE_REMOVE;
  g_dbus_connection_call(t.bus, g_dbus_connection_get_unique_name(t.bus), kItemPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, t.calls, on_item_answer, &t);
  return G_SOURCE_REMOVE;
}

void on_host_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer data) {
  auto& t = *static_cast<Indicator*>(data);
  if (t.bus) g_object_unref(t.bus);
  t.bus = G_DBUS_CONNECTION(g_object_ref(connection));
  t.checks = 0;
  schedule_host_check(t);
}

void on_host_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto& t = *static_cast<Indicator*>(data);
  if (t.bus) g_object_unref(t.bus);
  t.bus = nullptr;
  if (t.host_check) g_source_remove(t.host_check);
  t.host_check = 0;
}

// The X tray. Where no StatusNotifier host answers, the indicator asks its class for a
// GtkStatusIcon to show instead. The library's own one walks the icon theme's search path past
// its end while it adds the icon folder (and crashes at every such start), so the indicator here
// is a subclass whose icon is ours: drawn from the picture file the indicator names, with its
// title as tooltip, shown while the indicator is active, and the indicator's menu on either click.
// Once docked it is logged; when no X tray takes it within the grace time either, that is logged
// once ("with neither, not shown").
constexpr const char* kTrayData = "vireth-tray";
constexpr guint kXTrayGraceMs = 5000;

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is GTK 3's only X tray icon

// The indicator's state for the X tray icon: the library gives the icon back through unfallback.
struct XTrayIcon {
  Indicator* tray = nullptr;
  GtkStatusIcon* icon = nullptr;
  guint grace = 0;
  bool docked_once = false, missed_once = false;
};

void x_tray_picture(AppIndicator* indicator, GtkStatusIcon* icon) {
  const gchar* name = app_indicator_get_icon(indicator);
  const gchar* folder = app_indicator_get_icon_theme_path(indicator);
  if (name == nullptr || *name == '\0' || folder == nullptr) {
    gtk_status_icon_set_from_pixbuf(icon, nullptr);
    return;
  }
  const std::string path = std::string(folder) + "/" + name + ".png";
  gtk_status_icon_set_from_file(icon, path.c_str());
}

void x_tray_status(AppIndicator* indicator, GtkStatusIcon* icon) {
  gtk_status_icon_set_visible(icon, app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

void x_tray_title(AppIndicator* indicator, GtkStatusIcon* icon) {
  const gchar* title = app_indicator_get_title(indicator);
  gtk_status_icon_set_tooltip_text(icon, title);
  gtk_status_icon_set_title(icon, title);
}

void x_tray_menu(GtkStatusIcon*, guint, guint32, gpointer data) {
  GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(data));
  if (menu) gtk_menu_popup_at_pointer(menu, nullptr);
}

XTrayIcon* x_tray_of(AppIndicator* indicator) {
  return static_cast<XTrayIcon*>(g_object_get_data(G_OBJECT(indicator), kTrayData));
}

void x_tray_embedded(GtkStatusIcon* icon, GParamSpec*, gpointer data) {
  auto* x = x_tray_of(APP_INDICATOR(data));
  if (!x || !x->tray || !gtk_status_icon_is_embedded(icon) || x->docked_once) return;
  x->docked_once = true;
  x->tray->note("Tray icon: no StatusNotifier host answers; shown in the X tray");
}

gboolean x_tray_grace_over(gpointer data) {
  auto* x = x_tray_of(APP_INDICATOR(data));
  if (!x) return G_SOURCE_REMOVE;
  x->grace = 0;
  // A hidden item (the tray turned off) is not missed.
  if (x->icon && x->tray && gtk_status_icon_get_visible(x->icon) && !gtk_status_icon_is_embedded(x->icon) &&
      !x->missed_once) {
    x->missed_once = true;
    x->tray->note("Tray icon not shown: no StatusNotifier host answers and no X tray takes the icon");
  }
  return G_SOURCE_REMOVE;
}

GtkStatusIcon* x_tray_fallback(AppIndicator* indicator) {
  auto* x = x_tray_of(indicator);
  if (!x) return nullptr;
  // No name: naming a status icon makes its window anew, and GTK then thaws the new window for
  // the old one's pending configure (a Gdk-CRITICAL once the tray sizes it).
  GtkStatusIcon* icon = gtk_status_icon_new();
  x_tray_picture(indicator, icon);
  x_tray_title(indicator, icon);
  x_tray_status(indicator, icon);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(x_tray_menu), indicator);
  g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon* i, gpointer data) { x_tray_menu(i, 0, 0, data); }),
                   indicator);
  g_signal_connect(icon, "notify::embedded", G_CALLBACK(x_tray_embedded), indicator);
  g_signal_connect(indicator, "new-icon", G_CALLBACK(+[](AppIndicator* a, gpointer data) {
                     x_tray_picture(a, GTK_STATUS_ICON(data));
                   }), icon);
  g_signal_connect(indicator, "new-status", G_CALLBACK(+[](AppIndicator* a, const gchar*, gpointer data) {
                     x_tray_status(a, GTK_STATUS_ICON(data));
                   }), icon);
  g_signal_connect(indicator, "notify::title", G_CALLBACK(+[](GObject* a, GParamSpec*, gpointer data) {
                     x_tray_title(APP_INDICATOR(a), GTK_STATUS_ICON(data));
                   }), icon);
  x->icon = icon;
  if (x->grace) g_source_remove(x->grace);
  x->grace = g_timeout_add(kXTrayGraceMs, x_tray_grace_over, indicator);
  return icon;  // the indicator holds it until a host answers again
}

void x_tray_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  if (auto* x = x_tray_of(indicator)) {
    if (x->icon == icon) x->icon = nullptr;
    if (x->grace) g_source_remove(x->grace);
    x->grace = 0;
  }
  g_signal_handlers_disconnect_by_data(indicator, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

GType x_tray_indicator_type() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GType made = g_type_register_static_simple(
        APP_INDICATOR_TYPE, "VirethIndicator", sizeof(AppIndicatorClass),
        +[](gpointer klass, gpointer) {
          auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
          indicator_class->fallback = x_tray_fallback;
          indicator_class->unfallback = x_tray_unfallback;
        },
        sizeof(AppIndicator), nullptr, GTypeFlags(0));
    g_once_init_leave(&type, made);
  }
  return type;
}

// FNV-1a of the pixels: the picture's file name.
std::string picture_name(const TrayImage& image) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (int shift = 0; shift < 32; shift += 8) {
    mix(static_cast<std::uint8_t>(image.width >> shift));
    mix(static_cast<std::uint8_t>(image.height >> shift));
  }
  for (auto b : image.rgba) mix(b);
  char name[40];
  std::snprintf(name, sizeof name, "vireth-tray-%016llx", static_cast<unsigned long long>(h));
  return name;
}

// A key chord as the menu entries name it ("Ctrl+,", "Ctrl+Q", "Shift+Alt+F4") as GTK's key value
// and modifiers; none for an empty or unknown chord.
std::optional<std::pair<guint, GdkModifierType>> toolkit_accelerator(std::string_view chord) {
  if (chord.empty()) return std::nullopt;
  unsigned mods = 0;
  std::string_view rest = chord;
  for (std::size_t plus; (plus = rest.find('+')) != std::string_view::npos && plus + 1 < rest.size();) {
    const auto mod = rest.substr(0, plus);
    if (mod == "Ctrl" || mod == "Control") mods |= GDK_CONTROL_MASK;
    else if (mod == "Shift") mods |= GDK_SHIFT_MASK;
    else if (mod == "Alt") mods |= GDK_MOD1_MASK;
    else if (mod == "Super") mods |= GDK_SUPER_MASK;
    else return std::nullopt;
    rest.remove_prefix(plus + 1);
  }
  guint key = 0;
  if (rest.size() == 1) key = gdk_unicode_to_keyval(g_ascii_tolower(rest.front()));
  else key = gdk_keyval_from_name(std::string(rest).c_str());
  if (key == 0 || key == GDK_KEY_VoidSymbol || (key & 0x01000000) != 0) return std::nullopt;
  return std::pair{key, static_cast<GdkModifierType>(mods)};
}

struct MenuPick {
  std::function<void(std::string_view)>* on_menu;
  std::string id;
};

class IndicatorTray final : public vireth::platform::Tray {
 public:
  explicit IndicatorTray(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~IndicatorTray() override {
    auto& t = tray_;
    if (t.indicator) g_object_set_data(G_OBJECT(t.indicator), kTrayData, nullptr);
    if (x_tray_.grace) g_source_remove(x_tray_.grace);
    if (t.host_watch) g_bus_unwatch_name(t.host_watch);
    if (t.host_check) g_source_remove(t.host_check);
    if (t.calls) {
      g_cancellable_cancel(t.calls);
      g_object_unref(t.calls);
    }
    if (t.bus) g_object_unref(t.bus);
    if (t.accelerators) g_object_unref(t.accelerators);
  }

  Status create(TraySpec spec) override {
    return gtk_main::call<void>([&]() -> Status {
      if (tray_.indicator) return std::unexpected(std::string("the status item exists"));
      std::error_code ec;
      std::filesystem::create_directories(folder_, ec);
      if (ec) return std::unexpected("the icon folder cannot be made: " + ec.message());
      ::chmod(folder_.c_str(), 0700);
      on_menu_ = std::move(spec.on_menu);
      tray_.on_note = std::move(spec.on_note);
      auto name = write_picture(spec.icon);
      if (!name) return std::unexpected(name.error());
      // As app_indicator_new_with_path, of the subclass whose X tray icon is ours.
      x_tray_.tray = &tray_;
      GObject* made = G_OBJECT(g_object_new(x_tray_indicator_type(), "id", kItemId, "category", "ApplicationStatus",
                                            nullptr));
      g_object_set_data(made, kTrayData, &x_tray_);
      g_object_set(made, "icon-theme-path", folder_.c_str(), "icon-name", name->c_str(), nullptr);
      tray_.indicator = APP_INDICATOR(made);
      if (!tray_.indicator) return std::unexpected(std::string("the indicator cannot be made"));
      app_indicator_set_title(tray_.indicator, spec.tooltip.c_str());
      tray_.accelerators = gtk_accel_group_new();
      install_menu({});
      app_indicator_set_status(tray_.indicator, APP_INDICATOR_STATUS_ACTIVE);
      tray_.calls = g_cancellable_new();
      tray_.host_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kHostName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_host_appeared,
                                          on_host_vanished, &tray_, nullptr);
      return {};
    });
  }

  bool exists() const override { return tray_.indicator != nullptr; }

  Status set_icon(const TrayImage& image, std::function<bool()> still_wanted) override {
    return on_item([&]() -> Status {
      if (still_wanted && !still_wanted()) return {};
      auto name = write_picture(image);
      if (!name) return std::unexpected(name.error());
      app_indicator_set_icon_full(tray_.indicator, name->c_str(), "Vireth");
      return {};
    });
  }

  // The StatusNotifier item has no template mark: the pictures are drawn for either panel.
  Status set_icon_as_template(bool) override {
    return on_item([] { return Status{}; });
  }

  Status set_menu(const std::vector<TrayMenuEntry>& entries) override {
    return on_item([&]() -> Status {
      install_menu(entries);
      return {};
    });
  }

  Status set_tooltip(std::string_view tooltip) override {
    return on_item([&]() -> Status {
      app_indicator_set_title(tray_.indicator, std::string(tooltip).c_str());
      return {};
    });
  }

  Status set_visible(bool visible) override {
    return on_item([&]() -> Status {
      app_indicator_set_status(tray_.indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
      return {};
    });
  }

 private:
  Status on_item(std::function<Status()> f) {
    if (!tray_.indicator) return std::unexpected(std::string("no status item"));
    return gtk_main::call<void>(std::move(f));
  }

  std::expected<std::string, std::string> write_picture(const TrayImage& image) {
    if (image.rgba.empty()) return std::string();  // no picture: the item shows none
    const auto name = picture_name(image);
    if (written_.contains(name)) return name;
    const auto path = folder_ / (name + ".png");
    if (auto w = write_png(path, image); !w) return std::unexpected("the icon cannot be written: " + w.error());
    ::chmod(path.c_str(), 0600);
    written_.emplace(name, true);
    return name;
  }

  // The menu is made once and handed to the indicator once; each later menu is carried out on it
  // in place. A menu handed over anew (at each recording's start and stop) makes the indicator
  // let the old one go, which its export to the panel destroys later from an idle callback of its
  // own, with its items and their closures, and every entry gets a new id in the export: a panel
  // that read the menu before the change sends its clicks to entries that are gone. Here an entry
  // keeps its item (and its id) for the menu's life: its label, sensitivity and key chord change
  // in place; an entry that goes is hidden, and shown again when it returns; only an entry never
  // seen before gets a new item.
  struct MenuSlot {
    std::string key;  // "item:<id>", or "separator:<id of the item before it>"
    GtkWidget* item = nullptr;
    std::string label;
    std::optional<std::pair<guint, GdkModifierType>> chord;
  };

  static std::vector<std::string> slot_keys(const std::vector<TrayMenuEntry>& entries) {
    std::vector<std::string> keys;
    std::map<std::string, int> seen;
    std::string after;
    for (const auto& e : entries) {
      std::string key(e.separator ? "separator:" : "item:");
      key.append(e.separator ? after : e.id);
      if (!e.separator) after = e.id;
      // Two entries with one key (two separators in a row, an id given twice) are told apart by
      // their place among their namesakes.
      if (const int same = seen[key]++; same > 0) key.append("#").append(std::to_string(same));
      keys.push_back(std::move(key));
    }
    return keys;
  }

  void make_menu() {
    tray_.menu = gtk_menu_new();
    // The accelerators are shown beside their labels; the indicator's menu carries them to the
    // desktop as each item's "shortcut".
    gtk_menu_set_accel_group(GTK_MENU(tray_.menu), tray_.accelerators);
    gtk_widget_show(tray_.menu);
    app_indicator_set_menu(tray_.indicator, GTK_MENU(tray_.menu));
  }

  GtkWidget* make_item(const TrayMenuEntry& e) {
    if (e.separator) return gtk_separator_menu_item_new();
    GtkWidget* item = gtk_menu_item_new_with_label(e.label.c_str());
    auto* pick = new MenuPick{&on_menu_, e.id};
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* p = static_cast<MenuPick*>(data);
          if (*p->on_menu) (*p->on_menu)(p->id);
        }),
        pick, +[](gpointer data, GClosure*) { delete static_cast<MenuPick*>(data); }, GConnectFlags(0));
    return item;
  }

  void update_item(MenuSlot& slot, const TrayMenuEntry& e) {
    if (e.separator) return;
    if (slot.label != e.label) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(slot.item), e.label.c_str());
      slot.label = e.label;
    }
    gtk_widget_set_sensitive(slot.item, e.enabled);
    // Only a new item takes a chord: one whose chord changes is replaced (install_menu).
    if (slot.chord) return;
    slot.chord = toolkit_accelerator(e.accelerator);
    if (slot.chord)
      gtk_widget_add_accelerator(slot.item, "activate", tray_.accelerators, slot.chord->first, slot.chord->second, GTK_ACCEL_VISIBLE);
  }

  // Where `item` stands among the menu's children; -1 when it is not one.
  int child_index(GtkWidget* item) const {
    GList* children = gtk_container_get_children(GTK_CONTAINER(tray_.menu));
    const int at = g_list_index(children, item);
    g_list_free(children);
    return at;
  }

  void install_menu(const std::vector<TrayMenuEntry>& entries) {
    if (!tray_.menu) make_menu();
    const auto keys = slot_keys(entries);
    const auto entry_of = [&](const std::string& key) {
      return static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    };
    // The new order: the entries as given, with each item no entry names now (hidden) kept before
    // the item it stood before, so that an entry that comes and goes keeps its place.
    std::vector<MenuSlot> order;
    std::vector<bool> placed(slots_.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto old = std::find_if(slots_.begin(), slots_.end(), [&](const MenuSlot& s) { return s.key == keys[i]; });
      if (old == slots_.end()) {
        order.push_back(MenuSlot{keys[i]});
        continue;
      }
      const auto at = static_cast<std::size_t>(old - slots_.begin());
      for (std::size_t j = 0; j < at; ++j)
        if (!placed[j] && entry_of(slots_[j].key) == keys.size()) {
          placed[j] = true;
          order.push_back(slots_[j]);
        }
      placed[at] = true;
      order.push_back(*old);
    }
    for (std::size_t j = 0; j < slots_.size(); ++j)
      if (!placed[j]) order.push_back(slots_[j]);
    // Carried out on the menu, place by place. The export follows items added, removed and
    // changed, but neither an item moved nor a key chord taken off one: an item that must move,
    // or whose chord changes, is replaced by a new one (a hidden one that must move is dropped).
    GtkMenuShell* shell = GTK_MENU_SHELL(tray_.menu);
    std::vector<MenuSlot> done;
    for (auto& slot : order) {
      const int place = static_cast<int>(done.size());
      const auto i = entry_of(slot.key);
      const bool shown = i < keys.size();
      if (slot.item) {
        const bool moved = child_index(slot.item) != place;
        const bool new_chord = shown && !entries[i].separator && toolkit_accelerator(entries[i].accelerator) != slot.chord;
        if (moved || new_chord) {
          gtk_widget_destroy(slot.item);
          slot.item = nullptr;
          if (!shown) continue;
        }
      }
      if (!slot.item) {
        slot = MenuSlot{slot.key, make_item(entries[i]), entries[i].label};
        gtk_menu_shell_insert(shell, slot.item, place);
      }
      if (shown) {
        update_item(slot, entries[i]);
        gtk_widget_show(slot.item);
      } else {
        gtk_widget_hide(slot.item);
      }
      done.push_back(std::move(slot));
    }
    slots_ = std::move(done);
  }

  std::filesystem::path folder_;
  Indicator tray_;
  XTrayIcon x_tray_;
  std::function<void(std::string_view)> on_menu_;
  std::map<std::string, bool> written_;
  std::vector<MenuSlot> slots_;  // the menu's items in their order, shown or hidden (main thread)
};

}  // namespace

std::unique_ptr<vireth::platform::Tray> make_indicator_tray(std::filesystem::path icon_folder) {
  return std::make_unique<IndicatorTray>(std::move(icon_folder));
}

}  // namespace vireth::platform
