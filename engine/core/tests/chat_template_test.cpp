// The chat template renderer on the constructs chat templates use, each case a template, the
// messages and variables, and the prompt; and the errors of what it does not know.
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

}  // namespace
}  // namespace transcribe::chat
