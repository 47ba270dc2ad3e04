// Rewriting one reply option (see the header).
#include "assistant/ask/reply_option.h"

#include "assistant/ask/ask_locale.h"
#include "assistant/answer_card/ask_card.h"
#include "assistant/answer_card/model_request.h"
#include "dictation/spoken_command/outcome.h"
#include "assistant/command/user_name.h"
#include "core/logging/log.h"
#include "assistant/command/write_checks.h"
#include "dictation/english_style/english_style.h"
#include "text/ask/reply_options.h"
#include "text/spelling_style.h"

namespace vireth::command::ask {
namespace {

constexpr std::uint32_t kOptionTokens = 500;
constexpr std::uint32_t kNewOptionsTokens = 400;
constexpr std::size_t kShownOptions = 3;

command::CommandResult ended(command::OutcomeCode code) {
  command::CommandResult r;
  r.outcome = code;
  return r;
}

bool american_spelling(const settings::AppSettings& settings) {
  if (settings.english_style == settings::EnglishStyle::American) return true;
  if (settings.english_style == settings::EnglishStyle::British) return false;
  return english_style::english_style_for_locale(system_locale()) == english_style::EnglishVariety::American;
}

}  // namespace

std::uint64_t show_reply_options_card(const app::AppHandle& app, const std::string& question,
                                      std::vector<std::string> options) {
  if (options.size() > kShownOptions) options.resize(kShownOptions);
  std::string text;
  for (std::size_t i = 0; i < options.size(); ++i) text += (i ? "\n" : "") + std::to_string(i + 1) + ". " + options[i];
  const auto request = answer_on_card(app, question, text);
  set_card_options(request, std::move(options));
  update_card_state(app, request, std::nullopt, false);
  return request;
}

command::CommandResult rewrite_reply_option(const app::AppHandle& app, const command::PrepareEditor& prepare_editor,
                                            const std::string& question, std::size_t n) {
  const auto editor = command::check_editor_available(prepare_editor);
  if (!editor) return ended(editor.error());
  auto options = card_options();
  if (n >= options.size()) return ended(command::outcome::kFailed);
  const auto settings = app.store().get_settings().value_or(settings::AppSettings{});
  const bool american = american_spelling(settings);
  const auto reply = ask_model_stream(text::ask::reply_options_prompt(american, command::user_first_name(settings)),
                                      {{"user", text::ask::reply_options_header(options, n, question)}}, editor->request,
                                      kOptionTokens);
  if (!reply) return ended(command::outcome::kFailed);
  const auto rewritten = text::ask::parse_reply_options(*reply, options.size());
  if (n >= rewritten.size()) return ended(command::outcome::kFailed);
  options[n] = text::looks_english(rewritten[n]) ? text::apply_spelling_style(rewritten[n], american) : rewritten[n];
  show_reply_options_card(app, question, std::move(options));
  return ended(command::outcome::kAnswered);
}

command::CommandResult write_reply_options(const app::AppHandle& app, const command::PrepareEditor& prepare_editor,
                                           const std::string& question, const std::optional<std::string>& message,
                                           std::size_t count) {
  const auto editor = command::check_editor_available(prepare_editor);
  if (!editor) return ended(editor.error());
  const auto settings = app.store().get_settings().value_or(settings::AppSettings{});
  const bool american = american_spelling(settings);
  const auto reply = ask_model_stream(text::ask::reply_options_prompt(american, command::user_first_name(settings)),
                                      {{"user", text::ask::quoted_reply_context(question, message, count)}},
                                      editor->request, kNewOptionsTokens);
  if (!reply) return ended(command::outcome::kFailed);
  auto options = text::ask::parse_reply_options(*reply, count);
  VIRETH_INFO(kAskLogTarget, "Ask: {} reply options", options.size());
  if (options.empty()) return ended(command::outcome::kFailed);
  show_reply_options_card(app, question, std::move(options));
  return ended(command::outcome::kAnswered);
}

}  // namespace vireth::command::ask
