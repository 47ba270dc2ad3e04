// Accessibility text reading of a window (see window_text.h).
#include "assistant/screen/window_text.h"

#include <utility>

#include "assistant/screen/text_cut.h"
#include "text/utf8_chars.h"

namespace vireth::screen {
namespace {

constexpr auto kWindowReadTime = std::chrono::milliseconds(1500);
constexpr std::size_t kWebAreaSearchLimit = 1500;
constexpr int kWebAreaOpenDepth = 11;

bool past(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

double area_of(const AccessibleElement& e) {
  const auto f = e.frame();
  return f ? f->width * f->height : 0.0;
}

bool secure(const AccessibleElement& e, const std::optional<std::string>& role) {
  return role == "AXSecureTextField" || ax_string(e, "AXSubrole") == "AXSecureTextField";
}

void keep_line(std::string line, LineList& out) {
  if (text::is_blank(line)) return;
  out.total += line.size();
  out.lines.push_back(std::move(line));
}

void walk_children(const AccessibleElement& e, int depth, Deadline deadline, LineList& out) {
  for (const auto& child : e.children())
    if (child) collect_text_lines(*child, depth + 1, deadline, out);
}

std::string joined(const std::vector<std::string>& lines, std::string_view between) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += between;
    out += line;
  }
  return out;
}

}  // namespace

std::optional<std::string> ax_string(const AccessibleElement& element, std::string_view name) {
  return element.string_attribute(name);
}

std::optional<std::string> read_marker_text(const AccessibleElement& element) {
  auto text = element.string_attribute("AXValue");
  if (!text) return std::nullopt;
  std::string out;
  out.reserve(text->size());
  constexpr std::string_view kObject = "\xEF\xBF\xBC";  // U+FFFC
  for (std::size_t at = 0; at < text->size();) {
    if (text->compare(at, kObject.size(), kObject) == 0) {
      at += kObject.size();
      continue;
    }
    out += (*text)[at++];
  }
  return out;
}

std::unique_ptr<AccessibleElement> find_web_area(const AccessibleElement& root, Deadline deadline) {
  struct Item {
    std::unique_ptr<AccessibleElement> owned;
    const AccessibleElement* element;
    int depth;
  };
  std::vector<Item> stack;
  stack.push_back({nullptr, &root, 0});
  std::unique_ptr<AccessibleElement> best;
  double best_area = 0;
  std::size_t seen = 0;
  while (!stack.empty() && seen < kWebAreaSearchLimit && !past(deadline)) {
    Item item = std::move(stack.back());
    stack.pop_back();
    ++seen;
    const auto role = ax_string(*item.element, "AXRole");
    if (role == "AXWebArea") {
      const double area = area_of(*item.element);
      if (item.owned && (!best || area > best_area)) {
        best = std::move(item.owned);
        best_area = area;
      }
      continue;
    }
    if (item.depth > kWebAreaOpenDepth || role == "AXMenu" || role == "AXToolbar" || role == "AXMenuBar") continue;
    for (auto& child : item.element->children()) {
      if (!child) continue;
      const AccessibleElement* raw = child.get();
      stack.push_back({std::move(child), raw, item.depth + 1});
    }
  }
  return best;
}

void collect_text_lines(const AccessibleElement& e, int depth, Deadline deadline, LineList& out) {
  if (depth > kWalkDepthLimit || out.total > kWalkByteBudget || past(deadline)) return;
  const auto role = ax_string(e, "AXRole");
  if (secure(e, role)) return;
  if (role == "AXMenu" || role == "AXMenuBar" || role == "AXToolbar" || role == "AXScrollBar") return;
  if (role == "AXRow") {
    std::vector<std::string> cells;
    for (const auto& child : e.children()) {
      if (!child) continue;
      LineList cell;
      collect_text_lines(*child, depth + 1, deadline, cell);
      auto text = joined(cell.lines, " ");
      if (!text::is_blank(text)) cells.push_back(std::move(text));
    }
    keep_line(joined(cells, "\t"), out);
    return;
  }
  if (role == "AXStaticText" || role == "AXHeading") {
    const auto value = ax_string(e, "AXValue");
    if (value && !text::is_blank(*value)) {
      keep_line(*value, out);
    } else {
      walk_children(e, depth, deadline, out);
    }
    return;
  }
  if (role == "AXWebArea") {
    if (auto text = read_marker_text(e); text && !text::is_blank(*text)) {
      keep_line(std::move(*text), out);
      out.full_document = true;
    } else {
      walk_children(e, depth, deadline, out);
    }
    return;
  }
  if (role == "AXTextArea" || role == "AXTextField" || role == "AXComboBox") {
    const auto value = ax_string(e, "AXValue");
    if (value && !text::is_blank(*value)) {
      keep_line(*value, out);
      if (role == "AXTextArea") out.full_document = true;
    }
    return;
  }
  walk_children(e, depth, deadline, out);
}

std::optional<WindowText> read_window_text(const AccessibleElement& window) {
  const Deadline deadline = std::chrono::steady_clock::now() + kWindowReadTime;
  if (const auto web = find_web_area(window, deadline)) {
    if (auto text = read_marker_text(*web); text && !text::is_blank(*text))
      return WindowText{cut_to_bytes(std::move(*text), kWalkByteBudget), true};
  }
  LineList lines;
  collect_text_lines(window, 0, deadline, lines);
  auto text = joined(lines.lines, "\n");
  if (text::is_blank(text)) return std::nullopt;
  return WindowText{std::move(text), lines.full_document};
}

}  // namespace vireth::screen
