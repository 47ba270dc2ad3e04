// Tests of the built-in defaults: bindings, providers, models, and the mode table with its
// prompt texts (sizes in bytes, line structure).
#include <gtest/gtest.h>

#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "shortcuts/shortcut/hotkey.h"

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

// What the common Linux desktops bind out of the box (GNOME, KDE Plasma, Xfce, Cinnamon, MATE and
// Openbox, read from their default key files): a default of ours among them never fires there.
TEST(BuiltinDefaults, LinuxBindingsAvoidTheDesktopsOwnShortcuts) {
  const char* taken[] = {
      "alt+space",        // window menu (Mutter, Xfwm, Muffin, Marco, Openbox), KRunner (Plasma)
      "super+space",      // next input source (GNOME)
      "shift+super+space",  // previous input source (GNOME)
      "alt+f1", "alt+f2", "alt+f3", "alt+f4", "alt+tab", "shift+alt+tab", "alt+escape", "alt+print",
      "ctrl+alt+t", "ctrl+alt+l", "ctrl+alt+d", "ctrl+alt+f", "ctrl+alt+delete", "ctrl+alt+escape", "ctrl+alt+tab",
      "ctrl+alt+left", "ctrl+alt+right", "ctrl+alt+up", "ctrl+alt+down", "ctrl+shift+escape",
      "super+p", "super+e", "super+r", "super+d", "super+l", "super+a", "super+v", "super+tab", "alt+super+s",
  };
  const auto linux_bindings = default_bindings(platform_binding_chords(platform::OsFamily::Linux));
  ASSERT_EQ(linux_bindings.size(), 5u);
  for (const auto& [id, binding] : linux_bindings) {
    EXPECT_EQ(binding.default_binding, binding.current_binding) << id;
    // A Linux keyboard labels the key Alt, and the pages show the chord as it is written.
    EXPECT_EQ(binding.current_binding.find("option"), std::string::npos) << id << " is " << binding.current_binding;
    const auto ours = shortcut::parse_hotkey(binding.current_binding);
    ASSERT_TRUE(ours) << binding.current_binding;
    for (const char* chord : taken) {
      EXPECT_NE(*ours, *shortcut::parse_hotkey(chord)) << id << " is " << binding.current_binding << ", taken as " << chord;
    }
  }
  // Only the chord changes; a reset of one binding uses the same table.
  EXPECT_EQ(linux_bindings.at("transcribe").name, "Transcribe");
  EXPECT_EQ(default_binding("transcribe", platform_binding_chords(platform::OsFamily::Linux))->current_binding,
            linux_bindings.at("transcribe").current_binding);
  // macOS keeps the built-in chords.
  EXPECT_EQ(default_bindings(platform_binding_chords(platform::OsFamily::MacOS)), default_bindings());
  EXPECT_EQ(default_bindings().at("transcribe").current_binding, "option+space");
}

}  // namespace
}  // namespace vireth::settings
