// The probe functions of the Ask texts: the prompts, the reply options, the request's kind, the
// refusal test, the occasion texts and the letter shaping.
#include <array>

#include "text/ask/ask_prompts.h"
#include "text/ask/ask_request.h"
#include "text/ask/reply_options.h"
#include "text/probe/text_probe.h"
#include "text/shape/ask_task.h"
#include "text/shape/filled_templates.h"
#include "text/shape/letter_shape.h"
#include "text/shape/matching.h"
#include "text/shape/occasions.h"
#include "text/shape/refusal.h"

namespace vireth::text::probe {
namespace {

using nlohmann::json;

constexpr ProbeOption kAmericanOption = {"american", OptionKind::Flag, "American spelling (default British)"};
constexpr ProbeOption kNameOption = {"name", OptionKind::Text, "NAME"};
constexpr ProbeOption kTopicOption = {"topic", OptionKind::Integer, "TOPIC 0-21 (default 21)"};
constexpr ProbeOption kStepsOption = {"steps", OptionKind::Flag, "the steps format"};
constexpr ProbeOption kScreenOption = {"screen", OptionKind::Flag, "about the screen (default a given text)"};

constexpr std::array<ProbeOption, 2> kBaseOptions = {{kAmericanOption, kNameOption}};
constexpr std::array<ProbeOption, 4> kPlainOptions = {{kAmericanOption, kNameOption, kTopicOption, kStepsOption}};
constexpr std::array<ProbeOption, 5> kSourceOptions = {
    {kAmericanOption, kNameOption, kTopicOption, kStepsOption, kScreenOption}};
constexpr std::array<ProbeOption, 3> kSummaryOptions = {{kAmericanOption, kNameOption, kScreenOption}};
constexpr std::array<ProbeOption, 1> kNameOnly = {{kNameOption}};
constexpr std::array<ProbeOption, 2> kReplyContextOptions = {
    {{"message", OptionKind::Text, "MESSAGE"}, {"count", OptionKind::Integer, "N (default 3)"}}};
constexpr std::array<ProbeOption, 1> kOptionCount = {{{"count", OptionKind::Integer, "N (default 3)"}}};
constexpr std::array<ProbeOption, 2> kHeaderOptions = {
    {{"option", OptionKind::Text, "OPTION (again for more)"}, {"index", OptionKind::Integer, "I (from 0)"}}};
constexpr std::array<ProbeOption, 1> kKindOption = {{{"kind", OptionKind::Text, "KIND LABEL (\"poem\", \"cant_book\")"}}};

std::optional<std::string> probe_name(const ProbeArgs& a) { return a.text("name"); }

ask::AskTopic probe_topic(const ProbeArgs& a) {
  const auto topic = a.integer("topic");
  return topic && *topic >= 0 && *topic <= 21 ? static_cast<ask::AskTopic>(*topic) : ask::AskTopic::general;
}

std::size_t probe_count(const ProbeArgs& a) {
  const auto n = a.integer("count");
  return n && *n >= 0 ? static_cast<std::size_t>(*n) : 3;
}

json optional_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json ask_request_json(const ask::AskRequest& request) {
  if (const auto* options = std::get_if<ask::ReplyOptionsAsk>(&request))
    return {{"kind", "reply_options"}, {"count", options->count}};
  if (const auto* term = std::get_if<ask::TermAsk>(&request)) return {{"kind", "term"}, {"term", term->term}};
  return {{"kind", "topic"}, {"topic", ask::ask_topic_name(std::get<ask::AskTopic>(request))}};
}

constexpr ProbeFunction kAskTextProbes[] = {
    {"spelling_rule_line", "nothing (the text is not read)", kBaseOptions,
     [](std::string_view, const ProbeArgs& a) -> ProbeResult {
       return ask::spelling_rule_line(a.flag("american"), probe_name(a));
     }},
    {"ask_persona_prompt", "the closing line", kPlainOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::ask_persona_prompt(a.flag("american"), probe_name(a), probe_topic(a), a.flag("steps"), t);
     }},
    {"ask_persona_and_source_lines", "the closing line", kSourceOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::ask_persona_and_source_lines(a.flag("american"), probe_name(a), probe_topic(a), a.flag("screen"),
                                                a.flag("steps"), t);
     }},
    {"summary_prompt", "a language name", kSummaryOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::summary_prompt(a.flag("american"), probe_name(a), a.flag("screen"), t);
     }},
    {"reply_options_prompt", "nothing (the text is not read)", kBaseOptions,
     [](std::string_view, const ProbeArgs& a) -> ProbeResult {
       return ask::reply_options_prompt(a.flag("american"), probe_name(a));
     }},
    {"quoted_reply_context", "a request", kReplyContextOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::quoted_reply_context(t, a.text("message"), probe_count(a));
     }},
    {"parse_reply_options", "a model answer", kOptionCount,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult { return ask::parse_reply_options(t, probe_count(a)); }},
    {"referenced_option", "a follow-up", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto index = ask::referenced_option(t);
       return index ? json(*index) : json(nullptr);
     }},
    {"reply_options_header", "an instruction", kHeaderOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto index = a.integer("index").value_or(0);
       if (index < 0) return std::unexpected(std::string("--index takes 0 or more"));
       return ask::reply_options_header(a.texts("option"), static_cast<std::size_t>(index), t);
     }},
    {"strip_request_opening", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return optional_json(ask::strip_request_opening(t)); }},
    {"is_reply_options_request", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return ask_request_json(ask::is_reply_options_request(t));
     }},
    {"is_refusal_answer", "a model reply", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return shape::is_refusal_answer(t); }},
    {"ask_task_from_label", "a kind label", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto kind = shape::ask_task_from_label(t);
       return kind ? json(static_cast<int>(*kind)) : json(nullptr);
     }},
    {"occasion_index", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return static_cast<int>(shape::occasion_index(shape::fold_hyphens_for_match(t)));
     }},
    {"occasion_template", "a request", kKindOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto label = a.text("kind").value_or("");
       const auto kind = shape::ask_task_from_label(label);
       if (!kind) return std::unexpected("--kind takes a task kind's label, not \"" + label + "\"");
       return optional_json(shape::occasion_template(*kind, t));
     }},
    {"request_subject", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return optional_json(shape::request_subject(shape::fold_hyphens_for_match(t)));
     }},
    {"shape_letter", "a letter", kNameOnly,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult { return shape::shape_letter(t, probe_name(a)); }},
};

}  // namespace

std::span<const ProbeFunction> ask_text_probes() { return kAskTextProbes; }

}  // namespace vireth::text::probe
