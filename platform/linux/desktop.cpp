// The Linux desktop: the front window from the X11 window properties (_NET_ACTIVE_WINDOW, or the
// input focus when no window manager names one; without an X11 display, the window accessibility
// shows active) and the focused element through AT-SPI2, with
// its roles, text, caret, selection and text attributes. AT-SPI counts characters; the element
// converts to and from UTF-16 units.
//
// libatspi is not thread-safe: every AT-SPI call holds one process-wide lock and runs where
// linux/atspi_session.cpp says (the program's own windows only on the main thread), and pending
// accessibility signals are dispatched (on AT-SPI's own main context) before each search of the
// tree.
#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "common/utf16.h"
#include "linux/atspi_shared.h"
#include "linux/x11_display.h"
#include "platform/desktop.h"
#include "platform/linux.h"

namespace vireth::platform {
namespace linux_impl {
namespace {

using text_units::scalars_of_units;
using text_units::to_scalars;
using text_units::units_of_scalars;

constexpr int kSearchLimit = 4000;  // elements visited when looking for the focus, within 1 s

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
    const auto lock = hold_atspi_lock();
    g_object_unref(a_);
  }

  std::optional<std::int32_t> pid() const override {
    return atspi_call(a_, [&]() -> std::optional<std::int32_t> {
      GError* e = nullptr;
      const auto p = atspi_accessible_get_process_id(a_, &e);
      if (!ok(e)) return std::nullopt;
      return static_cast<std::int32_t>(p);
    });
  }

  std::uint64_t hash() const override { return reinterpret_cast<std::uintptr_t>(a_); }
  AtspiAccessible* accessible() const { return a_; }

  std::optional<std::string> string_attribute(std::string_view name) const override {
    return atspi_call(a_, [&]() -> std::optional<std::string> {
      GError* e = nullptr;
      if (name == "AXRole") return role_name();
      if (name == "AXSubrole") return subrole();
      if (name == "AXTitle") return non_empty(atspi_accessible_get_name(a_, &e), e);
      if (name == "AXDescription") return non_empty(atspi_accessible_get_description(a_, &e), e);
      if (name == "AXPlaceholderValue") return attribute("placeholder-text");
      if (name == "AXValue") return whole_text();
      if (name == "AXDOMIdentifier") return attribute("id");
      if (name == "AXURL") return document_url();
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
    });
  }

  bool editable() const override {
    return atspi_call(a_, [&]() -> bool {
      AtspiStateSet* set = atspi_accessible_get_state_set(a_);
      if (!set) return false;
      const bool yes = atspi_state_set_contains(set, ATSPI_STATE_EDITABLE);
      g_object_unref(set);
      return yes;
    });
  }

  // Through the Component interface's grab_focus.
  bool set_focused() override {
    return atspi_call(a_, [&]() -> bool {
      AtspiComponent* c = atspi_accessible_get_component_iface(a_);
      if (!c) return false;
      GError* e = nullptr;
      const bool done = atspi_component_grab_focus(c, &e) && ok(e);
      ok(e);
      g_object_unref(c);
      return done;
    });
  }

  std::unique_ptr<AccessibleElement> parent() const override {
    return atspi_call(a_, [&]() -> std::unique_ptr<AccessibleElement> {
      GError* e = nullptr;
      AtspiAccessible* p = atspi_accessible_get_parent(a_, &e);
      if (!ok(e) || !p) return nullptr;
      return std::make_unique<AtspiElement>(p);
    });
  }

  std::vector<std::unique_ptr<AccessibleElement>> children() const override {
    return atspi_call(a_, [&]() -> std::vector<std::unique_ptr<AccessibleElement>> {
      GError* e = nullptr;
      std::vector<std::unique_ptr<AccessibleElement>> out;
      const gint n = atspi_accessible_get_child_count(a_, &e);
      for (gint i = 0; ok(e) && i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a_, i, &e);
        if (ok(e) && child) out.push_back(std::make_unique<AtspiElement>(child));
      }
      return out;
    });
  }

  // The character count in UTF-16 units; text that cannot be read has none.
  std::optional<std::int64_t> number_attribute(std::string_view name) const override {
    if (name != "AXNumberOfCharacters") return std::nullopt;
    return atspi_call(a_, [&]() -> std::optional<std::int64_t> {
      const auto text = whole_text();
      if (!text) return std::nullopt;
      return static_cast<std::int64_t>(text_units::to_utf16(*text).size());
    });
  }

  // The document's "class" attribute, split at blanks.
  std::optional<std::vector<std::string>> string_list_attribute(std::string_view name) const override {
    if (name != "AXDOMClassList") return std::nullopt;
    return atspi_call(a_, [&]() -> std::optional<std::vector<std::string>> {
      const auto classes = attribute("class");
      if (!classes) return std::nullopt;
      std::vector<std::string> out;
      std::string word;
      for (const char c : *classes + " ") {
        if (c != ' ') {
          word += c;
        } else if (!word.empty()) {
          out.push_back(std::move(word));
          word.clear();
        }
      }
      return out;
    });
  }

  std::optional<ElementFrame> frame() const override {
    return atspi_call(a_, [&]() -> std::optional<ElementFrame> {
      AtspiComponent* c = atspi_accessible_get_component_iface(a_);
      if (!c) return std::nullopt;
      GError* e = nullptr;
      AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, &e);
      g_object_unref(c);
      std::optional<ElementFrame> out;
      if (ok(e) && r) out = ElementFrame{double(r->x), double(r->y), double(r->width), double(r->height)};
      if (r) g_free(r);
      return out;
    });
  }

  // The Value interface's current value within its minimum and maximum.
  std::optional<double> value_fraction() const override {
    return atspi_call(a_, [&]() -> std::optional<double> {
      AtspiValue* v = atspi_accessible_get_value_iface(a_);
      if (!v) return std::nullopt;
      GError* e = nullptr;
      const double low = atspi_value_get_minimum_value(v, &e);
      const double high = ok(e) ? atspi_value_get_maximum_value(v, &e) : 0;
      const double now = ok(e) ? atspi_value_get_current_value(v, &e) : 0;
      const bool read = ok(e);
      g_object_unref(v);
      if (!read) return std::nullopt;
      if (high <= low) return 0.0;
      return std::clamp((now - low) / (high - low), 0.0, 1.0);
    });
  }

  bool set_value_fraction(double fraction) override {
    return atspi_call(a_, [&]() -> bool {
      AtspiValue* v = atspi_accessible_get_value_iface(a_);
      if (!v) return false;
      GError* e = nullptr;
      const double low = atspi_value_get_minimum_value(v, &e);
      const double high = ok(e) ? atspi_value_get_maximum_value(v, &e) : 0;
      bool done = ok(e) && high > low;
      if (done) done = atspi_value_set_current_value(v, low + std::clamp(fraction, 0.0, 1.0) * (high - low), &e) && ok(e);
      g_object_unref(v);
      return done;
    });
  }

  std::optional<TextRange> selected_range() const override {
    return atspi_call(a_, [&]() -> std::optional<TextRange> {
      const auto range = selection_chars();
      const auto text = whole_text();
      if (!range || !text) return std::nullopt;
      const auto chars = to_scalars(*text);
      const auto start = units_of_scalars(chars, range->first);
      return TextRange{start, units_of_scalars(chars, range->second) - start};
    });
  }

  bool set_selected_range(TextRange range) override {
    return atspi_call(a_, [&]() -> bool {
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
    });
  }

  std::optional<std::string> text_for_range(TextRange range) const override {
    return atspi_call(a_, [&]() -> std::optional<std::string> {
      const auto text = whole_text();
      if (!text || range.location < 0 || range.length < 0) return std::nullopt;
      const auto units = text_units::to_utf16(*text);
      if (range.location + range.length > static_cast<std::int64_t>(units.size())) return std::nullopt;
      return text_units::to_utf8(std::u16string_view(units).substr(static_cast<std::size_t>(range.location),
                                                                   static_cast<std::size_t>(range.length)));
    });
  }

  std::optional<AttributedText> attributed_text(TextRange range) const override;

  std::optional<std::int64_t> caret_line_offset() const override {
    return atspi_call(a_, [&]() -> std::optional<std::int64_t> {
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
    });
  }

 private:
  static std::optional<std::string> non_empty(gchar* s, GError*& e) {
    auto v = take(s);
    if (!ok(e) || !v || v->empty()) return std::nullopt;
    return v;
  }

  std::map<std::string, std::string> attributes() const {
    std::map<std::string, std::string> out;
    GError* e = nullptr;
    GHashTable* attrs = atspi_accessible_get_attributes(a_, &e);
    if (!ok(e) || !attrs) return out;
    GHashTableIter it;
    gpointer key = nullptr, value = nullptr;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      if (key && value) out.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
    }
    g_hash_table_unref(attrs);
    return out;
  }

  std::optional<std::string> subrole() const {
    GError* e = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a_, &e);
    if (!ok(e)) return std::nullopt;
    const auto role_name = take(atspi_role_get_name(role)).value_or("");
    std::vector<std::string> icons;
    if (role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT) {
      // An entry's icons are its children (GTK); a few at most.
      const gint n = atspi_accessible_get_child_count(a_, &e);
      for (gint i = 0; ok(e) && i < std::min(n, 8); ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a_, i, &e);
        if (!ok(e) || !child) continue;
        if (atspi_accessible_get_role(child, &e) == ATSPI_ROLE_ICON && ok(e)) {
          if (auto icon = take(atspi_accessible_get_name(child, &e)); ok(e) && icon) icons.push_back(std::move(*icon));
        }
        ok(e);
        g_object_unref(child);
      }
      ok(e);
    }
    return subrole_of(role_name, attributes(), icons);
  }

  std::optional<std::string> attribute(const char* key) const {
    const auto all = attributes();
    const auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return it->second;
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
      case ATSPI_ROLE_DOCUMENT_WEB:
      case ATSPI_ROLE_DOCUMENT_FRAME: return "AXWebArea";
      case ATSPI_ROLE_HEADING: return "AXHeading";
      case ATSPI_ROLE_TABLE_ROW: return "AXRow";
      case ATSPI_ROLE_MENU: return "AXMenu";
      case ATSPI_ROLE_MENU_BAR: return "AXMenuBar";
      case ATSPI_ROLE_TOOL_BAR: return "AXToolbar";
      case ATSPI_ROLE_SCROLL_BAR: return "AXScrollBar";
      case ATSPI_ROLE_SCROLL_PANE: return "AXScrollArea";
      case ATSPI_ROLE_PUSH_BUTTON: return "AXButton";
      case ATSPI_ROLE_LINK: return "AXLink";
      case ATSPI_ROLE_PAGE_TAB: return "AXTab";
      case ATSPI_ROLE_CHECK_BOX: return "AXCheckBox";
      case ATSPI_ROLE_RADIO_BUTTON: return "AXRadioButton";
      case ATSPI_ROLE_MENU_ITEM: return "AXMenuItem";
      case ATSPI_ROLE_FRAME:
      case ATSPI_ROLE_WINDOW:
      case ATSPI_ROLE_DIALOG: return "AXWindow";
      case ATSPI_ROLE_APPLICATION: return "AXApplication";
      case ATSPI_ROLE_LABEL:
      case ATSPI_ROLE_STATIC: return "AXStaticText";
      default: return take(atspi_accessible_get_role_name(a_, &e));
    }
  }

  std::optional<std::string> document_url() const {
    AtspiDocument* doc = atspi_accessible_get_document_iface(a_);
    if (!doc) return std::nullopt;
    GError* e = nullptr;
    auto url = take(atspi_document_get_document_attribute_value(doc, const_cast<gchar*>("DocURL"), &e));
    g_object_unref(doc);
    if (!ok(e) || !url || url->empty()) return std::nullopt;
    return url;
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
  return atspi_call(a_, [&]() -> std::optional<AttributedText> {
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
  });
}

struct SearchBudget {
  int visits = kSearchLimit;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  bool spent() { return --visits < 0 || std::chrono::steady_clock::now() > deadline; }
};

// The focused descendant of an accessible, depth first, within the visit and time budget.
AtspiAccessible* find_focused(AtspiAccessible* node, SearchBudget& budget, std::unique_lock<std::mutex>& lock) {
  if (budget.spent()) return nullptr;
  // A node of an application whose connection is not ours yet (an embedded one) ends the search.
  if (!atspi_adopt_connection(lock, node)) {
    budget.visits = 0;
    return nullptr;
  }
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
    AtspiAccessible* found = find_focused(child, budget, lock);
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

// The focused and showing element of an application in one request, answered by the
// application's own accessibility bridge from its tree (a search from here costs several bus
// round trips per element: a second and more in a deep tree); nullptr when the application has no
// collection interface, the request fails or nothing matches, and the walk above decides.
AtspiAccessible* collection_focused(AtspiAccessible* app, std::unique_lock<std::mutex>& lock) {
  if (!atspi_adopt_connection(lock, app)) return nullptr;
  AtspiCollection* collection = atspi_accessible_get_collection_iface(app);
  if (!collection) return nullptr;
  AtspiStateSet* states = atspi_state_set_new(nullptr);
  atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
  atspi_state_set_add(states, ATSPI_STATE_SHOWING);
  AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
                                              nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                                              ATSPI_Collection_MATCH_NONE, FALSE);
  GError* e = nullptr;
  GArray* matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &e);
  g_object_unref(rule);
  g_object_unref(states);
  g_object_unref(collection);
  AtspiAccessible* found = nullptr;
  if (ok(e) && matches) {
    if (matches->len > 0) found = static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0)));
    for (guint i = 0; i < matches->len; ++i) g_object_unref(g_array_index(matches, AtspiAccessible*, i));
  }
  if (matches) g_array_free(matches, TRUE);
  return found;
}

// The session's accessibility switches, which the accessibility bus's launcher keeps as the
// properties of org.a11y.Status: "IsEnabled" (applications join the accessibility bus; the form
// of an application's manual accessibility) and "ScreenReaderEnabled" (a screen reader is on; the
// form of its enhanced interface). They hold for the whole session, so each one this process
// turned on is turned off again when it ends, unless someone else changed it meanwhile.
class SessionReadingSwitches {
 public:
  ~SessionReadingSwitches() {
    std::lock_guard lock(mutex_);
    for (const auto& property : switched_) {
      if (read(property) == true) (void)write(property, false);
    }
  }

  static const char* property_of(std::string_view name) {
    if (name == "AXManualAccessibility") return "IsEnabled";
    if (name == "AXEnhancedUserInterface") return "ScreenReaderEnabled";
    return nullptr;
  }
  std::optional<bool> get(std::string_view name) {
    const char* property = property_of(name);
    if (!property) return std::nullopt;
    std::lock_guard lock(mutex_);
    return read(property);
  }
  bool switch_on(std::string_view name) {
    const char* property = property_of(name);
    if (!property) return false;
    std::lock_guard lock(mutex_);
    const auto was = read(property);
    if (!was) return false;
    if (*was) return true;
    if (!write(property, true) || read(property) != true) return false;
    if (std::ranges::find(switched_, property) == switched_.end()) switched_.push_back(property);
    return true;
  }

 private:
  static constexpr int kCallTimeoutMs = 1000;

  static GDBusConnection* bus() {
    GError* e = nullptr;
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    if (e) g_error_free(e);
    return c;
  }
  static std::optional<bool> read(const char* property) {
    GDBusConnection* c = bus();
    if (!c) return std::nullopt;
    GError* e = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(c, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", "org.a11y.Status", property), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &e);
    g_object_unref(c);
    if (e) g_error_free(e);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<bool> out;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(value) != 0;
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }
  static bool write(const char* property, bool on) {
    GDBusConnection* c = bus();
    if (!c) return false;
    GError* e = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        c, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", property, g_variant_new_boolean(on)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &e);
    g_object_unref(c);
    if (e) g_error_free(e);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  std::mutex mutex_;
  std::vector<const char*> switched_;  // the properties this process turned on
};

class LinuxDesktop final : public Desktop {
 public:
  std::optional<WindowOwner> front_window_owner() override {
    std::lock_guard lock(x_.mutex());
    auto d = x_.get();
    if (!d) return active_accessible_window();
    const Window w = front_window(*d);
    if (!w) return std::nullopt;
    const auto pid = window_pid(*d, w);
    if (!pid) return std::nullopt;
    std::string title = window_text_property(*d, w, "_NET_WM_NAME");
    if (title.empty()) title = window_text_property(*d, w, "WM_NAME");
    return WindowOwner{*pid, title.empty() ? std::nullopt : std::optional(title), static_cast<std::int64_t>(w)};
  }

  // The active window first, then the others of _NET_CLIENT_LIST_STACKING from the top.
  std::vector<WindowOwner> window_list() override {
    std::lock_guard lock(x_.mutex());
    auto d = x_.get();
    if (!d) {
      auto active = active_accessible_window();
      return active ? std::vector<WindowOwner>{std::move(*active)} : std::vector<WindowOwner>{};
    }
    std::vector<Window> order;
    if (const Window front = front_window(*d)) order.push_back(front);
    auto stacked = root_windows(*d, "_NET_CLIENT_LIST_STACKING", 4096);
    if (stacked.empty()) stacked = root_windows(*d, "_NET_CLIENT_LIST", 4096);
    for (auto it = stacked.rbegin(); it != stacked.rend(); ++it)
      if (std::find(order.begin(), order.end(), *it) == order.end()) order.push_back(*it);
    std::vector<WindowOwner> out;
    for (const Window w : order) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(*d, w, &attributes) || attributes.map_state != IsViewable) continue;
      const auto pid = window_pid(*d, w);
      if (!pid) continue;
      std::string title = window_text_property(*d, w, "_NET_WM_NAME");
      if (title.empty()) title = window_text_property(*d, w, "WM_NAME");
      out.push_back(WindowOwner{*pid, title.empty() ? std::nullopt : std::optional(title), static_cast<std::int64_t>(w)});
    }
    return out;
  }

  // The id the application tables use for the process's application when the data table knows
  // its window's names or its executable; else the process name.
  std::string application_id(std::int32_t pid) override {
    const auto proc = "/proc/" + std::to_string(pid);
    LinuxAppNames names;
    std::error_code ec;
    names.executable = std::filesystem::read_symlink(proc + "/exe", ec).filename().string();
    {
      std::lock_guard lock(x_.mutex());
      if (auto d = x_.get()) {
        if (const Window w = window_of(*d, pid)) {
          XClassHint hint{nullptr, nullptr};
          if (XGetClassHint(*d, w, &hint)) {
            if (hint.res_name) names.wm_instance = hint.res_name;
            if (hint.res_class) names.wm_class = hint.res_class;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
          }
          names.desktop_id = window_text_property(*d, w, "_GTK_APPLICATION_ID");
          if (names.desktop_id.empty()) names.desktop_id = window_text_property(*d, w, "_KDE_NET_WM_DESKTOP_FILE");
        }
      }
    }
    if (auto id = table_app_id(names)) return std::move(*id);
    std::ifstream in(proc + "/comm");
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
    AtspiAccessible* found = nullptr;
    atspi_run(nullptr, [&](std::unique_lock<std::mutex>& lock) {
      if (!atspi_started()) return;
      atspi_dispatch_pending();
      AtspiAccessible* desktop = atspi_get_desktop(0);
      if (!desktop) return;
      GError* e = nullptr;
      const gint n = atspi_accessible_get_child_count(desktop, &e);
      // The front window's application first, then the others.
      for (int pass = 0; pass < 2 && !found && ok(e); ++pass) {
        for (gint i = 0; i < n && !found; ++i) {
          AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &e);
          if (!ok(e) || !app) continue;
          if (!atspi_adopt_connection(lock, app)) {
            g_object_unref(app);
            continue;
          }
          const auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(app, &e));
          const bool front = ok(e) && owner && owner->pid == pid;
          if ((pass == 0) == front) search_application(lock, app, found);
          g_object_unref(app);
        }
      }
      g_object_unref(desktop);
    });
    if (!found) return nullptr;
    return std::make_unique<AtspiElement>(found);
  }

  std::unique_ptr<ElementWatch> watch_element(const AccessibleElement& element,
                                              std::function<void(ElementEvent)> on_event) override {
    return watch_atspi_element(element, std::move(on_event));
  }
  std::string own_application_id() override { return application_id(static_cast<std::int32_t>(getpid())); }
  std::int32_t own_pid() override { return static_cast<std::int32_t>(getpid()); }

  std::unique_ptr<AccessibleElement> application_focused_element(std::int32_t pid) override {
    AtspiAccessible* found = nullptr;
    atspi_run(nullptr, [&](std::unique_lock<std::mutex>& lock) {
      AtspiAccessible* app = application_of(pid, lock);
      if (!app) return;
      search_application(lock, app, found);
      g_object_unref(app);
    });
    if (!found) return nullptr;
    return std::make_unique<AtspiElement>(found);
  }

  // The application's active window, else its first window.
  std::unique_ptr<AccessibleElement> focused_window(std::int32_t pid) override {
    AtspiAccessible* chosen = nullptr;
    atspi_run(nullptr, [&](std::unique_lock<std::mutex>& lock) {
      AtspiAccessible* app = application_of(pid, lock);
      if (!app) return;
      atspi_run_for(lock, app, [&](std::unique_lock<std::mutex>&) {
        GError* e = nullptr;
        const gint n = atspi_accessible_get_child_count(app, &e);
        for (gint i = 0; ok(e) && i < n; ++i) {
          AtspiAccessible* w = atspi_accessible_get_child_at_index(app, i, &e);
          if (!ok(e) || !w) continue;
          AtspiStateSet* set = atspi_accessible_get_state_set(w);
          const bool active = set && atspi_state_set_contains(set, ATSPI_STATE_ACTIVE);
          if (set) g_object_unref(set);
          if (active || !chosen) {
            if (chosen) g_object_unref(chosen);
            chosen = w;
            if (active) break;
          } else {
            g_object_unref(w);
          }
        }
      });
      g_object_unref(app);
    });
    if (!chosen) return nullptr;
    return std::make_unique<AtspiElement>(chosen);
  }

  std::optional<std::string> application_title(std::int32_t pid) override {
    std::optional<std::string> name;
    atspi_run(nullptr, [&](std::unique_lock<std::mutex>& lock) {
      AtspiAccessible* app = application_of(pid, lock);
      if (!app) return;
      atspi_run_for(lock, app, [&](std::unique_lock<std::mutex>&) {
        GError* e = nullptr;
        name = take(atspi_accessible_get_name(app, &e));
        if (!ok(e) || (name && name->empty())) name.reset();
      });
      g_object_unref(app);
    });
    return name;
  }

  bool accessibility_reachable() override {
    bool started = false;
    atspi_run(nullptr, [&](std::unique_lock<std::mutex>&) { started = atspi_started(); });
    return started;
  }
  // The switches are the session's: the same for every application.
  std::optional<bool> reading_switch(std::int32_t, std::string_view name) override { return switches_.get(name); }
  bool switch_reading_on(std::int32_t, std::string_view name) override { return switches_.switch_on(name); }
  void set_messaging_timeout(std::chrono::milliseconds timeout) override {
    atspi_run(nullptr, [&](std::unique_lock<std::mutex>&) {
      if (atspi_started()) atspi_set_timeout(static_cast<gint>(timeout.count()), static_cast<gint>(timeout.count() * 4));
    });
  }

 private:
  // Searches the application `app` for its focused element into `found` (a new reference), with
  // `lock` held.
  static void search_application(std::unique_lock<std::mutex>& lock, AtspiAccessible* app, AtspiAccessible*& found) {
    atspi_run_for(lock, app, [&](std::unique_lock<std::mutex>& held) {
      atspi_accessible_clear_cache(app);
      found = collection_focused(app, held);
      if (found) return;
      SearchBudget budget;
      found = find_focused(app, budget, held);
    });
  }

  // The AT-SPI application of a process, with `lock` held on atspi_lock(); a new reference.
  static AtspiAccessible* application_of(std::int32_t pid, std::unique_lock<std::mutex>& lock) {
    if (!atspi_started()) return nullptr;
    atspi_dispatch_pending();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    GError* e = nullptr;
    AtspiAccessible* found = nullptr;
    const gint n = atspi_accessible_get_child_count(desktop, &e);
    for (gint i = 0; ok(e) && i < n && !found; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &e);
      if (!ok(e) || !app) continue;
      if (!atspi_adopt_connection(lock, app)) {
        g_object_unref(app);
        continue;
      }
      if (static_cast<std::int32_t>(atspi_accessible_get_process_id(app, &e)) == pid && ok(e)) {
        found = app;
      } else {
        g_object_unref(app);
      }
    }
    g_object_unref(desktop);
    return found;
  }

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

  // The windows the root window's property `name` lists (at most `limit`); none when it is unset.
  static std::vector<Window> root_windows(Display* d, const char* name, long limit) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> out;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, limit, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      const auto* windows = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Window>(windows[i]));
      XFree(data);
    }
    return out;
  }

  // Where no X11 display can be reached (a Wayland session without XWayland, whose windows no
  // client may list): the window that accessibility shows active, in the application it belongs
  // to, titled by its accessible name. Applications that show nothing to accessibility are not
  // seen.
  static std::optional<WindowOwner> active_accessible_window() {
    std::optional<WindowOwner> out;
    atspi_run(nullptr, [&](std::unique_lock<std::mutex>& lock) {
      if (!atspi_started()) return;
      atspi_dispatch_pending();
      AtspiAccessible* desktop = atspi_get_desktop(0);
      if (!desktop) return;
      GError* e = nullptr;
      const gint n = atspi_accessible_get_child_count(desktop, &e);
      for (gint i = 0; ok(e) && i < n && !out; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &e);
        if (!ok(e) || !app) continue;
        if (atspi_adopt_connection(lock, app)) {
          atspi_run_for(lock, app, [&](std::unique_lock<std::mutex>&) {
            GError* ae = nullptr;
            const auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(app, &ae));
            const gint windows = ok(ae) ? atspi_accessible_get_child_count(app, &ae) : 0;
            for (gint k = 0; ok(ae) && k < windows && !out; ++k) {
              AtspiAccessible* w = atspi_accessible_get_child_at_index(app, k, &ae);
              if (!ok(ae) || !w) continue;
              AtspiStateSet* set = atspi_accessible_get_state_set(w);
              if (set && atspi_state_set_contains(set, ATSPI_STATE_ACTIVE)) {
                auto title = take(atspi_accessible_get_name(w, nullptr));
                if (title && title->empty()) title.reset();
                out = WindowOwner{pid, std::move(title), 0};
              }
              if (set) g_object_unref(set);
              g_object_unref(w);
            }
          });
        }
        g_object_unref(app);
      }
      g_object_unref(desktop);
    });
    return out;
  }

  // The front window when the process owns it, else the first client window it owns.
  static Window window_of(Display* d, std::int32_t pid) {
    if (const Window front = front_window(d); front && window_pid(d, front) == pid) return front;
    for (const Window w : root_windows(d, "_NET_CLIENT_LIST", 4096)) {
      if (window_pid(d, w) == pid) return w;
    }
    return 0;
  }

  // The window manager's active window, else the toplevel holding the input focus.
  static Window front_window(Display* d) {
    const auto active = root_windows(d, "_NET_ACTIVE_WINDOW", 1);
    if (active.size() == 1 && active[0]) return active[0];
    Window w = 0;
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
  SessionReadingSwitches switches_;
};

}  // namespace

std::optional<std::string> subrole_of(std::string_view role_name, const std::map<std::string, std::string>& attributes,
                                      const std::vector<std::string>& child_icons) {
  if (role_name == "password text") return "AXSecureTextField";
  if (role_name != "entry" && role_name != "text") return std::nullopt;
  // Web content marks a search box by its role ("xml-roles", a space-separated list) or its
  // input type; a GTK search entry shows the find icon.
  if (const auto it = attributes.find("xml-roles"); it != attributes.end()) {
    std::string_view roles = it->second;
    while (!roles.empty()) {
      const auto end = std::min(roles.find(' '), roles.size());
      if (roles.substr(0, end) == "searchbox") return "AXSearchField";
      roles.remove_prefix(std::min(end + 1, roles.size()));
    }
  }
  if (const auto it = attributes.find("text-input-type"); it != attributes.end() && it->second == "search") {
    return "AXSearchField";
  }
  for (const auto& icon : child_icons) {
    if (icon == "edit-find-symbolic" || icon == "edit-find") return "AXSearchField";
  }
  return std::nullopt;
}

std::unique_ptr<Desktop> make_linux_desktop() { return std::make_unique<LinuxDesktop>(); }

AtspiAccessible* atspi_accessible_of(const AccessibleElement& element) {
  const auto* e = dynamic_cast<const AtspiElement*>(&element);
  return e ? static_cast<AtspiAccessible*>(g_object_ref(e->accessible())) : nullptr;
}

}  // namespace linux_impl
}  // namespace vireth::platform
