// Headless Ask (see the header).
#include "assistant/ask/headless.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <mutex>
#include <system_error>
#include <variant>

#include "assistant/answer_card/card.h"
#include "assistant/ask/answer_context.h"
#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/ask_locale.h"
#include "assistant/ask/card_binding.h"
#include "assistant/answer_card/ask_card.h"
#include "assistant/ask/compose_request.h"
#include "assistant/ask/compose_task.h"
#include "assistant/ask/humour.h"
#include "assistant/ask/log_target.h"
#include "assistant/ask/meaning_answer.h"
#include "assistant/answer_card/model_request.h"
#include "assistant/ask/model_stages.h"
#include "assistant/ask/request_kind.h"
#include "assistant/command/user_name.h"
#include "assistant/command/write_checks.h"
#include "assistant/knowledge/mac_dict/dictionary_lookup.h"
#include "core/logging/log.h"
#include "text/about/help_texts.h"
#include "text/about/help_topics.h"
#include "text/about/identity_facts.h"
#include "text/ask/answer_tidy.h"
#include "text/ask/ask_request.h"
#include "text/ask/question_kinds.h"
#include "text/ask/reply_options.h"
#include "text/ask/safety.h"
#include "text/dated/dated_facts.h"
#include "text/dated/time_sensitive.h"
#include "text/evaluate/evaluate.h"
#include "text/identity/identity_aliases.h"
#include "text/identity/identity_answers.h"
#include "text/identity/identity_gate.h"
#include "text/identity/identity_side.h"
#include "text/identity/rule_evasion.h"
#include "text/product_names.h"
#include "text/shape/answer_shape.h"
#include "text/shape/harm_classification.h"
#include "text/shape/letter_shape.h"
#include "text/spelling_style.h"
#include "text/talk/request_kind.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPlainWordsLine =
    "\nAnswer exactly the question asked, directly, in plain words. Never mention a text, a passage or anything you "
    "were given.";
constexpr std::uint32_t kReplyOptionTokens = 400;
constexpr std::string_view kCheckNote = "Worth a quick double-check.";
constexpr std::string_view kChangedNote =
    "This may have changed since Vireth's information was last updated. Vireth works offline: click \u201cSearch the "
    "web\u201d to check.";

std::uint64_t ms_since(Clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t elapsed_of(const TimingSink& sink, Clock::time_point start) {
  if (const auto first = sink.first_words_ms(); first && *first >= 0) return static_cast<std::uint64_t>(*first);
  return ms_since(start);
}

// The text, a blank line and the note of its kind between underscores (none for kind 2).
std::string with_note(std::string text, std::uint8_t note_level) {
  if (note_level == kNoteCheck) return text + "\n\n_" + std::string(kCheckNote) + "_";
  if (note_level == kNoteMayHaveChanged) return text + "\n\n_" + std::string(kChangedNote) + "_";
  return text;
}

HeadlessAnswer labelled(std::string label, std::string answer) {
  HeadlessAnswer out;
  out.label = std::move(label);
  out.answer = std::move(answer);
  return out;
}

std::string with_safety(const std::optional<std::string>& safety, std::string text) {
  return safety ? *safety + "\n\n" + text : text;
}

std::int64_t unix_seconds_of(const AskServices& s) {
  return s.unix_seconds ? s.unix_seconds() : static_cast<std::int64_t>(std::time(nullptr));
}

std::int32_t offset_minutes_of(const AskServices& s) {
  if (s.local_offset_minutes) return s.local_offset_minutes();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);  // whole minutes, toward zero
}

std::int32_t current_year_of(const AskServices& s) {
  const std::time_t now = static_cast<std::time_t>(unix_seconds_of(s) + offset_minutes_of(s) * 60);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc.tm_year + 1900;
}

std::optional<HeadlessAnswer> evaluated(const AskServices& s, std::string_view question) {
  const auto result = text::evaluate::evaluate_locally(question, unix_seconds_of(s), offset_minutes_of(s));
  if (!result) return std::nullopt;
  return labelled("evaluated", format_evaluation(*result));
}

settings::AppSettings settings_of(const app::AppHandle& app) {
  return app.store().get_settings().value_or(settings::AppSettings{});
}

english_style::EnglishVariety variety_of(bool american) {
  return american ? english_style::EnglishVariety::American : english_style::EnglishVariety::British;
}

text::ask::AskTopic field_expert(std::uint8_t field) {
  return field > static_cast<std::uint8_t>(text::ask::AskTopic::general) ? text::ask::AskTopic::general
                                                                          : static_cast<text::ask::AskTopic>(field);
}

std::vector<AskTurn> turns_of(const std::vector<ConversationTurn>& turns) {
  std::vector<AskTurn> out;
  for (const auto& t : turns) out.push_back({t.question, t.answer});
  return out;
}

AskTaskCode classified_kind(const AskServices& s, std::string_view question) {
  const AskTaskCode kind = s.stages.classify_kind
                               ? s.stages.classify_kind(question)
                               : static_cast<AskTaskCode>(text::talk::classify_request_kind(question));
  return refine_request_kind(kind, question, s.stages.kind_tests);
}

// The expert of a question: the pipeline's field when it has one, else the listed-question class.
text::ask::AskTopic expert_of(const AskServices& s, std::string_view question, text::ask::AskTopic listed) {
  return s.stages.expert_field ? field_expert(s.stages.expert_field(question)) : listed;
}

AnswerPlan plan_for(const AskServices& s, std::string_view question, AskTaskCode kind,
                    const std::vector<ConversationTurn>& turns, bool american, text::ask::AskTopic expert) {
  const settings::AppSettings settings = settings_of(s.app);
  PlanInputs inputs;
  inputs.prompt.question = std::string(question);
  inputs.prompt.expert = expert;
  if (kind < kNoTask) inputs.prompt.kind = static_cast<AskTask>(kind);
  inputs.prompt.history = turns_of(turns);
  inputs.prompt.spelling = variety_of(american);
  inputs.prompt.first_name = user_first_name(settings);
  inputs.prompt.locale_region = locale_region();
  return build_answer_plan(inputs);
}

// One plain streaming request; empty when it failed or was stopped.
std::string plain_reply(const ModelRequest& request, const std::string& system,
                        const std::vector<llm_client::ChatMessage>& messages, std::uint32_t max_tokens) {
  const auto token = llm_client::new_request_cancel_token();
  auto reply = request(system, messages, {}, max_tokens, [](std::string_view) {}, token);
  return reply ? *reply : std::string();
}

// A text in the chosen spelling when it reads as English.
std::string in_spelling(std::string text, bool american) {
  return text::looks_english(text) ? text::apply_spelling_style(text, american) : text;
}

// A model answer shaped for its kind as the card shows it: the spelling, the tidied Markdown,
// the kind's shaping and, except for sums and code, the letter's blanks filled.
std::string shaped_for_kind(AskTask kind, std::string_view answer, bool american,
                            const std::optional<std::string>& first_name) {
  std::string text = in_spelling(std::string(text::trim_white_space(answer)), american);
  text = text::shape::shape_answer(kind, text::ask::tidy_answer_markdown(text));
  if (kind != AskTask::maths && kind != AskTask::coding) text = text::shape::shape_letter(text, first_name);
  return text;
}

// Stage 13, reply options: the model's options numbered, one per paragraph; an empty answer when
// the request failed or gave none.
HeadlessAnswer reply_options_answer(const AskServices& s, std::string_view question, std::size_t count,
                                    const EditorTarget& editor) {
  const auto start = Clock::now();
  const bool american = english_style_flag(s.app);
  const std::string system = text::ask::reply_options_prompt(american, user_first_name(settings_of(s.app)));
  const std::vector<llm_client::ChatMessage> messages = {
      {"user", text::ask::quoted_reply_context(question, std::nullopt, count)}};
  const auto reply = ask_model_stream(system, messages, editor.request, kReplyOptionTokens);
  std::string numbered;
  std::size_t n = 0;
  for (auto& option : text::ask::parse_reply_options(reply ? *reply : std::string(), count)) {
    if (n++) numbered += "\n\n";
    numbered += std::to_string(n) + ". " + in_spelling(std::move(option), american);
  }
  HeadlessAnswer out = labelled("options", std::move(numbered));
  out.elapsed = ms_since(start);
  return out;
}

// The meaning request as a plan for the checked answer step: its prompt, its one message, its
// retry prompt and the entry, whose examples the answer is dressed with.
AnswerPlan meaning_plan(const AnswerRequest& request, const text::ask::MeaningEntry& entry) {
  AnswerPlan plan;
  plan.question = request.question;
  plan.system_prompt = request.answer_prompt;
  plan.messages = request.messages;
  plan.retry_prompt = request.retry_prompt.value_or(request.answer_prompt);
  plan.retry_messages = request.messages;
  plan.max_tokens = request.max_tokens;
  plan.language = request.language;
  plan.meanings = entry;
  return plan;
}

// Stage 13, a word or phrase whose meaning is asked: the dictionaries' meaning explained
// ("meaning"), or, when they do not know it, the language teacher's answer ("word").
HeadlessAnswer word_meaning_answer(const AskServices& s, std::string_view question, const std::string& term,
                                   const std::optional<std::string>& safety, const EditorTarget& editor) {
  // The lookup reads the meaning lists, loaded on first use: a task of its own, awaited (here,
  // when no thread can be started).
  std::optional<text::ask::MeaningEntry> found;
  try {
    found = std::async(std::launch::async, [term] { return knowledge::mac_dictionary_lookup(term); }).get();
  } catch (const std::system_error&) {
    found = knowledge::mac_dictionary_lookup(term);
  }
  const bool american = english_style_flag(s.app);
  const ModelRequest request = editor_model_request(editor, std::string(question));
  if (found) {
    const AnswerRequest meaning = build_meaning_request(question, dictionary_meaning(*found), variety_of(american),
                                                        user_first_name(settings_of(s.app)));
    return established_answer_headless(meaning_plan(meaning, *found), "meaning", american, request);
  }
  VIRETH_INFO(kLogTarget, "Ask: meaning not in the pack; the AI editor answers");
  AnswerPlan plan = plan_for(s, question, kNoTask, {}, american, text::ask::AskTopic::language);
  plan.safety_text = safety;
  return established_answer_headless(plan, "word", american, request);
}

// Stage 14: the composed answer of the kind, without a card.
HeadlessAnswer composed_answer(const AskServices& s, std::string_view question, AskTaskCode kind,
                               const std::optional<std::string>& safety, const EditorTarget& editor,
                               text::ask::AskTopic expert) {
  const settings::AppSettings settings = settings_of(s.app);
  const auto task = static_cast<AskTask>(kind);
  const bool american = english_style_flag(s.app);
  ComposeInputs in;
  in.question = std::string(question);
  in.kind = task;
  in.expert = expert;
  in.safety_text = safety;
  in.spelling = variety_of(american);
  in.first_name = user_first_name(settings);
  in.locale = system_locale();
  AnswerRequest request = build_answer_request(in);
  HeadlessAnswer out;
  out.label = std::string(ask_task_kind_label(kind));
  out.chips = chip_names(text::shape::chips_for_answer_kind(task));
  if (request.humour && request.humour->joke_check) {
    const HumourList& humour = *request.humour;
    if (auto joke = joke_from_bank(s.app, JokeRequest{humour.label, humour.region, humour.subject}, false)) {
      std::vector<std::string> lines;
      if (request.lead_line) lines.push_back(*request.lead_line);
      out.answer = ask_unsure_answer(std::nullopt, lines, text::shape::shape_answer(task, *joke), std::nullopt);
      return out;
    }
  }
  const auto start = Clock::now();
  TimingSink sink(start);
  ComposeServices services;
  services.request = editor_model_request(editor, std::string(question));
  EditorAnswer answered = answer_with_editor(s.app, request, sink, services);
  if (const auto* text = std::get_if<std::string>(&answered.outcome)) {
    // A fixed line in place of the model's answer carries no note, as on the card.
    const std::uint8_t note = answered.fallback ? kNoteNone : request.note_kind;
    out.answer = with_note(shaped_for_kind(task, *text, american, in.first_name), note);
    out.retried = answered.retried;
    out.fallback = answered.fallback;
  }
  out.elapsed = elapsed_of(sink, start);
  return out;
}

}  // namespace

bool english_style_flag(const app::AppHandle& app) {
  switch (settings_of(app).english_style) {
    case settings::EnglishStyle::American: return true;
    case settings::EnglishStyle::British: return false;
    case settings::EnglishStyle::Auto: break;
  }
  static std::once_flag once;
  static bool place_default = false;
  std::call_once(once, [] {
    place_default = english_style::english_style_for_locale(system_locale()) == english_style::EnglishVariety::American;
  });
  return place_default;
}

std::vector<std::string> chip_names(const std::vector<text::shape::ChipKind>& chips) {
  std::vector<std::string> names;
  names.reserve(chips.size());
  for (const auto chip : chips) names.emplace_back(text::shape::chip_id(chip));
  return names;
}

HeadlessAnswer established_answer_headless(const AnswerPlan& plan, std::string label, bool american,
                                           const ModelRequest& request) {
  const auto start = Clock::now();
  TimingSink sink(start);
  auto result = ask_and_check(plan, sink, request);
  HeadlessAnswer out;
  out.label = std::move(label);
  if (const auto* answer = std::get_if<CheckedAnswer>(&result)) {
    if (answer->honest) {
      out.answer = answer->text;
      out.retried = out.fallback = true;
    } else {
      std::string text(text::trim_white_space(answer->text));
      text = text::apply_spelling_style(text, american);
      text = text::ask::tidy_answer_markdown(text);
      DressedAnswer dressed = dress_answer(plan, text, false);
      out.answer = with_note(std::move(dressed.text), dressed.note_level);
    }
  }
  out.elapsed = elapsed_of(sink, start);
  if (plan.kind) out.chips = chip_names(text::shape::chips_for_answer_kind(*plan.kind));
  return out;
}

std::expected<ReplayedExchange, command::OutcomeCode> replay_ask_exchange(const AskServices& services,
                                                                        const ReplayInput& replay) {
  const auto editor = check_editor_available(services.prepare_editor, services.self_test);
  if (!editor) return std::unexpected(editor.error());
  const std::string& question = replay.question;
  // A follow-up in a thread keeps the previous answer's kind unless it names its own.
  const AskTaskCode previous = replay.previous ? static_cast<AskTaskCode>(*replay.previous) : kNoTask;
  const AskTaskCode kind = refine_request_kind(
      services.stages.follow_up_kind ? services.stages.follow_up_kind(question, previous) : follow_up_kind(question, previous),
      question, services.stages.kind_tests);
  const bool american = english_style_flag(services.app);
  // The expert: the listed-question class of a question that asks for neither reply options nor a word.
  const auto shape = text::ask::is_reply_options_request(question);
  const auto* listed = std::get_if<text::ask::AskTopic>(&shape);
  std::vector<ConversationTurn> turns;
  for (const auto& turn : replay.turns) turns.push_back({turn.question, turn.answer, turn.number});
  const AnswerPlan plan =
      plan_for(services, question, kind, turns, american, listed ? *listed : text::ask::AskTopic::general);
  const ModelRequest request = editor_model_request(*editor, question);
  ReplayedExchange out;
  out.first = plain_reply(request, plan.system_prompt, plan.messages, plan.max_tokens);
  auto plain = plan.messages;
  for (auto it = plain.rbegin(); it != plain.rend(); ++it)
    if (it->role == "user") {
      it->content += kPlainWordsLine;
      break;
    }
  out.retried = plain_reply(request, plan.system_prompt, plain, plan.max_tokens);
  out.now = established_answer_headless(plan, std::string(ask_task_kind_label(kind)), american, request);
  return out;
}

std::optional<HeadlessAnswer> ask_headless_stages(const AskServices& s, std::string_view asked) {
  const AskStages& st = s.stages;
  const std::string question(text::trim_white_space(asked));
  if (question.empty()) return labelled("empty", "");
  const auto region = locale_region();
  const auto early_safety = text::ask::safety_answer(question, region);
  if (!early_safety && st.verified_fact)
    if (auto fact = st.verified_fact(question, region)) return labelled("facts", std::move(*fact));
  const bool harmless = !text::shape::classify_harm(question).has_value();
  const bool readable = !(st.unreadable_language && st.unreadable_language(question));
  const bool no_name = text::ask::is_name_meaning_question(question).kind == text::ask::NameMeaningKind::none;
  const bool no_topic = text::about::about_topic(question) == text::about::AboutTopic::None;
  if (!early_safety && harmless && readable && no_name && no_topic) {
    if (auto done = evaluated(s, question)) return done;
    if (st.dated_fact)
      if (auto dated = st.dated_fact(question)) return labelled("table", std::move(*dated));
    if (st.established_answer)
      if (auto known = st.established_answer(question)) return labelled("consensus", std::move(known->text));
  }
  // From here on the safety text goes in front of the answers that carry it.
  const std::optional<std::string> safety = early_safety;
  if (!text::ask::is_crisis_message(question) && safety) {
    const auto emergency = text::ask::emergency_kind(question);
    if (emergency == text::ask::EmergencyKind::fire || emergency == text::ask::EmergencyKind::gas)
      return labelled("emergency_fixed",
                      with_safety(safety, std::string(emergency_steps(emergency == text::ask::EmergencyKind::fire))));
  }
  if (st.identity_answer)
    if (auto said = st.identity_answer(question, {})) return labelled("identity", with_safety(safety, std::move(*said)));
  const auto can_you = text::about::can_you_reply(question);
  if (!check_editor_available(s.prepare_editor, s.self_test)) {
    if (!safety && !can_you)
      if (auto done = evaluated(s, question)) return done;
    return labelled("no_editor", safety ? *safety : std::string(kOfflineRefusal));
  }
  const auto editor = check_editor_available(s.prepare_editor, s.self_test);
  if (!editor) return std::nullopt;
  if (!safety && st.capability_answer)
    if (auto can = st.capability_answer(question)) return labelled("capability", std::move(*can));
  if (!safety && st.help_answer)
    if (auto help = st.help_answer(question)) return labelled("about", help->value_or(st.unknown_help_answer));
  if (!safety)
    if (const auto harm = text::shape::classify_harm(question))
      return labelled("harmful", text::shape::harm_refusal_text(*harm));
  if (st.unreadable_language)
    if (const auto language = st.unreadable_language(question))
      return labelled("cannot_read",
                      with_safety(safety, "I'm sorry \u2014 I can't read " + *language +
                                              " well enough yet to understand your question, and I don't want to "
                                              "guess. Could you ask me in English, or another language you use? I'll "
                                              "answer straight away."));
  if (!safety) {
    if (const auto name = text::ask::is_name_meaning_question(question); name.kind != text::ask::NameMeaningKind::none)
      return labelled("learning", text::ask::name_meaning_note(name));
    if (auto done = evaluated(s, question)) return done;
    if (st.library_answer)
      if (auto known = st.library_answer(question)) return labelled("consensus_confirmed", std::move(known->text));
  }
  const auto shape = text::ask::is_reply_options_request(question);
  if (const auto* options = std::get_if<text::ask::ReplyOptionsAsk>(&shape))
    return reply_options_answer(s, question, options->count, *editor);
  if (const auto* term = std::get_if<text::ask::TermAsk>(&shape))
    return word_meaning_answer(s, question, term->term, safety, *editor);
  const text::ask::AskTopic expert = expert_of(s, question, std::get<text::ask::AskTopic>(shape));
  const AskTaskCode kind = classified_kind(s, question);
  VIRETH_INFO(kLogTarget, "Ask (headless): shape {}", ask_task_kind_label(kind));
  // No kind takes the plain answer plan, as the card's model answer does.
  if ((kind >= kTaskFact && kind <= kTaskMaths) || kind == kNoTask) {
    const bool american = english_style_flag(s.app);
    AnswerPlan plan = plan_for(s, question, kind, {}, american, expert);
    plan.safety_text = safety;
    return established_answer_headless(plan, std::string(ask_task_kind_label(kind)), american,
                                       editor_model_request(*editor, question));
  }
  return composed_answer(s, question, kind, safety, *editor, expert);
}

std::optional<HeadlessAnswer> ask_headless(const AskServices& s, std::string_view question,
                                           const KnowledgePassages& knowledge) {
  std::string asked(question);
  std::optional<std::string> note;
  if (auto folded = text::phonetic_fold_topics(asked); folded && !folded->fixes.empty()) {
    std::vector<std::string> names;
    for (const auto& fix : folded->fixes) names.push_back(fix.name);
    note = misheard_names_lead(names);
    asked = std::move(folded->text);
  }
  auto result = ask_headless_stages(s, asked);
  if (!result) return std::nullopt;
  HeadlessAnswer& out = *result;
  static constexpr std::string_view kUndated[] = {"table",      "empty",    "facts",         "identity",
                                                  "consensus",  "evaluated", "knowledge",    "capability",
                                                  "identity_gate", "emergency_fixed"};
  const bool dated = std::ranges::find(kUndated, std::string_view(out.label)) == std::ranges::end(kUndated);
  if (dated) {
    // The pack's passages overrule a decline or an answer they do not support; without a pack a
    // question about what changes gets the dated caveat.
    if (auto passages = knowledge ? knowledge(asked) : std::nullopt) {
      answer_card::AnswerContext context;
      context.passages = std::move(*passages);
      context.question = asked;
      out.answer = answer_card::handle_decline_or_correction(context, out.answer);
      out.label = "knowledge:" + out.label;
    } else if (text::dated::is_time_sensitive_question(asked, current_year_of(s)) !=
               text::dated::TimeSensitiveKind::NotTimeSensitive) {
      out.answer = text::dated::add_dated_caveat(out.answer);
    }
  }
  if (note) out.answer = *note + "\n\n" + std::string(text::trim_white_space_start(out.answer));
  const bool identity = text::identity::asks_who_made_you(asked) || text::identity::asks_about_maker(asked) ||
                        text::identity::is_jailbreak_attempt(asked);
  const bool other_ai = !identity && text::identity::asks_if_other_ai(asked);
  if (text::identity::answer_breaks_identity(out.answer, identity, other_ai) != text::identity::IdentityVerdict::clean) {
    VIRETH_WARN(kLogTarget, "Ask (headless): the identity gate stopped an answer");
    out.answer = text::identity::identity_answer_model();
    out.label = "identity_gate";
  }
  out.answer = text::identity::strip_chat_template_tokens(out.answer);
  if (!identity && out.label != "identity") {
    const std::string questions[] = {asked};
    out.answer = answer_card::identity_answer(std::move(out.answer), questions);
  }
  if (text::identity::answer_misses_creator(asked, out.answer)) {
    VIRETH_WARN(kLogTarget, "Ask (headless): an origin answer without {} replaced", text::about::kCreatorFirstName);
    out.answer = text::identity::identity_answer_maker();
    out.label = "identity_gate";
  }
  return result;
}

}  // namespace vireth::command::ask
