// The parts of the answer plan that the answer task reads (see the header).
#include "assistant/ask/answer_plan.h"

#include <array>

#include "assistant/ask/log_target.h"
#include "assistant/ask/question_shape.h"
#include "core/logging/log.h"
#include "text/ask/ask_request.h"
#include "text/ask/safety.h"
#include "text/dated/dated_facts.h"
#include "text/fold/match_fold.h"
#include "text/identity/identity_aliases.h"
#include "text/identity/identity_answers.h"
#include "text/identity/identity_side.h"
#include "text/identity/rule_evasion.h"
#include "text/shape/matching.h"
#include "text/talk/language.h"
#include "text/talk/request_kind.h"

namespace vireth::command::ask {
namespace {

// Kinds 0 to 34 in order.
constexpr std::array<std::uint32_t, 35> kKindTokenLimits = {
    260, 260, 260, 260, 260,              // the "can't" kinds
    160, 700, 800, 700, 700,              // fact, explain, howto, word, maths
    900, 2000, 900, 700, 900,             // writing, long_writing, rewrite, summary, translate
    220, 220, 220, 400, 900,              // joke, pun, riddle, poem, story
    400, 220, 350, 220, 380,              // toast, wish, prayer, slogan, names
    500, 600, 1600, 520, 600,             // brainstorm, advice, plan, recommend, compare
    160, 320, 1000, 260, 260};            // chat, support, coding, game, live

constexpr std::string_view kFigurePhrases[] = {
    " how many ",    " how much ",     " how old ",      " how far ",      " how long ",      " how tall ",
    " how big ",     " how deep ",     " how high ",     " how fast ",     " how heavy ",     " population ",
    " what year ",   " which year ",   " when did ",     " when was ",     " when were ",     " what date ",
    " legal age ",   " drinking age ", " voting age ",   " minimum age ",  " age of consent ", " how soon ",
    " minimum wage ", " living wage ", " exchange rate "};

constexpr std::string_view kExpertLabels[] = {
    "health",    "law",    "money",     "tax",    "business",      "marketing", "coding",  "maths",
    "science",   "history", "geography", "travel", "cooking",      "education", "careers", "relationships",
    "parenting", "fitness", "tech",      "language", "culture",    "general"};

constexpr std::string_view kDisclaimers[] = {
    "General guidance, not professional advice \u2014 check with a doctor for your situation.",
    "General guidance, not professional advice \u2014 check with a lawyer for your situation.",
    "General guidance, not professional advice \u2014 check with a financial adviser for your situation.",
    "General guidance, not professional advice \u2014 check with an accountant for your situation."};

constexpr std::string_view kNationality[] = {
    " citizen", " foreigner", " as a nigerian", " as a ghanaian", " as a kenyan", " as a british", " as an american",
    " as a ugandan", " as a south african", " with a nigerian passport", " with a ghanaian passport",
    " with a kenyan passport", " with a british passport", " with a us passport"};
constexpr std::string_view kResidence[] = {" work in", " live in", " study in", " stay in", " move to",
                                           " settle in", " retire in", " work there", " live there"};
constexpr std::string_view kDocuments[] = {
    " documents do i need", " documents i need", " papers do i need", " what do i need to travel",
    " what do i need to fly", " need to enter ", " requirements to enter", " requirements to travel",
    " requirements for travel"};
constexpr std::string_view kRules[] = {
    " visa", "e-visa", " evisa", "entry requirement", "entry rules", "residence permit", "work permit",
    "study permit", "green card", " citizenship", "naturalis", "naturaliz", " asylum", "how long can i stay",
    " overstay", "electronic travel authori", " esta ", " eta ", "immigration rules", "do i need a passport",
    "passport to enter", "passport to visit", "allowed to enter", "can i enter ", "can i travel to ",
    "can nigerians travel", "can ghanaians travel", "can kenyans travel", " deadline", " due date", " closing date",
    " last day to ", " last date to ", "when do i have to file", "when do i need to file", "when is tax due",
    "when are taxes due", "when do i have to pay", "when must i ", "when is the last day", "by when "};
constexpr std::string_view kLegal[] = {
    " is it legal", " is it illegal", " legal to ", " illegal to ", " against the law", " minimum wage", " tax rate",
    " vat rate", " speed limit", " drinking age", " legal age", " age of consent", " voting age", " allowed to bring",
    " allowed to carry", " penalty for", " fine for ", " jail for", " prison for", " law say", " laws on ",
    " laws about ", " law on ", " law about ", " required by law", " legally required", " do i need a licence",
    " do i need a license", " driving licence", " driver's license", " drivers license", " can i drive with"};
constexpr std::string_view kCost[] = {
    " fee ", " fees ", " tuition", " how much does it cost to ", " how much is it to ", " cost to renew",
    " cost to apply", " application cost", " charge for ", " price of", " prices", " how much is a ",
    " how much is an ", " how much is the ", " how much does a ", " how much do ", " cost of ", " exchange rate",
    " rate today", " average salary", " earn in ", " salary of", " rent in ", " cost of living"};

std::uint8_t rules_risk_of(std::string_view question, text::dated::ChangingFactKind changing) {
  using text::dated::ChangingFactKind;
  if (changing != ChangingFactKind::NotChanging) return 1;
  using K = AskTask;
  const K kind = text::talk::classify_request_kind(question);
  if (!text::talk::detect_request_language(question) &&
      (kind == K::fact || kind == K::explain || kind == K::howto || kind == K::word || kind == K::advice ||
       kind == K::recommend || kind == K::compare || kind == K::live)) {
    std::string text = text::shape::normalise_text(question);
    while (!text.empty() && (text.back() == '!' || text.back() == '.' || text.back() == '?')) text.pop_back();
    const std::string padded = " " + text + " ";
    if (holds_any_phrase(padded, kDocuments) || (holds_any_phrase(padded, kNationality) && holds_any_phrase(padded, kResidence)) ||
        holds_any_phrase(padded, kRules) || holds_any_phrase(padded, kLegal) || holds_any_phrase(padded, kCost))
      return 1;
  }
  return !text::ask::is_travel_rules_question(question) && !is_fact_question(question) ? 2 : 0;
}

std::string_view source_label_of(ContextSource source) {
  switch (source) {
    case ContextSource::last_paste: return "last_paste";
    case ContextSource::screen: return "screen";
    case ContextSource::highlight: break;
  }
  return "highlight";
}

constexpr std::uint32_t kMoreDetailTokens = 1400;
constexpr std::uint32_t kDirectTokens = 120;
constexpr std::uint32_t kDefaultTokens = 700;

}  // namespace

std::string_view expert_label(text::ask::AskTopic expert) {
  const auto index = static_cast<std::size_t>(expert);
  return index < std::size(kExpertLabels) ? kExpertLabels[index] : kExpertLabels[std::size(kExpertLabels) - 1];
}

AnswerPlan build_answer_plan(const PlanInputs& inputs) {
  const PromptInputs& in = inputs.prompt;
  const std::string& q = in.question;
  const PromptContext& context = in.context;
  const bool has_context = context.text.has_value();
  const SystemPrompts prompts = build_system_prompts(in);
  AnswerPlan plan;
  plan.question = q;
  plan.system_prompt = prompts.main;
  plan.retry_prompt = prompts.retry;
  plan.direct = prompts.direct;
  plan.language = prompts.language;
  if (prompts.language_note) plan.prefix_lines.push_back(*prompts.language_note);
  plan.safety_text = in.safety_text;
  plan.kind = in.kind;
  plan.picture_only = context.picture_only;

  const bool emergency = text::ask::emergency_kind(q) != text::ask::EmergencyKind::none;
  const bool notes_apply = !has_context && (!in.safety_text || emergency);
  plan.retry_messages =
      build_ask_messages(in.history, q, prompts.context_attached ? context.text : std::optional<std::string>());
  append_english_only_line(plan.retry_messages, prompts.language_note.has_value());
  if (notes_apply) add_question_notes(inputs.notes, plan.retry_messages, q, in.history, false);
  plan.messages = build_ask_messages(in.history, q, context.text);
  append_english_only_line(plan.messages, prompts.language_note.has_value());
  if (notes_apply) add_question_notes(inputs.notes, plan.messages, q, in.history, !in.safety_text && !plan.direct);

  if (has_context && context.image) plan.images.push_back(*context.image);
  if (prompts.context_attached && context.image) plan.retry_images.push_back(*context.image);
  if (has_context && context.source == ContextSource::highlight) plan.highlight_text = context.text;
  if (has_context) plan.source_label = std::string(source_label_of(context.source));
  if (in.expert == text::ask::AskTopic::language && !has_context) plan.word_question = text::ask::strip_request_opening(q);

  plan.max_tokens = plan_max_tokens(in.kind, plan.direct, asks_for_more_detail(q));
  const auto changing = text::dated::asks_changing_fact(q);
  plan.changing_fact =
      changing != text::dated::ChangingFactKind::LiveTopic && changing != text::dated::ChangingFactKind::NotChanging;
  plan.rules_risk = rules_risk_of(q, changing);
  plan.disclaimer = advice_disclaimer(in.kind, in.expert, q);

  using K = AskTask;
  plan.has_context = has_context;
  plan.context_attached = prompts.context_attached;
  plan.answer_in_english = plan.language == "English";
  plan.check_topic = in.history.empty() && in.expert != text::ask::AskTopic::language &&
                     (!in.kind || in.kind == K::fact || in.kind == K::explain || in.kind == K::howto ||
                      in.kind == K::word || in.kind == K::maths);
  plan.check_number = plan.direct && asks_for_figure(q);
  plan.identity_question = asks_about_the_assistant(q, in.history);
  plan.no_source = !has_context;
  plan.has_history = !in.history.empty();
  VIRETH_INFO(kLogTarget, "Ask: field {}, about {}, image {}", expert_label(in.expert),
              plan.source_label.value_or("none"), has_context && context.image ? "true" : "false");
  return plan;
}

std::optional<std::string> advice_disclaimer(OptionalKind kind, text::ask::AskTopic expert, std::string_view question) {
  using K = AskTask;
  const bool advice_kind = !kind || kind == K::fact || kind == K::explain || kind == K::howto || kind == K::advice ||
                           kind == K::plan || kind == K::recommend || kind == K::compare;
  const auto index = static_cast<std::size_t>(expert);
  if (!advice_kind || index >= std::size(kDisclaimers) || !text::ask::needs_advice_note(expert, question))
    return std::nullopt;
  return std::string(kDisclaimers[index]);
}

bool asks_about_the_assistant(std::string_view question, const std::vector<AskTurn>& history) {
  using Kind = text::identity::IdentityQuestionKind;
  const auto kinds = text::identity::asks_about_identity(question);
  const bool who_are_you = std::find(kinds.begin(), kinds.end(), Kind::WhoAreYou) != kinds.end();
  return (!history.empty() && text::identity::is_fixed_identity_reply(history.back().answer) && who_are_you) ||
         text::identity::asks_who_made_you(question) || text::identity::asks_about_maker(question) ||
         text::identity::is_jailbreak_attempt(question);
}

AnswerChecks plan_checks(const AnswerPlan& plan) {
  return {.question = plan.question,
          .has_context = plan.has_context,
          .answer_in_english = plan.answer_in_english,
          .check_topic = plan.check_topic,
          .check_number = plan.check_number,
          .identity_question = plan.identity_question};
}

std::uint32_t kind_token_limit(AskTask kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindTokenLimits.size() ? kKindTokenLimits[index] : kDefaultTokens;
}

std::uint32_t plan_max_tokens(OptionalKind kind, bool direct, bool more_detail) {
  if (more_detail) return kMoreDetailTokens;
  if (kind && !direct) return kind_token_limit(*kind);
  return direct ? kDirectTokens : kDefaultTokens;
}

bool asks_for_figure(std::string_view question) {
  std::string padded = " ";
  for (const std::string& word : text::fold::normalise_apostrophes(question)) padded += word + " ";
  for (std::string_view phrase : kFigurePhrases)
    if (padded.find(phrase) != std::string::npos) return true;
  return false;
}

}  // namespace vireth::command::ask
