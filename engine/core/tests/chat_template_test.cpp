// The chat template renderer on the constructs chat templates use, each case a template, the
// messages and variables, and the prompt; the errors of what it does not know; and the limits on
// what a hostile template or a long conversation may make a render spend.
#include <gtest/gtest.h>

#include <string>

#include "chat_template.h"

namespace transcribe::chat {
namespace {

using nlohmann::json;

const json kTwo = json::parse(R"([{"role":"user","content":"Hi"},{"role":"assistant","content":" there "}])");
const json kSystem = json::parse(R"([{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}])");

TEST(ChatTemplate, RendersTheConstructsChatTemplatesUse) {
  const struct {
    const char* label;
    std::string tmpl;
    json messages, extra;
    std::string want;
  } cases[] = {
      {"a loop with concatenation", "{% for m in messages %}{{'<' + m['role'] + '>' + m['content']}}{% endfor %}", kTwo,
       {}, "<user>Hi<assistant> there "},
      {"attributes, ~ and a filter", "{% for m in messages %}{{ m.role ~ ':' ~ (m.content | trim) }};{% endfor %}", kTwo,
       {}, "user:Hi;assistant:there;"},
      {"loop.first and a subscript of the list",
       "{% for m in messages %}{% if loop.first and messages[0]['role'] != 'system' %}[default]{% endif %}"
       "{{ m.role }}{% if not loop.last %},{% endif %}{% endfor %}",
       kTwo, {}, "[default]user,assistant"},
      {"no default when a system message leads",
       "{% for m in messages %}{% if loop.first and messages[0]['role'] != 'system' %}[default]{% endif %}"
       "{{ m.role }} {% endfor %}",
       kSystem, {}, "system user "},
      {"if, elif and else", "{% for m in messages %}{% if m.role == 'system' %}S{% elif m.role == 'user' %}U{% else %}A{% endif %}{% endfor %}",
       json::parse(R"([{"role":"system"},{"role":"user"},{"role":"assistant"}])"), {}, "SUA"},
      {"the generation prompt asked for", "x{% if add_generation_prompt %}<|im_start|>assistant\n{% endif %}", kTwo,
       {{"add_generation_prompt", true}}, "x<|im_start|>assistant\n"},
      {"the generation prompt not set", "x{% if add_generation_prompt %}y{% endif %}", kTwo, {}, "x"},
      {"trimming on both sides", "a  {%- if true -%}  b  {%- endif -%}\n c", kTwo, {}, "abc"},
      {"set, in, length and a comment", "{# note #}{% set n = messages | length %}{{ n }}{% if 'Hi' in messages[0].content %}!{% endif %}",
       kTwo, {}, "2!"},
      {"escapes in strings", R"({{ 'a\nb' + "\t\"q\"" }})", kTwo, {}, "a\nb\t\"q\""},
      {"a missing value is empty", "[{{ messages[5].content }}{{ nothing }}]", kTwo, {}, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = render(c.tmpl, c.messages, c.extra);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, c.want);
  }
}

TEST(ChatTemplate, RefusesWhatItDoesNotKnow) {
  const struct {
    std::string tmpl, message;
  } cases[] = {
      {"{% for m in messages %}x", "has no \"endfor\""},
      {"{% if true %}x", "has no \"endif\""},
      {"{% endif %}", "\"endif\" closes nothing"},
      {"{{ 'x' ", "an unclosed \"{{\""},
      {"{% macro f() %}{% endmacro %}", "statement \"macro\" is not known"},
      {"{{ raise_exception('no') }}", "a call of \"raise_exception\""},
      {"{{ messages | tojson }}", "the filter \"tojson\""},
      {"{{ 1 + 'a' }}", "\"+\" of values other than two strings or two integers"},
      {"{{ 'a }}", "an unclosed string"},
      {"{% for m in 'abc' %}{% endfor %}", "which is not a list"},
      {"{{ a * b }}", "holds \"*\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    auto r = render(c.tmpl, kTwo, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
}


std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A template nested 10,000 deep, in statements or in expressions, is an error, never a stack
// overflow; nesting within the limit renders; loops that multiply and prompts that grow stop at
// their limits.
TEST(ChatTemplate, StopsAtItsLimitsOfDepthStepsAndSize) {
  const size_t deep = 10'000;
  const json many = [] {
    json m = json::array();
    for (int i = 0; i < 2000; ++i) m.push_back({{"role", "user"}, {"content", "0123456789"}});
    return m;
  }();
  const struct {
    const char* label;
    std::string tmpl;
    json messages;
    RenderLimits limits;
    std::string message;  // empty: renders
  } cases[] = {
      {"statements", repeat("{% if true %}", deep) + "x" + repeat("{% endif %}", deep), kTwo, {}, "nests statements or expressions more than 64 deep"},
      {"parentheses", "{{ " + repeat("(", deep) + "1" + repeat(")", deep) + " }}", kTwo, {}, "more than 64 deep"},
      {"subscripts", "{{ messages" + repeat("[messages", deep) + repeat("]", deep) + " }}", kTwo, {}, "more than 64 deep"},
      {"nots", "{{ " + repeat("not ", deep) + "true }}", kTwo, {}, "more than 64 deep"},
      {"loops in each other", repeat("{% for m in messages %}", deep) + repeat("{% endfor %}", deep), kTwo, {}, "more than 64 deep"},
      {"statements and expressions within the limit", repeat("{% if true %}", 30) + "{{ " + repeat("(", 30) + "1" + repeat(")", 30) + " }}" + repeat("{% endif %}", 30),
       kTwo, {}, ""},
      {"a loop in a loop over many messages", "{% for a in messages %}{% for b in messages %}x{% endfor %}{% endfor %}", many, {.steps = 100'000},
       "takes more than 100000 steps"},
      {"a prompt over its size", "{% for m in messages %}{{ m.content }}{% endfor %}", many, {.output = 1000}, "longer than 1000 bytes"},
      {"a number too large", "{{ 99999999999999999999999 }}", kTwo, {}, "the number 99999999999999999999999 (too large)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = render(c.tmpl, c.messages, {}, c.limits);
    if (c.message.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(*r, "1");
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
}

// A long conversation renders in one pass over its messages: a template that looks at the first
// message at every step (as the hub's chat templates do) reads it where it is, without copying
// the list each time (20,000 messages took minutes when it did).
TEST(ChatTemplate, RendersALongConversationInOnePass) {
  json messages = json::array();
  for (int i = 0; i < 20'000; ++i) messages.push_back({{"role", i % 2 ? "assistant" : "user"}, {"content", "m" + std::to_string(i)}});
  const std::string tmpl =
      "{% for message in messages %}{% if loop.first and messages[0]['role'] != 'system' %}<s>{% endif %}"
      "{{ message['role'] ~ messages[loop.index0]['content'] }}{% endfor %}";
  auto r = render(tmpl, messages, {});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->substr(0, 25), "<s>userm0assistantm1userm");
  EXPECT_EQ(r->substr(r->size() - 15), "assistantm19999");
}

}  // namespace
}  // namespace transcribe::chat
