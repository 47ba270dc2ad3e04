// The writer behind the Write command: the prompt for the place the text goes to (with the
// misheard names put right, the facts about the assistant's maker or the verified facts, the
// rule of a creative kind and the earlier turns), the request, and what is done with the answer
// (cancel and error handling, the firmer request after a refusal, a text cut off for lack of
// room, the e-mail's subject line split off, the shaping, and the subject line of an e-mail).
// Blocks while the requests run; call it on a worker.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app/app_handle.h"
#include "dictation/spoken_command/outcome.h"
#include "assistant/write/app_kind.h"
#include "assistant/write/identity_gate.h"
#include "assistant/write/write_request.h"
#include "text/talk/request_kind.h"
#include "text/reply_context.h"

namespace vireth::command::write {

// `leader_answer`: the verified facts about the offices and roles a request mentions, and the
// names those facts state. The knowledge packs supply it; an empty function gives no facts.
struct LeaderAnswer {
  std::vector<std::string> facts;
  std::vector<std::string> names;
};
using LeaderAnswerLookup =
    std::function<LeaderAnswer(std::string_view request, const std::optional<std::string>& region)>;

// How long the requests of one Write may take in all. A Write said in a dictation ends within
// the dictation's own time (at least 60 s after its stop), with its text or with
// `editor_too_slow` ("Write: the AI editor did not finish within 45 s; nothing pasted"); a
// second attempt it stops leaves the first text as it was.
inline constexpr std::chrono::seconds kWriteTimeLimit{45};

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
  IdentityRules identity = answer_vetting_rules();
  std::vector<std::string> verified_names;
  LeaderAnswerLookup leader_answer;
  std::chrono::milliseconds time_limit = kWriteTimeLimit;
};

struct WriteOutput {
  std::string text;
  std::optional<std::string> subject;
  bool reply_has_no_body = false;
  bool name_left_open = false;
};

using WriteResult = std::variant<WriteOutput, OutcomeCode>;

// The system prompt for the input's place (without the identity line, facts or kind rule).
std::string write_system_prompt(const WriteInput& input);

// What the first request sends, and what the later steps need of it.
struct WritePrompt {
  std::string request;  // the request with misheard names put right
  std::string system;
  std::vector<ChatMessage> messages;
  std::optional<text::talk::RequestKind> kind;  // a creative kind that got its rule
  std::vector<IdentityTurn> turns;    // the earlier turns sent
  std::vector<std::string> verified_names;
  std::optional<std::string> about;   // the about-text without its bracketed instructions
};
WritePrompt write_prompt(const WriteInput& input);

WriteResult write_text(const WriteInput& input);

}  // namespace vireth::command::write
