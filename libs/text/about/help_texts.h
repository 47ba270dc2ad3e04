// The help answers for questions about the application, filled with the user's own shortcuts and
// settings; the fixed replies to "can you …" questions about what the assistant does not do; and
// a shortcut binding written as a label with the key symbols.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::about {

struct AboutContext {
  std::string talk_shortcut;         // labels made by shortcut_label; empty when not set
  std::string dictate_shortcut;
  std::string switch_mode_shortcut;
  std::string cancel_shortcut;
  std::string pause_shortcut;
  std::vector<std::string> dictation_languages;  // empty: automatic
  std::string platform = "macos";
  bool ai_model_installed = false;
};

// The Markdown help answer for the question's topic; none when the question is not about the
// application or asks about the product itself.
std::optional<std::string> about_answer(std::string_view question, const AboutContext& context);

// The fixed reply to a "can you …" question about something the assistant does not do.
std::optional<std::string> can_you_reply(std::string_view question);

// "command+shift+space" → "⇧⌘ Space".
std::string shortcut_label(std::string_view binding);

}  // namespace vireth::text::about
