// The page of the front browser window and the web document editor it belongs to, a one-line
// description of the focused field for the learning logs, whether the focus is a browser's own
// address field, and the recovery that reads the typed text back after walking the application's
// tree and switching its reading on (on Linux the session's accessibility switches, platform/desktop.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "learning/text_range/read_back.h"

namespace vireth::text_range {

enum class EditorKind : std::uint8_t { Docs = 0, Sheets = 1, Slides = 2, Other = 3 };
std::string_view editor_kind_name(EditorKind kind);  // "Docs", "Sheets", "Slides", "" for other

// The host of the web document editors compared after the scheme.
inline constexpr std::string_view kEditorHost = "docs.google.com";

std::optional<std::string> focused_url(platform::Desktop& desktop);
EditorKind classify_editor_url(std::string_view address);
std::string describe_focused_field(platform::Desktop& desktop, runtime::Clock& clock, std::size_t typed_len);
bool focused_field_is_address_bar(platform::Desktop& desktop);
// Blocks up to about 4.5 s on `clock`.
ReadBack enable_app_reading(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed);

}  // namespace vireth::text_range
