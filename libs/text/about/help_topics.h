// Questions about the application itself and the help topic they ask about, the spoken edit
// command test, and the test for a mis-heard product name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vireth::text::about {

enum class AboutTopic : std::uint8_t {
  Overview = 0,
  Capabilities = 1,
  Dictation = 2,
  Commands = 3,
  Shortcuts = 4,
  Modes = 5,
  Cancel = 6,
  Pause = 7,
  Privacy = 8,
  Offline = 9,
  Language = 10,
  AiEditor = 11,
  Learning = 12,
  SpokenFormatting = 13,
  Editing = 14,
  Writing = 15,
  Asking = 16,
  ReadAloud = 17,
  Screen = 18,
  Availability = 19,
  History = 20,
  Troubleshooting = 21,
  AboutProduct = 22,
  None = 23,
};

std::string_view about_topic_name(AboutTopic topic);

// Lower case, padded, single-spaced words, a few contractions expanded, mis-heard forms of the
// product name made "vireth", a leading address to the assistant dropped.
std::string normalise_about_question(std::string_view question);

// The help topic a question asks about; None when it is not about the application.
AboutTopic about_topic(std::string_view question);

// A spoken edit command ("make this bold") rather than a question.
bool is_spoken_edit_command(std::string_view text);

// A word of the text is a mis-heard form of the product name, or two neighbouring words form one.
bool is_product_name_mishearing(std::string_view text);

// The text begins with one of the phrases, byte for byte.
bool begins_with_any_phrase(std::initializer_list<std::string_view> phrases, std::string_view text);

}  // namespace vireth::text::about
