// The e-mail self-tests' plan and pages readers: what a valid document gives, and the documents
// each reader rejects whole.
#include "startup/learn_selftest/email/plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vireth::learn_selftest::email {
namespace {

// `depth` arrays, each inside the one before.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A plan of one item with this "runs" text and `extra` after its keys.
std::string one_item(std::string_view runs = "2", std::string_view extra = "") {
  return R"([{"id": "a", "request": "write an email", "runs": )" + std::string(runs) + std::string(extra) + "}]";
}

// A page set of one page "p" with the required keys but `leave_out`, and `extra` after them.
std::string one_page(std::string_view leave_out = "", std::string_view extra = "") {
  constexpr std::pair<std::string_view, std::string_view> kRequired[] = {
      {"file", "\"/tmp/mail.html\""}, {"title", "\"Mail\""}, {"focus", "\"to\""},
      {"subject0", "\"\""},          {"box", "true"},         {"two", "false"}};
  std::string fields;
  for (const auto& [key, value] : kRequired) {
    if (key == leave_out) continue;
    fields += (fields.empty() ? "\"" : ", \"") + std::string(key) + "\": " + std::string(value);
  }
  return R"({"p": {)" + fields + std::string(extra) + "}}";
}

// A document and whether its reader accepts it.
struct Case {
  std::string name;
  std::string text;
  bool valid;
};

TEST(EmailPlan, AnItemWithOnlyItsRequiredKeysHasNoPageAndNoKind) {
  const auto plan = parse_email_selftest_plan(R"([{"id": "a", "request": "write an email", "runs": 2}])");
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(*plan, (Plan{Item{"a", "write an email", "", std::nullopt, 2}}));

  const auto full = parse_email_selftest_plan(
      R"([{"runs": 0, "kind": "Chat", "page": "gmail", "request": "r", "id": "x"},
          {"id": "y", "request": "s", "runs": 18446744073709551615, "kind": null}])");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, (Plan{Item{"x", "r", "gmail", "Chat", 0}, Item{"y", "s", "", std::nullopt, 18446744073709551615ULL}}));
}

TEST(EmailPlan, ValidAndRejectedPlans) {
  const std::vector<Case> cases = {
      {"empty array", "[]", true},
      {"spaces and line breaks around it", " \n\t[]\r\n  ", true},
      {"an extra key holding anything", one_item("2", R"(, "note": {"a": [1, {"b": null}], "a": 2.5e9}, "x": -1)"), true},
      {"126 arrays inside an unknown key (128 levels)", one_item("2", R"(, "x": )" + nested(126)), true},
      {"127 arrays inside an unknown key (129 levels)", one_item("2", R"(, "x": )" + nested(127)), false},
      {"one item without runs", R"([{"id": "a", "request": "r"}, {"id": "b", "request": "r", "runs": 1}])", false},
      {"without id", R"([{"request": "r", "runs": 1}])", false},
      {"without request", R"([{"id": "a", "runs": 1}])", false},
      {"runs of minus one", one_item("-1"), false},
      {"runs of one and a half", one_item("1.5"), false},
      {"runs of 2^64", one_item("18446744073709551616"), false},
      {"runs as a string", one_item("\"2\""), false},
      {"runs written with an exponent", one_item("2e0"), false},
      {"runs null", one_item("null"), false},
      {"runs given twice", one_item("2", R"(, "runs": 2)"), false},
      {"id given twice with the same value", R"([{"id": "a", "id": "a", "request": "r", "runs": 1}])", false},
      {"an unknown key given twice", one_item("2", R"(, "x": 1, "x": 1)"), false},
      {"kind a number", one_item("2", R"(, "kind": 4)"), false},
      {"page null", one_item("2", R"(, "page": null)"), false},
      {"id an array", R"([{"id": ["a"], "request": "r", "runs": 1}])", false},
      {"a letter after the closing bracket", "[] x", false},
      {"a second value after it", "[][]", false},
      {"an object at the top", R"({"a": {"id": "a", "request": "r", "runs": 1}})", false},
      {"a string at the top", R"("[]")", false},
      {"an item that is no object", R"([["a"]])", false},
      {"a number among the items", "[1, " + one_item().substr(1), false},
      {"a file name instead of JSON", "/home/user/plan.json", false},
      {"nothing", "", false},
      {"a comment", "[] // plan", false},
      {"a trailing comma", one_item().substr(0, one_item().size() - 1) + ",]", false},
      {"an invalid UTF-8 byte inside a string", one_item("2", ", \"x\": \"\xC3\""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_email_selftest_plan(c.text).has_value(), c.valid) << c.name << ": " << c.text;
}

TEST(EmailPages, APageWithoutItsOptionalKeysIsValidAndTheLaterOfTwoNamesIsKept) {
  const auto pages = parse_email_selftest_pages(
      R"({"gmail": {"file": "/a/gmail.html", "title": "Gmail", "focus": "to", "subject0": "Hi", "box": true,
                    "two": true, "kind": "compose", "to0": "bob@example.com", "later": [[{}]]},
          "plain": {"file": "/a/plain.html", "title": "Plain", "focus": "body", "subject0": "", "box": false, "two": false},
          "gmail": {"file": "/b/gmail.html", "title": "Gmail 2", "focus": "subject", "subject0": "", "box": true,
                    "two": false, "kind": "textarea"}})");
  ASSERT_TRUE(pages.has_value());
  EXPECT_EQ(*pages, (Pages{{"gmail", Page{"/b/gmail.html", "Gmail 2", "subject", "", true, false, "textarea", ""}},
                           {"plain", Page{"/a/plain.html", "Plain", "body", "", false, false, "", ""}}}));
}

TEST(EmailPages, ValidAndRejectedPageSets) {
  const std::vector<Case> cases = {
      {"empty object", "{} \n", true},
      {"only the required keys", one_page(), true},
      {"an extra key holding anything", one_page("", R"(, "x": [null, {"x": 1, "x": 2}], "y": -0.5)"), true},
      {"without box", one_page("box"), false},
      {"without two", one_page("two"), false},
      {"without file", one_page("file"), false},
      {"without subject0", one_page("subject0"), false},
      {"box as a string", one_page("box", R"(, "box": "true")"), false},
      {"kind null", one_page("", R"(, "kind": null)"), false},
      {"to0 a number", one_page("", R"(, "to0": 1)"), false},
      {"a key given twice in a page", one_page("", R"(, "title": "Mail")"), false},
      {"a page that is no object", R"({"p": "mail.html"})", false},
      {"an array at the top", "[]", false},
      {"a letter after the closing brace", one_page() + "x", false},
      {"a file name instead of JSON", "pages.json", false},
      {"128 levels", one_page("", R"(, "x": )" + nested(126)), true},
      {"129 levels", one_page("", R"(, "x": )" + nested(127)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_email_selftest_pages(c.text).has_value(), c.valid) << c.name << ": " << c.text;
}

TEST(EmailPlan, TheVariableIsTextOrMissing) {
  constexpr const char* kName = "VIRETH_TEST_EMAIL_DOCUMENT";
  unsetenv(kName);
  EXPECT_EQ(selftest_document(kName), std::nullopt);
  setenv(kName, "[{\"id\": \"caf\xC3\xA9\"}]", 1);
  EXPECT_EQ(selftest_document(kName), "[{\"id\": \"caf\xC3\xA9\"}]");
  setenv(kName, "[\xFF]", 1);
  EXPECT_EQ(selftest_document(kName), std::nullopt);
  unsetenv(kName);
}

}  // namespace
}  // namespace vireth::learn_selftest::email
