// The clipboard of a Wayland session through wl-copy and wl-paste (the data-control protocol, which
// lets a client without a focused window read and set the selection). wl-copy serves one type: a
// write with plain text offers it under every text type, and one without offers its first entry.
// The change count moves on each write here and whenever a look finds other types or other text
// than the last look did.
#include <cstdlib>
#include <mutex>

#include "linux/tool_process.h"
#include "linux/wayland_input.h"
#include "platform/typing_tools.h"

namespace vireth::platform::linux_impl {
namespace {

constexpr auto kReadLimit = std::chrono::seconds(2);
constexpr auto kWriteLimit = std::chrono::seconds(3);
constexpr std::size_t kMaxOtherTypes = 8;
constexpr const char* kInstallHint = "(Debian package: wl-clipboard)";

// The text types, in the order a plain-text entry is read from.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"};
constexpr const char* kConcealedMimeType = "x-kde-passwordManagerHint";

bool is_text_type(std::string_view type) {
  for (const auto* t : kTextTypes) {
    if (type == t) return true;
  }
  return false;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto line = trimmed_output(text.substr(0, nl));
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

class WlClipboard final : public Pasteboard {
 public:
  std::optional<std::vector<PasteboardItem>> items() override {
    std::lock_guard lock(mutex_);
    const auto types = list_types();
    if (!types) return std::nullopt;
    PasteboardItem item;
    auto has = [&](std::string_view t) { return std::find(types->begin(), types->end(), t) != types->end(); };
    for (const auto* t : kTextTypes) {
      if (!has(t)) continue;
      auto data = read_type(t);
      if (!data) return std::nullopt;
      item.entries.push_back({kPlainTextType, std::move(*data)});
      break;
    }
    std::size_t others = 0;
    for (const auto& t : *types) {
      if (is_text_type(t)) continue;
      std::string layer = t;
      if (t == "text/html") layer = kHtmlType;
      else if (t == "text/rtf" || t == "application/rtf") layer = kRtfType;
      else if (t == kConcealedMimeType) layer = kConcealedType;
      else if (others++ >= kMaxOtherTypes) continue;
      if (std::any_of(item.entries.begin(), item.entries.end(), [&](const auto& e) { return e.type == layer; })) continue;
      auto data = read_type(t);
      if (!data) return std::nullopt;
      item.entries.push_back({layer, std::move(*data)});
    }
    if (item.entries.empty()) return std::vector<PasteboardItem>{};
    return std::vector<PasteboardItem>{std::move(item)};
  }

  std::int64_t write(const std::vector<PasteboardItem>& items) override {
    std::lock_guard lock(mutex_);
    const PasteboardEntry* chosen = nullptr;
    if (!items.empty()) {
      for (const auto& e : items.front().entries) {
        if (e.type == kPlainTextType) chosen = &e;
      }
      for (const auto& e : items.front().entries) {
        if (!chosen && e.type != kTransientType && e.type != kConcealedType) chosen = &e;
      }
    }
    std::vector<std::string> args;
    std::string input;
    if (!chosen) {
      args = {"--clear"};
    } else {
      const std::string& type = chosen->type;
      args = {"--type", type == kPlainTextType ? "text/plain;charset=utf-8"
                        : type == kHtmlType    ? "text/html"
                        : type == kRtfType     ? "text/rtf"
                                               : type};
      input = chosen->data;
    }
    const auto ran = run_tool("wl-copy", args, input, kWriteLimit);
    if (!ran) return -1;
    ++count_;
    seen_ = look();
    return count_;
  }

  std::int64_t change_count() override {
    std::lock_guard lock(mutex_);
    const auto now = look();
    if (!now) return -1;
    if (now != seen_) {
      seen_ = now;
      ++count_;
    }
    return count_;
  }

  std::string unavailable_reason() override {
    std::lock_guard lock(mutex_);
    return reason_.empty() ? "the clipboard is not available" : reason_;
  }

 private:
  // The standard output of one run of `program`, or none with the reason kept for the message.
  std::optional<std::string> run_tool(const char* program, const std::vector<std::string>& args, std::string_view input,
                                      std::chrono::milliseconds limit, bool empty_is_ok = false) {
    const char* path = std::getenv("PATH");
    const auto found = find_on_path(program, path ? path : "");
    if (!found) {
      reason_ = std::string("Failed to execute ") + program + ": " + program + " is not installed " + kInstallHint;
      return std::nullopt;
    }
    const auto ran = run_program(*found, args, input, limit);
    if (!ran) {
      reason_ = std::string("Failed to execute ") + program + ": " + ran.error();
      return std::nullopt;
    }
    if (ran->ok()) return ran->out;
    const auto said = trimmed_output(ran->err);
    // wl-paste's words for an empty clipboard.
    if (empty_is_ok && (said.contains("Nothing is copied") || said.contains("No selection"))) return std::string();
    reason_ = std::string(program) + " failed: " + (ran->timed_out ? "it did not finish in time" : said);
    return std::nullopt;
  }

  std::optional<std::vector<std::string>> list_types() {
    const auto out = run_tool("wl-paste", {"--list-types"}, "", kReadLimit, true);
    if (!out) return std::nullopt;
    return lines_of(*out);
  }
  std::optional<std::string> read_type(const std::string& type) {
    return run_tool("wl-paste", {"--no-newline", "--type", type}, "", kReadLimit, true);
  }
  // What identifies the content: its types and its text.
  std::optional<std::string> look() {
    const auto types = list_types();
    if (!types) return std::nullopt;
    std::string out;
    for (const auto& t : *types) out += t + "\n";
    for (const auto* t : kTextTypes) {
      if (std::find(types->begin(), types->end(), t) == types->end()) continue;
      const auto text = read_type(t);
      if (!text) return std::nullopt;
      out += "\n" + *text;
      break;
    }
    return out;
  }

  std::mutex mutex_;
  std::int64_t count_ = 0;
  std::optional<std::string> seen_;
  std::string reason_;
};

}  // namespace

std::unique_ptr<Pasteboard> make_wl_clipboard() { return std::make_unique<WlClipboard>(); }

}  // namespace vireth::platform::linux_impl
