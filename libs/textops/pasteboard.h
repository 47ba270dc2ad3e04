// The user's clipboard: snapshots, writes with the transient/concealed markers, typed reads, the
// probe text, and the protocol that gives the clipboard back: snapshot before the first write,
// the change count after each write, and a restore only when nobody wrote since.
//
// The Pasteboard passed to restore_pasteboard_later must stay alive until that restore is done
// (the platform lives for the whole process; wait_for_detached_tasks waits for the restores).
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"

namespace vireth::textops {

using platform::PasteboardItem;

inline constexpr std::string_view kEditorDataType = "vscode-editor-data";

struct PasteboardRestore {
  enum class State : std::uint8_t { None, Saved, Written };
  State state = State::None;
  std::int64_t change_count = 0;  // after the latest write of ours; meaningful when Written
  std::vector<PasteboardItem> items;

  // Takes the snapshot before the first write of an operation.
  void save_once(platform::Pasteboard& pb);
  // Notes the change count a write returned.
  void written(std::int64_t count);
};

std::vector<PasteboardItem> snapshot_pasteboard(platform::Pasteboard& pb);
std::int64_t write_pasteboard(platform::Pasteboard& pb, const std::vector<PasteboardItem>& items);
std::int64_t write_text_to_pasteboard(platform::Pasteboard& pb, std::string_view plain,
                                      const std::optional<std::string>& html, const std::optional<std::string>& rtf,
                                      bool transient);
std::int64_t pasteboard_change_count(platform::Pasteboard& pb);
std::optional<std::string> pasteboard_data(platform::Pasteboard& pb, std::string_view type);
std::optional<std::string> pasteboard_plain_text(platform::Pasteboard& pb);
std::optional<std::string> pasteboard_html(platform::Pasteboard& pb);
void restore_pasteboard_if_unchanged(platform::Pasteboard& pb, PasteboardRestore restore);
void restore_pasteboard_later(platform::Pasteboard& pb, PasteboardRestore restore, std::chrono::nanoseconds wait);
// The same with the wait slept by `sleep` (the caller's clock) instead of the steady clock.
void restore_pasteboard_later(platform::Pasteboard& pb, PasteboardRestore restore, std::chrono::nanoseconds wait,
                              std::function<void(std::chrono::nanoseconds)> sleep);
std::string probe_text();

// Bytes decoded as UTF-8 with invalid sequences replaced by U+FFFD.
std::string lenient_utf8(std::string_view bytes);

}  // namespace vireth::textops
