// The simulated desktop's services: the Keyboard, Pasteboard and Desktop interfaces over one
// SimDesktop, and its fields as accessibility elements.
#include <algorithm>
#include <array>
#include <string_view>

#include "common/utf16.h"
#include "platform/sim_desktop.h"
#include "platform/sim_keys.h"

namespace vireth::platform {

std::span<const std::pair<char32_t, std::uint16_t>> sim_us_key_codes();  // desktop.cpp

namespace {

using text_units::to_utf8;

// A key as the key listener numbers it: a modifier bit, or a key of the binding strings' table.
struct ListenerKey {
  std::uint32_t modifier = 0;
  std::uint8_t key = 114;
};

std::uint8_t listener_key_of(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<std::uint8_t>(c - U'a');
  if (c >= U'0' && c <= U'9') return static_cast<std::uint8_t>(26 + (c - U'0'));
  constexpr std::u32string_view kSymbols = U"-=[]\\;',./`";  // Minus (71) to Backtick (81)
  const auto at = kSymbols.find(c);
  return at == std::u32string_view::npos ? 114 : static_cast<std::uint8_t>(71 + at);
}

ListenerKey listener_key(const KeyId& key) {
  if (const auto* named = std::get_if<NamedKey>(&key)) {
    // In the order of NamedKey: Command, Control, Option and Shift are modifier bits, the others keys.
    static constexpr std::array<ListenerKey, 16> kNamed = {{{0x1}, {0x4}, {0x8}, {0x2}, {0, 67}, {0, 68}, {0, 69}, {0, 70},
                                                           {0, 63}, {0, 64}, {0, 57}, {0, 58}, {0, 60}, {0, 61}, {0, 59}, {0, 56}}};
    const auto index = static_cast<std::size_t>(*named);
    return index < kNamed.size() ? kNamed[index] : ListenerKey{};
  }
  const std::uint16_t code = std::get<RawKeyCode>(key).code;
  // The left and right key codes of the modifiers, and the Insert key.
  static constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 8> kModifierCodes = {{
      {55, 0x1}, {54, 0x20}, {56, 0x2}, {60, 0x40}, {59, 0x4}, {62, 0x80}, {58, 0x8}, {61, 0x100}}};
  for (const auto& [c, bit] : kModifierCodes)
    if (c == code) return {bit};
  if (code == 118) return {0, 62};
  for (const auto& [ch, c] : sim_us_key_codes())
    if (c == code) return {0, listener_key_of(ch)};
  return {};
}

class SimKeyboard final : public Keyboard {
 public:
  SimKeyboard(std::shared_ptr<SimDesktop> d, std::shared_ptr<SimKeys> listener)
      : d_(std::move(d)), listener_(std::move(listener)) {
    for (std::uint16_t c = 0; c <= 50; ++c) codes_.push_back(c);
  }
  KeyStatus key(KeyId key, KeyAction action) override {
    if (listener_ && grabbed(key, action)) return {};
    return d_->key(key, action);
  }
  KeyStatus enter_text(std::string_view text) override { return d_->enter_text(text); }
  int layout_count() override {
    return d_->edit([](SimDesktopState& s) { return s.layout_readable ? 1 : 0; });
  }
  std::span<const std::uint16_t> candidate_key_codes() override { return codes_; }
  std::optional<char32_t> translate(int, std::uint16_t code, bool primary) override {
    return d_->edit([&](SimDesktopState& s) -> std::optional<char32_t> {
      const auto it = s.layout.find(code);
      if (it == s.layout.end()) return std::nullopt;
      const char32_t ch = primary ? it->second.second : it->second.first;
      if (ch == 0) return std::nullopt;
      return ch;
    });
  }
  std::span<const std::pair<char32_t, std::uint16_t>> us_key_codes() override;
  std::uint16_t us_key_code_of_v() override { return 9; }
  ModifierFlags held_modifiers() override {
    return d_->edit([](SimDesktopState& s) {
      ModifierFlags f = s.user_held;
      if (s.user_held_polls > 0 && --s.user_held_polls == 0) s.user_held = {};
      for (auto k : s.pressed) {
        f.command |= k == NamedKey::Command;
        f.option |= k == NamedKey::Option;
        f.control |= k == NamedKey::Control;
        f.shift |= k == NamedKey::Shift;
      }
      return f;
    });
  }
  // The simulated user holds modifiers alone (`user_held`); synthetic presses are of modifiers.
  bool other_key_held() override { return false; }
  std::array<std::uint16_t, 2> modifier_key_codes(NamedKey modifier) override {
    switch (modifier) {
      case NamedKey::Command: return {55, 54};
      case NamedKey::Option: return {58, 61};
      case NamedKey::Control: return {59, 62};
      default: return {56, 60};
    }
  }

 private:
  // Hands the change to the key listener first; true when a grab took the key.
  bool grabbed(const KeyId& key, KeyAction action) {
    const ListenerKey k = listener_key(key);
    if (k.modifier) {
      if (action != KeyAction::Release) listener_->modifier(k.modifier, true);
      if (action != KeyAction::Press) listener_->modifier(k.modifier, false);
      return false;
    }
    if (k.key >= 114) return false;
    bool taken = false;
    if (action != KeyAction::Release) taken = listener_->key(k.key, true);
    if (action != KeyAction::Press) taken = listener_->key(k.key, false) || taken;
    return taken;
  }

  std::shared_ptr<SimDesktop> d_;
  std::shared_ptr<SimKeys> listener_;
  std::vector<std::uint16_t> codes_;
};

class SimPasteboard final : public Pasteboard {
 public:
  explicit SimPasteboard(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}
  std::optional<std::vector<PasteboardItem>> items() override {
    return d_->edit([](SimDesktopState& s) -> std::optional<std::vector<PasteboardItem>> {
      if (!s.pasteboard_available) return std::nullopt;
      return s.pasteboard;
    });
  }
  std::int64_t write(const std::vector<PasteboardItem>& items) override { return d_->write_pasteboard(items); }
  std::int64_t change_count() override {
    return d_->edit([](SimDesktopState& s) { return s.pasteboard_available ? s.change_count : std::int64_t{-1}; });
  }

 private:
  std::shared_ptr<SimDesktop> d_;
};

// A field of an application, or one of its ancestors (depth above 0).
class SimElement final : public AccessibleElement {
 public:
  SimElement(std::shared_ptr<SimDesktop> d, std::int32_t pid, int index, int depth)
      : d_(std::move(d)), pid_(pid), index_(index), depth_(depth) {}

  std::optional<std::int32_t> pid() const override {
    return read<std::optional<std::int32_t>>([&](SimApp& a, SimField& f) { return f.element_pid.value_or(a.pid); });
  }
  std::uint64_t hash() const override {
    return (static_cast<std::uint64_t>(pid_) << 20) ^ (static_cast<std::uint64_t>(index_) << 8) ^
           static_cast<std::uint64_t>(depth_);
  }
  std::optional<std::string> string_attribute(std::string_view name) const override {
    return read<std::optional<std::string>>([&](SimApp&, SimField& f) -> std::optional<std::string> {
      if (depth_ > 0) {
        if (name == "AXRole") return f.ancestor_roles[static_cast<std::size_t>(depth_ - 1)];
        return std::nullopt;
      }
      auto present = [](const std::string& v) -> std::optional<std::string> {
        if (v.empty()) return std::nullopt;
        return v;
      };
      if (name == "AXRole") return f.role;
      if (name == "AXSubrole") return present(f.subrole);
      if (name == "AXDescription") return present(f.description);
      if (name == "AXTitle") return present(f.title);
      if (name == "AXPlaceholderValue") return present(f.placeholder);
      if (name == "AXValue") return f.reports_value ? std::optional<std::string>(to_utf8(f.value)) : std::nullopt;
      if (name == "AXSelectedText") {
        if (!f.reports_selected_text) return std::nullopt;
        const auto sel = clamp(f, f.selection());
        return to_utf8(std::u16string_view(f.value).substr(static_cast<std::size_t>(sel.location),
                                                           static_cast<std::size_t>(sel.length)));
      }
      return std::nullopt;
    });
  }
  bool editable() const override {
    return read<bool>([&](SimApp&, SimField& f) { return depth_ == 0 && f.editable; });
  }
  // The field's character count in UTF-16 units, as the text elements of the desktops answer it.
  std::optional<std::int64_t> number_attribute(std::string_view name) const override {
    return read<std::optional<std::int64_t>>([&](SimApp&, SimField& f) -> std::optional<std::int64_t> {
      if (depth_ > 0 || name != "AXNumberOfCharacters" || !f.reports_value) return std::nullopt;
      return static_cast<std::int64_t>(f.value.size());
    });
  }
  bool set_focused() override {
    return read<bool>([&](SimApp& a, SimField&) {
      if (depth_ > 0) return false;
      a.focused = index_;
      return true;
    });
  }
  std::unique_ptr<AccessibleElement> parent() const override {
    const bool has = read<bool>([&](SimApp&, SimField& f) {
      return depth_ < static_cast<int>(f.ancestor_roles.size());
    });
    if (!has) return nullptr;
    return std::make_unique<SimElement>(d_, pid_, index_, depth_ + 1);
  }
  std::optional<TextRange> selected_range() const override {
    return read<std::optional<TextRange>>([&](SimApp&, SimField& f) -> std::optional<TextRange> {
      if (depth_ > 0 || !f.reports_range) return std::nullopt;
      return clamp(f, f.selection());
    });
  }
  bool set_selected_range(TextRange range) override {
    return read<bool>([&](SimApp&, SimField& f) {
      const auto size = static_cast<std::int64_t>(f.value.size());
      if (depth_ > 0 || !f.reports_range || range.location < 0 || range.length < 0 ||
          range.location + range.length > size) {
        return false;
      }
      f.anchor = range.location;
      f.focus = range.location + range.length;
      return true;
    });
  }
  std::optional<std::string> text_for_range(TextRange range) const override {
    return read<std::optional<std::string>>([&](SimApp&, SimField& f) -> std::optional<std::string> {
      if (depth_ > 0 || !valid(f, range)) return std::nullopt;
      return to_utf8(std::u16string_view(f.value).substr(static_cast<std::size_t>(range.location),
                                                         static_cast<std::size_t>(range.length)));
    });
  }
  std::optional<AttributedText> attributed_text(TextRange range) const override {
    return read<std::optional<AttributedText>>([&](SimApp&, SimField& f) -> std::optional<AttributedText> {
      if (depth_ > 0 || !f.reports_styles || !valid(f, range)) return std::nullopt;
      f.styles.resize(f.value.size(), f.typing_style);
      AttributedText out;
      out.text = to_utf8(std::u16string_view(f.value).substr(static_cast<std::size_t>(range.location),
                                                             static_cast<std::size_t>(range.length)));
      for (auto i = range.location; i < range.location + range.length; ++i) {
        const auto& st = f.styles[static_cast<std::size_t>(i)];
        TextRunAttributes a{st.font_family, st.font_family, st.font_size, st.bold, st.italic,
                            st.underline, st.strikethrough, st.colour};
        if (!out.runs.empty() && out.runs.back().attributes == a) {
          ++out.runs.back().length;
        } else {
          out.runs.push_back({1, a});
        }
      }
      return out;
    });
  }
  std::optional<std::int64_t> caret_line_offset() const override {
    return read<std::optional<std::int64_t>>([&](SimApp&, SimField& f) -> std::optional<std::int64_t> {
      if (depth_ > 0 || !f.knows_lines) return std::nullopt;
      const auto caret = clamp(f, f.selection()).location;
      const auto nl = f.value.rfind(u'\n', caret == 0 ? 0 : static_cast<std::size_t>(caret - 1));
      if (caret == 0) return 0;
      return nl == std::u16string::npos ? caret : caret - static_cast<std::int64_t>(nl) - 1;
    });
  }

 private:
  static TextRange clamp(const SimField& f, TextRange r) {
    const auto size = static_cast<std::int64_t>(f.value.size());
    const auto loc = std::clamp<std::int64_t>(r.location, 0, size);
    return {loc, std::clamp<std::int64_t>(r.length, 0, size - loc)};
  }
  static bool valid(const SimField& f, TextRange r) {
    return r.location >= 0 && r.length >= 0 && r.location + r.length <= static_cast<std::int64_t>(f.value.size());
  }
  // Runs `f` on the element's field; an application or field that went away reads as absent.
  template <class R, class F>
  R read(F&& f) const {
    return d_->edit([&](SimDesktopState& s) -> R {
      SimApp* a = s.app(pid_);
      if (!s.accessibility || !a || index_ >= static_cast<int>(a->fields.size())) return R{};
      return f(*a, a->fields[static_cast<std::size_t>(index_)]);
    });
  }

  std::shared_ptr<SimDesktop> d_;
  std::int32_t pid_;
  int index_;
  int depth_;

 public:
  std::int32_t app_pid() const { return pid_; }
  int field_index() const { return depth_ == 0 ? index_ : -1; }
};

class SimElementWatch final : public ElementWatch {
 public:
  SimElementWatch(std::shared_ptr<SimDesktop> d, std::uint64_t id) : d_(std::move(d)), id_(id) {}
  ~SimElementWatch() override { d_->remove_field_watcher(id_); }

 private:
  std::shared_ptr<SimDesktop> d_;
  std::uint64_t id_;
};

// An element of an application's tree; a node that shows a text field reads its text, caret and
// selection through that field.
class SimNodeElement final : public AccessibleElement {
 public:
  SimNodeElement(std::shared_ptr<SimDesktop> d, std::int32_t pid, int node) : d_(std::move(d)), pid_(pid), node_(node) {
    const int field = with_node<int>([](SimApp&, SimNode& n) { return n.field; });
    if (field >= 0) field_ = std::make_unique<SimElement>(d_, pid_, field, 0);
  }
  std::optional<std::int32_t> pid() const override {
    return with_node<std::optional<std::int32_t>>([](SimApp& a, SimNode&) { return a.pid; });
  }
  std::uint64_t hash() const override {
    return (static_cast<std::uint64_t>(pid_) << 32) ^ (std::uint64_t{1} << 31) ^ static_cast<std::uint64_t>(node_);
  }
  std::optional<std::string> string_attribute(std::string_view name) const override {
    auto own = with_node<std::optional<std::string>>([&](SimApp&, SimNode& n) -> std::optional<std::string> {
      if (name == "AXRole") return n.role.empty() ? std::nullopt : std::optional(n.role);
      if (name == "AXSubrole") return n.subrole.empty() ? std::nullopt : std::optional(n.subrole);
      const auto it = n.strings.find(std::string(name));
      if (it == n.strings.end()) return std::nullopt;
      return it->second;
    });
    if (own || !field_ || name == "AXRole" || name == "AXSubrole") return own;
    return field_->string_attribute(name);
  }
  bool editable() const override { return field_ && field_->editable(); }
  bool set_focused() override {
    return with_node<bool>([&](SimApp& a, SimNode& n) {
      a.focused_node = node_;
      a.focused = n.field;
      return true;
    });
  }
  std::unique_ptr<AccessibleElement> parent() const override {
    const int p = with_node<int>([](SimApp&, SimNode& n) { return n.parent; }, -1);
    if (p < 0) return nullptr;
    return std::make_unique<SimNodeElement>(d_, pid_, p);
  }
  std::vector<std::unique_ptr<AccessibleElement>> children() const override {
    const auto kids = with_node<std::vector<int>>([](SimApp&, SimNode& n) { return n.children; });
    std::vector<std::unique_ptr<AccessibleElement>> out;
    for (int k : kids) out.push_back(std::make_unique<SimNodeElement>(d_, pid_, k));
    return out;
  }
  std::optional<std::int64_t> number_attribute(std::string_view name) const override {
    return with_node<std::optional<std::int64_t>>([&](SimApp& a, SimNode& n) -> std::optional<std::int64_t> {
      if (name != "AXNumberOfCharacters") return std::nullopt;
      if (n.characters) return n.characters;
      if (n.field >= 0) return static_cast<std::int64_t>(a.fields[static_cast<std::size_t>(n.field)].value.size());
      return std::nullopt;
    });
  }
  std::optional<std::vector<std::string>> string_list_attribute(std::string_view name) const override {
    return with_node<std::optional<std::vector<std::string>>>(
        [&](SimApp&, SimNode& n) { return name == "AXDOMClassList" ? n.classes : std::nullopt; });
  }
  std::optional<ElementFrame> frame() const override {
    return with_node<std::optional<ElementFrame>>([](SimApp&, SimNode& n) { return n.frame; });
  }
  std::optional<double> value_fraction() const override {
    return with_node<std::optional<double>>([](SimApp&, SimNode& n) { return n.value; });
  }
  bool set_value_fraction(double fraction) override {
    return with_node<bool>([&](SimApp&, SimNode& n) {
      if (!n.value || n.value_refused) return false;
      if (!n.value_ignored) n.value = std::clamp(fraction, 0.0, 1.0);
      return true;
    });
  }
  std::optional<TextRange> selected_range() const override {
    return answers() && field_ ? field_->selected_range() : std::nullopt;
  }
  bool set_selected_range(TextRange range) override { return answers() && field_ && field_->set_selected_range(range); }
  std::optional<std::string> text_for_range(TextRange range) const override {
    return answers() && field_ ? field_->text_for_range(range) : std::nullopt;
  }
  std::optional<AttributedText> attributed_text(TextRange range) const override {
    return answers() && field_ ? field_->attributed_text(range) : std::nullopt;
  }
  std::optional<std::int64_t> caret_line_offset() const override {
    return answers() && field_ ? field_->caret_line_offset() : std::nullopt;
  }

 private:
  // One request: counted, and unanswered when the application is slower than the timeout.
  bool answers() const {
    return d_->edit([&](SimDesktopState& s) {
      ++s.accessibility_reads;
      SimApp* a = s.app(pid_);
      return s.accessibility && a && a->reply_ms <= s.messaging_timeout_ms;
    });
  }
  template <class R, class F>
  R with_node(F&& f, R absent = R{}) const {
    return d_->edit([&](SimDesktopState& s) -> R {
      ++s.accessibility_reads;
      SimApp* a = s.app(pid_);
      if (!s.accessibility || !a || a->reply_ms > s.messaging_timeout_ms || node_ < 0 ||
          node_ >= static_cast<int>(a->nodes.size())) {
        return absent;
      }
      return f(*a, a->nodes[static_cast<std::size_t>(node_)]);
    });
  }

  std::shared_ptr<SimDesktop> d_;
  std::int32_t pid_;
  int node_;
  std::unique_ptr<SimElement> field_;
};

class SimDesktopService final : public Desktop {
 public:
  explicit SimDesktopService(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}
  std::optional<WindowOwner> front_window_owner() override {
    return d_->edit([](SimDesktopState& s) -> std::optional<WindowOwner> {
      SimApp* a = s.front();
      if (!a) return std::nullopt;
      return WindowOwner{a->pid, a->title_in_window_list ? a->window_title : std::nullopt, a->window_number};
    });
  }
  std::string application_id(std::int32_t pid) override {
    return d_->edit([&](SimDesktopState& s) {
      SimApp* a = s.app(pid);
      return a ? a->app_id : std::string();
    });
  }
  std::optional<std::string> focused_window_title(std::int32_t pid) override {
    return d_->edit([&](SimDesktopState& s) -> std::optional<std::string> {
      SimApp* a = s.app(pid);
      if (!a || !s.accessibility) return std::nullopt;
      return a->window_title;
    });
  }
  std::unique_ptr<AccessibleElement> focused_element() override {
    const bool fails = d_->edit([](SimDesktopState& s) { return s.system_focus_fails; });
    if (fails) return nullptr;
    const auto front = front_window_owner();
    return front ? focused_of(front->pid) : nullptr;
  }
  std::unique_ptr<AccessibleElement> application_focused_element(std::int32_t pid) override { return focused_of(pid); }
  std::unique_ptr<AccessibleElement> focused_window(std::int32_t pid) override {
    const bool has = d_->edit([&](SimDesktopState& s) {
      SimApp* a = s.app(pid);
      return s.accessibility && a && !a->nodes.empty() && a->reply_ms <= s.messaging_timeout_ms;
    });
    if (!has) return nullptr;
    return std::make_unique<SimNodeElement>(d_, pid, 0);
  }
  std::optional<std::string> application_title(std::int32_t pid) override {
    return d_->edit([&](SimDesktopState& s) -> std::optional<std::string> {
      SimApp* a = s.app(pid);
      if (!s.accessibility || !a || a->name.empty()) return std::nullopt;
      return a->name;
    });
  }
  std::int32_t own_pid() override {
    return d_->edit([](SimDesktopState& s) { return s.own_pid; });
  }
  std::vector<WindowOwner> window_list() override {
    return d_->edit([](SimDesktopState& s) {
      std::vector<WindowOwner> out;
      for (const auto& a : s.apps)
        if (a.hidden != true) out.push_back(WindowOwner{a.pid, a.title_in_window_list ? a.window_title : std::nullopt, a.window_number});
      return out;
    });
  }
  std::vector<std::int32_t> visible_window_pids() override {
    return d_->edit([](SimDesktopState& s) {
      std::vector<std::int32_t> out;
      for (const auto& a : s.apps) {
        if (a.hidden != true && std::find(out.begin(), out.end(), a.pid) == out.end()) out.push_back(a.pid);
      }
      return out;
    });
  }
  std::optional<bool> application_hidden(std::int32_t pid) override {
    return d_->edit([&](SimDesktopState& s) -> std::optional<bool> {
      SimApp* a = s.app(pid);
      return a ? a->hidden : std::nullopt;
    });
  }
  bool show_application(std::int32_t pid) override {
    return d_->edit([&](SimDesktopState& s) {
      SimApp* a = s.app(pid);
      if (!a || !a->hidden) return false;
      a->hidden = false;
      return true;
    });
  }
  bool accessibility_reachable() override {
    return d_->edit([](SimDesktopState& s) { return s.accessibility; });
  }
  std::optional<bool> reading_switch(std::int32_t pid, std::string_view name) override {
    return d_->edit([&](SimDesktopState& s) -> std::optional<bool> {
      SimApp* a = s.app(pid);
      if (!a) return std::nullopt;
      const auto it = a->reading_switches.find(std::string(name));
      if (it == a->reading_switches.end()) return std::nullopt;
      return it->second;
    });
  }
  bool switch_reading_on(std::int32_t pid, std::string_view name) override {
    return d_->edit([&](SimDesktopState& s) {
      SimApp* a = s.app(pid);
      if (!a || std::ranges::find(a->refused_switches, name) != a->refused_switches.end()) return false;
      const auto it = a->reading_switches.find(std::string(name));
      if (it == a->reading_switches.end()) return false;
      it->second = true;
      return true;
    });
  }
  void set_messaging_timeout(std::chrono::milliseconds timeout) override {
    d_->edit([&](SimDesktopState& s) { s.messaging_timeout_ms = timeout.count(); });
  }

  std::unique_ptr<ElementWatch> watch_element(const AccessibleElement& element,
                                              std::function<void(ElementEvent)> on_event) override {
    const auto* sim = dynamic_cast<const SimElement*>(&element);
    if (!sim || sim->field_index() < 0) return nullptr;
    return std::make_unique<SimElementWatch>(d_, d_->add_field_watcher(sim->app_pid(), sim->field_index(), std::move(on_event)));
  }

 private:
  std::unique_ptr<AccessibleElement> focused_of(std::int32_t pid) {
    const auto where = d_->edit([&](SimDesktopState& s) -> std::optional<std::pair<int, bool>> {
      SimApp* a = s.app(pid);
      if (!s.accessibility || !a || a->reply_ms > s.messaging_timeout_ms) return std::nullopt;
      if (!a->nodes.empty()) {
        if (a->focused_node < 0) return std::nullopt;
        return std::pair{a->focused_node, true};
      }
      if (a->focused < 0 || a->focused >= static_cast<int>(a->fields.size())) return std::nullopt;
      return std::pair{a->focused, false};
    });
    if (!where) return nullptr;
    if (where->second) return std::make_unique<SimNodeElement>(d_, pid, where->first);
    return std::make_unique<SimElement>(d_, pid, where->first, 0);
  }

 public:
  std::string own_application_id() override {
    return d_->edit([](SimDesktopState& s) { return s.own_app_id; });
  }

 private:
  std::shared_ptr<SimDesktop> d_;
};

std::span<const std::pair<char32_t, std::uint16_t>> SimKeyboard::us_key_codes() { return sim_us_key_codes(); }

class SimPointer final : public Pointer {
 public:
  explicit SimPointer(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}
  std::expected<void, std::string> move_to(double x, double y) override {
    d_->edit([&](SimDesktopState& s) {
      s.pointer = std::pair{x, y};
      s.pointer_log.push_back("move " + number(x) + " " + number(y));
    });
    return {};
  }
  std::expected<void, std::string> click() override {
    d_->edit([](SimDesktopState& s) {
      const auto [x, y] = s.pointer.value_or(std::pair{0.0, 0.0});
      s.pointer_log.push_back("click " + number(x) + " " + number(y));
      SimApp* a = s.front();
      if (!a) return;
      for (std::size_t i = 0; i < a->nodes.size(); ++i) {
        const auto& n = a->nodes[i];
        if (n.field < 0 || !n.frame) continue;
        if (x >= n.frame->x && x < n.frame->x + n.frame->width && y >= n.frame->y && y < n.frame->y + n.frame->height) {
          a->focused_node = static_cast<int>(i);
          a->focused = n.field;
          return;
        }
      }
    });
    return {};
  }

 private:
  static std::string number(double v) {
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.ends_with('.')) text.pop_back();
    return text;
  }
  std::shared_ptr<SimDesktop> d_;
};

}  // namespace

std::unique_ptr<Pointer> sim_pointer_service(std::shared_ptr<SimDesktop> d) { return std::make_unique<SimPointer>(d); }
std::unique_ptr<Keyboard> sim_keyboard_service(std::shared_ptr<SimDesktop> d, std::shared_ptr<SimKeys> listener) {
  return std::make_unique<SimKeyboard>(std::move(d), std::move(listener));
}
std::unique_ptr<Pasteboard> sim_pasteboard_service(std::shared_ptr<SimDesktop> d) { return std::make_unique<SimPasteboard>(d); }
std::unique_ptr<Desktop> sim_desktop_service(std::shared_ptr<SimDesktop> d) { return std::make_unique<SimDesktopService>(d); }

}  // namespace vireth::platform
