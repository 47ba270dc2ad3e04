// Tests of the value records: absent keys, array forms, ranges and the two writers.
#include <gtest/gtest.h>

#include "core/settings/records.h"

namespace vireth::settings {
namespace {

template <class T>
std::string read_error(const char* text) {
  using wire::read_value;
  T out{};
  auto s = read_value(wire::Json::parse(text), out);
  return s ? std::string("ok") : s.error();
}

TEST(ValueRecords, ReadingRules) {
  const struct {
    std::string (*read)(const char*);
    const char* text;
    std::string expected;
  } cases[] = {
      {read_error<LLMPrompt>, R"({"id":"a","name":"b","prompt":"c"})", "ok"},
      {read_error<LLMPrompt>, R"(["a","b","c"])", "ok"},
      {read_error<LLMPrompt>, R"(["a","b"])", "invalid length 2, expected struct LLMPrompt with 5 elements"},
      {read_error<ShortcutBinding>, R"({"id":"a","name":"b","description":"c","default_binding":"d"})",
       "missing field `current_binding`"},
      {read_error<ShortcutBinding>, R"(["a","b","c","d"])",
       "invalid length 4, expected struct ShortcutBinding with 5 elements"},
      {read_error<FirstRunTryResult>, R"({"words":12})", "ok"},
      {read_error<FirstRunTryResult>, R"([12])", "invalid length 1, expected struct FirstRunTryResult with 2 elements"},
      {read_error<FirstRunTryResult>, R"([12,null])", "ok"},
      {read_error<FirstRunTryResult>, R"({"words":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {read_error<GetStarted>, R"({})", "ok"},
      {read_error<GetStarted>, R"([])", "ok"},
      {read_error<GetStarted>, R"([true,true,true,true,true,true])", "invalid length 6, expected fewer elements in array"},
      {read_error<EditorState>, R"({"failed":256})", "invalid value: integer `256`, expected u8"},
      {read_error<EditorState>, R"({"failed":2.0})", "invalid type: floating point `2.0`, expected u8"},
      {read_error<EditorState>, R"({"failed":3,"unanswered":true})", "ok"},
      {read_error<EditorState>, R"("x")", "invalid type: string \"x\", expected struct EditorState"},
      {read_error<DocsReaderState>, R"(null)", "invalid type: unit value, expected struct DocsReaderState"},
      {read_error<DocsReaderState>, R"({"docs":[true]})", "ok"},
      {read_error<std::optional<EditorSpeed>>, R"(null)", "ok"},
      {read_error<EditorSpeed>, R"(["1.5"])", "invalid type: string \"1.5\", expected f64"},
      {read_error<EditorSpeed>, R"({"ms_per_token":1})", "missing field `key`"},
      {read_error<MeasuredTranscriptionSpeed>, R"({"model_id":"m","backend":"CPU","offline_samples":[1,null]})",
       "invalid type: unit value, expected f64"},
      {read_error<MeasuredTranscriptionSpeed>, R"(["m"])",
       "invalid length 1, expected struct MeasuredTranscriptionSpeed with 7 elements"},
      {read_error<PostProcessProvider>, R"(["a","b","c",false,null,false,1])",
       "invalid length 7, expected fewer elements in array"},
      {read_error<PostProcessProvider>, R"(true)", "invalid type: boolean `true`, expected struct PostProcessProvider"},
      {read_error<PrivateText>, R"(5)", "invalid type: integer `5`, expected a string"},
      {read_error<SecretMap>, R"({"a":1})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

TEST(ValueRecords, AbsentValuesAndWriters) {
  LLMPrompt p;
  ASSERT_TRUE(read_value(wire::Json::parse(R"(["a","b","c"])"), p));
  EXPECT_FALSE(p.is_builtin);
  EXPECT_TRUE(p.uses_llm);
  MeasuredTranscriptionSpeed m;
  ASSERT_TRUE(read_value(wire::Json::parse(R"({"model_id":"m","backend":"CPU","offline_samples":[1,2]})"), m));
  EXPECT_EQ(m.offline_samples, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(write_value(m, wire::FloatForm::page).dump(),
            R"({"model_id":"m","backend":"CPU","stream_rtf":null,"offline_rtf":null,"measured_at":null,)"
            R"("offline_samples":[1.0,2.0],"fingerprint":null})");
  EXPECT_EQ(wire::Json(write_value(m, wire::FloatForm::stored)).dump(),
            R"({"backend":"CPU","fingerprint":null,"measured_at":null,"model_id":"m","offline_rtf":null,)"
            R"("offline_samples":[1.0,2.0],"stream_rtf":null})");
}

TEST(PrivateTexts, NeverFormatTheirValue) {
  EXPECT_EQ(fmt::format("{}", PrivateText("me@example.com")), "[private]");
  EXPECT_EQ(fmt::format("{}", SecretMap{{{"ollama", "sk-123"}}}), "{ollama: [secret]}");
  EXPECT_EQ(write_value(PrivateText("me@example.com"), wire::FloatForm::page), "me@example.com");
}

}  // namespace
}  // namespace vireth::settings
