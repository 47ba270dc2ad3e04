// The probe functions of the dated rules, the humour rules, the web search, the established
// answers and the plan helpers.
#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "text/dated/office_letters.h"
#include "text/dated/time_sensitive.h"
#include "assistant_text/established/established_answers.h"
#include "assistant_text/holders/office_holders.h"
#include "text/humour/joke_bank.h"
#include "text/humour/joke_replies.h"
#include "text/humour/joke_requests.h"
#include "text/humour/offensive_screen.h"
#include "assistant_text/probe/text_probe.h"
#include "text/pushback/plan_helpers.h"
#include "text/search/web_search.h"

namespace vireth::text::probe {
namespace {

using Kind = OptionKind;
using nlohmann::json;

constexpr std::array<ProbeOption, 1> kYearOption = {{{"year", Kind::Integer, "YEAR (default: this year)"}}};
constexpr std::array<ProbeOption, 1> kGreetingNameOption = {{{"name", Kind::Text, "NAME"}}};
constexpr std::array<ProbeOption, 4> kLetterOptions = {{{"office", Kind::Text, "OFFICE"},
                                                        {"placeholder", Kind::Text, "PLACEHOLDER"},
                                                        {"request", Kind::Text, "REQUEST"},
                                                        {"known", Kind::Text, "NAME (any number)"}}};
constexpr std::array<ProbeOption, 1> kRecentOption = {{{"recent", Kind::Text, "JOKE (any number)"}}};
constexpr std::array<ProbeOption, 2> kSearchOptions = {{{"answer", Kind::Text, "ANSWER"},
                                                        {"kind", Kind::Text, "TASK KIND label (default fact)"}}};

std::int32_t probe_this_year() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

constexpr std::string_view kTimeSensitiveNames[] = {"OfficeHolder",    "Price",      "Score",      "News",
                                                    "Weather",         "Schedule",   "CurrentQuestion",
                                                    "Comparison",      "Population", "NotTimeSensitive"};

constexpr ProbeFunction kAnswerTableProbes[] = {
    {"is_time_sensitive_question", "a question", kYearOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto year = static_cast<std::int32_t>(a.integer("year").value_or(probe_this_year()));
       return std::string(kTimeSensitiveNames[static_cast<std::size_t>(dated::is_time_sensitive_question(t, year))]);
     }},
    {"replace_unverified_names", "a letter", kLetterOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const dated::OfficeInRequest office{a.text("office").value_or(""), a.text("placeholder").value_or("")};
       const auto known = a.texts("known");
       const auto out = dated::replace_unverified_names(t, office, a.text("request").value_or(""), known);
       return json{{"text", out.text}, {"replaced", out.replaced}};
     }},
    {"is_address_by_name_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return dated::is_address_by_name_request(t); }},
    {"name_in_greeting", "a letter", kGreetingNameOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto out = dated::name_in_greeting(t, a.text("name").value_or(""));
       return out ? json(*out) : json(nullptr);
     }},
    {"is_specific_joke_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return humour::is_specific_joke_request(t); }},
    {"topical_joke_subject", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto subject = humour::topical_joke_subject(t);
       return subject ? json(*subject) : json(nullptr);
     }},
    {"joke_reply_acceptable", "a reply", kRecentOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return humour::joke_reply_acceptable(t, a.texts("recent"));
     }},
    {"has_slur_or_stereotype", "a text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return humour::has_slur_or_stereotype(t); }},
    {"split_comma_list", "a list cell", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return humour::split_comma_list(t); }},
    {"web_search_query", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return search::web_search_query(t); }},
    {"should_offer_web_search", "a question", kSearchOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const std::string label = a.text("kind").value_or("fact");
       const auto kind = shape::answer_kind_from_name(label);
       if (!kind) return std::unexpected("no task kind is called \"" + label + "\"");
       return search::should_offer_web_search(t, a.text("answer").value_or(""), *kind);
     }},
    {"parse_ymd", "a date", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto date = holders::parse_ymd(t);
       if (!date) return json(nullptr);
       return json{{"year", date->year}, {"month", date->month}, {"day", date->day}};
     }},
    {"content_words", "a text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto words = established::content_words(t);
       return std::vector<std::string>(words.begin(), words.end());
     }},
    {"is_flagged_translation_language", "a language name", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return pushback::is_flagged_translation_language(t); }},
};

}  // namespace

std::span<const ProbeFunction> answer_table_probes() { return kAnswerTableProbes; }

}  // namespace vireth::text::probe
