// Ask: a spoken or typed question answered on the answer card. Fixed and local answers are tried
// first, in a fixed order (a safety line goes in front of every answer when the question calls
// for one); only when none answers does the question go to the AI editor. The stages that other
// modules give come in as `AskStages`, each a hook that finds nothing when it is empty.
// `run_ask` blocks its caller while it runs; run it on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/command/ai_edit.h"
#include "assistant/ask/answer_request.h"
#include "dictation/spoken_command/result.h"
#include "assistant/command/services.h"
#include "core/app/app_handle.h"
#include "models/llm_client/stream_helpers.h"
#include "text/ask/word_forms.h"

namespace vireth::command::ask {

using llm_client::ConversationTurn;

// The kind of a content request, 0 to 34 (the labels of `ask_task_kind_label`); 35 is none.
using AskTaskCode = std::uint8_t;
inline constexpr AskTaskCode kNoTask = 35;
inline constexpr AskTaskCode kTaskFact = 5;
inline constexpr AskTaskCode kTaskExplain = 6;
inline constexpr AskTaskCode kTaskMaths = 9;
// The expert field of a word or phrase whose meaning the model explains.
inline constexpr std::uint8_t kLanguageField = 19;

// The name a dictionary source is logged by ("Idioms", "WordNet", "Wiktionary", "System").
std::string_view meaning_source_name(MeaningSource source);
// A meaning list's or the system dictionary's entry as the answer request takes it (its tag is its
// source: 0 the idiom list, 1 WordNet, 2 the Wiktionary idioms, 3 the system dictionary).
DictionaryMeaning dictionary_meaning(const text::ask::MeaningEntry& entry);

// The fixed steps for a fire (else for a gas leak) under the safety text.
std::string_view emergency_steps(bool fire);

// The label of a kind ("fact", "joke", …); "none" for 35 and above.
std::string_view ask_task_kind_label(AskTaskCode kind);

// The text a question is about.
struct AskContext {
  std::string text;
  std::optional<std::string> image;  // PNG bytes of the window, from screen reading
  bool picture_only = false;         // the text was read from a picture of the window
  std::uint8_t source = 0;           // 0 a highlighted text, 1 the last paste, 2 the screen
};

// An answer from a table, with whether it may be out of date (then a web search is offered).
struct TableAnswer {
  std::string text;
  bool out_of_date = false;
};

// What the model stages are handed when no fixed or local answer was found.
struct ModelQuestion {
  std::string question;
  std::optional<std::string> safety;
  AskTaskCode kind = kNoTask;
  std::uint8_t field = 21;  // the expert field (21: general)
  std::optional<AskContext> context;
  std::vector<ConversationTurn> turns;
};

// The wording tests the kind's refinement reads; an empty test holds for nothing. Filled by
// `add_model_stages` (model_stages.cpp) and `default_ask_stages` (pipeline.cpp), this folder.
struct KindTests {
  std::function<bool(std::string_view)> asks_for_a_pick;
  std::function<bool(std::string_view)> is_fact_question;
};

// The stages of other modules. Every hook may be empty (it finds nothing); `model_answer` and
// `compose_answer` empty fall back to opening the card for the question. Filled by
// `default_ask_stages`, `add_model_stages`, `add_table_stages` and `add_knowledge_stages`.
struct AskStages {
  // The lines written to an AI taken out of a context text; none when there were none.
  std::function<std::optional<std::string>(std::string_view)> strip_ai_lines;
  // The assistant's identity asked in the light of the conversation's last answer.
  std::function<bool(std::string_view question, const ConversationTurn& last)> asks_who_you_are_again;
  // Questions about the assistant itself, sorted with the conversation.
  std::function<std::optional<std::string>(const std::string&, const std::vector<ConversationTurn>&)> identity_answer;
  // An option number when the question asks to change one of the card's reply options.
  std::function<std::optional<std::size_t>(std::string_view)> reply_option_number;
  // Rewrites option n (0-based) of the card's options; gives the outcome.
  std::function<command::CommandResult(const std::string&, std::size_t)> rewrite_reply_option;
  // Writes `count` reply options to the message (the question's text, if any); gives the outcome.
  std::function<command::CommandResult(const std::string& question, const std::optional<std::string>& message,
                                       std::size_t count)>
      write_reply_options;
  std::function<std::optional<std::string>(std::string_view)> capability_answer;
  // For a question about the app: the help text (none when no help text covers it); none when
  // the question is not about the app.
  std::function<std::optional<std::optional<std::string>>(std::string_view)> help_answer;
  std::string unknown_help_answer;
  std::function<std::optional<std::string>(std::string_view question, const std::optional<std::string>& region)>
      verified_fact;
  // The name of a language the app cannot read well enough.
  std::function<std::optional<std::string>(std::string_view)> unreadable_language;
  std::function<std::optional<std::string>(const ConversationTurn&)> pushback_fact;
  std::function<std::optional<std::string>(const ConversationTurn&)> pushback_decided;
  std::function<std::optional<std::string>(std::string_view)> dated_fact;
  std::function<std::optional<TableAnswer>(std::string_view)> established_answer;
  std::function<std::optional<TableAnswer>(const std::string&)> library_answer;
  std::function<std::string(std::string_view)> web_search_query;  // empty: the trimmed question
  // Prepares the answer's knowledge (passages, the dated mark, the search offer); never answers.
  std::function<void(const std::string& judged, bool with_context, bool pushback)> prepare_knowledge;
  std::function<AskTaskCode(std::string_view)> classify_kind;
  std::function<AskTaskCode(std::string_view, AskTaskCode previous)> follow_up_kind;
  KindTests kind_tests;
  std::function<std::uint8_t(std::string_view)> expert_field;
  // The dictionaries' meaning of a word or phrase; none when they do not know it.
  std::function<std::optional<DictionaryMeaning>(std::string_view term)> lookup_meaning;
  // The dictionary's meaning explained on the card (by the AI editor, or as it stands without one).
  std::function<command::CommandResult(const ModelQuestion&, const DictionaryMeaning&)> meaning_answer;
  std::function<command::CommandResult(const ModelQuestion&)> model_answer;
  std::function<command::CommandResult(const ModelQuestion&)> compose_answer;
};

// Filled by `command::DesktopCommands::DesktopCommands` in src/assistant/desktop_commands/desktop_commands.cpp:
// `stages` from `default_ask_stages`, then `add_model_stages` (model_stages.cpp), `add_table_stages`
// (table_answers.cpp) and `add_knowledge_stages` (knowledge_stage.cpp); `unix_seconds` and
// `local_offset_minutes` are left empty.
struct AskServices {
  const app::AppHandle& app;
  // The speaker's self-corrections resolved; empty: the question as it is.
  std::function<std::string(const std::string&)> settle_corrections;
  command::PrepareEditor prepare_editor;
  // Seconds since the Unix epoch and the local offset from UTC in minutes; empty: the system's.
  std::function<std::int64_t()> unix_seconds;
  std::function<std::int32_t()> local_offset_minutes;
  AskStages stages;
  bool self_test = false;  // the process runs a built-in self-test (the editor check's rule)
};

// The flags the answer checks read, of the latest run (release on write, acquire on read). The
// identity and maker flags are the card's own, which its identity gate reads.
struct AskFlags {
  std::atomic<bool>& identity_asked;
  std::atomic<bool>& context_names_maker;
  std::atomic<bool> context_had_ai_lines{false};
  // A line written to an AI was left out of the question's text; the answer's note clears it.
  std::atomic<bool> injected_line_seen{false};
};
AskFlags& ask_flags();

// `answered` after a fixed or local answer, `empty` for an empty settled question, else the
// model stage's outcome.
command::CommandResult run_ask(const AskServices& services, std::string_view question,
                               std::optional<AskContext> context);
// A voice command's question, with the text it is about as a context.
command::CommandResult run_ask_request(const AskServices& services, const command::AskRequest& request);
// A card command's or Talk's question, with a context text or none; owns its inputs.
command::CommandResult spawn_ask(const AskServices& services, std::string question, std::optional<std::string> context);

// Opens the card for the question, with the text it is about as its highlight; the request id. A
// text selected in the user's application (source 0) is also the card's replace text.
std::uint64_t open_card_for_question(const app::AppHandle& app, std::string_view question,
                                     const std::optional<AskContext>& context);

// Whether the question points at its context: " this ", " it ", " that ", " these ", " here "…
bool mentions_this_or_that(std::string_view text);
// "Assuming you mean A:", "Assuming you mean A and B:", "Assuming you mean A, B and C:"; empty for none.
std::string misheard_names_lead(const std::vector<std::string>& names);

// The stages of this build's modules; the AI editor sorts the questions about the assistant
// that the word tests cannot place. The tables that come with the resources answer; the knowledge
// files (verified facts, packs) come in through `add_knowledge_stages` (knowledge_stage.h).
AskStages default_ask_stages(const app::AppHandle& app, command::PrepareEditor prepare_editor = {});

}  // namespace vireth::command::ask
