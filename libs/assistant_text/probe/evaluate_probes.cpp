// The probe functions of local evaluation: the entry, each evaluator, and their readers and writers.
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>

#include "text/evaluate/date_words.h"
#include "text/evaluate/dates.h"
#include "text/evaluate/evaluate.h"
#include "text/evaluate/expression.h"
#include "text/evaluate/money.h"
#include "text/evaluate/number_words.h"
#include "text/evaluate/percentages.h"
#include "text/evaluate/solve.h"
#include "text/evaluate/units.h"
#include "text/evaluate/zones.h"
#include "assistant_text/probe/text_probe.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::probe {
namespace {

namespace ev = vireth::text::evaluate;
using nlohmann::json;
using Kind = OptionKind;

// The clock options: the instant and the computer's offset default to this machine's.
constexpr std::array<ProbeOption, 2> kClock = {{{"now", Kind::Integer, "SECONDS since 1970 UTC"},
                                                {"offset", Kind::Integer, "MINUTES east of UTC"}}};
constexpr std::array<ProbeOption, 3> kZoneOptions = {{{"now", Kind::Integer, "SECONDS since 1970 UTC"},
                                                      {"offset", Kind::Integer, "MINUTES east of UTC"},
                                                      {"no-local", Kind::Flag, ""}}};
constexpr std::array<ProbeOption, 4> kConvertOptions = {{{"from", Kind::Text, "PLACE"},
                                                         {"to", Kind::Text, "PLACE"},
                                                         {"now", Kind::Integer, "SECONDS since 1970 UTC"},
                                                         {"offset", Kind::Integer, "MINUTES east of UTC"}}};
constexpr std::array<ProbeOption, 2> kDescribeOptions = {{{"offset", Kind::Integer, "MINUTES east of UTC"},
                                                          {"summer", Kind::Flag, ""}}};
constexpr std::array<ProbeOption, 1> kToday = {{{"today", Kind::Integer, "DAY since 1970-01-01"}}};
constexpr std::array<ProbeOption, 1> kWord = {{{"word", Kind::Text, "WORD"}}};
constexpr std::array<ProbeOption, 1> kSymbol = {{{"symbol", Kind::Text, "SYMBOL"}}};
constexpr std::array<ProbeOption, 1> kReduce = {{{"reduce", Kind::Flag, ""}}};
constexpr std::array<ProbeOption, 1> kTyped = {{{"typed", Kind::Text, "QUESTION as typed"}}};
constexpr std::array<ProbeOption, 1> kAllowX = {{{"allow-x", Kind::Flag, ""}}};
constexpr std::array<ProbeOption, 1> kAtX = {{{"x", Kind::Number, "VALUE"}}};

std::int64_t now_of(const ProbeArgs& args) { return args.integer("now").value_or(std::time(nullptr)); }

std::int32_t offset_of(const ProbeArgs& args) {
  if (const auto offset = args.integer("offset")) return static_cast<std::int32_t>(*offset);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

std::int64_t today_of(const ProbeArgs& args) {
  if (const auto today = args.integer("today")) return *today;
  return ev::floor_divide(std::int64_t{std::time(nullptr)} + offset_of(args) * 60, 86400);
}

// A value that JSON cannot hold as a number (infinite, not a number) is given as text.
json number_json(double value) {
  if (std::isfinite(value)) return value;
  return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
}

json evaluation_json(const std::optional<ev::Evaluation>& e) {
  if (!e) return nullptr;
  return json{{"answer", e->answer}, {"steps", e->steps}};
}

template <typename T>
json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

std::expected<double, std::string> number_text(std::string_view text) {
  double value = 0;
  const std::string_view t = trim_white_space(text);
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || (error != std::errc() && error != std::errc::result_out_of_range) || end != t.data() + t.size())
    return std::unexpected("the text is not a number: \"" + std::string(text) + "\"");
  return value;
}

// The text read as numbers separated by blanks, exactly `count` of them.
std::expected<std::vector<double>, std::string> numbers_text(std::string_view text, std::size_t count) {
  std::vector<double> numbers;
  for (const std::string_view word : shape::split_words(text)) {
    const auto n = number_text(word);
    if (!n) return std::unexpected(n.error());
    numbers.push_back(*n);
  }
  if (numbers.size() != count)
    return std::unexpected("the text holds " + std::to_string(numbers.size()) + " numbers, not " + std::to_string(count));
  return numbers;
}

std::string_view kind_name(ev::UnitKind kind) {
  static constexpr std::array<std::string_view, 8> kNames = {"length", "mass", "volume", "speed",
                                                             "area",   "data", "time",   "temperature"};
  return kNames[static_cast<std::size_t>(kind)];
}

json unit_json(const ev::UnitRow* unit) {
  if (!unit) return nullptr;
  std::vector<std::string> aliases(unit->aliases.begin(), unit->aliases.end());
  return json{{"name", unit->name}, {"plural", unit->plural}, {"kind", kind_name(unit->kind)}, {"factor", unit->factor},
              {"aliases", aliases}};
}

json zone_json(const std::optional<ev::ZoneTime>& zone) {
  if (!zone) return nullptr;
  return json{{"label", zone->label}, {"offset_minutes", zone->offset_minutes}, {"summer_time", zone->summer_time}};
}

std::string_view token_kind_name(ev::ExprToken::Kind kind) {
  static constexpr std::array<std::string_view, 6> kNames = {"number", "x", "op", "lparen", "rparen", "sqrt"};
  return kNames[static_cast<std::size_t>(kind)];
}

json tokens_json(const std::vector<ev::ExprToken>& tokens) {
  json out = json::array();
  for (const ev::ExprToken& t : tokens) {
    json token{{"kind", token_kind_name(t.kind)}};
    if (t.kind == ev::ExprToken::Kind::Number) token["value"] = number_json(t.value);
    if (t.kind == ev::ExprToken::Kind::Op) token["op"] = std::string(1, t.op);
    out.push_back(std::move(token));
  }
  return out;
}

struct Sides {
  std::vector<ev::ExprToken> left, right;
};
std::expected<Sides, std::string> equation_sides(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::unexpected("the text holds no \"=\"");
  const auto left = ev::tokenize_expression(text.substr(0, eq), true);
  const auto right = ev::tokenize_expression(text.substr(eq + 1), true);
  if (!left || !right) return std::unexpected("a side of the equation does not tokenize");
  return Sides{*left, *right};
}

constexpr ProbeFunction kEvaluateProbes[] = {
    {"evaluate", "question", kClock,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return evaluation_json(ev::evaluate_locally(t, now_of(a), offset_of(a)));
     }},
    {"fold_question", "question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const ev::FoldedQuestion q = ev::fold_question(t);
       return json{{"text", q.text}, {"time_text", q.time_text}};
     }},
    {"evaluate_arithmetic", "folded question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return evaluation_json(ev::evaluate_arithmetic(t)); }},
    {"format_number", "number", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto n = number_text(t);
       if (!n) return std::unexpected(n.error());
       return ev::format_number(*n);
     }},
    {"leading_number", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto n = ev::leading_number(t);
       if (!n) return nullptr;
       return json{{"value", n->value}, {"rest", n->rest}};
     }},
    {"number_words_to_digits", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ev::number_words_to_digits(t); }},
    {"lookup_unit", "unit", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return unit_json(ev::lookup_unit(t)); }},
    {"convert_units", "folded question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return evaluation_json(ev::convert_units(t)); }},
    {"convert_height", "folded question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return evaluation_json(ev::convert_height(t)); }},
    {"resolve_zone", "place", kZoneOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return zone_json(ev::resolve_zone(t, !a.flag("no-local"), offset_of(a), now_of(a)));
     }},
    {"parse_time_of_day", "time", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return optional_json(ev::parse_time_of_day(t)); }},
    {"format_time_of_day", "minutes", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto n = number_text(t);
       if (!n || !(std::fabs(*n) < 9e15)) return std::unexpected("the text is not a whole number of minutes");
       return ev::format_time_of_day(static_cast<std::int64_t>(*n));
     }},
    {"describe_zone", "label", kDescribeOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ev::describe_zone(t, static_cast<std::int32_t>(a.integer("offset").value_or(0)), a.flag("summer"));
     }},
    {"convert_time_between_zones", "time", kConvertOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto minutes = ev::parse_time_of_day(t);
       const auto from = ev::resolve_zone(a.text("from").value_or("here"), true, offset_of(a), now_of(a));
       const auto to = ev::resolve_zone(a.text("to").value_or("here"), true, offset_of(a), now_of(a));
       if (!minutes || !from || !to) return nullptr;
       return evaluation_json(ev::convert_time_between_zones(*minutes, *from, *to));
     }},
    {"evaluate_time_zones", "time text", kClock,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return evaluation_json(ev::evaluate_time_zones(t, now_of(a), offset_of(a)));
     }},
    {"parse_date", "date", kToday,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult { return optional_json(ev::parse_date(t, today_of(a))); }},
    {"format_date", "day number", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto n = number_text(t);
       if (!n || !(std::fabs(*n) < 1e14) || *n != std::trunc(*n)) return std::unexpected("the text is not a day number");
       return ev::format_date(static_cast<std::int64_t>(*n));
     }},
    {"evaluate_day_counts", "folded question", kToday,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return evaluation_json(ev::evaluate_day_counts(t, today_of(a)));
     }},
    {"evaluate_calendar", "folded question", kToday,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return evaluation_json(ev::evaluate_calendar(t, today_of(a)));
     }},
    {"days_from_civil", "year month day", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto n = numbers_text(t, 3);
       if (!n) return std::unexpected(n.error());
       for (const double v : *n)
         if (v != std::trunc(v) || !(std::fabs(v) < 9e15)) return std::unexpected("year, month and day are whole numbers");
       if (std::fabs((*n)[1]) > 1e9 || std::fabs((*n)[2]) > 1e9) return std::unexpected("month and day are small numbers");
       const ev::CivilDay d = ev::days_from_civil(static_cast<std::int64_t>((*n)[0]), static_cast<int>((*n)[1]),
                                                  static_cast<int>((*n)[2]));
       return json{{"valid", d.valid}, {"day", d.day}};
     }},
    {"parse_day_number", "word", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return optional_json(ev::parse_day_number(t)); }},
    {"parse_month_word", "word", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return optional_json(ev::parse_month_word(t)); }},
    {"title_case_place", "place", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ev::title_case_place(t); }},
    {"title_case_word", "word", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ev::title_case_word(t); }},
    {"words_contain", "words", kWord,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return ev::words_contain(shape::split_words(t), a.text("word").value_or(""));
     }},
    {"parse_money_amount", "amount", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return optional_json(ev::parse_money_amount(t)); }},
    {"parse_percent_value", "percentage", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return optional_json(ev::parse_percent_value(t)); }},
    {"parse_quantity_and_unit", "quantity", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto q = ev::parse_quantity_and_unit(t);
       if (!q) return nullptr;
       return json{{"value", q->value}, {"unit", unit_json(q->unit)}};
     }},
    {"is_centimetre_word", "word", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ev::is_centimetre_word(t); }},
    {"format_money", "amount", kSymbol,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto n = number_text(t);
       if (!n) return std::unexpected(n.error());
       return ev::format_money(a.text("symbol").value_or("$"), *n);
     }},
    {"percent_of_working", "part whole", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto n = numbers_text(t, 2);
       if (!n) return std::unexpected(n.error());
       return evaluation_json(ev::percent_of_working((*n)[0], (*n)[1]));
     }},
    {"percent_change_working", "base percentage", kReduce,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto n = numbers_text(t, 2);
       if (!n) return std::unexpected(n.error());
       return evaluation_json(ev::percent_change_working(!a.flag("reduce"), (*n)[0], (*n)[1]));
     }},
    {"evaluate_tips_and_splits", "folded question", kTyped,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return evaluation_json(ev::evaluate_tips_and_splits(t, a.text("typed").value_or(std::string(t))));
     }},
    {"evaluate_percentages", "folded question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return evaluation_json(ev::evaluate_percentages(t)); }},
    {"solve_for_x", "folded question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return evaluation_json(ev::solve_for_x(t)); }},
    {"rewrite_spoken_arithmetic", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ev::rewrite_spoken_arithmetic(t); }},
    {"tokenize_expression", "expression", kAllowX,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto tokens = ev::tokenize_expression(t, a.flag("allow-x"));
       if (!tokens) return nullptr;
       return tokens_json(*tokens);
     }},
    {"parse_sum", "expression", kAtX,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto tokens = ev::tokenize_expression(t, true);
       if (!tokens) return nullptr;
       ev::ExprParser parser{*tokens, 0, a.number("x").value_or(0)};
       const auto value = ev::parse_sum(parser);
       if (!value) return nullptr;
       return json{{"value", number_json(*value)}, {"position", parser.position}, {"tokens", tokens->size()}};
     }},
    {"check_sides", "left = right", kAtX,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto sides = equation_sides(t);
       if (!sides) return std::unexpected(sides.error());
       const auto d = ev::check_sides(sides->left, sides->right, a.number("x").value_or(0));
       if (!d) return nullptr;
       return number_json(*d);
     }},
    {"check_line", "left = right", kAtX,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto sides = equation_sides(t);
       if (!sides) return std::unexpected(sides.error());
       return ev::check_line(sides->left, sides->right, a.number("x").value_or(0));
     }},
    {"pretty_expression", "expression", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return ev::pretty_expression(t); }},
};

}  // namespace

std::span<const ProbeFunction> evaluate_probes() { return kEvaluateProbes; }

}  // namespace vireth::text::probe
