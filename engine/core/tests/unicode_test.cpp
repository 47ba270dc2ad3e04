// UTF-8 coding, the category table, the byte-level map and the three pre-tokenizers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "unicode.h"

namespace transcribe::unicode {
namespace {

using Words = std::vector<std::string>;

TEST(UnicodeTable, CountAndSpotChecks) {
  ASSERT_EQ(category_range_count(), 2273u);
  const CategoryRange* r = category_ranges();
  const CategoryRange head[] = {{0x0000, kControl}, {0x0020, kSeparator}, {0x0021, kPunctuation},
                                {0x0024, kSymbol},  {0x0025, kPunctuation}, {0x002B, kSymbol},
                                {0x002C, kPunctuation}, {0x0030, kNumber}, {0x003A, kPunctuation},
                                {0x003C, kSymbol},  {0x003F, kPunctuation}, {0x0041, kLetter}};
  for (size_t i = 0; i < std::size(head); ++i) {
    EXPECT_EQ(r[i].first, head[i].first) << i;
    EXPECT_EQ(r[i].flags, head[i].flags) << i;
  }
  EXPECT_EQ(r[2271].first, 0x10FFFEu);
  EXPECT_EQ(r[2271].flags, kUndefined);
  EXPECT_EQ(r[2272].first, 0x110000u);
  EXPECT_EQ(r[2272].flags, 0);
  for (size_t i = 1; i < category_range_count(); ++i) ASSERT_LT(r[i - 1].first, r[i].first);
}

TEST(UnicodeFlags, Table) {
  struct Case {
    uint32_t cp;
    uint16_t flags;
  } cases[] = {{'A', kLetter},
               {'0', kNumber},
               {0x00B2, kNumber},
               {' ', kSeparator | kWhitespace},
               {0x00A0, kSeparator | kWhitespace},
               {'\t', kControl | kWhitespace},
               {'_', kPunctuation},
               {'$', kSymbol},
               {0x0301, kAccentMark},
               {0x0378, kUndefined},
               {0x1F600, kSymbol},
               {0x2EBF0, kLetter},   // added in 15.1
               {0x2FFC, kSymbol},    // added in 15.1
               {0x31EF, kSymbol},    // added in 15.1
               {0x3000, kSeparator | kWhitespace},
               {0x110000, 0}};
  for (const auto& c : cases) EXPECT_EQ(codepoint_flags(c.cp), c.flags) << std::hex << c.cp;
}

TEST(Utf8, EncodeAndDecode) {
  EXPECT_EQ(codepoint_to_utf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
  EXPECT_EQ(codepoint_to_utf8(0xE9), "\xC3\xA9");
  EXPECT_THROW(
      {
        try {
          codepoint_to_utf8(0x110000);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "transcribe::unicode: codepoint out of range");
          throw;
        }
      },
      std::invalid_argument);
  size_t pos = 0;
  EXPECT_EQ(utf8_decode_next(std::string("\xC0\x80", 2), pos), 0u);  // overlong accepted
  EXPECT_EQ(pos, 2u);
  struct Bad {
    std::string bytes;
    const char* message;
  } bad[] = {{"\x80", "transcribe::unicode: malformed UTF-8 lead byte"},
             {"\xF8\x80\x80\x80", "transcribe::unicode: malformed UTF-8 lead byte"},
             {"\xE2\x82", "transcribe::unicode: malformed UTF-8 (3-byte)"},
             {"\xC3", "transcribe::unicode: malformed UTF-8 (2-byte)"},
             {"\xF0\x9F\x98", "transcribe::unicode: malformed UTF-8 (4-byte)"}};
  for (const auto& b : bad) {
    pos = 0;
    try {
      utf8_decode_next(b.bytes, pos);
      ADD_FAILURE() << "no throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
  EXPECT_EQ(utf8_to_codepoints("a\xC3\xA9"), (std::vector<uint32_t>{'a', 0xE9}));
  EXPECT_EQ(utf8_len(0x80), 1);
  EXPECT_EQ(utf8_len(0xD0), 2);
  EXPECT_EQ(utf8_len(0xE2), 3);
  EXPECT_EQ(utf8_len(0xF0), 4);
}

TEST(ByteLevel, MapBothWays) {
  EXPECT_EQ(byte_to_char(0x20), codepoint_to_utf8(0x120));
  EXPECT_EQ(byte_to_char(0x0A), codepoint_to_utf8(0x10A));
  EXPECT_EQ(byte_to_char(0xAD), codepoint_to_utf8(0x143));
  EXPECT_EQ(byte_to_char(0x41), "A");
  EXPECT_EQ(char_to_byte(codepoint_to_utf8(0x120)), 0x20);
  EXPECT_EQ(char_to_byte("AB"), -1);
  EXPECT_EQ(char_to_byte(""), -1);
  EXPECT_EQ(char_to_byte("\xC3"), -1);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(char_to_byte(byte_to_char(static_cast<uint8_t>(b))), b);
}

std::string bl(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += byte_to_char(c);
  return out;
}

TEST(Pretokenize, Gpt2Rules) {
  EXPECT_EQ(pretokenize_gpt2_raw("a   b"), (Words{"a", "  ", " b"}));
  EXPECT_EQ(pretokenize_gpt2_raw("ab  "), (Words{"ab", "  "}));
  EXPECT_EQ(pretokenize_gpt2_raw("it's we'll"), (Words{"it", "'s", " we", "'ll"}));
  EXPECT_EQ(pretokenize_gpt2_raw("it'S"), (Words{"it", "'", "S"}));
  EXPECT_EQ(pretokenize_gpt2_raw("x 42!?"), (Words{"x", " 42", "!?"}));
  EXPECT_EQ(pretokenize_gpt2_raw(""), Words{});
  EXPECT_EQ(pretokenize_gpt2_bytes("a b"), (Words{"a", bl(" b")}));
}

TEST(Pretokenize, Qwen2AndGraniteRules) {
  EXPECT_EQ(pretokenize_qwen2_bytes("Hello world!!\n\n  x"),
            (Words{"Hello", bl(" world"), bl("!!\n\n"), bl(" "), bl(" x")}));
  EXPECT_EQ(pretokenize_qwen2_bytes("2024"), (Words{"2", "0", "2", "4"}));
  EXPECT_EQ(pretokenize_granite_bytes("2024"), (Words{"202", "4"}));
  EXPECT_EQ(pretokenize_granite_bytes("!!\n"), (Words{"!!", bl("\n")}));
  EXPECT_EQ(pretokenize_qwen2_bytes("it'S"), (Words{"it", "'S"}));
  EXPECT_EQ(pretokenize_qwen2_bytes("\tx"), (Words{bl("\tx")}));
  EXPECT_EQ(pretokenize_qwen2_bytes("\nx"), (Words{bl("\n"), "x"}));
  EXPECT_EQ(pretokenize_qwen2_bytes("a "), (Words{"a", bl(" ")}));
  EXPECT_THROW(pretokenize_qwen2_bytes("\xFF"), std::invalid_argument);
}

}  // namespace
}  // namespace transcribe::unicode
