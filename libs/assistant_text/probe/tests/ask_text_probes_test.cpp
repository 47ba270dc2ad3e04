// The Ask texts as the probe runs them, with their options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant_text/probe/text_probe.h"

namespace vireth::text::probe {
namespace {

nlohmann::json run_ask_text(std::string_view name, std::string_view text, std::vector<std::string> options = {}) {
  const auto result = run_probe(name, text, options);
  EXPECT_TRUE(result) << name << ": " << result.error();
  return result ? *result : nlohmann::json();
}

TEST(AskTextProbes, RunWithTheirOptions) {
  EXPECT_EQ(run_ask_text("is_refusal_answer", "I'm sorry, but I can't help with that."), true);
  EXPECT_EQ(run_ask_text("answer_kind_from_name", "cant_book"), 3);
  EXPECT_TRUE(run_ask_text("answer_kind_from_name", "jokes").is_null());
  EXPECT_EQ(run_ask_text("occasion_template", "Call my brother", {"--kind", "cant_call"}),
            "Hi, it's me \u2014 just calling to check in. Do you have a minute to talk?");
  EXPECT_TRUE(run_ask_text("occasion_template", "a story", {"--kind", "story"}).is_null());
  EXPECT_EQ(run_ask_text("occasion_index", "a toast at the funeral"), 2);
  EXPECT_EQ(run_ask_text("request_subject", "slogans for my coffee shop"), "coffee");
  EXPECT_EQ(run_ask_text("shape_letter", "Best,\n[Your Name]", {"--name", "Ada"}), "Best,\nAda");
  EXPECT_EQ(run_ask_text("parse_reply_options", "1. a\n2. b\n3. c", {"--count", "2"}), (nlohmann::json{"a", "b"}));
  EXPECT_EQ(run_ask_text("referenced_option", "make the second one shorter"), 1);
  EXPECT_EQ(run_ask_text("reply_options_header", "Warmer.", {"--option", "Hi", "--option", "Yo", "--index", "0"}),
            "Here are the reply options:\n1. Hi\n2. Yo\n\nWarmer. Change only option 1; repeat the others exactly. "
            "Output all 2 options, numbered.");
  EXPECT_EQ(run_ask_text("quoted_reply_context", "Reply", {"--count", "2"}), "Reply Give me 2 options.");
  EXPECT_EQ(run_ask_text("strip_request_opening", "define serendipity"), "serendipity");
  EXPECT_EQ(run_ask_text("is_reply_options_request", "give me two ways to reply"),
            (nlohmann::json{{"kind", "reply_options"}, {"count", 2}}));
  EXPECT_EQ(run_ask_text("is_reply_options_request", "what does hygge mean")["term"], "hygge");
  const std::string plain = run_ask_text("ask_persona_prompt", "Answer in French.", {"--topic", "7", "--steps"});
  EXPECT_TRUE(plain.ends_with("\nAnswer in French."));
  EXPECT_NE(plain.find("answer as a patient maths teacher."), std::string::npos);
  EXPECT_NE(run_ask_text("spelling_rule_line", "", {"--american", "--name", "Ada"}).get<std::string>().find("Ada"),
            std::string::npos);
  EXPECT_TRUE(run_ask_text("summary_prompt", " French ", {"--screen"}).get<std::string>().ends_with("in French."));
  EXPECT_FALSE(run_probe("occasion_template", "x", std::vector<std::string>{"--kind", "jokes"}));
}

TEST(AskTextProbes, RunTheAnswerTexts) {
  EXPECT_EQ(run_ask_text("tidy_answer_markdown", "$x^2 + y^2 = z^2$"), "x\u00B2 + y\u00B2 = z\u00B2");
  EXPECT_EQ(run_ask_text("strip_access_disclaimers", "I can't check. Yes."), "Yes.");
  EXPECT_EQ(run_ask_text("strip_hedge_sentences", "Yes. Not medical advice.", {"--note-follows"}),
            (nlohmann::json{{"text", "Yes."}, {"hedged", false}}));
  EXPECT_EQ(run_ask_text("unsure_answer_text", "Yes.", {"--note", "Check."}), "Yes.\n\n*Check.*");
  EXPECT_EQ(run_ask_text("date_caveat", "Paris."), "As of my last update: Paris.");
  EXPECT_EQ(run_ask_text("mentions_changing_topic", "the weather"), true);
  EXPECT_EQ(run_ask_text("split_gloss", "joy; \"we sang\"")["examples"], (nlohmann::json{"we sang"}));
  EXPECT_EQ(run_ask_text("example_uses_term", "She broke her leg", {"--term", "break a leg"}), true);
  EXPECT_EQ(run_ask_text("english_word_forms", "tripping"), (nlohmann::json{"tripping", "tripp", "trippe", "trip"}));
  EXPECT_EQ(run_ask_text("char_edit_distance", "kitten", {"--other", "mitten"}), 1);
  EXPECT_EQ(run_ask_text("lookup_meaning", "joy\tn\tgladness", {"--key", "joy"})["glosses"],
            (nlohmann::json{"gladness"}));
  EXPECT_EQ(run_ask_text("meaning_sections", "joy", {"--gloss", "gladness."}), "**Joy means gladness.**");
  EXPECT_EQ(run_ask_text("meaning_examples_section", "**Joy means gladness.**", {"--term", "joy"}),
            "**Joy means gladness.**");
  EXPECT_EQ(run_ask_text("shape_answer", "Sure! Here's a poem:\nRain.", {"--kind", "poem"}), "Rain.");
  EXPECT_EQ(run_ask_text("chips_for_answer_kind", "summary"), (nlohmann::json{"shorter", "simpler"}));
  EXPECT_EQ(run_ask_text("follow_up_chip_texts", "translate", {"--language", "Yoruba"}), "Translate that into Yoruba.");
  EXPECT_EQ(run_ask_text("mentions_helpline", "call 999"), true);
  EXPECT_FALSE(run_probe("shape_answer", "x", std::vector<std::string>{"--kind", "Poem"}));
  EXPECT_FALSE(run_probe("follow_up_chip_texts", "formal", std::vector<std::string>{}));
}

}  // namespace
}  // namespace vireth::text::probe
