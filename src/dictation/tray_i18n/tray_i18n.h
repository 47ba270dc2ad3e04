// The tray menu's texts by interface language: a table built once and shared read-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::tray_i18n {

struct TrayTexts {
  std::string cancel, check_updates, copy_last_transcript, fix_last_dictation, quit, settings, show_last_answer,
      open_main_window;
  bool operator==(const TrayTexts&) const = default;
};

// The row of the language code, else of its base code (up to the first "_" or "-"), else "en";
// "en" when no language is given.
TrayTexts tray_menu_texts(std::optional<std::string_view> language);

}  // namespace vireth::tray_i18n
