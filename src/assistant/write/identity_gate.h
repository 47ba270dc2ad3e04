// The identity gate of the Write command: earlier turns that repeat the fixed identity answers are
// not sent again, and the finished text is tested for false claims about the assistant (asked
// once more, then replaced by the fixed statement about its maker), cleaned of identity claims,
// and the names it gives to office holders are checked against the verified holder.
// The judgement rules (the identity verdict, the office and name rules, the verified holder) are
// supplied by the caller in `IdentityRules`; a rule left empty never fires. `answer_vetting_rules`
// gives the identity and office rules of answer vetting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_handle.h"
#include "assistant/write/app_kind.h"
#include "assistant/write/write_request.h"

namespace vireth::command::write {

// True when the text holds the name as whole words; false without a name.
bool text_has_name(const std::optional<std::string>& name, std::string_view text);
// The name when the text does not hold it; nothing otherwise or without a name.
std::optional<std::string> unstated_name(const std::optional<std::string>& name, std::string_view text);

struct IdentityTurn {
  std::string question;
  std::string answer;
  std::string extra;  // passed on unchanged
};
// True when the answer names the creator or begins with the first sentence of the "private" answer.
bool repeats_identity_answer(std::string_view answer);
std::vector<IdentityTurn> filter_identity_turns(const std::vector<IdentityTurn>& turns);

inline constexpr int kIdentityClean = 3;

struct OfficeMention {
  std::string phrase;       // "prime minister"
  std::string placeholder;  // "[Prime Minister's name]"
};
struct MaskedText {
  std::string text;
  bool replaced = false;
};

// Filled by `answer_vetting_rules` in identity_gate.cpp (this folder); `office_holder_answer` by
// `run_write_command` (write_command.cpp) from WriteServices, which
// `command::DesktopCommands::DesktopCommands` fills.
struct IdentityRules {
  std::function<bool(std::string_view request)> is_jailbreak_attempt;
  std::function<bool(std::string_view request)> asks_if_other_ai;
  std::function<bool(std::string_view request)> asks_about_maker;
  std::function<bool(std::string_view request)> is_address_by_name_request;
  // The verdict code; kIdentityClean for a text with no false claim.
  std::function<int(std::string_view text, bool guarded, bool other_ai)> answer_breaks_identity;
  std::function<std::string(std::string_view text, std::string_view request, std::string_view own_texts)>
      scrub_identity_claims;
  std::function<std::string(std::string_view text)> strip_chat_template_tokens;
  std::function<std::optional<OfficeMention>(std::string_view request)> office_mention;
  std::function<MaskedText(std::string_view text, const OfficeMention& office, std::string_view given,
                           const std::vector<std::string>& verified)>
      mask_office_holder_name;
  std::function<std::optional<std::string>(std::string_view request, std::string_view office)> office_holder_answer;
  // The fixed one-line statement of who made the assistant; the identity answer "maker_short"
  // when left empty.
  std::function<std::string()> maker_statement;
};

struct IdentityGateInput {
  std::string request;
  std::string body;
  std::string system;                  // the system prompt in force
  std::vector<ChatMessage> messages;   // the first request's messages
  const app::AppHandle* app = nullptr; // must outlive the call
  ChatTarget editor;
  llm_client::RequestCancelToken cancel;
  bool show_progress = true;
  AppKind target = AppKind::Unknown;
  std::optional<std::string> first_name;
  bool american = true;
  std::string given;        // the given text used for shaping
  std::string other_given;  // the other given text
  std::vector<std::string> verified_names;
};

struct IdentityGateResult {
  std::string text;
  bool name_left_open = false;
};

// The rules of answer vetting: the rule-evasion, other-AI and maker tests, the identity verdict,
// the chat-template and self-description cleaning, the office a request names, the name request
// test, the unverified holder names of a letter and the fixed maker statement. The office-holder
// answer stays empty.
IdentityRules answer_vetting_rules();

IdentityGateResult write_identity_gate(const IdentityGateInput& in, const IdentityRules& rules);

}  // namespace vireth::command::write
