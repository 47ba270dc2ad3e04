// Reading the front window for one screen request (see screen_read.h).
#include <algorithm>
#include <array>
#include <filesystem>
#include <thread>

#include "assistant/screen/screen_read.h"
#include "assistant/screen/text_cut.h"
#include "text/utf8_chars.h"

namespace vireth::screen {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using platform::ElementFrame;

constexpr std::size_t kCountingText = 20;
constexpr auto kWebAreaWait = 300ms;
constexpr auto kWebAreaRetry = 350ms;
constexpr auto kControlWalkTime = 1200ms;
constexpr std::size_t kControlWalkLimit = 4000;
constexpr auto kScrollSearchTime = 900ms;
constexpr std::size_t kScrollSearchLimit = 1500;
constexpr int kScrollOpenDepth = 13;
constexpr std::size_t kLabelLimit = 80;

constexpr std::array<std::string_view, 24> kPasswordManagers = {
    "com.bitwarden.desktop", "com.1password.1password", "com.agilebits.onepassword7", "com.agilebits.onepassword-osx",
    "com.lastpass.lastpassmacdesktop", "com.lastpass.LastPass", "com.dashlane.dashlanephonefinal", "com.dashlane.Dashlane",
    "com.apple.Passwords", "com.apple.keychainaccess", "org.keepassxc.keepassxc", "com.keepassium.KeePassium",
    "in.sinew.Enpass-Desktop", "com.nordpass.macos.NordPass", "com.roboform.RoboForm", "bitwarden.exe", "1password.exe",
    "keepass.exe", "keepassxc.exe", "dashlane.exe", "lastpass.exe", "enpass.exe", "nordpass.exe", "roboform.exe"};
constexpr std::array<std::string_view, 7> kPasswordManagerParts = {"1password", "bitwarden", "keepass", "lastpass",
                                                                   "dashlane", "keychain access", "passwords.app"};
constexpr std::array<std::string_view, 19> kVisualWords = {"chart", "graph", "diagram", "image", "picture", "photo", "icon",
                                                           "logo", "colour", "color", "look", "layout", "design",
                                                           "screenshot", "map", "plot", "figure", "button", "click"};

struct RoleWord {
  std::string_view role, word;
};
constexpr std::array<RoleWord, 12> kRoleWords = {{{"AXButton", "button"},
                                                  {"AXLink", "link"},
                                                  {"AXTab", "tab"},
                                                  {"AXTabButton", "tab"},
                                                  {"AXCheckBox", "checkbox"},
                                                  {"AXRadioButton", "option"},
                                                  {"AXMenuItem", "menu item"},
                                                  {"AXMenuButton", "menu"},
                                                  {"AXPopUpButton", "menu"},
                                                  {"AXTextField", "box"},
                                                  {"AXTextArea", "box"},
                                                  {"AXSearchField", "box"}}};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string_view> role_word(std::string_view role) {
  for (const auto& r : kRoleWords)
    if (r.role == role) return r.word;
  return std::nullopt;
}

std::string first_chars(std::string_view text_, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text_.size() && count < n; ++count) at += text::decode_char(text_, at).len;
  return std::string(text_.substr(0, at));
}

std::optional<std::string> non_blank(std::optional<std::string> s) {
  if (s && !text::is_blank(*s)) return s;
  return std::nullopt;
}

// The label of a control candidate: title, description, a child's value, else the placeholder.
std::optional<std::string> control_label(const AccessibleElement& e) {
  if (auto t = non_blank(ax_string(e, "AXTitle"))) return t;
  if (auto d = non_blank(ax_string(e, "AXDescription"))) return d;
  for (const auto& child : e.children())
    if (child)
      if (auto v = non_blank(ax_string(*child, "AXValue"))) return v;
  return ax_string(e, "AXPlaceholderValue");
}

std::vector<std::string> collect_controls(const AccessibleElement& window, const ElementFrame& frame) {
  struct Item {
    std::unique_ptr<AccessibleElement> owned;
    const AccessibleElement* element;
    int depth;
    bool in_web;
  };
  const auto deadline = Clock::now() + kControlWalkTime;
  std::vector<std::string> out;
  std::vector<Item> stack;
  stack.push_back({nullptr, &window, 0, false});
  std::size_t seen = 0;
  const auto push_children = [&stack](const AccessibleElement& e, int depth, bool in_web) {
    auto kids = e.children();
    // Depth first in document order: the first child is taken first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (!*it) continue;
      const AccessibleElement* raw = it->get();
      stack.push_back({std::move(*it), raw, depth + 1, in_web});
    }
  };
  while (!stack.empty() && seen < kControlWalkLimit && out.size() < kControlLimit && Clock::now() < deadline) {
    Item item = std::move(stack.back());
    stack.pop_back();
    ++seen;
    const auto role = ax_string(*item.element, "AXRole").value_or("");
    if (role == "AXMenuBar") continue;
    const bool in_web = item.in_web || role == "AXWebArea";
    const auto subrole = ax_string(*item.element, "AXSubrole").value_or("");
    auto word = role_word(subrole == "AXSearchField" ? subrole : role);
    if (word) {
      const auto label = control_label(*item.element);
      const auto at = item.element->frame();
      if (label && at && at->width > 1 && at->height > 1)
        out.push_back(control_line(std::string(in_web ? "page " : "app ") + std::string(*word), first_chars(*label, kLabelLimit), *at,
                                   frame));
      if (role != "AXLink") continue;
    }
    if (item.depth < kWalkDepthLimit) push_children(*item.element, item.depth, in_web);
  }
  return out;
}

std::unique_ptr<AccessibleElement> vertical_bar(const AccessibleElement& area) {
  for (auto& child : area.children()) {
    if (!child || ax_string(*child, "AXRole") != "AXScrollBar") continue;
    const auto f = child->frame();
    if (f && f->height > f->width) return std::move(child);
  }
  return nullptr;
}

// The scroll area of the page and its content: the web area's scrolling parent, else the largest
// scroll area with a vertical bar.
bool find_scroll_area(const AccessibleElement& window, ScrollReader& reader) {
  const auto deadline = Clock::now() + kScrollSearchTime;
  auto web = find_web_area(window, deadline);
  if (web) {
    if (auto parent = web->parent(); parent && ax_string(*parent, "AXRole") == "AXScrollArea") {
      reader.area = std::move(parent);
      reader.content = std::move(web);
    }
  }
  if (!reader.area) {
    struct Item {
      std::unique_ptr<AccessibleElement> owned;
      const AccessibleElement* element;
      int depth;
    };
    std::vector<Item> stack;
    stack.push_back({nullptr, &window, 0});
    std::size_t seen = 0;
    double best = -1;
    while (!stack.empty() && seen < kScrollSearchLimit && Clock::now() < deadline) {
      Item item = std::move(stack.back());
      stack.pop_back();
      ++seen;
      if (item.owned && ax_string(*item.element, "AXRole") == "AXScrollArea" && vertical_bar(*item.element)) {
        const auto f = item.element->frame();
        const double area = f ? f->width * f->height : 0;
        if (area > best) {
          best = area;
          reader.area = std::move(item.owned);
          continue;
        }
      }
      if (item.depth > kScrollOpenDepth) continue;
      auto kids = item.element->children();
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (!*it) continue;
        const AccessibleElement* raw = it->get();
        stack.push_back({std::move(*it), raw, item.depth + 1});
      }
    }
  }
  if (!reader.area) return false;
  reader.bar = vertical_bar(*reader.area);
  if (!reader.bar) return false;
  if (!reader.content) {
    for (auto& child : reader.area->children())
      if (child && ax_string(*child, "AXRole") != "AXScrollBar") {
        reader.content = std::move(child);
        break;
      }
  }
  if (!reader.content) reader.content = web ? std::move(web) : nullptr;
  if (!reader.content) return false;
  reader.web_content = ax_string(*reader.content, "AXRole") == "AXWebArea";
  return true;
}

std::string app_identity(platform::Desktop& desktop, std::int32_t pid) {
  auto id = desktop.application_id(pid);
  if (!id.empty()) return id;
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return {};
  return cut_to_bytes(exe.string(), 4096);
}

bool focused_is_secure(platform::Desktop& desktop, std::int32_t pid) {
  const auto focused = desktop.application_focused_element(pid);
  if (!focused) return false;
  return ax_string(*focused, "AXRole") == "AXSecureTextField" || ax_string(*focused, "AXSubrole") == "AXSecureTextField";
}

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool counts(const std::optional<WindowText>& read) {
  return read && text::char_count(text::trim_white_space(read->text)) >= kCountingText;
}

}  // namespace

std::string_view position_word(const ElementFrame& control, const ElementFrame& window) {
  if (window.width <= 0 || window.height <= 0) return "on the screen";
  const double cx = (control.x + control.width / 2 - window.x) / window.width;
  const double cy = (control.y + control.height / 2 - window.y) / window.height;
  const int col = cx < 0.34 ? 0 : cx <= 0.66 ? 1 : 2;
  const int row = cy < 0.25 ? 0 : cy <= 0.75 ? 1 : 2;
  static constexpr std::string_view kWords[3][3] = {{"at the top left", "at the top", "at the top right"},
                                                    {"on the left", "in the middle", "on the right"},
                                                    {"at the bottom left", "at the bottom", "at the bottom right"}};
  return kWords[row][col];
}

std::string control_line(std::string_view kind, std::string_view label, const ElementFrame& control, const ElementFrame& window) {
  return std::string(kind) + " \xE2\x80\x9C" + std::string(label) + "\xE2\x80\x9D \xE2\x80\x94 " + std::string(position_word(control, window));
}

bool is_private_identity(std::string_view identity) {
  const std::string lowered = ascii_lower(identity);
  for (const auto known : kPasswordManagers)
    if (ascii_lower(known) == lowered) return true;
  return std::ranges::any_of(kPasswordManagerParts, [&](std::string_view part) { return lowered.find(part) != std::string::npos; });
}

// A visual word counts where a word starts ("graphs", not "paragraph").
bool has_visual_word(std::string_view request) {
  const std::string lowered = text::lowercase_full(request);
  return std::ranges::any_of(kVisualWords, [&](std::string_view w) {
    for (auto at = lowered.find(w); at != std::string::npos; at = lowered.find(w, at + 1))
      if (at == 0 || !text::is_alphanumeric(text::decode_char(lowered, text::previous_char_start(lowered, at)).ch)) return true;
    return false;
  });
}

std::optional<ScreenText> read_front_window(const ScreenServices& services, const ScreenRequest& request,
                                            std::optional<std::int32_t> pid, bool auto_scroll, bool show_note) {
  const auto start = Clock::now();
  auto& desktop = services.platform.desktop();
  auto& capture = services.platform.screen_capture();
  const std::int32_t own = desktop.own_pid();
  const auto windows = desktop.window_list();
  std::optional<std::int32_t> target;
  if (pid && *pid != own) {
    target = pid;
  } else {
    for (const auto& w : windows)
      if (w.pid != own) {
        target = w.pid;
        break;
      }
  }
  if (!target) return std::nullopt;
  const auto window = desktop.focused_window(*target);
  if (!window) return std::nullopt;
  const ElementFrame frame = window->frame().value_or(ElementFrame{});
  const auto title = ax_string(*window, "AXTitle");
  std::int64_t window_number = 0;
  for (const auto& w : windows)
    if (w.pid == *target) {
      window_number = w.window_number;
      break;
    }
  const std::string identity = app_identity(desktop, *target);

  ScreenText out;
  if (is_private_identity(identity) || focused_is_secure(desktop, *target)) {
    out.is_private = true;
    return out;
  }

  auto read = read_window_text(*window);
  if (!counts(read)) {
    if (find_web_area(*window, Clock::now() + kWebAreaWait)) {
      std::this_thread::sleep_for(kWebAreaRetry);
      read = read_window_text(*window);
    }
  }
  const bool access = capture.permission_status() != "not_granted";
  bool full_document = false;
  std::optional<platform::WindowImage> picture;
  const auto window_picture = [&]() -> const std::optional<platform::WindowImage>& {
    if (!picture) picture = capture_window_image(capture, window_number);
    return picture;
  };
  if (counts(read)) {
    out.source = ScreenSource::accessibility;
    out.text = std::move(read->text);
    full_document = read->full_document;
  } else {
    if (!access) {
      out.needs_permission = true;
      out.elapsed_ms = ms_since(start);
      return out;
    }
    if (window_number != 0) {
      if (const auto& image = window_picture())
        if (auto recognised = ocr_window_image(capture, *image, false)) {
          out.source = ScreenSource::ocr;
          out.text = std::move(*recognised);
        }
    }
  }

  using enum ScreenRequestKind;
  const auto kind = request.kind;
  const bool wants_picture = kind == where_to_click ||
                             ((kind == explain || kind == feedback || kind == ask) && has_visual_word(request.text)) ||
                             ((kind == explain || kind == ask) && out.source == ScreenSource::ocr);
  if (wants_picture && access && window_number != 0)
    if (const auto& image = window_picture()) out.image = bitmap_to_png(*image, kPictureSide);

  if (kind == where_to_click) out.controls = collect_controls(*window, frame);

  if (request.whole_page && out.source != ScreenSource::none && !full_document) {
    ScrollReader reader;
    reader.recognition = out.source == ScreenSource::ocr;
    reader.window_number = window_number;
    reader.capture = &capture;
    reader.capture_allowed = access;
    if (find_scroll_area(*window, reader)) {
      const bool chat = is_messaging_app(kind == reply || kind == reply_options, identity, title.value_or(""));
      ScrollConfig config;
      config.view_limit = chat ? 5 : 20;
      const auto direction = chat ? ScrollDirection::up : ScrollDirection::down;
      const ScreenMessage message = [&services](std::string_view key, std::optional<std::uint32_t> view,
                                                std::optional<std::uint32_t> limit) {
        command::CommandStep step;
        step.code = std::string(key);
        step.count = view;
        step.total = limit;
        services.command_working(step);
      };
      if (auto_scroll) {
        if (show_note) message("screen_scroll_note", std::nullopt, std::nullopt);
        out.scroll = scroll_and_read(reader, message, direction, config);
      } else {
        out.scroll = watched_read(reader, message, direction, config);
      }
      if (text::char_count(out.scroll.text) > text::char_count(out.text)) out.text = out.scroll.text;
      out.scroll.text.clear();
    }
  }
  out.text = cut_to_bytes(std::move(out.text), kScreenTextLimit);
  out.elapsed_ms = ms_since(start);
  return out;
}

}  // namespace vireth::screen
