// Prints, as one JSON object, the conversations that the AI editor, Write and Ask send to the
// local model server for a fixed set of dictations, requests and questions, each built by the
// code that builds them in the program: the editor's structured request in its modes (its
// system prompt from the mode's text, the transcript as the user message, the reply an object
// with "edited_text"), Write's prompt for the places a text goes to, and Ask's answer plan and
// compose request. `make reference` feeds them to the hub's own implementation; the parity test
// checks that they are still what the program sends.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/ask/answer_plan.h"
#include "assistant/ask/compose_request.h"
#include "assistant/ask/request_kind.h"
#include "assistant/write/writer.h"
#include "core/settings/builtin_modes.h"
#include "dictation/actions/editor_request.h"
#include "text/talk/request_kind.h"

namespace {

using vireth::llm_client::ChatMessage;
using Json = nlohmann::ordered_json;

Json conversation(std::string_view name, const std::string& system, const std::vector<ChatMessage>& messages,
                  const std::vector<std::string>& object_keys) {
  Json list = Json::array();
  list.push_back({{"role", "system"}, {"content", system}});
  for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
  Json form = {{"name", name}, {"messages", std::move(list)}};
  if (!object_keys.empty()) form["object_keys"] = object_keys;
  return form;
}

std::string mode_text(std::string_view id) {
  for (const auto& mode : vireth::settings::builtin_modes())
    if (mode.id == id) return *mode.text;
  std::fprintf(stderr, "chat-prompt-forms: no built-in mode %.*s\n", static_cast<int>(id.size()), id.data());
  std::exit(1);
}

// The editor's structured request over a dictation without spelling hints.
Json editor_form(std::string_view name, std::string_view mode, std::string_view dictation) {
  const std::string system = vireth::actions::system_prompt_from_template(mode_text(mode));
  std::vector<std::string> keys;
  for (const auto& [key, _] : vireth::actions::edit_reply_schema()["properties"].items()) keys.push_back(key);
  return conversation(name, system, {{"user", "Transcript:\n" + std::string(dictation)}}, keys);
}

Json write_form(std::string_view name, std::string_view request, vireth::command::AppKind target,
                std::optional<std::string> first_name) {
  vireth::command::write::WriteInput in;
  in.request = std::string(request);
  in.target = target;
  in.first_name = std::move(first_name);
  in.interactive = false;
  const auto prompt = vireth::command::write::write_prompt(in);
  return conversation(name, prompt.system, prompt.messages, {});
}

vireth::command::ask::AskTaskCode kind_of(std::string_view question) {
  using namespace vireth::command::ask;
  return refine_request_kind(static_cast<AskTaskCode>(vireth::text::talk::classify_request_kind(question)), question);
}

// A question answered by the answer plan (a fact or an explanation).
Json ask_form(std::string_view name, std::string_view question) {
  using namespace vireth::command::ask;
  PlanInputs inputs;
  inputs.prompt.question = std::string(question);
  if (const auto kind = kind_of(question); kind < kNoTask) inputs.prompt.kind = static_cast<AskTask>(kind);
  inputs.prompt.expert = vireth::text::ask::is_listed_question(question);
  inputs.prompt.spelling = vireth::english_style::EnglishVariety::British;
  const AnswerPlan plan = build_answer_plan(inputs);
  return conversation(name, plan.system_prompt, plan.messages, {});
}

// A request of a compose kind (a list of ideas, a plan, a letter) on the card.
Json compose_form(std::string_view name, std::string_view question) {
  using namespace vireth::command::ask;
  ComposeInputs in;
  in.question = std::string(question);
  if (const auto kind = kind_of(question); kind < kNoTask) in.kind = static_cast<AskTask>(kind);
  in.expert = vireth::text::ask::is_listed_question(question);
  const AnswerRequest request = build_answer_request(in);
  return conversation(name, request.answer_prompt, request.messages, {});
}

}  // namespace

int main() {
  using vireth::command::AppKind;
  constexpr std::string_view kClean = vireth::settings::kCleanPromptId;
  Json forms = Json::array({
      editor_form("editor-clean-fillers", kClean, "um so I think we should uh meet on Tuesday no wait Wednesday at 3 pm"),
      editor_form("editor-clean-report", kClean, "basically we need to like finish the report by friday"),
      editor_form("editor-clean-list", kClean,
                  "the shopping list is one apples two pears three oranges and uh some bread"),
      editor_form("editor-clean-punctuation", kClean,
                  "so the meeting went well comma I think period we should send the notes today"),
      editor_form("editor-email-late", "mode_email",
                  "hi sam um just to let you know I'll be about ten minutes late to the call sorry"),
      editor_form("editor-email-invoice", "mode_email",
                  "dear maria thanks for the invoice I'll pay it on monday no actually tuesday best regards alex"),
      editor_form("editor-email-lunch", "mode_email", "so uh could we move lunch to thursday at noon let me know"),
      editor_form("editor-message", "mode_message", "hey are you you coming tonight I'll bring the the snacks"),
      write_form("write-reply-late", "write a reply saying I'll be late", AppKind::Unknown, std::nullopt),
      write_form("write-email-thanks", "write an email thanking Sam for the update", AppKind::Email, "Alex"),
      write_form("write-chat-running-late", "tell them I'm running ten minutes late", AppKind::Chat, std::nullopt),
      write_form("write-document-notice", "write a short notice that the office closes early on Friday",
                 AppKind::Document, std::nullopt),
      write_form("write-poem", "write a short poem about the sea", AppKind::Unknown, std::nullopt),
      write_form("write-email-meeting", "write an email asking to move our meeting to next week", AppKind::Email,
                 std::nullopt),
      ask_form("ask-photosynthesis", "How does photosynthesis work?"),
      ask_form("ask-tides", "Why does the sea have tides?"),
      ask_form("ask-rainbow", "What causes a rainbow?"),
      compose_form("ask-ideas-birthday", "Give me some ideas for a birthday party for a ten year old"),
      compose_form("ask-plan-week", "Make a plan for learning to cook in a week"),
      compose_form("ask-letter-landlord", "Write a letter to my landlord about a broken heater"),
  });
  std::printf("%s\n", Json{{"forms", std::move(forms)}}.dump(1).c_str());
  return 0;
}
