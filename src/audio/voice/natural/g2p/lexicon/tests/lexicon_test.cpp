// The pronunciation lexicon: the code text, the file format, the built-in entries, and the
// process-wide table as the probe loads it (with a file, and without one).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "audio/voice/natural/g2p/lexicon/lexicon.h"
#include "test_fixtures.h"

namespace vireth::voice {
namespace {

TEST(PhonemeCodeText, ParsesVowelsWithStressAndConsonants) {
  const auto okay = parse_phoneme_code("k2Ko1");
  ASSERT_TRUE(okay);
  EXPECT_EQ(*okay, (Pronunciation{{'k', 2}, {'K', 9}, {'o', 1}}));
  EXPECT_EQ(parse_phoneme_code(""), Pronunciation{});
  EXPECT_EQ(parse_phoneme_code("a7"), (Pronunciation{{'a', 7}}));
  for (const char* bad : {"K1", "k", "k2 Ko1", "k2\tK", "\u00E9", "k2-K", "ab1"})
    EXPECT_FALSE(parse_phoneme_code(bad)) << bad;
  EXPECT_EQ(phoneme_code_text(*okay), "k2Ko1");
}

TEST(PronunciationFile, LoadsLinesAndSkipsMalformedOnes) {
  const auto lexicon = PronunciationLexicon::from_text(
      "cat\tKb1T\n"
      "bad\tK1\n"
      "spaced\tK b1 T\n"
      "empty\t\n"
      ";;; comment\tKb1T\n"
      ";;semi\tSg1M\n"
      "no tab here\n"
      "okay\tKa1\n"
      "crlf\tKRg1LF\r\n"
      "twice\tTn1\n"
      "twice\tTWf1S\n"
      "Case\tKo1S\n"
      "two\tTn1\tX\n");
  const auto code_of = [&](std::string_view word) -> std::optional<std::string> {
    const Pronunciation* codes = lexicon.find(word);
    if (!codes) return std::nullopt;
    return phoneme_code_text(*codes);
  };
  EXPECT_EQ(code_of("cat"), "Kb1T");
  EXPECT_EQ(code_of("bad"), std::nullopt);
  EXPECT_EQ(code_of("spaced"), std::nullopt);
  EXPECT_EQ(code_of("empty"), "");
  EXPECT_EQ(code_of(";;; comment"), std::nullopt);
  EXPECT_EQ(code_of(";;semi"), "Sg1M");
  EXPECT_EQ(code_of("okay"), "k2Ko1");
  EXPECT_EQ(code_of("crlf"), "KRg1LF");
  EXPECT_EQ(code_of("twice"), "TWf1S");
  EXPECT_EQ(code_of("Case"), "Ko1S");
  EXPECT_EQ(code_of("case"), std::nullopt);
  EXPECT_EQ(code_of("two"), std::nullopt);
  EXPECT_EQ(lexicon.size(), 7 + BUILT_IN_PRONUNCIATIONS.size() - 1);
}

TEST(PronunciationFile, BuiltInEntriesAreAlwaysThere) {
  ASSERT_EQ(BUILT_IN_PRONUNCIATIONS.size(), 18u);
  std::set<std::string_view> words;
  const auto lexicon = PronunciationLexicon::from_text("");
  for (const auto& entry : BUILT_IN_PRONUNCIATIONS) {
    words.insert(entry.word);
    ASSERT_TRUE(parse_phoneme_code(entry.code)) << entry.word;
    const Pronunciation* codes = lexicon.find(entry.word);
    ASSERT_NE(codes, nullptr) << entry.word;
    EXPECT_EQ(phoneme_code_text(*codes), entry.code);
  }
  EXPECT_EQ(words.size(), 18u);
  const std::vector<std::pair<std::string_view, std::string_view>> listed = {
      {"ok", "k2Ko1"}, {"okay", "k2Ko1"}, {"wifi", "Wf1Ff2"}, {"email", "j1Mo2L"}, {"emails", "j1Mo2LZ"},
      {"app", "b1P"}, {"apps", "b1PS"}, {"online", "a2NLf1N"}, {"naira", "Nf1Rc0"}, {"kobo", "Kk1Bk0"},
      {"vireth", "Vi1Rc0U"}};
  for (const auto& [word, code] : listed) EXPECT_EQ(phoneme_code_text(*lexicon.find(word)), code) << word;
  EXPECT_EQ(lexicon.size(), 18u);
}

TEST(PronunciationFile, UnreadableOrInvalidFilesCountAsEmpty) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "lexicon_files";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(PronunciationLexicon::from_file(dir / "missing.txt").size(), 18u);
  EXPECT_EQ(PronunciationLexicon::from_file(dir).size(), 18u);
  std::ofstream(dir / "latin1.txt") << "cat\tKb1T\ncaf\xE9\tKb1F\n";
  EXPECT_EQ(PronunciationLexicon::from_file(dir / "latin1.txt").find("cat"), nullptr);
  std::ofstream(dir / "good.txt") << "cat\tKb1T\ncaf\u00E9\tKb1Fo1\n";
  const auto good = PronunciationLexicon::from_file(dir / "good.txt");
  EXPECT_NE(good.find("cat"), nullptr);
  EXPECT_NE(good.find("caf\u00E9"), nullptr);
}

std::string run_voiceprobe(const std::vector<std::string>& args) {
  std::string command = test_fixtures::built_program("voiceprobe");
  for (const auto& arg : args) command += " '" + arg + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ProcessLexicon, TheProbeLoadsAFileOrGoesWithoutOne) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "probe_lexicon";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "lexicon.txt").string();
  std::ofstream(file) << "cat\tKb1T\nokay\tDd1\nthe\tEc0\n";
  const std::string missing = (dir / "missing.txt").string();
  EXPECT_EQ(run_voiceprobe({"lookup", "cat", "--lexicon", file}), "\"Kb1T\"");
  EXPECT_EQ(run_voiceprobe({"lookup", "okay", "--lexicon", file}), "\"k2Ko1\"");
  EXPECT_EQ(run_voiceprobe({"lookup", "cat"}), "null");
  EXPECT_EQ(run_voiceprobe({"lookup", "cat", "--lexicon", missing}), "null");
  EXPECT_EQ(run_voiceprobe({"lookup", "okay", "--lexicon", missing}), "\"k2Ko1\"");
  EXPECT_EQ(run_voiceprobe({"decompose", "cats", "--lexicon", file}), "\"Kb1TS\"");
  EXPECT_EQ(run_voiceprobe({"decompose", "cats", "--lexicon", missing}), "null");
  // Without the file every word still speaks, through the letter-to-sound rules.
  EXPECT_EQ(run_voiceprobe({"g2p", "the cat", "--lexicon", file}), "\"ðə kˈæt\"");
  EXPECT_EQ(run_voiceprobe({"g2p", "the cat", "--lexicon", missing}), "\"θi kˈæt\"");
  EXPECT_EQ(run_voiceprobe({"g2p", "cat"}), "\"kˈæt\"");
}

TEST(ProcessLexicon, LoadsOnceForEveryThread) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "shared_lexicon";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "first.txt") << "cat\tKb1T\n";
  std::ofstream(dir / "second.txt") << "dog\tDd1G\n";
  EXPECT_EQ(loaded_lexicon(), nullptr);
  EXPECT_FALSE(lexicon_lookup("okay"));
  std::vector<std::thread> threads;
  std::vector<const PronunciationLexicon*> seen(8);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    threads.emplace_back([&, k] {
      load_lexicon(dir / (k % 2 == 0 ? "first.txt" : "second.txt"));
      seen[k] = loaded_lexicon();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto* lexicon : seen) EXPECT_EQ(lexicon, seen[0]);
  ASSERT_NE(seen[0], nullptr);
  // Whichever call came first decided the file; a later call with another path changes nothing.
  const bool first = lexicon_lookup("cat").has_value();
  EXPECT_NE(first, lexicon_lookup("dog").has_value());
  load_lexicon(dir / (first ? "second.txt" : "first.txt"));
  EXPECT_EQ(loaded_lexicon(), seen[0]);
  EXPECT_EQ(lexicon_lookup("cat").has_value(), first);
  EXPECT_EQ(phoneme_code_text(*lexicon_lookup("okay")), "k2Ko1");
}

}  // namespace
}  // namespace vireth::voice
