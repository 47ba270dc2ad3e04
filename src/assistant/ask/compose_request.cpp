// The request of a compose kind (see the header).
#include "assistant/ask/compose_request.h"

#include <algorithm>
#include <tuple>

#include "assistant/ask/answer_plan.h"
#include "assistant/ask/ask_prompt.h"
#include "assistant/ask/question_shape.h"
#include "text/humour/joke_requests.h"
#include "text/ask/ask_prompts.h"
#include "text/dated/dated_facts.h"
#include "text/shape/regional_words.h"
#include "text/shape/text_pieces.h"
#include "text/talk/request_kind.h"
#include "text/transform_prompt.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

using K = AskTask;

constexpr std::size_t kMaxFirstNameChars = 40;
constexpr std::size_t kMaxStyleExamples = 3;
constexpr std::uint32_t kMoreDetailLimit = 1400;

bool is_humour(K kind) { return kind == K::joke || kind == K::pun || kind == K::riddle; }
bool is_cant(K kind) { return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(K::cant_other); }
bool in_range(K kind, K from, K to) {
  return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(from) &&
         static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(to);
}
// The kinds made for fun: joke to names, chat and game.
bool is_flavoured(K kind) { return in_range(kind, K::joke, K::names) || kind == K::chat || kind == K::game; }
bool one_of(K kind, std::initializer_list<K> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

std::string fill(std::string_view name, std::initializer_list<std::string_view> values) {
  std::string out(system_prompt_piece(name));
  std::size_t at = 0;
  for (std::string_view value : values) {
    at = out.find("{}", at);
    if (at == std::string::npos) break;
    out.replace(at, 2, value);
    at += value.size();
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text::trim_white_space(text));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The question's words (letters, digits, apostrophes), lower-cased, single-spaced and padded.
std::string padded_words(std::string_view question) {
  const std::u32string chars = text::to_scalars(text::lowercase_full(question));
  std::string out = " ";
  bool in_word = false;
  for (char32_t c : chars) {
    if (text::is_alphanumeric(c) || c == U'\'') {
      text::append_char(out, c);
      in_word = true;
    } else if (in_word) {
      out += ' ';
      in_word = false;
    }
  }
  if (in_word) out += ' ';
  return out;
}

std::uint64_t mixed_order(std::size_t seen_count, std::uint32_t id) {
  const std::uint64_t golden = 0x9E3779B97F4A7C15ull;
  std::uint64_t x = ((static_cast<std::uint64_t>(seen_count) ^ 0xA5A5ull) * golden ^ (static_cast<std::uint64_t>(id) << 20)) + golden;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

bool has_tag(const std::vector<std::string>& tags, std::string_view tag) {
  return std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return ascii_lower(t) == tag; });
}

struct Place {
  std::string id, name, adjective;
};
std::optional<Place> place_of(const std::optional<text::shape::UserRegion>& region) {
  if (!region) return std::nullopt;
  return Place{std::string(region->id), std::string(region->name), std::string(region->adjective)};
}

// The user's own country (from the locale) and the place the request is for: the one the
// question names, else the latest earlier question's, else home.
struct Places {
  text::shape::RegionalConventions own;
  std::optional<Place> home, place;
  bool place_is_home = false;
  const text::shape::CurrencyRow* currency = nullptr;  // the own country's money
};

Places places_of(const ComposeInputs& in) {
  Places p{text::shape::regional_conventions(in.locale)};
  const auto& own = p.own;
  p.home = own.country ? place_of(text::shape::region_of_country(*own.country)) : std::nullopt;
  p.place = place_of(text::shape::detect_user_region(in.question));
  for (auto turn = in.history.rbegin(); !p.place && turn != in.history.rend(); ++turn)
    p.place = place_of(text::shape::detect_user_region(turn->question));
  if (!p.place) p.place = p.home;
  p.place_is_home = p.place && p.home && p.place->id == p.home->id;
  if (own.country)
    for (const auto& row : text::shape::currency_table())
      if (row.country == *own.country) p.currency = &row;
  return p;
}

// A humour request's list: its subject, its region and the bank's examples of its style. A
// request for another one takes the humour question from the history.
std::optional<HumourList> humour_list_of(const ComposeInputs& in, const std::string& lang,
                                         const std::optional<Place>& place) {
  const std::string& q = in.question;
  if (!is_humour(in.kind)) return std::nullopt;
  HumourList humour;
  humour.label = std::string(text::talk::request_kind_label(in.kind));
  std::optional<std::string> humour_question;
  const bool asks_humour = is_humour(text::talk::classify_request_kind(q));
  bool repeat = false;
  if (asks_humour) {
    humour_question = q;
  } else {
    const std::string padded = padded_words(q);
    for (std::string_view phrase : {" another ", " one more ", " again ", " next ", " more jokes ", " more riddles ",
                                    " more puns ", " different one "})
      repeat = repeat || padded.find(phrase) != std::string::npos;
    if (repeat)
      for (auto turn = in.history.rbegin(); !humour_question && turn != in.history.rend(); ++turn)
        if (is_humour(text::talk::classify_request_kind(turn->question))) humour_question = turn->question;
  }
  if (lang == "English") {
    humour.joke_check = repeat && !humour_question;
    humour.wants_examples = asks_humour || repeat;
  } else {
    humour.wants_examples = true;
  }
  auto subject = text::humour::topical_joke_subject(q);
  if (!subject && humour_question) subject = text::humour::topical_joke_subject(*humour_question);
  if (subject && !text::trim_white_space(*subject).empty()) humour.subject = ascii_lower(*subject);
  if (place) humour.region = ascii_lower(place->id);
  if (humour.wants_examples)
    humour.examples = humour_style_examples(in.humour_bank, in.humour_seen, humour.label, humour.region, humour.subject);
  return humour;
}

// Where the user lives (with its money, units and dates when the request is not for another
// place) and the place the request is for, or the humour rule alone.
void add_place_lines(K kind, const std::string& lang, const Places& places, std::vector<std::string>& lines) {
  const auto& own = places.own;
  const auto& place = places.place;
  const auto* currency = places.currency;
  if (!own.country_name.empty() && (!place || places.place_is_home)) {
    if (is_flavoured(kind) || kind == K::support)
      lines.push_back(currency ? fill("lives_in_money", {own.country_name, currency->currency})
                               : fill("lives_in_only", {own.country_name}));
    else
      lines.push_back(fill("lives_in_conventions",
                           {own.country_name,
                            currency ? "write money in " + std::string(currency->currency) + " (" +
                                           std::string(currency->symbol) + "), "
                                     : std::string(),
                            own.metric ? "metric units" : "US units (miles, pounds, \u00b0F)", own.date_order}));
  }
  if (place && (!places.place_is_home || is_flavoured(kind))) {
    if (is_flavoured(kind))
      lines.push_back(fill("flavour", {place->adjective, place->adjective, lang}) +
                      (is_humour(kind) ? " " + std::string(system_prompt_piece("humour_rule")) : std::string()));
    else
      lines.push_back(fill("other_place", {place->name}));
  } else if (is_humour(kind)) {
    lines.emplace_back(system_prompt_piece("humour_rule"));
  }
}

// The system prompt of the compose kinds: the persona, the place lines, the user's name, the
// fact rules and spelling, the style examples, the language and the kind's own instruction.
std::string compose_prompt(const ComposeInputs& in, const std::string& lang, const Places& places,
                           const std::optional<HumourList>& humour_list) {
  const bool american = in.spelling == english_style::EnglishVariety::American;
  const K kind = in.kind;
  std::vector<std::string> lines{std::string(system_prompt_piece("compose_persona"))};
  add_place_lines(kind, lang, places, lines);
  if (in.first_name) {
    const std::string_view name = text::trim_white_space(*in.first_name);
    if (!name.empty() && text::char_count(name) <= kMaxFirstNameChars)
      lines.push_back(fill("name_line", {name}) +
                      (one_of(kind, {K::writing, K::long_writing, K::cant_send}) ? std::string(system_prompt_piece("sign_off"))
                                                                                 : std::string()));
  }
  const std::string standard = text::writing_standard_block(american);
  const std::string spelling = standard.substr(standard.rfind("When the output is English"));
  const bool first_group = is_cant(kind) || one_of(kind, {K::writing, K::long_writing, K::rewrite, K::translate, K::toast, K::wish});
  if (first_group) {
    lines.emplace_back(system_prompt_piece("fact_rule_a"));
    lines.push_back(standard);
  } else if (one_of(kind, {K::brainstorm, K::advice, K::plan, K::recommend, K::compare, K::coding})) {
    if (in.expert != text::ask::AskTopic::general) lines.push_back("Answer as " + std::string(text::ask::topic_persona(in.expert)) + ".");
    lines.emplace_back(system_prompt_piece("fact_rule_b"));
  } else if (one_of(kind, {K::support, K::game, K::live})) {
    lines.emplace_back(system_prompt_piece("fact_rule_b"));
  }
  if (!first_group) lines.push_back(spelling);
  if (kind != K::chat && kind != K::game) lines.emplace_back(system_prompt_piece("vagueness"));
  lines.emplace_back(system_prompt_piece("no_disclaimers"));
  if (humour_list && !humour_list->examples.empty()) {
    std::string examples(system_prompt_piece("style_examples"));
    for (const std::string& example : humour_list->examples)
      examples += "\n- " + text::shape::replace_all(text::trim_white_space(example), "\n", " / ");
    lines.push_back(std::move(examples));
  }
  lines.push_back((kind == K::translate ? "Write any explanation in " : "Write the answer in ") + lang + ".");
  if (is_cant(kind)) {
    lines.push_back(fill("cant", {system_prompt_line("cant_outputs", static_cast<std::size_t>(kind))}));
  } else {
    std::string instruction(system_prompt_line("kind_instructions", static_cast<std::size_t>(kind) - static_cast<std::size_t>(K::writing)));
    const std::string money = places.place_is_home && places.currency
                                  ? " Use " + std::string(places.currency->currency) + " for any money."
                                  : "";
    lines.push_back(text::shape::replace_all(instruction, "{}", money));
  }
  lines.emplace_back(system_prompt_piece("closing"));
  std::string prompt;
  for (const std::string& line : lines) prompt += (prompt.empty() ? "" : "\n") + line;
  return prompt;
}

}  // namespace

std::optional<std::string_view> cant_lead_line(AskTask kind) {
  if (!is_cant(kind)) return std::nullopt;
  return system_prompt_line("cant_leads", static_cast<std::size_t>(kind));
}

std::vector<std::string> humour_style_examples(std::span<const HumourEntry> bank, const std::set<std::uint32_t>& seen,
                                               std::string_view humour_kind, const std::optional<std::string>& place,
                                               const std::optional<std::string>& subject) {
  using Key = std::tuple<int, int, int, std::uint64_t>;
  std::vector<std::pair<Key, const HumourEntry*>> candidates;
  for (const HumourEntry& entry : bank) {
    if (ascii_lower(entry.kind) != ascii_lower(humour_kind)) continue;
    const bool local = place && has_tag(entry.places, *place);
    if (!local && !has_tag(entry.places, "any")) continue;
    const Key key{seen.count(entry.id) ? 1 : 0, local ? 0 : 1, subject && has_tag(entry.topics, *subject) ? 0 : 1,
                  mixed_order(seen.size(), entry.id)};
    candidates.emplace_back(key, &entry);
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < candidates.size() && i < kMaxStyleExamples; ++i) out.push_back(candidates[i].second->text);
  return out;
}

AnswerRequest build_answer_request(const ComposeInputs& in) {
  const bool american = in.spelling == english_style::EnglishVariety::American;
  const std::string& q = in.question;
  const K kind = in.kind;
  const AnswerLanguage language = answer_language(q, kind);
  const std::string lang(text::trim_white_space(language.language));
  const Places places = places_of(in);
  std::optional<HumourList> humour_list = humour_list_of(in, lang, places.place);
  std::string prompt;
  if (one_of(kind, {K::fact, K::explain, K::howto, K::word, K::maths})) {
    prompt = text::ask::ask_persona_prompt(american, in.first_name, in.expert, kind == K::howto || kind == K::maths,
                                           "Write the answer in " + lang + ".");
  } else if (kind == K::summary) {
    prompt = text::ask::summary_prompt(american, in.first_name, false, lang);
  } else {
    prompt = compose_prompt(in, lang, places, humour_list);
  }

  AnswerRequest request;
  request.question = q;
  request.kind = kind;
  request.language = language.language;
  request.lead_line = cant_lead_line(kind).transform([](std::string_view s) { return std::string(s); });
  request.disclaimer = advice_disclaimer(kind, in.expert, q);
  request.humour = std::move(humour_list);
  const auto travel_note = text::ask::is_travel_rules_question(q);
  if (travel_note) prompt += "\n" + std::string(*travel_note);
  if (in.safety_text) prompt += "\n" + std::string(safety_prompt_line(q));
  request.answer_prompt = std::move(prompt);

  request.messages = build_ask_messages(in.history, q, std::nullopt);
  append_english_only_line(request.messages, language.note.has_value());
  if (!in.safety_text && !one_of(kind, {K::translate, K::joke, K::coding}))
    add_question_notes(in.notes, request.messages, q, in.history, true);
  request.max_tokens = kind_token_limit(kind);
  if (asks_for_more_detail(q) && request.max_tokens < kMoreDetailLimit) request.max_tokens = kMoreDetailLimit;

  request.identity_question = asks_about_the_assistant(q, in.history);
  const auto changing = text::dated::asks_changing_fact(q);
  request.changing_fact = static_cast<std::uint8_t>(changing) < 6;
  if (kind == K::live || changing != text::dated::ChangingFactKind::NotChanging)
    request.note_kind = 1;
  else if (one_of(kind, {K::fact, K::explain, K::howto, K::advice, K::plan, K::recommend, K::compare}))
    request.note_kind = travel_note ? 0 : 2;
  else
    request.note_kind = 2;
  return request;
}

}  // namespace vireth::command::ask
