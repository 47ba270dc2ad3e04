// The Linux desktop: the front window from the X11 window properties (_NET_ACTIVE_WINDOW, or the
// input focus when no window manager names one) and the focused element through AT-SPI2, with
// its roles, text, caret, selection and text attributes. AT-SPI counts characters; the element
// converts to and from UTF-16 units.
//
// libatspi is not thread-safe: every AT-SPI call holds one process-wide lock, and pending
// accessibility signals are dispatched (default main context) before each search of the tree.
#include <atspi/atspi.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <fstream>
#include <mutex>

#include "common/utf16.h"
#include "linux/x11_display.h"
#include "platform/desktop.h"

namespace vireth::platform {
namespace linux_impl {
namespace {

using text_units::scalars_of_units;
using text_units::to_scalars;
using text_units::units_of_scalars;

constexpr int kTimeoutMs = 350;
constexpr int kSearchLimit = 4000;  // elements visited when looking for the focus, within 1 s

std::mutex& atspi_mutex() {
  static std::mutex m;
  return m;
}

// AT-SPI's bus traffic is dispatched on a main context of its own, iterated only by
// drain_events() under atspi_mutex(): on the default context the shell's main loop would handle
// the bus connection's watches on its thread while a caller of these functions uses the same
// connection on another (libdbus's watch handling is not safe across threads).
GMainContext* atspi_context() {
  static GMainContext* context = g_main_context_new();
  return context;
}

// Starts AT-SPI once; false when the accessibility bus cannot be reached.
bool atspi_ready() {
  static int state = -1;
  if (state < 0) {
    state = atspi_init() <= 1 ? 1 : 0;
    if (state) {
      atspi_set_main_context(atspi_context());
      atspi_set_timeout(kTimeoutMs, kTimeoutMs * 4);
    }
  }
  return state == 1;
}

void drain_events() {
  for (int i = 0; i < 1000 && g_main_context_iteration(atspi_context(), FALSE); ++i) {
  }
}

std::optional<std::string> take(gchar* s) {
  if (!s) return std::nullopt;
  std::string out = s;
  g_free(s);
  return out;
}

bool ok(GError*& e) {
  if (!e) return true;
  g_error_free(e);
  e = nullptr;
  return false;
}

class AtspiElement final : public AccessibleElement {
 public:
  explicit AtspiElement(AtspiAccessible* a) : a_(a) {}  // takes the reference
  ~AtspiElement() override {
    std::lock_guard lock(atspi_mutex());
    g_object_unref(a_);
  }

  std::optional<std::int32_t> pid() const override {
    std::lock_guard lock(atspi_mutex());
    GError* e = nullptr;
    const auto p = atspi_accessible_get_process_id(a_, &e);
    if (!ok(e)) return std::nullopt;
    return static_cast<std::int32_t>(p);
  }

  std::uint64_t hash() const override { return reinterpret_cast<std::uintptr_t>(a_); }

  std::optional<std::string> string_attribute(std::string_view name) const override {
    std::lock_guard lock(atspi_mutex());
    GError* e = nullptr;
    if (name == "AXRole") return role_name();
    if (name == "AXSubrole") {
      if (atspi_accessible_get_role(a_, &e) == ATSPI_ROLE_PASSWORD_TEXT && ok(e)) return "AXSecureTextField";
      ok(e);
      return std::nullopt;
    }
    if (name == "AXTitle") return non_empty(atspi_accessible_get_name(a_, &e), e);
    if (name == "AXDescription") return non_empty(atspi_accessible_get_description(a_, &e), e);
    if (name == "AXPlaceholderValue") return attribute("placeholder-text");
    if (name == "AXValue") return whole_text();
    if (name == "AXSelectedText") {
      const auto range = selection_chars();
      const auto text = whole_text();
      if (!range || !text) return std::nullopt;
      const auto chars = to_scalars(*text);
      std::string out;
      for (auto i = range->first; i < range->second && i < static_cast<std::int64_t>(chars.size()); ++i) {
        text_units::append_utf8(out, chars[static_cast<std::size_t>(i)]);
      }
      return out;
    }
    return std::nullopt;
  }

  bool editable() const override {
    std::lock_guard lock(atspi_mutex());
    AtspiStateSet* set = atspi_accessible_get_state_set(a_);
    if (!set) return false;
    const bool yes = atspi_state_set_contains(set, ATSPI_STATE_EDITABLE);
    g_object_unref(set);
    return yes;
  }

  std::unique_ptr<AccessibleElement> parent() const override {
    std::lock_guard lock(atspi_mutex());
    GError* e = nullptr;
    AtspiAccessible* p = atspi_accessible_get_parent(a_, &e);
    if (!ok(e) || !p) return nullptr;
    return std::make_unique<AtspiElement>(p);
  }

  std::optional<TextRange> selected_range() const override {
    std::lock_guard lock(atspi_mutex());
    const auto range = selection_chars();
    const auto text = whole_text();
    if (!range || !text) return std::nullopt;
    const auto chars = to_scalars(*text);
    const auto start = units_of_scalars(chars, range->first);
    return TextRange{start, units_of_scalars(chars, range->second) - start};
  }

  bool set_selected_range(TextRange range) override {
    std::lock_guard lock(atspi_mutex());
    const auto text = whole_text();
    AtspiText* t = atspi_accessible_get_text_iface(a_);
    if (!text || !t) {
      if (t) g_object_unref(t);
      return false;
    }
    const auto chars = to_scalars(*text);
    const auto start = static_cast<gint>(scalars_of_units(chars, range.location));
    const auto end = static_cast<gint>(scalars_of_units(chars, range.location + range.length));
    GError* e = nullptr;
    bool done;
    if (range.length == 0) {
      done = atspi_text_set_caret_offset(t, start, &e) && ok(e);
    } else if (atspi_text_get_n_selections(t, &e) > 0 && ok(e)) {
      done = atspi_text_set_selection(t, 0, start, end, &e) && ok(e);
    } else {
      ok(e);
      done = atspi_text_add_selection(t, start, end, &e) && ok(e);
    }
    ok(e);
    g_object_unref(t);
    return done;
  }

  std::optional<std::string> text_for_range(TextRange range) const override {
    std::lock_guard lock(atspi_mutex());
    const auto text = whole_text();
    if (!text || range.location < 0 || range.length < 0) return std::nullopt;
    const auto units = text_units::to_utf16(*text);
    if (range.location + range.length > static_cast<std::int64_t>(units.size())) return std::nullopt;
    return text_units::to_utf8(std::u16string_view(units).substr(static_cast<std::size_t>(range.location),
                                                                 static_cast<std::size_t>(range.length)));
  }

  std::optional<AttributedText> attributed_text(TextRange range) const override;

  std::optional<std::int64_t> caret_line_offset() const override {
    std::lock_guard lock(atspi_mutex());
    AtspiText* t = atspi_accessible_get_text_iface(a_);
    const auto text = whole_text();
    if (!t || !text) {
      if (t) g_object_unref(t);
      return std::nullopt;
    }
    GError* e = nullptr;
    const gint caret = atspi_text_get_caret_offset(t, &e);
    std::optional<std::int64_t> out;
    if (ok(e)) {
      AtspiTextRange* line = atspi_text_get_string_at_offset(t, caret, ATSPI_TEXT_GRANULARITY_LINE, &e);
      if (ok(e) && line) {
        const auto chars = to_scalars(*text);
        out = units_of_scalars(chars, caret) - units_of_scalars(chars, line->start_offset);
      }
      if (line) {
        g_free(line->content);
        g_free(line);
      }
    }
    g_object_unref(t);
    return out;
  }

 private:
  static std::optional<std::string> non_empty(gchar* s, GError*& e) {
    auto v = take(s);
    if (!ok(e) || !v || v->empty()) return std::nullopt;
    return v;
  }

  std::optional<std::string> attribute(const char* key) const {
    GError* e = nullptr;
    GHashTable* attrs = atspi_accessible_get_attributes(a_, &e);
    if (!ok(e) || !attrs) return std::nullopt;
    std::optional<std::string> out;
    if (const auto* v = static_cast<const char*>(g_hash_table_lookup(attrs, key))) out = v;
    g_hash_table_unref(attrs);
    return out;
  }

  std::optional<std::string> role_name() const {
    GError* e = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a_, &e);
    if (!ok(e)) return std::nullopt;
    AtspiStateSet* set = atspi_accessible_get_state_set(a_);
    const bool multi = set && atspi_state_set_contains(set, ATSPI_STATE_MULTI_LINE);
    if (set) g_object_unref(set);
    switch (role) {
      case ATSPI_ROLE_TEXT:
      case ATSPI_ROLE_ENTRY:
      case ATSPI_ROLE_DOCUMENT_TEXT: return multi ? "AXTextArea" : "AXTextField";
      case ATSPI_ROLE_PASSWORD_TEXT: return "AXTextField";
      case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
      case ATSPI_ROLE_DOCUMENT_WEB: return "AXWebArea";
      default: return take(atspi_accessible_get_role_name(a_, &e));
    }
  }

  std::optional<std::string> whole_text() const {
    AtspiText* t = atspi_accessible_get_text_iface(a_);
    if (!t) return std::nullopt;
    GError* e = nullptr;
    auto text = take(atspi_text_get_text(t, 0, -1, &e));
    g_object_unref(t);
    if (!ok(e)) return std::nullopt;
    return text;
  }

  // (start, end) of the first selection, or the caret twice, in characters.
  std::optional<std::pair<std::int64_t, std::int64_t>> selection_chars() const {
    AtspiText* t = atspi_accessible_get_text_iface(a_);
    if (!t) return std::nullopt;
    GError* e = nullptr;
    std::optional<std::pair<std::int64_t, std::int64_t>> out;
    if (atspi_text_get_n_selections(t, &e) > 0 && ok(e)) {
      AtspiRange* r = atspi_text_get_selection(t, 0, &e);
      if (ok(e) && r) out = std::pair<std::int64_t, std::int64_t>{r->start_offset, r->end_offset};
      g_free(r);
    }
    if (!out) {
      ok(e);
      const gint caret = atspi_text_get_caret_offset(t, &e);
      if (ok(e) && caret >= 0) out = std::pair<std::int64_t, std::int64_t>{caret, caret};
    }
    g_object_unref(t);
    return out;
  }

  AtspiAccessible* a_;
};

// Reads one attribute run's facts from AT-SPI's text attribute names.
TextRunAttributes run_attributes(GHashTable* attrs) {
  TextRunAttributes a;
  auto get = [&](const char* key) -> const char* { return static_cast<const char*>(g_hash_table_lookup(attrs, key)); };
  if (const char* v = get("family-name")) a.font_family = a.font_name = std::string(v);
  if (const char* v = get("size")) a.font_size = std::atof(v);
  if (const char* v = get("weight")) a.bold_trait = std::atoi(v) >= 600;
  if (const char* v = get("style")) a.italic_trait = std::string_view(v) == "italic" || std::string_view(v) == "oblique";
  if (const char* v = get("underline")) a.underline = std::string_view(v) != "none";
  if (const char* v = get("strikethrough")) a.strikethrough = std::string_view(v) == "true";
  if (const char* v = get("fg-color")) {
    int r = 0, g = 0, b = 0;
    if (std::sscanf(v, "%d,%d,%d", &r, &g, &b) == 3) a.colour = {r / 65535.0, g / 65535.0, b / 65535.0, 1.0};
  }
  return a;
}

std::optional<AttributedText> AtspiElement::attributed_text(TextRange range) const {
  std::lock_guard lock(atspi_mutex());
  const auto text = whole_text();
  AtspiText* t = atspi_accessible_get_text_iface(a_);
  if (!text || !t || range.location < 0 || range.length < 1) {
    if (t) g_object_unref(t);
    return std::nullopt;
  }
  const auto chars = to_scalars(*text);
  const auto start = scalars_of_units(chars, range.location);
  const auto end = scalars_of_units(chars, range.location + range.length);
  AttributedText out;
  for (auto i = start; i < end; ++i) text_units::append_utf8(out.text, chars[static_cast<std::size_t>(i)]);
  for (auto at = start; at < end;) {
    GError* e = nullptr;
    gint run_start = 0, run_end = 0;
    GHashTable* attrs = atspi_text_get_attribute_run(t, static_cast<gint>(at), TRUE, &run_start, &run_end, &e);
    if (!ok(e) || !attrs) break;
    const auto stop = std::min<std::int64_t>(std::max<std::int64_t>(run_end, at + 1), end);
    out.runs.push_back({units_of_scalars(chars, stop) - units_of_scalars(chars, at), run_attributes(attrs)});
    g_hash_table_unref(attrs);
    at = stop;
  }
  g_object_unref(t);
  if (out.runs.empty()) return std::nullopt;
  return out;
}

struct SearchBudget {
  int visits = kSearchLimit;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  bool spent() { return --visits < 0 || std::chrono::steady_clock::now() > deadline; }
};

// The focused descendant of an accessible, depth first, within the visit and time budget.
AtspiAccessible* find_focused(AtspiAccessible* node, SearchBudget& budget) {
  if (budget.spent()) return nullptr;
  AtspiStateSet* set = atspi_accessible_get_state_set(node);
  const bool focused = set && atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
  const bool showing = !set || atspi_state_set_contains(set, ATSPI_STATE_SHOWING) ||
                       atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_APPLICATION;
  if (set) g_object_unref(set);
  if (focused) return static_cast<AtspiAccessible*>(g_object_ref(node));
  if (!showing) return nullptr;
  GError* e = nullptr;
  const gint n = atspi_accessible_get_child_count(node, &e);
  if (!ok(e)) return nullptr;
  for (gint i = 0; i < n && budget.visits > 0; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &e);
    if (!ok(e) || !child) continue;
    AtspiAccessible* found = find_focused(child, budget);
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

class LinuxDesktop final : public Desktop {
 public:
  std::optional<WindowOwner> front_window_owner() override {
    std::lock_guard lock(x_.mutex());
    auto d = x_.get();
    if (!d) return std::nullopt;
    const Window w = front_window(*d);
    if (!w) return std::nullopt;
    const auto pid = window_pid(*d, w);
    if (!pid) return std::nullopt;
    std::string title = window_text_property(*d, w, "_NET_WM_NAME");
    if (title.empty()) title = window_text_property(*d, w, "WM_NAME");
    return WindowOwner{*pid, title.empty() ? std::nullopt : std::optional(title)};
  }

  std::string application_id(std::int32_t pid) override {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
  }

  std::optional<std::string> focused_window_title(std::int32_t pid) override {
    const auto owner = front_window_owner();
    if (!owner || owner->pid != pid) return std::nullopt;
    return owner->title;
  }

  std::unique_ptr<AccessibleElement> focused_element() override {
    const auto owner = front_window_owner();
    std::lock_guard lock(atspi_mutex());
    if (!atspi_ready()) return nullptr;
    drain_events();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    GError* e = nullptr;
    const gint n = atspi_accessible_get_child_count(desktop, &e);
    AtspiAccessible* found = nullptr;
    // The front window's application first, then the others.
    for (int pass = 0; pass < 2 && !found && ok(e); ++pass) {
      for (gint i = 0; i < n && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &e);
        if (!ok(e) || !app) continue;
        const auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(app, &e));
        const bool front = ok(e) && owner && owner->pid == pid;
        if ((pass == 0) == front) {
          atspi_accessible_clear_cache(app);
          SearchBudget budget;
          found = find_focused(app, budget);
        }
        g_object_unref(app);
      }
    }
    g_object_unref(desktop);
    if (!found) return nullptr;
    return std::make_unique<AtspiElement>(found);
  }

  std::string own_application_id() override { return application_id(static_cast<std::int32_t>(getpid())); }

 private:
  static std::optional<std::int32_t> window_pid(Display* d, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::int32_t> pid;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      if (count == 1 && format == 32) pid = static_cast<std::int32_t>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    return pid;
  }

  // The window manager's active window, else the toplevel holding the input focus.
  static Window front_window(Display* d) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      if (count == 1) w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    if (w) return w;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    for (int depth = 0; w > PointerRoot && depth < 32; ++depth) {
      if (window_pid(d, w)) return w;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
      if (children) XFree(children);
      if (parent == root) return 0;
      w = parent;
    }
    return 0;
  }

  X11Display x_;
};

}  // namespace

std::unique_ptr<Desktop> make_linux_desktop() { return std::make_unique<LinuxDesktop>(); }

}  // namespace linux_impl
}  // namespace vireth::platform
