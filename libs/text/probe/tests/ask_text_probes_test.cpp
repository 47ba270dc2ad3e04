// The Ask texts as the probe runs them, with their options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/probe/text_probe.h"

namespace vireth::text::probe {
namespace {

nlohmann::json run_ask_text(std::string_view name, std::string_view text, std::vector<std::string> options = {}) {
  const auto result = run_probe(name, text, options);
  EXPECT_TRUE(result) << name << ": " << result.error();
  return result ? *result : nlohmann::json();
}

TEST(AskTextProbes, RunWithTheirOptions) {
  EXPECT_EQ(run_ask_text("is_refusal_answer", "I'm sorry, but I can't help with that."), true);
  EXPECT_EQ(run_ask_text("ask_task_from_label", "cant_book"), 3);
  EXPECT_TRUE(run_ask_text("ask_task_from_label", "jokes").is_null());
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

}  // namespace
}  // namespace vireth::text::probe
