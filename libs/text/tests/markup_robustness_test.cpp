// Hostile input for the markup readers: random bytes, broken UTF-8 and dense mark soup must give
// results without crashing, and the invariants that hold for any input must hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/format_marks.h"
#include "text/html_transforms.h"
#include "text/markdown.h"

namespace vireth::text {
namespace {

std::string random_text(std::mt19937& rng) {
  static constexpr std::string_view kPieces[] = {
      "*", "**", "_", "__", "~", "~~", "`", "[", "]", "(", ")", "\\", "#", "-", "1.", " ", "\n",
      "\r\n", "<", ">", "</", "/>", "b", "p", "script", "style", "<!--", "-->", "<![CDATA[", "]]>",
      "&", ";", "&#", "x", "amp", "\"", "'", "=", "\xC3\xA9", "\xE2\x80\xA2", "\xFF", "\xC3",
      "a", "Z", "0", "http://", "mailto:", "id=\"docs-internal-guid-"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::string s;
  for (int i = length(rng); i > 0; --i) s += kPieces[pick(rng)];
  return s;
}

TEST(MarkupRobustness, RandomInputs) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng);
    const std::string source = round % 3 == 0 ? random_text(rng) : std::string();
    (void)markdown_to_html(text);
    (void)markdown_to_text(text, round % 2 == 0);
    (void)looks_like_markdown(text);
    (void)markdown_paste_payload(static_cast<TextTarget>(round % 5), true, text);
    const auto segments = tokenize_format_marks(text, source);
    EXPECT_EQ(strip_format_marks(text, source), format_segments_to_text(segments)) << text;
    (void)used_format_kinds(text, source);
    (void)format_kind_text(FormatKind::Bold, text);
    // The transform that changes nothing writes the fragment back unchanged.
    constexpr std::uint32_t kNoCharTransform = 11;
    if (const auto same = transform_html_text(kNoCharTransform, text)) {
      EXPECT_EQ(*same, text) << text;
    }
    (void)transform_html_text(0, text);
    (void)strip_docs_guid(text);
    (void)apply_letter_case(text, source, round % 2 == 0);
  }
}

}  // namespace
}  // namespace vireth::text
