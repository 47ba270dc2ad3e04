// Tests of the text probe: functions run by name with checked options, results as JSON.
#include "assistant_text/probe/text_probe.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vireth::text::probe {
namespace {

nlohmann::json probe(std::string_view name, std::string_view text, std::vector<std::string> options = {}) {
  const auto result = run_probe(name, text, options);
  EXPECT_TRUE(result) << name << ": " << result.error();
  return result ? *result : nlohmann::json();
}

TEST(TextProbe, EvaluatesWithAnInjectedClock) {
  EXPECT_EQ(probe("evaluate", "What is 1,250 + 750?"),
            (nlohmann::json{{"answer", "1250 + 750 = 2,000"}, {"steps", {"1250 + 750 = 2,000"}}}));
  EXPECT_EQ(probe("evaluate", "time difference between london and new york", {"--now", "1767225600", "--offset", "0"})["answer"],
            "London is 5 hours ahead of New York today");
  EXPECT_EQ(probe("evaluate", "time difference between london and new york", {"--now=1784000000"})["answer"],
            "London is 5 hours ahead of New York today");
  EXPECT_TRUE(probe("evaluate", "42").is_null());
}

TEST(TextProbe, GivesEachResultItsJsonShape) {
  EXPECT_EQ(probe("format_number", "1e21"), "1,000,000,000,000,000,000,000");
  EXPECT_EQ(probe("days_from_civil", "2000 3 1"), (nlohmann::json{{"valid", true}, {"day", 11017}}));
  EXPECT_EQ(probe("days_from_civil", "2026 13 1")["valid"], false);
  EXPECT_TRUE(probe("parse_month_word", "ju").is_null());
  EXPECT_EQ(probe("parse_month_word", "jul"), 7);
  EXPECT_TRUE(probe("parse_money_amount", "$1,500").is_null());
  EXPECT_EQ(probe("parse_money_amount", "\u20A62500"), 2500.0);
  EXPECT_EQ(probe("format_money", "0.1"), "$0.10");
  EXPECT_EQ(probe("format_money", "2.5", {"--symbol", "\u00A3"}), "\u00A32.50");
  EXPECT_EQ(probe("lookup_unit", "kms")["name"], "kilometre");
  EXPECT_EQ(probe("tokenize_expression", "3x", {"--allow-x"}).size(), 3u);
  EXPECT_TRUE(probe("tokenize_expression", "3x").is_null());
  EXPECT_EQ(probe("parse_sum", "1/0")["value"], "inf");
  EXPECT_EQ(probe("check_line", "3x + 5 = 20", {"--x", "5"}), "Check x = 5: left side 20 and right side 20 \u2713");
  EXPECT_EQ(probe("fold_for_match", "It's 50% OFF!!"), " it 50% off ");
  EXPECT_EQ(probe("pad_for_match", "\u00C7a va?"), " ca va ");
  EXPECT_EQ(probe("mentions_word", " the bus ", {"--word", "bus"}), true);
  EXPECT_EQ(probe("normalise_text", "  What\u2019s  \u201Cup\u201D? "), "what's up ?");
  EXPECT_EQ(probe("contains_any_phrase", " can you help me ", {"--phrase", "nope", "--phrase", "help me"}), true);
  EXPECT_EQ(probe("leading_sentences", "One. Two. Three.", {"--count", "2"}), (nlohmann::json{"One.", "Two."}));
  EXPECT_EQ(probe("resolve_zone", "paris", {"--now", "1784000000"}),
            (nlohmann::json{{"label", "Paris"}, {"offset_minutes", 120}, {"summer_time", true}}));
  EXPECT_TRUE(probe("resolve_zone", "here", {"--no-local"}).is_null());
}

TEST(TextProbe, RefusesWhatItCannotRun) {
  const auto refused = [](std::string_view name, std::string_view text, std::vector<std::string> options) {
    const auto result = run_probe(name, text, options);
    EXPECT_FALSE(result) << name;
    return result ? std::string() : result.error();
  };
  EXPECT_EQ(refused("no_such_function", "x", {}), "no text function named \"no_such_function\"");
  EXPECT_EQ(refused("evaluate", "2+2", {"--when", "1"}), "evaluate has no option --when");
  EXPECT_EQ(refused("evaluate", "2+2", {"--now", "soon"}), "--now takes a whole number, not \"soon\"");
  EXPECT_EQ(refused("evaluate", "2+2", {"--now"}), "--now needs a value");
  EXPECT_EQ(refused("evaluate", "2+2", {"1767225600"}), "expected an option, not \"1767225600\"");
  EXPECT_EQ(refused("tokenize_expression", "3x", {"--allow-x=yes"}), "--allow-x takes no value");
  EXPECT_EQ(refused("format_number", "three", {}), "the text is not a number: \"three\"");
  EXPECT_EQ(refused("days_from_civil", "2000 3", {}), "the text holds 2 numbers, not 3");
}

TEST(TextProbe, EveryFunctionHasOneNameAndAUsageLine) {
  std::set<std::string_view> names;
  for (const ProbeFunction& f : probe_functions()) EXPECT_TRUE(names.insert(f.name).second) << f.name;
  const std::string usage = probe_usage();
  for (const std::string_view name : names) EXPECT_NE(usage.find("  " + std::string(name) + " <"), std::string::npos) << name;
}

}  // namespace
}  // namespace vireth::text::probe
