// The built-in editing modes (BUILTIN_MODES): identifier, name, prompt text, earlier shipped
// texts, whether the mode uses the language model and whether it is active; and the old default
// cleaning prompt that an untouched store may still hold.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vireth::settings {

struct BuiltinMode {
  std::string_view id;
  std::string_view name;
  const std::string* text;  // joined once, kept for the process
  std::span<const std::string_view> earlier_texts;  // texts earlier releases shipped; none so far
  bool uses_llm;
  bool active;  // inactive (deferred) modes are removed from stores and never offered
};

// In table order: mode_raw, default_improve_transcriptions, mode_professional, mode_message,
// mode_email, mode_code, mode_note, mode_braindump, mode_medical, mode_legal.
std::span<const BuiltinMode> builtin_modes();

inline constexpr std::string_view kCleanPromptId = "default_improve_transcriptions";
inline constexpr std::string_view kRawModeId = "mode_raw";

// The 3624-byte cleaning prompt ("You are a transcription editor. ...").
const std::string& clean_prompt_text();
// The 548-byte cleaning prompt of earlier releases ("Clean this transcript: ...").
const std::string& old_clean_prompt_text();

}  // namespace vireth::settings
