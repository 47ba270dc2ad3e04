// The prompt of an AI edit request (proofreading, translation, e-mail, a user mode or the
// universal transformation prompt) and the kind of application a text goes to. Pure functions;
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::command {

// The fixed instruction that turns a text into an e-mail.
inline constexpr std::string_view kEmailInstruction = "Turn it into an email.";

enum class AppKind : std::uint8_t { Email = 0, Chat = 1, Document = 2, Code = 3, Unknown = 4 };

// The fixed prompt of the four proofreading instructions.
std::string_view proofreader_prompt();

struct EmailDetails {
  std::optional<std::string> first_name;
  bool mail_app = false;
  bool operator==(const EmailDetails&) const = default;
};

struct CommandPrompt {
  std::string system_prompt;  // empty when a named mode supplies it
  std::string instruction_line;
  std::optional<EmailDetails> email;
  std::optional<std::string_view> named_mode;
  bool output_is_english = true;
};

// The language of "Translate it into <language>." (trimmed, not empty), or none.
std::optional<std::string> translation_target(std::string_view instruction);

// Prompt kinds 0-3 name a user mode, 4 and above the universal transformation prompt.
CommandPrompt build_command_prompt(std::uint8_t prompt_kind, std::string_view instruction, bool american,
                                   const std::optional<std::string>& first_name, bool mail_app);

// By the application identifier (ASCII case ignored) and, for web browsers, the window title.
AppKind classify_app_kind(std::string_view bundle_id, const std::optional<std::string>& window_title);

}  // namespace vireth::command
