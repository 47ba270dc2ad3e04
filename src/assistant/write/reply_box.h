// Whether the caret stands in a box where a reply is typed, and the rule that refuses any
// insertion into the program itself, a secure field, a password manager or a system shell
// without a focused element of its own. Reads accessibility only; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "textops/focus.h"

namespace vireth::command::write {

enum class ReplyFieldKind : std::uint8_t { Multi, Single, NotText };

struct FocusedFieldInfo {
  std::string label;  // lower-case naming words
  bool secure = false;
  ReplyFieldKind kind = ReplyFieldKind::NotText;
};

bool is_blocked_target(platform::Desktop& desktop, const textops::FocusTarget& target);
bool is_reply_box(const FocusedFieldInfo& info);
// One string attribute, empty when absent; a value whose UTF-8 form passes 2048 bytes and
// 512 UTF-16 units reads as empty.
std::string read_capped_ax_string(const platform::AccessibleElement& element, std::string_view attribute);
bool caret_in_reply_box(platform::Desktop& desktop, const std::optional<textops::FocusTarget>& target);

}  // namespace vireth::command::write
