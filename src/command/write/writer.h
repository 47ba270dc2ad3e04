// The writer behind the Write command: the prompt for the place the text goes to, the request,
// and what is done with the answer (cancel and error handling, a text cut off for lack of room,
// the e-mail's subject line split off, the shaping, and the subject line of an e-mail).
// Blocks while the requests run; call it on a worker.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_handle.h"
#include "command/outcome.h"
#include "command/write/app_kind.h"
#include "command/write/identity_gate.h"
#include "command/write/write_request.h"
#include "text/reply_context.h"

namespace vireth::command::write {

struct WriteInput {
  std::optional<std::string> about_text;
  std::optional<std::string> reply_source;
  std::optional<std::string> first_name;
  std::string request;
  std::optional<text::ReplyContext> reply_context;
  const app::AppHandle* app = nullptr;  // must outlive the call
  ChatTarget editor;
  AppKind target = AppKind::Unknown;
  bool american = true;
  bool interactive = true;
  // The identity gate's rules and the verified names of the offices the request mentions.
  IdentityRules identity;
  std::vector<std::string> verified_names;
};

struct WriteOutput {
  std::string text;
  std::optional<std::string> subject;
  bool reply_has_no_body = false;
  bool name_left_open = false;
};

using WriteResult = std::variant<WriteOutput, OutcomeCode>;

// The system prompt for the input (without the identity line).
std::string write_system_prompt(const WriteInput& input);
// The conversation sent after the system prompt.
std::vector<ChatMessage> write_messages(const WriteInput& input);

WriteResult write_text(const WriteInput& input);

}  // namespace vireth::command::write
