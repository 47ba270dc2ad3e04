// The system clipboard as an ordered list of items, each an ordered list of (type, bytes) entries,
// with a change count that moves on every write by anyone.
//
// Types are the layer's own identifiers: "public.utf8-plain-text", "public.html", "public.rtf",
// "org.nspasteboard.TransientType", "org.nspasteboard.ConcealedType"; other types keep the name
// the clipboard gave them. The Linux clipboard holds one item.
// Thread rules: every method may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vireth::platform {

struct PasteboardEntry {
  std::string type;
  std::string data;  // bytes
  bool operator==(const PasteboardEntry&) const = default;
};

struct PasteboardItem {
  std::vector<PasteboardEntry> entries;
  bool operator==(const PasteboardItem&) const = default;
};

inline constexpr const char* kPlainTextType = "public.utf8-plain-text";
inline constexpr const char* kHtmlType = "public.html";
inline constexpr const char* kRtfType = "public.rtf";
inline constexpr const char* kTransientType = "org.nspasteboard.TransientType";
inline constexpr const char* kConcealedType = "org.nspasteboard.ConcealedType";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Every item with every entry; none when the clipboard cannot be reached.
  virtual std::optional<std::vector<PasteboardItem>> items() = 0;
  // Replaces the whole clipboard; the change count after the write, -1 when unavailable.
  virtual std::int64_t write(const std::vector<PasteboardItem>& items) = 0;
  // -1 when unavailable.
  virtual std::int64_t change_count() = 0;
  // Before the process ends: content that lives only in this process (a clipboard that the
  // process serves) is handed to the desktop's clipboard manager, which keeps it afterwards. Ok
  // when nothing needed handing over or the manager took it; the reason otherwise.
  virtual std::expected<void, std::string> hand_over_to_manager() { return {}; }
  // Why the last read or write failed, for the user's message: the back end's own words where it
  // knows them (a clipboard program that is missing, with its package).
  virtual std::string unavailable_reason() { return "the clipboard is not available"; }
};

}  // namespace vireth::platform
