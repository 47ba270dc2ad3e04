// The probe functions of the Ask texts: the prompts, the reply options, the request's kind, the
// refusal test, the occasion texts and the letter shaping.
#include <array>

#include "text/ask/answer_tidy.h"
#include "text/ask/ask_prompts.h"
#include "text/ask/ask_request.h"
#include "text/ask/dated_answer.h"
#include "text/ask/gloss.h"
#include "text/ask/hedges.h"
#include "text/ask/meaning_answers.h"
#include "text/ask/reply_options.h"
#include "text/ask/word_forms.h"
#include "text/shape/answer_shape.h"
#include "text/shape/answer_trims.h"
#include "assistant_text/probe/text_probe.h"
#include "text/shape/ask_task.h"
#include "text/shape/filled_templates.h"
#include "text/shape/follow_up_chips.h"
#include "text/shape/letter_shape.h"
#include "text/shape/matching.h"
#include "text/shape/occasions.h"
#include "text/shape/refusal.h"
#include "text/utf8_chars.h"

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

constexpr std::array<ProbeOption, 1> kNoteFollows = {{{"note-follows", OptionKind::Flag, "the card adds its own note"}}};
constexpr std::array<ProbeOption, 2> kLeadAndNote = {
    {{"lead", OptionKind::Text, "LEAD LINE"}, {"note", OptionKind::Text, "NOTE"}}};
constexpr std::array<ProbeOption, 1> kTermOption = {{{"term", OptionKind::Text, "TERM"}}};
constexpr std::array<ProbeOption, 1> kOtherWord = {{{"other", OptionKind::Text, "WORD"}}};
constexpr std::array<ProbeOption, 1> kGlosses = {{{"gloss", OptionKind::Text, "GLOSS (again for more)"}}};
constexpr std::array<ProbeOption, 2> kTermAndGlosses = {
    {{"term", OptionKind::Text, "TERM"}, {"gloss", OptionKind::Text, "GLOSS (again for more)"}}};
constexpr std::array<ProbeOption, 1> kKeyOption = {{{"key", OptionKind::Text, "KEY"}}};
constexpr std::array<ProbeOption, 1> kLanguageOption = {{{"language", OptionKind::Text, "LANGUAGE"}}};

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

json entry_json(const ask::MeaningEntry& entry) {
  return {{"term", entry.term}, {"pos", entry.pos}, {"glosses", entry.glosses}, {"tag", entry.tag}};
}

std::expected<shape::AskTask, std::string> probe_kind(std::string_view label) {
  if (const auto kind = shape::answer_kind_from_name(label)) return *kind;
  return std::unexpected("not a task kind's label: \"" + std::string(label) + "\"");
}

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
    {"answer_kind_from_name", "a kind label", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto kind = shape::answer_kind_from_name(t);
       return kind ? json(static_cast<int>(*kind)) : json(nullptr);
     }},
    {"occasion_index", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return static_cast<int>(shape::occasion_index(shape::fold_hyphens_for_match(t)));
     }},
    {"occasion_template", "a request", kKindOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto label = a.text("kind").value_or("");
       const auto kind = shape::answer_kind_from_name(label);
       if (!kind) return std::unexpected("--kind takes a task kind's label, not \"" + label + "\"");
       return optional_json(shape::occasion_template(*kind, t));
     }},
    {"request_subject", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return optional_json(shape::request_subject(shape::fold_hyphens_for_match(t)));
     }},
    {"shape_letter", "a letter", kNameOnly,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult { return shape::shape_letter(t, probe_name(a)); }},
    {"tidy_answer_markdown", "a model answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::tidy_answer_markdown(t); }},
    {"mend_broken_lines", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::mend_broken_lines(t); }},
    {"latex_to_unicode", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::latex_to_unicode(t); }},
    {"strip_access_disclaimers", "a model answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::strip_access_disclaimers(t); }},
    {"strip_hedge_sentences", "a model answer", kNoteFollows,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto stripped = ask::strip_hedge_sentences(t, a.flag("note-follows"));
       return json{{"text", stripped.text}, {"hedged", stripped.hedged}};
     }},
    {"has_advice_disclaimer", "a sentence", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::has_advice_disclaimer(t); }},
    {"unsure_answer_text", "a model answer", kLeadAndNote,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::unsure_answer_text(t, a.text("lead"), a.text("note"));
     }},
    {"mentions_changing_topic", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::mentions_changing_topic(t); }},
    {"date_caveat", "a model answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::date_caveat(t); }},
    {"split_gloss", "a gloss", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto parts = ask::split_gloss(t);
       return json{{"definition", parts.definition}, {"examples", parts.examples}};
     }},
    {"example_uses_term", "an example sentence", kTermOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::example_uses_term(t, a.text("term").value_or(""));
     }},
    {"ends_with_sentence_mark", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::ends_with_sentence_mark(t); }},
    {"english_word_forms", "a phrase", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::english_word_forms(t); }},
    {"char_edit_distance", "a word", kOtherWord,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::char_edit_distance(to_scalars(t), to_scalars(a.text("other").value_or("")));
     }},
    {"lookup_meaning", "a meaning list (key, tab, tag, tab, senses)", kKeyOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const std::vector<ask::MeaningTable> tables = {ask::build_meaning_table(std::string(t), 0)};
       const auto entry = ask::lookup_meaning(tables, 0, a.text("key").value_or(""));
       return entry ? entry_json(*entry) : json(nullptr);
     }},
    {"meaning_sections", "a term", kGlosses,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::meaning_sections({std::string(t), "", a.texts("gloss"), 0});
     }},
    {"meaning_examples_section", "a model answer", kTermAndGlosses,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ask::meaning_examples_section(t, {a.text("term").value_or(""), "", a.texts("gloss"), 0});
     }},
    {"shape_answer", "a model answer", kKindOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto kind = probe_kind(a.text("kind").value_or(""));
       if (!kind) return std::unexpected(kind.error());
       return shape::shape_answer(*kind, t);
     }},
    {"mentions_helpline", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return shape::mentions_helpline(t); }},
    {"chips_for_answer_kind", "a kind label", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto kind = probe_kind(t);
       if (!kind) return std::unexpected(kind.error());
       json ids = json::array();
       for (const auto chip : shape::chips_for_answer_kind(*kind)) ids.push_back(shape::chip_id(chip));
       return ids;
     }},
    {"follow_up_chip_texts", "a chip id", kLanguageOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto chip = shape::chip_kind_from_id(t);
       if (!chip) return std::unexpected("not a chip id: \"" + std::string(t) + "\"");
       return shape::follow_up_chip_texts(*chip, a.text("language"));
     }},
};

}  // namespace

std::span<const ProbeFunction> ask_text_probes() { return kAskTextProbes; }

}  // namespace vireth::text::probe
