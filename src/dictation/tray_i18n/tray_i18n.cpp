// The tray menu's text table (see tray_i18n.h).
#include "dictation/tray_i18n/tray_i18n.h"

#include <map>

namespace vireth::tray_i18n {
namespace {

const std::map<std::string, TrayTexts, std::less<>>& text_table() {
  static const std::map<std::string, TrayTexts, std::less<>> table = {
      {"en",
       {"Cancel", "Check for Updates...", "Copy Last Transcript", "Fix Last Dictation\u2026", "Quit", "Settings...",
        "Show Last Answer", "Open Vireth"}},
  };
  return table;
}

}  // namespace

TrayTexts tray_menu_texts(std::optional<std::string_view> language) {
  const std::string_view code = language.value_or("en");
  const auto base = code.substr(0, code.find_first_of("_-"));
  const auto& table = text_table();
  if (const auto it = table.find(code); it != table.end()) return it->second;
  if (const auto it = table.find(base); it != table.end()) return it->second;
  return table.at("en");
}

}  // namespace vireth::tray_i18n
