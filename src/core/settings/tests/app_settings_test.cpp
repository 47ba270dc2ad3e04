// Tests of the settings record: decoding rules, defaults of missing keys, the array form and the
// stored and page encodings.
#include <gtest/gtest.h>

#include "core/settings/app_settings.h"

namespace vireth::settings {
namespace {

const char* kMinimal = R"({"bindings":{},"push_to_talk":false,"audio_feedback":true})";

wire::Json minimal_with(const char* key, const wire::Json& value) {
  auto j = wire::Json::parse(kMinimal);
  j[key] = value;
  return j;
}

// The positional form of a default record with one element too many.
wire::Json too_long_array() {
  wire::Json array = wire::Json::array();
  const auto page = encode_page(AppSettings{});
  for (const auto& [key, value] : page.items()) array.push_back(wire::Json(value));
  array.push_back(0);
  return array;
}

std::string decode_error(const wire::Json& j) {
  auto r = decode_app_settings(j);
  return r ? std::string("ok") : r.error();
}

TEST(AppSettingsDecode, FailuresNameTheValueAndTheField) {
  const struct {
    wire::Json value;
    std::string expected;
  } cases[] = {
      {wire::Json::object(), "missing field `bindings`"},
      {wire::Json::parse(R"({"bindings":{}})"), "missing field `push_to_talk`"},
      {wire::Json::parse(R"({"bindings":{},"push_to_talk":true})"), "missing field `audio_feedback`"},
      {minimal_with("history_limit", "500"), "invalid type: string \"500\", expected u64"},
      {minimal_with("history_limit", 500.5), "invalid type: floating point `500.5`, expected u64"},
      {minimal_with("editor_notice_shown", -1), "invalid value: integer `-1`, expected u32"},
      {minimal_with("start_hidden", nullptr), "invalid type: unit value, expected a boolean"},
      {minimal_with("docs_reader", nullptr), "invalid type: unit value, expected struct DocsReaderState"},
      {minimal_with("sound_theme", nullptr), "invalid type: unit value, expected string or map"},
      {minimal_with("audio_feedback_volume", "1"), "invalid type: string \"1\", expected f32"},
      {"text", "invalid type: string \"text\", expected struct AppSettings"},
      {wire::Json::parse("[1, {}, false, true]"), "invalid length 94, expected struct AppSettings with 105 elements"},
      {too_long_array(), "invalid length 106, expected fewer elements in array"},
      {minimal_with("selected_microphone", nullptr), "ok"},
      {minimal_with("whatever", wire::Json::parse(R"([1,{"a":null}])")), "ok"},
      {minimal_with("bindings", wire::Json::parse(R"({"x":{"id":"x"}})")), "missing field `name`"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.value), c.expected) << c.value.dump();
}

TEST(AppSettingsDecode, MissingKeysTakeTheirDefaults) {
  auto r = decode_app_settings(wire::Json::parse(kMinimal), SystemDefaults{"fr-CA"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->settings_schema_version, 1u);
  EXPECT_EQ(r->history_limit, 500u);
  EXPECT_EQ(r->paste_delay_ms, 60u);
  EXPECT_DOUBLE_EQ(r->word_correction_threshold, 0.18);
  EXPECT_EQ(r->transcribe_gpu_device, -1);
  EXPECT_EQ(r->selected_language, "auto");
  EXPECT_EQ(r->voice_choice, "am_michael");
  EXPECT_EQ(r->post_process_provider_id, "ollama");
  EXPECT_EQ(r->overlay_style, OverlayStyle::Minimal);
  EXPECT_EQ(r->model_unload_timeout, ModelUnloadTimeout::Never);
  EXPECT_EQ(r->whats_new_last_seen_version, kAppVersion);
  EXPECT_EQ(r->app_language, "fr-CA");
  EXPECT_EQ(r->post_process_providers.size(), 2u);
  ASSERT_EQ(r->post_process_prompts.size(), 1u);
  EXPECT_EQ(r->post_process_prompts[0].prompt.size(), 3624u);
  EXPECT_TRUE(r->bindings.empty());
  EXPECT_TRUE(r->audio_feedback);
  EXPECT_EQ(app_language_from({"de_CH", "en"}), "de-CH");
  EXPECT_EQ(app_language_from({}), "en");
}

TEST(AppSettingsDecode, NumbersConvertAsTheirFieldsRead) {
  auto r = decode_app_settings(minimal_with("audio_feedback_volume", 1));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->audio_feedback_volume, 1.0f);
  r = decode_app_settings(minimal_with("audio_feedback_volume", 0.699999988079071));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->audio_feedback_volume, 0.7f);
}

TEST(AppSettingsEncode, StoredFormIsSortedAndPageFormDeclared) {
  AppSettings s;
  s.audio_feedback_volume = 0.7f;
  const auto stored = encode_stored(s);
  EXPECT_EQ(stored.size(), kAppSettingsFieldCount);
  EXPECT_EQ(stored.begin().key(), "ai_editing_on_slow_computers");
  EXPECT_EQ((--stored.end()).key(), "word_correction_threshold");
  EXPECT_EQ(stored["audio_feedback_volume"].dump(), "0.699999988079071");
  EXPECT_TRUE(stored["external_script_path"].is_null());
  EXPECT_EQ(stored["post_process_providers"][0].begin().key(), "allow_base_url_edit");
  const auto page = encode_page(s);
  EXPECT_EQ(page.begin().key(), "settings_schema_version");
  EXPECT_EQ((--page.end()).key(), "recent_dictations");
  EXPECT_EQ(page["audio_feedback_volume"].dump(), "0.7");
  EXPECT_EQ(page["post_process_providers"][0].begin().key(), "id");
  const auto keys = app_settings_keys();
  ASSERT_EQ(keys.size(), kAppSettingsFieldCount);
  EXPECT_EQ(keys[94], "external_script_path");
  EXPECT_EQ(keys[78], "speech_engine");
}

TEST(AppSettingsEncode, StoredFormDecodesToTheSameRecord) {
  AppSettings s;
  s.bindings = default_bindings();
  s.audio_feedback_volume = 0.7f;
  s.updates_email = PrivateText("me@example.com");
  s.get_started = GetStarted{true, false, true, false, false};
  s.decode_costs.push_back({"m", 5, 4, {{"CPU", true, 4, 1.5, 3.0}}, 0, true, "fp"});
  s.custom_filler_words = std::vector<std::string>{"um"};
  const auto back = decode_app_settings(encode_stored(s), SystemDefaults{s.app_language});
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
  // The positional form reads the same record.
  wire::Json array = wire::Json::array();
  const auto page = encode_page(s);
  for (const auto& [key, value] : page.items()) array.push_back(wire::Json(value));
  const auto positional = decode_app_settings(array, SystemDefaults{s.app_language});
  ASSERT_TRUE(positional.has_value()) << positional.error();
  EXPECT_EQ(*positional, s);
}

}  // namespace
}  // namespace vireth::settings
