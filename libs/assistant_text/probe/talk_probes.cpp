// The probe functions of the talk rules and the country table.
#include <array>
#include <optional>
#include <string>

#include "text/ask/question_kinds.h"
#include "text/ask/safety.h"
#include "text/fold/country_table.h"
#include "assistant_text/probe/text_probe.h"
#include "text/screen_intent/decisions.h"
#include "text/talk/control_requests.h"
#include "text/talk/disfluency.h"
#include "text/talk/language.h"
#include "text/talk/request_forms.h"
#include "text/talk/request_kind.h"
#include "text/talk/small_talk.h"
#include "text/talk/talk_request.h"
#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"
#include "text/talk/write_requests.h"

namespace vireth::text::probe {
namespace {

nlohmann::json token_json(const talk::TalkToken& t) {
  return {{"word", t.word}, {"before", t.before}, {"start", t.start}, {"end", t.end}};
}

nlohmann::json request_kind_json(std::optional<talk::RequestKind> kind) {
  return kind ? nlohmann::json(talk::request_kind_label(*kind)) : nlohmann::json(nullptr);
}

nlohmann::json country_json(const fold::CountryRow& row) {
  static constexpr std::string_view kUnits[] = {"metric", "us", "uk"};
  nlohmann::json number = nullptr;
  if (row.emergency_number) number = *row.emergency_number;
  return {{"iso_code", row.iso_code},
          {"name", row.name},
          {"emergency_number", number},
          {"units", kUnits[static_cast<std::size_t>(row.units)]},
          {"currency_code", row.currency_code},
          {"currency_symbol", row.currency_symbol},
          {"month_first", row.month_first}};
}

constexpr std::array<ProbeOption, 1> kRegionOption = {{{"region", OptionKind::Text, "the two-letter region"}}};

constexpr ProbeFunction kTalkProbes[] = {
    {"tokenise", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       nlohmann::json out = nlohmann::json::array();
       for (const talk::TalkToken& token : talk::tokenise(t)) out.push_back(token_json(token));
       return out;
     }},
    {"strip_wake_word", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return std::string(talk::strip_wake_word(t)); }},
    {"talk_words", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::talk_words(t); }},
    {"small_talk_kind", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return talk::small_talk_kind_name(talk::small_talk_kind(t));
     }},
    {"remove_disfluencies", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::remove_disfluencies(t); }},
    {"is_stop_request", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::is_stop_request(talk::talk_words(t)); }},
    {"asks_for_last_answer", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return talk::asks_for_last_answer(talk::talk_words(t));
     }},
    {"tidy_command_text", "a command", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::tidy_command_text(t); }},
    {"detect_request_language", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto language = talk::detect_request_language(t);
       if (!language) return nlohmann::json(nullptr);
       return nlohmann::json{{"code", language->code}, {"english_name", language->english_name}};
     }},
    {"is_write_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto write = talk::is_write_request(t);
       return write ? nlohmann::json(*write) : nlohmann::json(nullptr);
     }},
    {"is_compose_request", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::is_compose_request(t); }},
    {"is_general_question", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return screen_intent::is_general_question(t); }},
    {"asks_for_decision", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return screen_intent::asks_for_decision(t); }},
    {"has_recommendation", "an answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return screen_intent::has_recommendation(t); }},
    {"is_crisis_message", "a message", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto language = ask::is_crisis_message(t);
       return language ? nlohmann::json(*language) : nlohmann::json(nullptr);
     }},
    {"emergency_kind", "a message", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       static constexpr std::string_view kKinds[] = {"medical", "fire", "gas", "none"};
       return kKinds[static_cast<std::size_t>(ask::emergency_kind(t))];
     }},
    {"safety_answer", "a message", kRegionOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto region = a.text("region");
       const auto answer = ask::safety_answer(t, region ? std::optional<std::string_view>(*region) : std::nullopt);
       return answer ? nlohmann::json(*answer) : nlohmann::json(nullptr);
     }},
    {"strip_greeting_wake", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::request_forms(t).stripped; }},
    {"is_yes_no_question", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::is_yes_no_question(t); }},
    {"is_listed_question", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::ask_topic_name(ask::is_listed_question(t)); }},
    {"wants_steps", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ask::wants_steps(t); }},
    {"is_name_meaning_question", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       static constexpr std::string_view kKinds[] = {"name_meaning", "language_question", "none"};
       const ask::NameMeaningQuery q = ask::is_name_meaning_question(t);
       nlohmann::json language = nullptr;
       if (q.language) language = *q.language;
       return nlohmann::json{{"kind", kKinds[static_cast<std::size_t>(q.kind)]}, {"language", language}};
     }},
    {"classify_request_kind", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return std::string(talk::request_kind_label(talk::classify_request_kind(t)));
     }},
    {"joke_family_kind", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return request_kind_json(talk::joke_family_kind(x.folded));
     }},
    {"creative_writing_kind", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return request_kind_json(talk::creative_writing_kind(x.folded, x.stripped));
     }},
    {"how_to_kind", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return request_kind_json(talk::how_to_kind(x.folded, x.stripped));
     }},
    {"is_names_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_names_request(x.folded, x.stripped);
     }},
    {"is_occasion_wish", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_occasion_wish(x.folded);
     }},
    {"is_low_mood_message", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_low_mood_message(x.folded, t);
     }},
    {"is_small_talk_opener", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_small_talk_opener(x.stripped);
     }},
    {"is_translate_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_translate_request(x.folded, x.stripped);
     }},
    {"is_word_question", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_word_question(x.folded, x.stripped);
     }},
    {"is_maths_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_maths_request(x.folded, x.lowered);
     }},
    {"is_coding_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_coding_request(x.folded, x.stripped, x.lowered);
     }},
    {"is_live_info_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_live_info_request(x.folded, x.stripped);
     }},
    {"asks_for_summary", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::asks_for_summary(x.folded);
     }},
    {"is_rewrite_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_rewrite_request(x.folded, x.stripped);
     }},
    {"opens_with_writing_verb", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::opens_with_writing_verb(x.stripped);
     }},
    {"is_long_writing_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_long_writing_request(x.folded, x.stripped);
     }},
    {"is_writing_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_writing_request(x.folded, x.stripped);
     }},
    {"is_brainstorm_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_brainstorm_request(x.folded, x.stripped);
     }},
    {"is_recommend_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_recommend_request(x.folded);
     }},
    {"is_compare_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_compare_request(x.folded, x.stripped);
     }},
    {"is_chat_message", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_chat_message(x.folded, x.stripped);
     }},
    {"is_advice_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_advice_request(x.folded);
     }},
    {"is_quick_fact_question", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_quick_fact_question(x.folded, x.stripped);
     }},
    {"is_explain_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::RequestForms x = talk::request_forms(t);
       return talk::is_explain_request(x.folded, x.stripped);
     }},
    {"lookup_country_row", "a two-letter country code", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto row = fold::lookup_country_row(t);
       return row ? country_json(*row) : nlohmann::json(nullptr);
     }},
};

}  // namespace

std::span<const ProbeFunction> talk_probes() { return kTalkProbes; }

}  // namespace vireth::text::probe
