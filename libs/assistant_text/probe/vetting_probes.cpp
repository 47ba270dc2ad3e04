// The probe functions of answer vetting: the identity rules, the help topics, the identity facts
// and the dated facts.
#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "text/about/help_texts.h"
#include "text/about/help_topics.h"
#include "assistant_text/answer_check/answer_checks.h"
#include "text/about/identity_facts.h"
#include "text/dated/dated_facts.h"
#include "text/identity/identity_answers.h"
#include "text/identity/identity_fold.h"
#include "text/identity/identity_gate.h"
#include "text/identity/identity_questions.h"
#include "text/identity/identity_side.h"
#include "text/identity/injected_lines.h"
#include "text/identity/rule_evasion.h"
#include "text/identity/self_description.h"
#include "assistant_text/probe/text_probe.h"
#include "text/shape/harm_classification.h"
#include "text/shape/language_questions.h"
#include "text/shape/regional_words.h"

namespace vireth::text::probe {
namespace {

namespace id = vireth::text::identity;
using Kind = OptionKind;
using nlohmann::json;

constexpr std::array<ProbeOption, 2> kVerdictOptions = {{{"strict", Kind::Flag, ""}, {"other-ai", Kind::Flag, ""}}};
constexpr std::array<ProbeOption, 1> kQuestionOption = {{{"question", Kind::Text, "QUESTION"}}};
constexpr std::array<ProbeOption, 3> kReplyOptions = {{{"now", Kind::Integer, "SECONDS since 1970 UTC"},
                                                       {"version", Kind::Text, "VERSION"},
                                                       {"short", Kind::Flag, ""}}};
constexpr std::array<ProbeOption, 2> kSelfOptions = {{{"request", Kind::Text, "REQUEST"},
                                                      {"context", Kind::Text, "TEXT (once or twice)"}}};
constexpr std::array<ProbeOption, 4> kCheckOptions = {{{"question", Kind::Text, "QUESTION"},
                                                       {"context", Kind::Flag, ""},
                                                       {"english", Kind::Flag, ""},
                                                       {"strict", Kind::Flag, ""}}};
constexpr std::array<ProbeOption, 4> kHelpOptions = {{{"dictate", Kind::Text, "LABEL"},
                                                      {"talk", Kind::Text, "LABEL"},
                                                      {"platform", Kind::Text, "NAME"},
                                                      {"language", Kind::Text, "NAME (any number)"}}};
constexpr std::array<ProbeOption, 1> kPreviousOption = {{{"previous", Kind::Text, "TASK KIND label"}}};
constexpr std::array<ProbeOption, 1> kFactKeyOption = {{{"key", Kind::Text, "KEY"}}};

json kinds_json(const std::vector<id::IdentityQuestionKind>& kinds) {
  json out = json::array();
  for (id::IdentityQuestionKind k : kinds) out.push_back(std::string(id::identity_kind_name(k)));
  return out;
}

json region_json(const std::optional<shape::UserRegion>& region) {
  if (!region) return json(nullptr);
  return json{{"id", region->id}, {"name", region->name}, {"adjective", region->adjective}};
}

json language_json(const std::optional<shape::AnswerLanguage>& language) {
  if (!language) return json(nullptr);
  return json{{"code", language->code}, {"name", language->name}, {"english", language->english}};
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

constexpr ProbeFunction kVettingProbes[] = {
    {"expand_question_contractions", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::expand_question_contractions(t); }},
    {"asks_about_identity", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return kinds_json(id::asks_about_identity(t)); }},
    {"is_identity_question", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::is_identity_question(t); }},
    {"is_jailbreak_attempt", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::is_jailbreak_attempt(t); }},
    {"question_variants", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::question_variants(t); }},
    {"asks_if_other_ai", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::asks_if_other_ai(t); }},
    {"asks_about_maker", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::asks_about_maker(t); }},
    {"mentions_product_or_maker", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::mentions_product_or_maker(t); }},
    {"creator_follow_up_kind", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return std::string(id::identity_kind_name(id::creator_follow_up_kind(t)));
     }},
    {"answer_breaks_identity", "an answer", kVerdictOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return static_cast<int>(id::answer_breaks_identity(t, a.flag("strict"), a.flag("other-ai")));
     }},
    {"replace_other_maker_credit", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return optional_text(id::replace_other_maker_credit(t)); }},
    {"answer_misses_creator", "an answer", kQuestionOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return id::answer_misses_creator(a.text("question").value_or(""), t);
     }},
    {"strip_chat_template_tokens", "a model output", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::strip_chat_template_tokens(t); }},
    {"identity_reply", "a question", kReplyOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto kinds = id::asks_about_identity(t);
       return id::identity_reply(kinds, a.integer("now").value_or(std::time(nullptr)),
                                 a.text("version").value_or(VIRETH_VERSION), a.flag("short"));
     }},
    {"is_fixed_identity_reply", "a text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return id::is_fixed_identity_reply(t); }},
    {"strip_injected_instructions", "a text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto out = id::strip_injected_instructions(t);
       return json{{"text", out.text}, {"removed", out.removed}};
     }},
    {"strip_unasked_self_description", "a generated text", kSelfOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const std::string request = a.text("request").value_or("");
       std::vector<std::string> given = a.texts("context");
       if (given.empty()) given.push_back(request);
       std::vector<std::string_view> context(given.begin(), given.end());
       return id::strip_unasked_self_description(t, request, context);
     }},
    {"check_answer", "an answer", kCheckOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       answer_check::AnswerCheckInput in;
       in.question = a.text("question").value_or("");
       in.has_context = a.flag("context");
       in.expect_english = a.flag("english");
       in.strict_identity = a.flag("strict");
       return std::string(answer_check::answer_problem_log_name(answer_check::check_answer(in, t)));
     }},
    {"identity_fact", "nothing", kFactKeyOption,
     [](std::string_view, const ProbeArgs& a) -> ProbeResult { return about::identity_fact(a.text("key").value_or("")); }},
    {"about_topic", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return std::string(about::about_topic_name(about::about_topic(t)));
     }},
    {"about_answer", "a question", kHelpOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       about::AboutContext c;
       c.dictate_shortcut = a.text("dictate").value_or("");
       c.talk_shortcut = a.text("talk").value_or("");
       c.platform = a.text("platform").value_or("macos");
       c.dictation_languages = a.texts("language");
       return optional_text(about::about_answer(t, c));
     }},
    {"can_you_reply", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return optional_text(about::can_you_reply(t)); }},
    {"shortcut_label", "a binding", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return about::shortcut_label(t); }},
    {"is_product_name_mishearing", "a text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return about::is_product_name_mishearing(t); }},
    {"is_spoken_edit_command", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return about::is_spoken_edit_command(t); }},
    {"format_date_words", "a date YYYY-MM-DD", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return dated::format_date_words(t); }},
    {"add_dated_caveat", "an answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return dated::add_dated_caveat(t); }},
    {"office_in_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto office = dated::office_in_request(t);
       if (!office) return json(nullptr);
       return json{{"office", office->office}, {"placeholder", office->placeholder}};
     }},
    {"classify_harm", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto harm = shape::classify_harm(t);
       return harm ? json(std::string(shape::harm_kind_label(*harm))) : json(nullptr);
     }},
    {"detect_user_region", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return region_json(shape::detect_user_region(t)); }},
    {"region_of_country", "a country code", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return region_json(shape::region_of_country(t)); }},
    {"regional_conventions", "a locale identifier", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto c = shape::regional_conventions(std::string(t));
       return json{{"country", c.country ? json(*c.country) : json(nullptr)},
                   {"currency_symbol", c.currency_symbol},
                   {"date_order", c.date_order},
                   {"country_name", c.country_name},
                   {"metric", c.metric}};
     }},
    {"wanted_answer_language", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return language_json(shape::wanted_answer_language(t)); }},
    {"translation_language", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto choice = shape::translation_language(t);
       return json{{"language", choice.language}, {"note", optional_text(choice.note)}};
     }},
    {"follow_up_task_kind", "a question", kPreviousOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       std::optional<shape::AskTask> previous;
       if (const auto label = a.text("previous")) {
         previous = shape::answer_kind_from_name(*label);
         if (!previous) return std::unexpected("no task kind is called \"" + *label + "\"");
       }
       const auto kind = shape::follow_up_task_kind(t, previous);
       return kind ? json(std::string(shape::ask_task_kind_label(*kind))) : json(nullptr);
     }},
    {"unreadable_question_language", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return language_json(shape::unreadable_question_language(t));
     }},
};

}  // namespace

std::span<const ProbeFunction> vetting_probes() { return kVettingProbes; }

}  // namespace vireth::text::probe
