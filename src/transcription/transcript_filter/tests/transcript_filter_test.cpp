// Tests of the transcript filter: custom words by their keys, fillers (also non-ASCII ones) with
// their capital and full-stop repairs, stutters, and the gates of spoken numbers.
#include <gtest/gtest.h>

#include "transcription/transcript_filter/custom_words.h"
#include "transcription/transcript_filter/fillers.h"
#include "transcription/transcript_filter/transcript_filter.h"

namespace vireth::actions {
namespace {

settings::AppSettings english_settings() {
  settings::AppSettings s;
  s.app_language = "en";
  s.selected_language = "en";
  s.format_numbers_as_digits = false;
  return s;
}

TEST(Fillers, RemovedWithTheirRepairs) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"Um, so we start", "So we start"},
      {"um, so we start", "so we start"},
      {"Okay. um, let's go", "Okay. Let's go"},
      {"I met Dr. um Smith", "I met Dr. Smith"},
      {"We saw it, e.g. um the red one", "We saw it, e.g. the red one"},
      {"We went home, um.", "We went home."},
      {"We went home um.", "We went home."},
      {"He said “stop.” uh then left", "He said “stop.” then left"},  // ” is not stripped: no capital
      {"I I I think", "I think"},
      {"the the plan", "the the plan"},
      {"no no no.", "no."},
      {"So so so", "So"},
      {"yes, yes, yes!” fine", "yes! fine"},
      {"   \n\t ", ""},
      {"", ""},
      {"Hummus is umami", "Hummus is umami"},
      {"keep   the\nspaces  tidy", "keep the spaces tidy"},
      {"Um, \xC3 ok \xFF um", "\xC3 Ok \xFF"},  // malformed bytes are kept and never split
  };
  for (const auto& c : cases) EXPECT_EQ(remove_fillers_and_stutters(c.in, "en", std::nullopt), c.out) << c.in;
}

TEST(Fillers, NonAsciiWordsAndLanguages) {
  const struct {
    std::string_view language, in, out;
  } cases[] = {
      {"de", "Äh, wir gehen. ähm jetzt", "Wir gehen. Jetzt"},
      {"de-AT", "Das ist ÄH gut", "Das ist gut"},
      {"de", "Die Nähe bleibt", "Die Nähe bleibt"},
      {"ru", "Хм, ммм. давай", "Давай"},
      {"uk", "ну хмм добре", "ну хмм добре"},
      {"fr", "Euh, alors", "Alors"},
      {"pt-BR", "ahm, tudo bem", "tudo bem"},
      {"zh-Hant", "hmm uh ok", "uh ok"},
      {"EN", "um uh ok", "um ok"},
      {"auto", "um uh ok", "um ok"},
      {"en", "um uh ok", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_fillers_and_stutters(c.in, c.language, std::nullopt), c.out) << c.language << ": " << c.in;
  }
}

TEST(Fillers, CustomListReplacesTheBuiltIns) {
  using Words = std::optional<std::vector<std::string>>;
  EXPECT_EQ(remove_fillers_and_stutters("um so so so like (x) ok", "en", Words{{"like", "(x)"}}), "um so (x) ok");
  EXPECT_EQ(remove_fillers_and_stutters("um  uh I I I", "en", Words{std::vector<std::string>{}}), "um uh I");
  // An empty entry would match the mark after every word; it is skipped.
  EXPECT_EQ(remove_fillers_and_stutters("One, two. Three", "en", Words{{"", " "}}), "One, two. Three");
  EXPECT_EQ(builtin_filler_words("en").size(), 15u);
  EXPECT_EQ(builtin_filler_words("xx").size(), 12u);
}

TEST(CustomWords, KeysAndCodes) {
  EXPECT_EQ(match_key("Café-Noir"), "cafenoir");
  EXPECT_EQ(match_key("ÆON ２"), "æon２");
  const std::vector<std::string> words = {"AT&T", "ChatGPT", "&", "..."};
  EXPECT_EQ(custom_word_keys(words),
            (std::vector<std::pair<std::string, std::size_t>>{{"att", 0}, {"atandt", 0}, {"chatgpt", 1}, {"and", 2}}));
  EXPECT_EQ(soundex_code("pfister"), "p123");
  EXPECT_EQ(soundex_code("robert"), "r163");
  EXPECT_EQ(soundex_code("9ab"), "1000");
  EXPECT_EQ(soundex_code("0lly"), "4000");
  EXPECT_EQ(soundex_code("émile"), "é540");
}

TEST(CustomWords, ReplacesGroupsWithCaseAndEdges) {
  const std::vector<std::string> words = {"ChatGPT", "AT&T"};
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"chat gpt", "ChatGPT"},
      {"Chat GPT,", "ChatGPT,"},
      {"CHAT GPT", "CHATGPT"},
      {"— chat gpt", "—ChatGPT"},
      {"«chat gpt»", "«ChatGPT»"},
      {"— chat gpt —", "—ChatGPT —"},  // at most three words: the last dash stays a word
      {"we use chat gpt daily", "we use ChatGPT daily"},
      {"we use chat g p t daily", "we use ChatGPT t daily"},  // "chat g p" is the first group that matches
      {"call at and t now", "call AT&T now"},
      {"a cat sat\n\non  the mat", "a cat sat on the mat"},
      {"chad gbt", "ChatGPT"},
      {"chat gpt is great", "ChatGPT is great"},  // the two-word group matches better than three
  };
  for (const auto& c : cases) EXPECT_EQ(apply_custom_words(c.in, words, 0.18), c.out) << c.in;
}

TEST(TranscriptFilter, StepsAndGates) {
  auto s = english_settings();
  s.custom_words = {"ChatGPT"};
  EXPECT_EQ(filter_transcript("um, chat gpt is  great", s, false), "ChatGPT is great");
  EXPECT_EQ(filter_transcript("chat gpt", s, true), "chat gpt");

  s.format_numbers_as_digits = true;
  EXPECT_EQ(filter_transcript("it costs twenty dollars", s, false), "it costs $20");
  s.post_process_selected_prompt_id = "mode_legal";
  EXPECT_EQ(filter_transcript("it costs twenty dollars", s, false), "it costs twenty dollars");
  s.post_process_selected_prompt_id = "mode_medical";
  EXPECT_EQ(filter_transcript("twenty percent", s, false), "twenty percent");
  s.post_process_selected_prompt_id = "mode_email";
  EXPECT_EQ(filter_transcript("twenty percent", s, false), "20%");
  s.selected_language = "fr";
  EXPECT_EQ(filter_transcript("twenty percent", s, false), "twenty percent");
  s.selected_language = "en";
  CLI_RUN_ACTIVE = true;
  EXPECT_EQ(filter_transcript("twenty percent", s, false), "twenty percent");
  CLI_RUN_ACTIVE = false;
}

}  // namespace
}  // namespace vireth::actions
