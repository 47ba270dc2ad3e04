// The matcher, the addressed parse, the talk parse and the pushback rules as the probe runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant_text/probe/text_probe.h"

namespace vireth::text::probe {
namespace {

nlohmann::json run_talk2(std::string_view name, std::string_view text, std::vector<std::string> options = {}) {
  const auto result = run_probe(name, text, options);
  EXPECT_TRUE(result) << name << ": " << result.error();
  return result ? *result : nlohmann::json();
}

TEST(Talk2Probes, RunTheRequestRules) {
  EXPECT_EQ(run_talk2("match_edit_command", "get rid of the bold", {"--sound-alike"}),
            (nlohmann::json{{"kind", "edit"}, {"edit", {{"steps", {"unformat 0"}}}}}));
  EXPECT_EQ(run_talk2("match_edit_command", "make it bowl"),
            (nlohmann::json{{"kind", "unclear"}, {"phrasing", "make this bold"}}));
  EXPECT_EQ(run_talk2("parse_talk_request", "make it shorter", {"--prefer-answers"}),
            (nlohmann::json{{"kind", "ask"}, {"text", "make it shorter"}}));
  EXPECT_EQ(run_talk2("parse_addressed_command", "thank you Vireth"),
            (nlohmann::json{{"dictated", ""}, {"command", "thank you"}}));
  EXPECT_TRUE(run_talk2("parse_addressed_command", "I use Vireth every day").is_null());
  EXPECT_EQ(run_talk2("find_addressed_command", "Vireth, make it bold")["kind"], "whole_request");
  EXPECT_EQ(run_talk2("addressed_command_tail", "Fix it. see you")["following"], "see you.");
  EXPECT_EQ(run_talk2("formatting_request", "remove the bolt"), "remove the bold");
  EXPECT_EQ(run_talk2("complaint_edit", "it's too long"), "Make it shorter.");
  EXPECT_EQ(run_talk2("refers_to_earlier_context", "write a reply"), true);
  EXPECT_EQ(run_talk2("is_pushback", "u sure"), true);
  EXPECT_EQ(run_talk2("answer_verdict", "Yes, I'm sure. No, it doesn't."), "negative");
  EXPECT_EQ(run_talk2("pushback_reply_opener", "  it's 42."), "I got that wrong. It's 42.");
  EXPECT_EQ(run_talk2("pushback_reply_opener", "it's 42.", {"--checked-again"}), "I checked again: It's 42.");
}

}  // namespace
}  // namespace vireth::text::probe
