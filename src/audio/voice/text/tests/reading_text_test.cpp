// Reading text preparation: markdown clean-up, sentences and pieces, and the English test.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "audio/voice/probe/voice_probe.h"
#include "audio/voice/text/reading_tables.h"
#include "audio/voice/text/reading_text.h"
#include "text/utf8_chars.h"

namespace vireth::voice {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(ReadingTextPrepare, CleansMarkdownLineByLine) {
  const std::vector<TextCase> cases = {
      {"# Title", "Title"},
      {"### Deep heading", "Deep heading"},
      {"> - item", "item"},
      {"> quoted", "quoted"},
      {"* star item\n+ plus item\n\u2022 bullet\n\u2013 dash", "star item\nplus item\nbullet\ndash"},
      {"12) step", "step"},
      {"3. third", "third"},
      {"2024. A year", "2024. A year"},
      {"text\n```\ncode line\n```\nafter", "text\nafter"},
      {"before\n~~~python\nhidden\n", "before"},
      {"shown\n```\nnever closed\nstill code", "shown"},
      {"|---|:---:|", ""},
      {"---\n***\n===\n___", ""},
      {"| a | b |", ",  a ,  b ,"},
      {"See [the docs](x/y).", "See the docs."},
      {"![logo](l.png)", "logo"},
      {"[x]", "[x]"},
      {"[open](no close", "[open](no close"},
      {"![alone", "![alone"},
      {"[](empty)link", "link"},
      {"snake_case and 2*3", "snake_case and 2*3"},
      {"*word* and _word_", "word and word"},
      {"**bold** and ~~gone~~ and __under__", "bold and gone and under"},
      {"~5 and `code`", "~5 and code"},
      {"*start and end*", "start and end"},
      {"  spaced  \r\n\r\n  out  ", "spaced\nout"},
      {"two  spaces kept", "two  spaces kept"},
      {"Read https://www.Example.COM/path/to?q=1#top.", "Read example.com."},
      {"Go to http://example.org, then", "Go to example.org, then"},
      {"See https://www.x/a", "See x"},
      {"Open HTTPS://docs.example.com?x=1!", "Open docs.example.com!"},
      {"https://www.com/", "com"},
      {"http://www./ x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(prepare_reading_text(c.input), c.expected) << c.input;
}

TEST(ReadingTextPrepare, StaysWithinItsByteLimit) {
  // Lines of three-byte characters: the result stops after the line that passes 49,998 bytes and
  // is cut on a character boundary at or before 50,000 bytes.
  std::string line;
  for (int i = 0; i < 999; ++i) line += "\u4F60";  // 2,997 bytes
  std::string input;
  for (int i = 0; i < 30; ++i) input += line + "\n";
  const std::string cleaned = prepare_reading_text(input);
  EXPECT_LE(cleaned.size(), kCleanedTextBytes);
  EXPECT_GE(cleaned.size(), kCleanedTextBytes - 3);
  EXPECT_EQ(text::from_scalars(text::to_scalars(cleaned)), cleaned);
  EXPECT_EQ(cleaned.substr(cleaned.size() - 3), "\u4F60");

  // One long line of ASCII is cut at exactly 50,000 bytes.
  EXPECT_EQ(prepare_reading_text(std::string(60'000, 'a')).size(), kCleanedTextBytes);
  // Stops reading further lines once the result passes 49,998 bytes.
  const std::string stopped = prepare_reading_text(std::string(49'999, 'b') + "\nlater");
  EXPECT_EQ(stopped, std::string(49'999, 'b'));
}

std::vector<std::string> probe_pieces(const std::string& text) {
  const auto result = probe::run_probe("pieces", text, {});
  EXPECT_TRUE(result) << result.error();
  return result ? result->get<std::vector<std::string>>() : std::vector<std::string>{};
}

TEST(ReadingTextPieces, SplitsSentencesAtTheirEnds) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Dr. Smith arrived. He sat.", {"Dr. Smith arrived.", "He sat."}},
      {"J. R. R. Tolkien wrote.", {"J. R. R. Tolkien wrote."}},
      {"It cost 3. Then", {"It cost 3.", "Then"}},
      {"Wait... what?", {"Wait...", "what?"}},
      {"Wait...what?", {"Wait...what?"}},
      {"你好。再见。", {"你好。", "再见。"}},
      {"He said \"no.\" She left!", {"He said \"no.\"", "She left!"}},
      {"Use e.g. salt. And U.S. law (approx. two).", {"Use e.g. salt.", "And U.S. law (approx. two)."}},
      {"One line\nSecond line. Third", {"One line", "Second line.", "Third"}},
      {"Really?! Yes\u2026 fine", {"Really?!", "Yes\u2026", "fine"}},
      {"...", {}},
      {"\u2014 \u2014", {}},
      {"", {}},
      {"Ok. ... Next.", {"Ok.", "Next."}},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(probe_pieces(input), expected) << input;
}

TEST(ReadingTextPieces, CutsLongSentencesToThePieceLimit) {
  // 600 characters with one "; " at character 200: the first piece ends with ";".
  std::string sentence = std::string(199, 'a') + "; ";
  for (int i = 0; sentence.size() < 600; ++i) sentence += "word" + std::to_string(i % 10) + " ";
  sentence.resize(600);
  std::vector<std::string> pieces;
  push_reading_piece(pieces, sentence);
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], std::string(199, 'a') + ";");
  for (const auto& piece : pieces) {
    EXPECT_LE(text::char_count(piece), kReadingPieceChars);
    EXPECT_EQ(text::trim_white_space(piece), piece);
  }

  // A comma is the next choice, then a space.
  std::vector<std::string> by_comma;
  push_reading_piece(by_comma, std::string(100, 'b') + ", " + std::string(100, 'c') + " " + std::string(100, 'd'));
  EXPECT_EQ(by_comma, (std::vector<std::string>{std::string(100, 'b') + ",",
                                                 std::string(100, 'c') + " " + std::string(100, 'd')}));

  // 300 characters without a space are cut after 240 (characters, not bytes).
  std::string run;
  for (int i = 0; i < 300; ++i) run += "\u00E9";
  std::vector<std::string> cut;
  push_reading_piece(cut, run);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(text::char_count(cut[0]), 240u);
  EXPECT_EQ(text::char_count(cut[1]), 60u);

  std::vector<std::string> none;
  push_reading_piece(none, "?!");
  EXPECT_TRUE(none.empty());
}

TEST(ReadingTextEnglish, DecidesByScriptThenWords) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"これは日本語の文です。I like the app and it works.", false},
      {"Je pense que c'est bien.", false},
      {"café résumé naïve", false},
      {"Café, résumé and the rest.", true},
      {"Zyx qwv", true},
      {"", true},
      {"The weather is good today and we are going out.", true},
      {"Der Hund und die Katze sind nicht hier.", false},
      {"Habari yako? Asante sana.", false},
      {"I don\u2019t know what you\u2019re saying.", true},
      {"Привет, как дела? OK", false},
      {"No, me in a die is", true},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(text_is_english(input), expected) << input;
}

TEST(ReadingTables, HoldTheirListedEntries) {
  EXPECT_EQ(READING_ABBREVIATIONS.size(), 38u);
  EXPECT_EQ(READING_ABBREVIATIONS.front(), "mr");
  EXPECT_EQ(READING_ABBREVIATIONS.back(), "p.m");
  EXPECT_NE(std::find(READING_ABBREVIATIONS.begin(), READING_ABBREVIATIONS.end(), "u.s"), READING_ABBREVIATIONS.end());
  EXPECT_EQ(std::set<std::string_view>(READING_ABBREVIATIONS.begin(), READING_ABBREVIATIONS.end()).size(), 38u);

  EXPECT_EQ(ENGLISH_WORDS.size(), 142u);
  EXPECT_EQ(ENGLISH_WORDS.front(), "the");
  EXPECT_EQ(ENGLISH_WORDS.back(), "let's");
  EXPECT_EQ(std::set<std::string_view>(ENGLISH_WORDS.begin(), ENGLISH_WORDS.end()).size(), 142u);

  const std::vector<std::pair<std::string_view, std::size_t>> counts = {
      {"fr", 47}, {"es", 37}, {"pt", 32}, {"de", 41}, {"it", 32}, {"nl", 28}, {"sw", 33}, {"yo", 21},
      {"ig", 17}, {"ha", 24}, {"pcm", 17}, {"tl", 18}, {"id", 22}, {"tr", 16}, {"pl", 17}};
  ASSERT_EQ(FOREIGN_WORDS.size(), counts.size());
  std::size_t total = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    EXPECT_EQ(FOREIGN_WORDS[k].language, counts[k].first);
    EXPECT_EQ(FOREIGN_WORDS[k].words.size(), counts[k].second) << counts[k].first;
    for (auto word : FOREIGN_WORDS[k].words) EXPECT_FALSE(word.empty()) << counts[k].first;
    total += FOREIGN_WORDS[k].words.size();
  }
  EXPECT_EQ(total, 402u);
  EXPECT_EQ(FOREIGN_WORDS[0].words.back(), "l'on");
  EXPECT_EQ(FOREIGN_WORDS[14].words.back(), "oni");

  EXPECT_EQ(LATIN_LETTER_RANGES.front().first, U'\u00C0');
  EXPECT_EQ(HEAVY_SCRIPT_RANGES.back().last, U'\uD7AF');
}

}  // namespace
}  // namespace vireth::voice
