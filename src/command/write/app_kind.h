// Smallest form of the voice commands' app kind: where a written text goes, told from the front
// application's identifier and window title. The app-kind rules replace this file in place.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/char_classes.h"

namespace vireth::command {

enum class AppKind : std::uint8_t { Email, Chat, Document, Code, Unknown };

inline constexpr std::array<std::string_view, 5> kAppKindNames = {"Email", "Chat", "Document", "Code", "Unknown"};
constexpr std::string_view app_kind_name(AppKind kind) { return kAppKindNames[static_cast<std::size_t>(kind)]; }

struct AppKindRow {
  std::string_view id;
  AppKind kind;
};

inline constexpr std::array<AppKindRow, 10> kAppKindRows = {{
    {"com.apple.mail", AppKind::Email}, {"com.microsoft.outlook", AppKind::Email},
    {"org.mozilla.thunderbird", AppKind::Email}, {"com.tinyspeck.slackmacgap", AppKind::Chat},
    {"com.microsoft.teams2", AppKind::Chat}, {"net.whatsapp.whatsapp", AppKind::Chat},
    {"com.apple.textedit", AppKind::Document}, {"com.microsoft.word", AppKind::Document},
    {"com.microsoft.vscode", AppKind::Code}, {"com.apple.dt.xcode", AppKind::Code},
}};

// The kind of the application with this identifier (ASCII case ignored); Unknown otherwise.
inline AppKind classify_app_kind(std::string_view bundle_id, std::string_view /*window_title*/) {
  for (const auto& row : kAppKindRows)
    if (text::ascii_iequals(row.id, bundle_id)) return row.kind;
  return AppKind::Unknown;
}

}  // namespace vireth::command
