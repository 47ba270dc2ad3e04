// Tests of the repairs of every read: the local AI editor, the old cleaning prompt, the built-in
// modes and the selected mode.
#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/migrations.h"

namespace vireth::settings {
namespace {

constexpr std::string_view kTarget = "vireth_app_lib::settings";

TEST(LocalAiEditor, RemovedProvidersKeysAndModelsAreCleared) {
  log::Capture capture;
  AppSettings s = get_default_settings();
  s.post_process_provider_id = "openai";
  s.post_process_providers = {{"openai", "OpenAI", "https://api.example.com", true, std::nullopt, false},
                              {"ollama", "Local", "http://10.0.0.2:11434/v1", true, "/models", false},
                              {"mine", "Mine", "http://localhost:1234", true, std::nullopt, false}};
  s.post_process_api_keys.entries = {{"openai", "sk-1"}, {"ollama", "x"}, {"mine", "y"}};
  s.post_process_models = {{"openai", "gpt"}, {"ollama", "llama3"}};
  EXPECT_TRUE(ai_editor_cleanup_due(s));
  EXPECT_TRUE(ensure_local_ai_editor(s));
  EXPECT_EQ(s.post_process_provider_id, "ollama");
  ASSERT_EQ(s.post_process_providers.size(), 2u);
  EXPECT_EQ(s.post_process_providers[0].base_url, "http://localhost:11434/v1");
  EXPECT_TRUE(s.post_process_providers[0].supports_structured_output);
  EXPECT_EQ(s.post_process_providers[1].id, "apple_intelligence");
  EXPECT_EQ(s.post_process_api_keys, default_api_keys());
  EXPECT_EQ(s.post_process_models, default_models());
  EXPECT_FALSE(ai_editor_cleanup_due(s));
  EXPECT_FALSE(ensure_local_ai_editor(s));
  EXPECT_TRUE(capture.contains(log::Level::debug, kTarget, "Post-process provider 'openai' was removed; resetting to 'ollama'"));
  EXPECT_TRUE(capture.contains(log::Level::debug, kTarget, "Updating supports_structured_output for provider 'ollama' from false to true"));

  AppSettings on_device = get_default_settings();
  on_device.post_process_provider_id = "apple_intelligence";
  EXPECT_TRUE(ensure_local_ai_editor(on_device));
  EXPECT_TRUE(capture.contains(log::Level::debug, kTarget, "AI editor provider reset to the bundled editor"));
}

TEST(CleanPrompt, OnlyTheUntouchedOldTextIsUpgraded) {
  std::vector<LLMPrompt> prompts = {{"default_improve_transcriptions", "Improve", old_clean_prompt_text(), false, true},
                                    {"default_improve_transcriptions", "Mine", old_clean_prompt_text() + " ", false, true},
                                    {"other", "Other", old_clean_prompt_text(), false, true}};
  EXPECT_TRUE(upgrade_untouched_clean_prompt(prompts));
  EXPECT_EQ(prompts[0].prompt, clean_prompt_text());
  EXPECT_EQ(prompts[0].name, "Clean");
  EXPECT_EQ(prompts[1].prompt, old_clean_prompt_text() + " ");
  EXPECT_EQ(prompts[2].prompt, old_clean_prompt_text());
  EXPECT_FALSE(upgrade_untouched_clean_prompt(prompts));
}

TEST(BuiltinModes, SeededOrderedAndDeferredModesRemoved) {
  log::Capture capture;
  AppSettings s = get_default_settings();
  s.post_process_prompts.insert(s.post_process_prompts.begin(), LLMPrompt{"mine", "Mine", "my text", false, true});
  s.post_process_prompts.push_back({"mode_medical", "Medical", "x", true, true});
  s.post_process_prompts.push_back({"mode_email", "Mail", "my own email text", false, true});
  s.post_process_selected_prompt_id = "mode_medical";
  EXPECT_TRUE(ensure_builtin_modes(s));
  std::vector<std::string> ids;
  for (const auto& p : s.post_process_prompts) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"mode_raw", "default_improve_transcriptions", "mode_professional",
                                           "mode_message", "mode_email", "mode_code", "mode_note", "mode_braindump",
                                           "mine"}));
  EXPECT_EQ(s.post_process_prompts[4].name, "Email");
  EXPECT_TRUE(s.post_process_prompts[4].is_builtin);
  EXPECT_EQ(s.post_process_prompts[4].prompt, "my own email text");  // the user's text stays
  EXPECT_FALSE(s.post_process_prompts[0].uses_llm);
  EXPECT_EQ(s.post_process_selected_prompt_id, "default_improve_transcriptions");
  EXPECT_TRUE(capture.contains(log::Level::debug, kTarget, "Seeding built-in mode 'mode_raw'"));
  EXPECT_TRUE(capture.contains(log::Level::debug, kTarget, "Removed deferred built-in mode(s) from the store"));
  EXPECT_TRUE(capture.contains(log::Level::debug, kTarget, "Selected mode is deferred; falling back to default_improve_transcriptions"));
  EXPECT_FALSE(ensure_builtin_modes(s));

  AppSettings none = get_default_settings();
  none.post_process_prompts.clear();
  none.post_process_selected_prompt_id = "mode_legal";
  ensure_builtin_modes(none);
  EXPECT_EQ(none.post_process_selected_prompt_id, "default_improve_transcriptions");
  AppSettings unselected = get_default_settings();
  ensure_builtin_modes(unselected);
  EXPECT_EQ(unselected.post_process_selected_prompt_id, "mode_raw");
  EXPECT_TRUE(capture.contains(log::Level::debug, kTarget, "No post-processing prompt selected; defaulting to 'mode_raw'"));
}

TEST(HistoryLimit, RaisedOnceFromFive) {
  const struct {
    std::uint64_t limit;
    bool migrated;
    std::uint64_t expected;
    bool write;
  } cases[] = {{5, false, 500, true}, {5, true, 5, false}, {200, false, 200, true}};
  for (const auto& c : cases) {
    AppSettings s;
    s.history_limit = c.limit;
    s.history_limit_migrated = c.migrated;
    EXPECT_EQ(migrate_legacy_history_limit(s), c.write);
    EXPECT_EQ(s.history_limit, c.expected);
    EXPECT_TRUE(s.history_limit_migrated);
  }
}

}  // namespace
}  // namespace vireth::settings
