// Tests of the built-in defaults: bindings, providers, models, and the mode table with its
// prompt texts (sizes in bytes, line structure).
#include <gtest/gtest.h>

#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"

namespace vireth::settings {
namespace {

TEST(BuiltinModes, TableAndPromptSizes) {
  const struct {
    std::string_view id, name;
    std::size_t bytes;
    bool uses_llm, active;
  } expected[] = {
      {"mode_raw", "Raw", 0, false, true},
      {"default_improve_transcriptions", "Clean", 3624, true, true},
      {"mode_professional", "Professional", 1400, true, true},
      {"mode_message", "Message", 800, true, true},
      {"mode_email", "Email", 1289, true, true},
      {"mode_code", "Code", 1190, true, true},
      {"mode_note", "Note", 1132, true, true},
      {"mode_braindump", "Brain Dump", 433, true, true},
      {"mode_medical", "Medical", 1959, true, false},
      {"mode_legal", "Legal", 1144, true, false},
  };
  const auto modes = builtin_modes();
  ASSERT_EQ(modes.size(), std::size(expected));
  for (std::size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i].id, expected[i].id);
    EXPECT_EQ(modes[i].name, expected[i].name);
    EXPECT_EQ(modes[i].text->size(), expected[i].bytes) << modes[i].id;
    EXPECT_EQ(modes[i].uses_llm, expected[i].uses_llm);
    EXPECT_EQ(modes[i].active, expected[i].active);
    if (i > 0) {
      EXPECT_TRUE(modes[i].text->ends_with("\n\n${output}")) << modes[i].id;
      EXPECT_FALSE(modes[i].text->ends_with("\n${output}\n"));
    }
  }
  EXPECT_TRUE(clean_prompt_text().starts_with("You are a transcription editor."));
  EXPECT_EQ(old_clean_prompt_text().size(), 548u);
  EXPECT_TRUE(old_clean_prompt_text().starts_with("Clean this transcript:\n1. Fix spelling"));
  EXPECT_TRUE(old_clean_prompt_text().ends_with("Transcript:\n${output}"));
  EXPECT_NE(modes[4].text->find("Never write a subject line or any 'Subject:' text."), std::string::npos);
}

TEST(BuiltinDefaults, BindingsProvidersAndModels) {
  const auto bindings = default_bindings();
  ASSERT_EQ(bindings.size(), 5u);
  EXPECT_EQ(bindings.at("command").current_binding, "option+shift+space");
  EXPECT_EQ(bindings.at("cycle_mode").description, "Switches to the next mode in the list, wrapping at the end.");
  EXPECT_EQ(bindings.at("cancel").default_binding, "escape");
  const auto providers = default_providers();
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[0].id, "apple_intelligence");
  EXPECT_EQ(providers[1].base_url, "http://localhost:11434/v1");
  EXPECT_EQ(providers[1].models_endpoint, "/models");
  EXPECT_EQ(default_api_keys().entries, (std::map<std::string, std::string>{{"apple_intelligence", ""}, {"ollama", ""}}));
  EXPECT_EQ(default_models().at("ollama"), "gemma4:e2b-it-qat");
  EXPECT_EQ(default_model_for_provider("groq"), "");
  ASSERT_EQ(default_prompts().size(), 1u);
  EXPECT_EQ(default_prompts()[0].name, "Clean");
}

}  // namespace
}  // namespace vireth::settings
