// Tests of the wire rules: messages for each value kind, integer ranges, floats, records in both
// forms and the common enumeration rule.
#include "core/json_wire/wire.h"

#include <gtest/gtest.h>

namespace vireth::wire {
namespace {

template <class T>
std::string error_of(const Json& j) {
  T out{};
  auto s = read_value(j, out);
  return s ? std::string("ok") : s.error();
}

TEST(WireMessages, NameEachKindOfValue) {
  const struct {
    Json value;
    std::string expected;
  } cases[] = {
      {nullptr, "invalid type: unit value, expected a boolean"},
      {"x\"y\n", "invalid type: string \"x\\\"y\\n\", expected a boolean"},
      {5, "invalid type: integer `5`, expected a boolean"},
      {-3, "invalid type: integer `-3`, expected a boolean"},
      {2.0, "invalid type: floating point `2.0`, expected a boolean"},
      {2.5, "invalid type: floating point `2.5`, expected a boolean"},
      {Json::array(), "invalid type: sequence, expected a boolean"},
      {Json::object(), "invalid type: map, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<bool>(c.value), c.expected) << c.value.dump();
  EXPECT_EQ(error_of<std::string>(true), "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(error_of<std::vector<double>>(1), "invalid type: integer `1`, expected a sequence");
  EXPECT_EQ((error_of<std::map<std::string, std::string>>("m")), "invalid type: string \"m\", expected a map");
  EXPECT_EQ(error_of<double>("1"), "invalid type: string \"1\", expected f64");
}

TEST(WireIntegers, RangesAndKinds) {
  EXPECT_EQ(error_of<std::uint8_t>(255), "ok");
  EXPECT_EQ(error_of<std::uint8_t>(256), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(error_of<std::uint8_t>(2.0), "invalid type: floating point `2.0`, expected u8");
  EXPECT_EQ(error_of<std::uint32_t>(-1), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(error_of<std::uint64_t>("500"), "invalid type: string \"500\", expected u64");
  EXPECT_EQ(error_of<std::uint64_t>(500.5), "invalid type: floating point `500.5`, expected u64");
  EXPECT_EQ(error_of<std::int32_t>(std::int64_t{1} << 31), "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(error_of<std::int32_t>(-(std::int64_t{1} << 31)), "ok");
  EXPECT_EQ(error_of<std::int64_t>(std::uint64_t{1} << 63), "invalid value: integer `9223372036854775808`, expected i64");
}

TEST(WireFloats, IntegersReadAndFormsDiffer) {
  float f = 0;
  ASSERT_TRUE(read_value(Json(1), f));
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(write_value(0.7f, FloatForm::stored).dump(), "0.699999988079071");
  EXPECT_EQ(write_value(0.7f, FloatForm::page).dump(), "0.7");
  EXPECT_EQ(write_value(1.0f, FloatForm::page).dump(), "1.0");
  EXPECT_EQ(write_value(std::numeric_limits<double>::quiet_NaN(), FloatForm::page).dump(), "null");
  ASSERT_TRUE(read_value(Json(0.699999988079071), f));
  EXPECT_EQ(f, 0.7f);
  std::vector<double> list;
  EXPECT_EQ(read_value(Json::parse("[1, null]"), list).error(), "invalid type: unit value, expected f64");
}

struct Pair {
  std::string name;
  bool flag = true;
  std::optional<double> seconds;
};
constexpr std::array<FieldSpec<Pair>, 3> kPairFields = {
    field<&Pair::name>("name", Absent::required), field<&Pair::flag>("flag"),
    field<&Pair::seconds>("seconds", Absent::object_only)};

std::string read_pair(const char* text) {
  auto r = read_record(Json::parse(text), "Pair", kPairFields, Pair{});
  if (!r) return r.error();
  return r->name + "/" + (r->flag ? "t" : "f") + "/" + (r->seconds ? std::to_string(*r->seconds) : "none");
}

TEST(WireRecords, ObjectAndArrayForms) {
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"({"name":"a"})", "a/t/none"},
      {R"({"name":"a","flag":false,"other":[1,2]})", "a/f/none"},
      {R"({"flag":false})", "missing field `name`"},
      {R"(["a", false, 2])", "a/f/2.000000"},
      {R"(["a", false, null])", "a/f/none"},
      {R"(["a", false])", "invalid length 2, expected struct Pair with 3 elements"},
      {R"([])", "invalid length 0, expected struct Pair with 3 elements"},
      {R"(["a", false, null, 4])", "invalid length 4, expected fewer elements in array"},
      {R"("a")", "invalid type: string \"a\", expected struct Pair"},
      {R"({"name":"a","flag":null})", "invalid type: unit value, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_pair(c.text), c.expected) << c.text;
  EXPECT_EQ(write_record(Pair{"n", false, std::nullopt}, kPairFields, FloatForm::page).dump(),
            R"({"name":"n","flag":false,"seconds":null})");
}

constexpr EnumName kThree[] = {{"one", 0, true}, {"uno", 0, false}, {"two", 1, true}};
constexpr EnumName kTwo[] = {{"dont_modify", 0, true}, {"copy_to_clipboard", 1, true}};

TEST(WireEnums, CommonRule) {
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"("uno")", "0"},
      {R"("two")", "1"},
      {R"({"two":null})", "1"},
      {R"({"two":true})", "invalid type: boolean `true`, expected unit"},
      {R"({"two":null,"one":null})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"("One")", "unknown variant `One`, expected one of `one`, `uno`, `two`"},
      {R"({"x":true})", "unknown variant `x`, expected one of `one`, `uno`, `two`"},
      {R"(null)", "invalid type: unit value, expected string or map"},
      {R"(3)", "invalid type: integer `3`, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = read_enum(Json::parse(c.text), kThree);
    EXPECT_EQ(r ? std::to_string(*r) : r.error(), c.expected) << c.text;
  }
  EXPECT_EQ(read_enum(Json("x"), kTwo).error(),
            "unknown variant `x`, expected `dont_modify` or `copy_to_clipboard`");
  EXPECT_EQ(written_name(0, kThree), "one");
}

TEST(WireMessages, PageTextReplacesWhatIsNotUtf8AndWritesBytesAsNumbers) {
  const struct {
    OrderedJson value;
    bool ascii;
    std::string text;
  } cases[] = {
      {OrderedJson::binary({0, 7, 255, 10}), false, "[0,7,255,10]"},
      {OrderedJson::binary({}), false, "[]"},
      {std::string("ok \xff\xc3"), false, "\"ok \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {std::string("zw\xc3\xb6lf \xe2\x80\xa8"), true, "\"zw\\u00f6lf \\u2028\""},
      {OrderedJson{{"a", {1, "b"}}}, false, R"({"a":[1,"b"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_text(c.value, c.ascii), c.text);
}

// A message from outside: nesting is counted before the parse, brackets inside strings are text,
// and what is too deep or too large is refused without a value ever being built from it.
TEST(WireMessages, AreBoundedInDepthAndSizeBeforeTheyAreParsed) {
  auto nested = [](std::size_t depth, std::string_view inner = "1") {
    return "{\"level\":" + std::string(depth - 1, '[') + std::string(inner) + std::string(depth - 1, ']') + "}";
  };
  const struct {
    std::string text;
    std::string expected;  // the parsed message's dump, or the refusal
  } cases[] = {
      {nested(kMessageDepth), nested(kMessageDepth)},
      {nested(kMessageDepth + 1), "the body is nested deeper than 64 levels"},
      {nested(100'000), "the body is nested deeper than 64 levels"},
      {nested(100'000, "").substr(0, 50'000), "the body is nested deeper than 64 levels"},  // cut short: still refused
      {R"({"text":")" + std::string(1000, '[') + R"("})", R"({"text":")" + std::string(1000, '[') + R"("})"},
      {R"({"text":"\"[[[\\"})", R"({"text":"\"[[[\\"})"},
      {R"({"text":"\\"})" + std::string(70, '['), "the body is nested deeper than 64 levels"},
      {"{\"big\":\"" + std::string(kMessageBytes, 'x') + "\"}", "the body is larger than 1 MiB"},
      {"{\"fits\":\"" + std::string(kMessageBytes - 12, 'x') + "\"}", "fits"},
      {"{not json", "invalid JSON body"},
      {"", "invalid JSON body"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_message(c.text, "body");
    const std::string got = !parsed ? parsed.error() : parsed->contains("fits") ? "fits" : parsed->dump();
    EXPECT_EQ(got, c.expected) << c.text.substr(0, 80);
  }
}

}  // namespace
}  // namespace vireth::wire
