// The action words of edit commands (`describe_command_step`), the recognition of an instruction
// made only of formatting words (`format_word_commands`), and the formatting chords and markup
// of the application in front (`app_format_shortcut`). Pure functions over constant tables;
// safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/edit_catalogue.h"

namespace vireth::command {

// What the overlay shows while an edit step works, and what a result lists as its steps.
struct CommandStep {
  std::string code;
  std::optional<std::string> language;
  std::optional<std::string> phrase;
  std::optional<std::uint64_t> count;
  std::optional<std::string> format;
  std::optional<std::uint64_t> total;
  bool operator==(const CommandStep&) const = default;
};

// Keys in the field order; absent fields are left out.
nlohmann::ordered_json step_json(const CommandStep& step);

// The steps of an instruction that is nothing but format words (bold to strikethrough, added or
// removed) and case words (upper to uncaps), in the order of the words; none otherwise.
std::optional<std::vector<text::EditStep>> format_word_commands(std::string_view instruction);

CommandStep describe_command_step(const text::EditStep& command);

// The action word of a format style 0 to 8, and of a transform kind 0 to 17.
std::string_view format_style_word(text::FormatStyle style);
std::string_view transform_word(text::TransformKind kind);

inline constexpr std::uint8_t kMarkupRich = 0;
inline constexpr std::uint8_t kMarkupChat = 1;
inline constexpr std::uint8_t kMarkupMarkdown = 2;
inline constexpr std::uint8_t kMarkupPlain = 3;

// One application's formatting: a chord per format style 0 to 8 (absent when it has none), in the
// shortcut notation "Cmd+Shift+8", and how it takes formatted text.
struct AppFormatProfile {
  std::optional<std::string_view> chords[9];
  std::string_view name;
  std::uint8_t markup_style = kMarkupPlain;
  std::uint8_t rich_paste = 0;

  const std::optional<std::string_view>& chord(text::FormatStyle style) const {
    return chords[static_cast<std::size_t>(style)];
  }
};

// The profile of the front application (`bundle_id` as the desktop reports it; on linux the
// desktop's application-id table maps it to the id the table uses). A browser is decided by its
// window title, then by the focused element's web address, which `focused_url` reads on demand.
const AppFormatProfile& app_format_shortcut(std::string_view bundle_id, const std::optional<std::string>& window_title,
                                            const std::function<std::optional<std::string>()>& focused_url);

// Test use: the profile of a name from the table ("notes"), or none.
const AppFormatProfile* format_profile_named(std::string_view name);

}  // namespace vireth::command
