// The simulated desktop's editor: keys, text entry and pastes applied to the focused field as a
// real editor applies them, with undo, and the clipboard with its change count.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "platform/sim_desktop.h"

namespace vireth::platform {
namespace {

using text_units::to_utf16;
using text_units::to_utf8;

// The Apple US keyboard's codes of the 47 character keys.
constexpr std::array<std::pair<char32_t, std::uint16_t>, 47> kUsKeys = {{
    {U'a', 0},  {U's', 1},  {U'd', 2},  {U'f', 3},  {U'h', 4},  {U'g', 5},  {U'z', 6},  {U'x', 7},
    {U'c', 8},  {U'v', 9},  {U'b', 11}, {U'q', 12}, {U'w', 13}, {U'e', 14}, {U'r', 15}, {U'y', 16},
    {U't', 17}, {U'1', 18}, {U'2', 19}, {U'3', 20}, {U'4', 21}, {U'6', 22}, {U'5', 23}, {U'=', 24},
    {U'9', 25}, {U'7', 26}, {U'-', 27}, {U'8', 28}, {U'0', 29}, {U']', 30}, {U'o', 31}, {U'u', 32},
    {U'[', 33}, {U'i', 34}, {U'p', 35}, {U'l', 37}, {U'j', 38}, {U'\'', 39}, {U'k', 40}, {U';', 41},
    {U'\\', 42}, {U',', 43}, {U'/', 44}, {U'n', 45}, {U'm', 46}, {U'.', 47}, {U'`', 50},
}};
constexpr std::uint16_t kInsertCode = 118;

constexpr std::array<const char*, 16> kKeyNames = {
    "Command", "Control", "Option", "Shift", "Left",      "Right",  "Up",     "Down",
    "Home",    "End",     "Return", "Tab",   "Backspace", "Delete", "Escape", "Space"};

bool is_modifier(NamedKey k) { return k <= NamedKey::Shift; }

bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool ascii_lower_starts_with(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The text of the tag at the start of `tag` ("<li class=x>" gives "li", "</ol>" gives "/ol").
std::string tag_name(std::string_view tag) {
  std::string name;
  for (std::size_t i = 1; i < tag.size(); ++i) {
    char c = tag[i];
    if (c == ' ' || c == '>' || c == '\t' || c == '\n' || (c == '/' && !name.empty())) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    name += c;
  }
  return name;
}

// What a word processor makes of a pasted HTML fragment that holds a list: each block (paragraph,
// heading, division, list item) a line of its own, each list item with its marker between tabs,
// numbered from 1 in an ordered list; line breaks kept, the other tags dropped and the common
// entities decoded. None when the fragment holds no list.
std::optional<std::string> rich_list_text(std::string_view html) {
  std::string lowered(html);
  for (auto& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lowered.find("<ol") == std::string::npos && lowered.find("<ul") == std::string::npos) return std::nullopt;
  static constexpr std::array<std::string_view, 12> kBlocks = {"p", "div", "li", "ol", "ul", "h1", "h2", "h3", "h4", "blockquote", "pre", "table"};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities = {
      {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}}};
  struct List {
    bool ordered;
    int items = 0;
  };
  std::vector<List> lists;
  std::string out;
  bool line_due = false;  // a block began or ended: the next text starts a line
  const auto start_line = [&] {
    if (line_due && !out.empty() && out.back() != '\n') out += '\n';
    line_due = false;
  };
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      const auto end = html.find('>', i);
      if (end == std::string_view::npos) break;
      const std::string name = tag_name(html.substr(i, end - i + 1));
      const bool closing = name.starts_with('/');
      const std::string_view bare = closing ? std::string_view(name).substr(1) : std::string_view(name);
      if (std::find(kBlocks.begin(), kBlocks.end(), bare) != kBlocks.end()) line_due = true;
      if (!closing && (bare == "ol" || bare == "ul")) lists.push_back({bare == "ol"});
      if (closing && (bare == "ol" || bare == "ul") && !lists.empty()) lists.pop_back();
      if (!closing && bare == "li") {
        start_line();
        const std::string marker = lists.empty() || !lists.back().ordered ? std::string("\xE2\x80\xA2")
                                                                          : std::to_string(++lists.back().items);
        out += "\t" + marker + "\t";
      }
      if (bare == "br") {
        out += '\n';
        line_due = false;
      }
      i = end + 1;
      continue;
    }
    if (line_due && (html[i] == ' ' || html[i] == '\t' || html[i] == '\n' || html[i] == '\r')) {
      ++i;  // white space between blocks
      continue;
    }
    start_line();
    if (html[i] == '&') {
      const auto entity = std::find_if(kEntities.begin(), kEntities.end(), [&](const auto& e) { return ascii_lower_starts_with(html.substr(i), e.first); });
      if (entity != kEntities.end()) {
        out += entity->second;
        i += entity->first.size();
        continue;
      }
    }
    if (html[i] != '\n' && html[i] != '\r') out += html[i];
    ++i;
  }
  return out;
}

class Editor {
 public:
  Editor(SimDesktopState& s, SimField& f) : s_(s), f_(f) {
    f_.styles.resize(f_.value.size(), f_.typing_style);
    f_.anchor = std::clamp<std::int64_t>(f_.anchor, 0, size());
    f_.focus = std::clamp<std::int64_t>(f_.focus, 0, size());
  }

  bool held(NamedKey k) const {
    return std::find(s_.pressed.begin(), s_.pressed.end(), k) != s_.pressed.end();
  }

  void insert(std::u16string_view text, const std::optional<SimTextStyle>& style) {
    if (!f_.editable) return;
    remember();
    const auto sel = f_.selection();
    const auto at = static_cast<std::size_t>(sel.location);
    SimTextStyle st = style ? *style : style_at(at);
    f_.value.replace(at, static_cast<std::size_t>(sel.length), text);
    f_.styles.erase(f_.styles.begin() + static_cast<std::ptrdiff_t>(at),
                    f_.styles.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(sel.length)));
    f_.styles.insert(f_.styles.begin() + static_cast<std::ptrdiff_t>(at), text.size(), st);
    f_.anchor = f_.focus = sel.location + static_cast<std::int64_t>(text.size());
  }

  void erase(bool forward) {
    if (!f_.editable) return;
    auto sel = f_.selection();
    if (sel.length == 0) {
      if (forward) {
        if (sel.location >= size()) return;
        sel.length = step(sel.location, +1) - sel.location;
      } else {
        if (sel.location == 0) return;
        const auto from = step(sel.location, -1);
        sel = {from, sel.location - from};
      }
    }
    f_.anchor = sel.location;
    f_.focus = sel.location + sel.length;
    insert(u"", std::nullopt);
  }

  void move(int dir, bool extend, bool to_edge) {
    const auto sel = f_.selection();
    std::int64_t target;
    if (to_edge) {
      target = dir < 0 ? 0 : size();
    } else if (!extend && sel.length > 0) {
      target = dir < 0 ? sel.location : sel.location + sel.length;
    } else {
      target = step(f_.focus, dir);
    }
    f_.focus = target;
    if (!extend) f_.anchor = target;
  }

  // To the start of the word before the caret (dir < 0) or the end of the one after it: the
  // white space and punctuation next to the caret are passed first, then the word.
  void move_word(int dir, bool extend) {
    const auto sel = f_.selection();
    std::int64_t at = extend ? f_.focus : (dir < 0 ? sel.location : sel.location + sel.length);
    const auto word_unit = [&](std::int64_t i) {
      const char16_t u = f_.value[static_cast<std::size_t>(i)];
      return (u >= 0x80 && (u < 0xD800 || u > 0xDFFF)) || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'\'';
    };
    if (dir < 0) {
      while (at > 0 && !word_unit(at - 1)) --at;
      while (at > 0 && word_unit(at - 1)) --at;
    } else {
      while (at < size() && !word_unit(at)) ++at;
      while (at < size() && word_unit(at)) ++at;
    }
    f_.focus = at;
    if (!extend) f_.anchor = at;
  }

  // A chat input's send: the message leaves and the field is empty again.
  void send_message() {
    ++f_.submits;
    remember();
    f_.value.clear();
    f_.styles.clear();
    f_.anchor = f_.focus = 0;
  }

  void select_all() {
    f_.anchor = 0;
    f_.focus = size();
  }

  std::u16string selected() const {
    const auto sel = f_.selection();
    return f_.value.substr(static_cast<std::size_t>(sel.location), static_cast<std::size_t>(sel.length));
  }

  void toggle(bool SimTextStyle::*flag) {
    const auto sel = f_.selection();
    if (sel.length == 0) {
      f_.typing_style.*flag = !(f_.typing_style.*flag);
      return;
    }
    remember();
    bool all_on = true;
    for (auto i = sel.location; i < sel.location + sel.length; ++i) all_on = all_on && f_.styles[static_cast<std::size_t>(i)].*flag;
    for (auto i = sel.location; i < sel.location + sel.length; ++i) f_.styles[static_cast<std::size_t>(i)].*flag = !all_on;
  }

  void undo(bool redo) {
    auto& from = redo ? f_.redo_stack : f_.undo_stack;
    auto& to = redo ? f_.undo_stack : f_.redo_stack;
    if (from.empty()) return;
    to.push_back({f_.value, f_.styles, f_.anchor, f_.focus});
    const auto snap = from.back();
    from.pop_back();
    f_.value = snap.value;
    f_.styles = snap.styles;
    f_.anchor = snap.anchor;
    f_.focus = snap.focus;
  }

  void submit_or_break() {
    if (f_.multi_line) {
      insert(u"\n", std::nullopt);
    } else {
      ++f_.submits;
    }
  }

  // Pastes the clipboard's first item: RTF in its own style, HTML with the formats its tags name,
  // plain text in the style at the caret; `plain_only` pastes the text in the caret's style.
  void paste(bool plain_only) {
    if (s_.pasteboard.empty()) return;
    const auto& item = s_.pasteboard.front();
    auto find = [&](const char* type) -> const std::string* {
      for (const auto& e : item.entries) {
        if (e.type == type) return &e.data;
      }
      return nullptr;
    };
    const auto* plain = find(kPlainTextType);
    if (!plain) return;
    std::optional<SimTextStyle> style;
    if (!plain_only) {
      if (const auto* rtf = find(kRtfType)) {
        style = rtf_style(*rtf);
      } else if (const auto* html = find(kHtmlType)) {
        SimTextStyle st = style_at(static_cast<std::size_t>(f_.selection().location));
        st.bold = html->find("<b>") != std::string::npos || html->find("<strong>") != std::string::npos;
        st.italic = html->find("<i>") != std::string::npos || html->find("<em>") != std::string::npos;
        st.underline = html->find("<u>") != std::string::npos;
        st.strikethrough = html->find("<s>") != std::string::npos;
        style = st;
      }
    }
    auto text = to_utf16(*plain);
    if (const auto* html = find(kHtmlType); html && !plain_only && f_.rich_document) {
      if (auto listed = rich_list_text(*html)) text = to_utf16(*listed);
    }
    if (f_.drops_pasted_leading_space && !text.empty() && text.front() == u' ') text.erase(0, 1);
    insert(text, style);
  }

  void copy(bool cut) {
    if (f_.selection().length == 0) return;
    PasteboardItem item{{{kPlainTextType, to_utf8(selected())}}};
    write_pasteboard(s_, {item});
    if (cut) erase(false);
  }

  static std::int64_t write_pasteboard(SimDesktopState& s, const std::vector<PasteboardItem>& items) {
    if (!s.pasteboard_available) return -1;
    if (s.failing_pasteboard_writes > 0) {
      --s.failing_pasteboard_writes;
      return -1;
    }
    s.pasteboard = items;
    s.pasteboard_written_at = std::chrono::steady_clock::now();
    return ++s.change_count;
  }

 private:
  std::int64_t size() const { return static_cast<std::int64_t>(f_.value.size()); }

  // The next caret stop in a direction, keeping surrogate pairs whole.
  std::int64_t step(std::int64_t at, int dir) const {
    if (dir < 0) {
      if (at <= 0) return 0;
      --at;
      if (at > 0 && is_low_surrogate(f_.value[static_cast<std::size_t>(at)])) --at;
      return at;
    }
    if (at >= size()) return size();
    ++at;
    if (at < size() && is_low_surrogate(f_.value[static_cast<std::size_t>(at)])) ++at;
    return at;
  }

  SimTextStyle style_at(std::size_t at) const {
    if (at > 0 && at <= f_.styles.size()) return f_.styles[at - 1];
    if (!f_.styles.empty()) return f_.styles.front();
    return f_.typing_style;
  }

  // The style an RTF paste sets: its first font, its size in half-points and the emphasis words.
  SimTextStyle rtf_style(const std::string& rtf) const {
    SimTextStyle st = style_at(static_cast<std::size_t>(f_.selection().location));
    const std::string font_tag = "\\fcharset0 ";
    if (const auto at = rtf.find(font_tag); at != std::string::npos) {
      const auto start = at + font_tag.size();
      st.font_family = rtf.substr(start, rtf.find(';', start) - start);
    }
    if (const auto at = rtf.find("\\fs"); at != std::string::npos) {
      st.font_size = std::atoi(rtf.c_str() + at + 3) / 2.0;
    }
    auto word = [&](const char* on, const char* off, bool& flag) {
      if (rtf.find(off) != std::string::npos) {
        flag = false;
      } else if (rtf.find(on) != std::string::npos) {
        flag = true;
      }
    };
    word("\\b ", "\\b0", st.bold);
    word("\\i ", "\\i0", st.italic);
    word("\\ul ", "\\ulnone", st.underline);
    word("\\strike ", "\\strike0", st.strikethrough);
    return st;
  }

  void remember() {
    f_.undo_stack.push_back({f_.value, f_.styles, f_.anchor, f_.focus});
    f_.redo_stack.clear();
  }

  SimDesktopState& s_;
  SimField& f_;
};

std::string describe(const KeyId& key, KeyAction action) {
  static constexpr std::array<const char*, 3> kActions = {"press", "release", "click"};
  std::string out = kActions[static_cast<std::size_t>(action)];
  if (const auto* named = std::get_if<NamedKey>(&key)) return out + " " + kKeyNames[static_cast<std::size_t>(*named)];
  return out + " key " + std::to_string(std::get<RawKeyCode>(key).code);
}

// Command+F: the focus goes to the application's find field with its text selected.
void open_find(SimApp& app) {
  if (app.find_field < 0 || app.find_field >= static_cast<int>(app.fields.size()) || app.focused == app.find_field) return;
  app.find_return = app.focused;
  app.focused = app.find_field;
  auto& find = app.fields[static_cast<std::size_t>(app.find_field)];
  find.anchor = 0;
  find.focus = static_cast<std::int64_t>(find.value.size());
}

bool in_find(const SimApp& app) {
  return app.find_return >= 0 && app.find_return < static_cast<int>(app.fields.size()) && app.focused == app.find_field;
}

// Return in the find field: the next match after the searched field's selection, wrapping round.
void find_next(SimApp& app) {
  const auto& needle = app.fields[static_cast<std::size_t>(app.find_field)].value;
  auto& target = app.fields[static_cast<std::size_t>(app.find_return)];
  if (needle.empty()) return;
  const auto sel = target.selection();
  auto at = target.value.find(needle, static_cast<std::size_t>(sel.location + sel.length));
  if (at == std::u16string::npos) at = target.value.find(needle);
  if (at == std::u16string::npos) return;
  target.anchor = static_cast<std::int64_t>(at);
  target.focus = static_cast<std::int64_t>(at + needle.size());
}

bool command_held(const SimDesktopState& s) {
  return std::find(s.pressed.begin(), s.pressed.end(), NamedKey::Command) != s.pressed.end();
}

// The browser's window keys on a page in front: reload, send and close. True when the key was one.
bool apply_page_key(SimDesktopState& s, const KeyId& key) {
  SimApp* front = s.front();
  if (!front || !front->page || !command_held(s)) return false;
  if (const auto* named = std::get_if<NamedKey>(&key)) {
    if (*named != NamedKey::Return) return false;
    if (!front->window_title || !front->window_title->starts_with("SENT ")) front->window_title = "SENT " + front->window_title.value_or("");
    return true;
  }
  const auto it = s.layout.find(std::get<RawKeyCode>(key).code);
  if (it == s.layout.end()) return false;
  if (it->second.second == U'w') {
    s.apps.erase(s.apps.begin());
    return true;
  }
  if (it->second.second != U'r') return false;
  auto fresh = sim_app_from_json(*front->page);
  if (!fresh) return true;
  fresh->pid = front->pid;
  fresh->app_id = front->app_id;
  fresh->window_number = front->window_number;
  fresh->page = front->page;
  *front = std::move(*fresh);
  return true;
}

// What a key press does to the focused field under the held modifiers.
void apply_key(SimDesktopState& s, const KeyId& key) {
  if (apply_page_key(s, key)) return;
  SimField* field = s.focused_field();
  if (!field) return;
  SimApp& app = *s.front();
  Editor ed(s, *field);
  const bool command = ed.held(NamedKey::Command);
  const bool shift = ed.held(NamedKey::Shift);
  const bool option = ed.held(NamedKey::Option);
  if (const auto* named = std::get_if<NamedKey>(&key)) {
    if (in_find(app) && (*named == NamedKey::Return || *named == NamedKey::Escape)) {
      if (*named == NamedKey::Return) find_next(app);
      else {
        app.focused = app.find_return;
        app.find_return = -1;
      }
      return;
    }
    switch (*named) {
      case NamedKey::Left:
        if (option && !command) ed.move_word(-1, shift);
        else ed.move(-1, shift, command);
        break;
      case NamedKey::Right:
        if (option && !command) ed.move_word(+1, shift);
        else ed.move(+1, shift, command);
        break;
      case NamedKey::Up:
      case NamedKey::Home: ed.move(-1, shift, true); break;
      case NamedKey::Down:
      case NamedKey::End: ed.move(+1, shift, true); break;
      case NamedKey::Return:
        if (field->sends_on_return && !command) {
          if (shift) ed.insert(u"\n", std::nullopt);
          else ed.send_message();
        } else if (!command && !ed.held(NamedKey::Control)) {
          ed.submit_or_break();
        } else {
          ++field->submits;
        }
        break;
      case NamedKey::Tab: ed.insert(u"\t", std::nullopt); break;
      case NamedKey::Backspace: ed.erase(false); break;
      case NamedKey::Delete: ed.erase(true); break;
      case NamedKey::Space: ed.insert(u" ", std::nullopt); break;
      default: break;
    }
    return;
  }
  const auto code = std::get<RawKeyCode>(key).code;
  if (code == kInsertCode) {
    if (shift) ed.paste(false);
    return;
  }
  const auto it = s.layout.find(code);
  if (it == s.layout.end()) return;
  const char32_t ch = command ? it->second.second : it->second.first;
  if (command) {
    switch (ch) {
      case U'v': ed.paste(shift); break;
      case U'c': ed.copy(false); break;
      case U'x': ed.copy(true); break;
      case U'a': ed.select_all(); break;
      case U'z': ed.undo(shift); break;
      case U'b': ed.toggle(&SimTextStyle::bold); break;
      case U'i': ed.toggle(&SimTextStyle::italic); break;
      case U'u': ed.toggle(&SimTextStyle::underline); break;
      case U'f': open_find(app); break;
      default: break;
    }
    return;
  }
  char32_t typed = ch;
  if (shift && ch >= U'a' && ch <= U'z') typed = ch - U'a' + U'A';
  std::string utf8;
  text_units::append_utf8(utf8, typed);
  ed.insert(to_utf16(utf8), std::nullopt);
}

}  // namespace

std::span<const std::pair<char32_t, std::uint16_t>> sim_us_key_codes() { return kUsKeys; }

SimApp* SimDesktopState::app(std::int32_t pid) {
  for (auto& a : apps) {
    if (a.pid == pid) return &a;
  }
  return nullptr;
}

SimField* SimDesktopState::focused_field() {
  SimApp* a = front();
  if (!a || a->focused < 0 || a->focused >= static_cast<int>(a->fields.size())) return nullptr;
  return &a->fields[static_cast<std::size_t>(a->focused)];
}

std::string SimDesktopState::field_text(std::int32_t pid, int index) {
  SimApp* a = app(pid);
  if (!a || index < 0 || index >= static_cast<int>(a->fields.size())) return {};
  return to_utf8(a->fields[static_cast<std::size_t>(index)].value);
}

SimApp sim_text_app(std::int32_t pid, std::string app_id, std::string title, std::string text) {
  SimApp app;
  app.pid = pid;
  app.app_id = std::move(app_id);
  app.window_title = std::move(title);
  SimField field;
  field.value = to_utf16(text);
  field.styles.assign(field.value.size(), field.typing_style);
  field.anchor = field.focus = static_cast<std::int64_t>(field.value.size());
  app.fields.push_back(std::move(field));
  return app;
}

SimDesktop::SimDesktop() {
  for (const auto& [ch, code] : kUsKeys) state_.layout[code] = {ch, ch};
}

namespace {

struct FieldFacts {
  std::optional<std::u16string> value;
  bool focused = false;
};
FieldFacts field_facts(SimDesktopState& s, std::int32_t pid, int index) {
  SimApp* app = s.app(pid);
  if (!app || index < 0 || static_cast<std::size_t>(index) >= app->fields.size()) return {};
  return {app->fields[static_cast<std::size_t>(index)].value, app->focused == index};
}

}  // namespace

std::uint64_t SimDesktop::add_field_watcher(std::int32_t pid, int field, std::function<void(ElementEvent)> on_event) {
  std::lock_guard lock(mutex_);
  const auto facts = field_facts(state_, pid, field);
  watchers_.push_back({++next_watcher_, pid, field, facts.value, facts.focused, std::move(on_event)});
  return next_watcher_;
}

void SimDesktop::remove_field_watcher(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(watchers_, [&](const FieldWatcher& w) { return w.id == id; });
}

void SimDesktop::post_field_events() {
  if (posting_ || watchers_.empty()) return;
  posting_ = true;
  for (auto& w : watchers_) {
    const auto facts = field_facts(state_, w.pid, w.field);
    if (!w.value) continue;
    if (!facts.value) {
      w.value.reset();
      w.on_event(ElementEvent::destroyed);
      continue;
    }
    if (*facts.value != *w.value) {
      w.value = facts.value;
      w.on_event(ElementEvent::value_changed);
    }
    if (w.focused && !facts.focused) w.on_event(ElementEvent::focus_changed);
    w.focused = facts.focused;
  }
  posting_ = false;
}

KeyStatus SimDesktop::key(KeyId key, KeyAction action) {
  std::lock_guard lock(mutex_);
  const PostEvents post{*this};
  auto& s = state_;
  const auto line = describe(key, action);
  if (s.failing_event && *s.failing_event == line) return std::unexpected("simulated key failure");
  s.key_log.push_back(line);
  s.key_times.push_back(std::chrono::steady_clock::now());
  // The left and right key codes of the modifiers act as the modifier (a cleanup's key-up).
  static constexpr std::array<std::pair<std::uint16_t, NamedKey>, 8> kModifierCodes = {{
      {55, NamedKey::Command}, {54, NamedKey::Command}, {58, NamedKey::Option}, {61, NamedKey::Option},
      {59, NamedKey::Control}, {62, NamedKey::Control}, {56, NamedKey::Shift}, {60, NamedKey::Shift}}};
  const auto* named = std::get_if<NamedKey>(&key);
  std::optional<NamedKey> modifier;
  if (named && is_modifier(*named)) modifier = *named;
  if (const auto* raw = std::get_if<RawKeyCode>(&key)) {
    for (const auto& [code, m] : kModifierCodes) {
      if (code == raw->code) modifier = m;
    }
  }
  if (modifier && action == KeyAction::Release && !named) {
    auto& u = s.user_held;
    if (*modifier == NamedKey::Command) u.command = false;
    if (*modifier == NamedKey::Option) u.option = false;
    if (*modifier == NamedKey::Control) u.control = false;
    if (*modifier == NamedKey::Shift) u.shift = false;
  }
  if (modifier) {
    named = &*modifier;
    auto& p = s.pressed;
    if (action == KeyAction::Press) p.push_back(*named);
    if (action == KeyAction::Release) {
      if (const auto it = std::find(p.rbegin(), p.rend(), *named); it != p.rend()) p.erase(std::next(it).base());
    }
    return {};
  }
  if (action == KeyAction::Release) return {};
  if (s.lost_clicks > 0) {
    --s.lost_clicks;
    return {};
  }
  apply_key(s, key);
  return {};
}

KeyStatus SimDesktop::enter_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  const PostEvents post{*this};
  const auto line = "text " + std::string(text);
  if (state_.failing_event && *state_.failing_event == line) return std::unexpected("simulated text failure");
  state_.key_log.push_back(line);
  state_.key_times.push_back(std::chrono::steady_clock::now());
  if (SimField* field = state_.focused_field()) Editor(state_, *field).insert(to_utf16(text), std::nullopt);
  return {};
}

std::int64_t SimDesktop::write_pasteboard(const std::vector<PasteboardItem>& items) {
  std::lock_guard lock(mutex_);
  return Editor::write_pasteboard(state_, items);
}

}  // namespace vireth::platform
