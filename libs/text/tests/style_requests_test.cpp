// Tests of the style, case and translation requests.
#include "text/style_requests.h"

#include <gtest/gtest.h>

#include "text/fold.h"
#include "token_words.h"

namespace vireth::text {
namespace {

using testing::words;

constexpr StyleMatch kNone{};
StyleMatch add(FormatStyle s) { return {StyleMatch::kAdd, static_cast<std::uint8_t>(s)}; }
StyleMatch remove(FormatStyle s) { return {StyleMatch::kRemove, static_cast<std::uint8_t>(s)}; }
StyleMatch transform(TransformKind k) { return {StyleMatch::kTransform, static_cast<std::uint8_t>(k)}; }

TEST(StyleRequests, ExactReadings) {
  const std::vector<std::pair<std::string, StyleMatch>> cases = {
      {"bold", add(FormatStyle::Bold)},
      {"bolt", add(FormatStyle::Bold)},
      {"unbold", remove(FormatStyle::Bold)},
      {"remove bold", remove(FormatStyle::Bold)},
      {"take bold off", remove(FormatStyle::Bold)},
      {"fett entfernen", remove(FormatStyle::Bold)},
      {"remove formatting", add(FormatStyle::ClearFormatting)},
      {"remove bullets", remove(FormatStyle::Bullets)},
      {"remove plain text", kNone},
      {"all caps", transform(TransformKind::Upper)},
      {"sort alphabetically", transform(TransformKind::SortLines)},
      {"en negrita", add(FormatStyle::Bold)},
      {"undrline", kNone},
      {"", kNone},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(style_request(words(text), false), want) << text;
}

TEST(StyleRequests, FuzzyReadings) {
  EXPECT_EQ(style_request(words("undrline"), true), add(FormatStyle::Underline));
  EXPECT_EQ(style_request(words("plan"), true), kNone);
  EXPECT_EQ(style_request(words("bould"), true), kNone);
  EXPECT_EQ(lookup_style_fuzzy(words("italik")), add(FormatStyle::Italic));
  EXPECT_EQ(style_request(words("remove undrline"), true), remove(FormatStyle::Underline));
}

TEST(StyleRequests, StripTargetTail) {
  EXPECT_EQ(strip_target_tail(words("remove the bold from this")), words("remove the bold"));
  EXPECT_EQ(strip_target_tail(words("apply bold to the selection")), words("bold"));
  EXPECT_EQ(strip_target_tail(words("bold this")), std::nullopt);
  EXPECT_EQ(strip_target_tail(words("make this")), std::nullopt);
}

std::string label_of(std::string_view text) {
  const std::optional<EditStep> step = translation_request(words(text));
  if (!step) return "-";
  return std::get<InstructionStep>(*step).label;
}

TEST(StyleRequests, Translations) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"translate it into French", "Translate it into French."},
      {"in Spanish", "Translate it into Spanish."},
      {"auf Deutsch übersetzen", "Translate it into German."},
      {"the Spanish version", "Translate it into Spanish."},
      {"translate it into French from English", "Translate it into French."},
      {"translate it into British English", "Use British spelling."},
      {"French please", "-"},
      {"French", "-"},
      {"into French", "Translate it into French."},
      {"in French please", "Translate it into French."},
      {"make it French and shorter", "-"},
      {"translate from the French into English", "Translate it into English."},
      {"French translation", "Translate it into French."},
      {"translate this email into Spanish", "Translate it into Spanish."},
      {"translate my speech into Spanish", "-"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(label_of(text), want) << text;
  EXPECT_EQ(language_at_end(words("into french"), 1), "French");
  EXPECT_EQ(language_at_end(words("into french"), 3), std::nullopt);
}

TEST(StyleRequests, StyleSteps) {
  EXPECT_TRUE(same_edit_step(style_step(remove(FormatStyle::Italic)),
                             FormatStep{true, FormatStyle::Italic}));
  EXPECT_TRUE(same_edit_step(style_step(transform(TransformKind::Title)),
                             TransformStep{TransformKind::Title}));
}

}  // namespace
}  // namespace vireth::text
