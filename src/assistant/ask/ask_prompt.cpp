// The Ask system prompt for questions (see the header).
#include "assistant/ask/ask_prompt.h"

#include <algorithm>
#include <map>

#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/question_shape.h"
#include "text/ask/ask_prompts.h"
#include "text/ask/safety.h"
#include "text/dated/dated_facts.h"
#include "text/fold/country_table.h"
#include "text/pushback/pushback.h"
#include "text/screen_intent/selection.h"
#include "text/shape/follow_up_chips.h"
#include "text/shape/text_pieces.h"
#include "text/talk/language.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

using K = AskTask;

constexpr std::size_t kThinkingOutLoudWords = 60;
constexpr std::size_t kDirectMaxWords = 25;

// Phrases of a question that wants a list, or a choice, rather than one plain sentence.
constexpr std::string_view kListPhrases[] = {" list ", " name some ", " name the ", " what else ", " examples of ", " what are some ",
                            " which ones ", " what are the ", " give me some "};
constexpr std::string_view kChoicePhrases[] = {" or ", " should i ", " should we ", " should my ", " i should ", " shud i ", " better ",
                            " more sense", " worth it", " is it worth", " worth the ", " recommend", " cheaper ",
                            " best ", " which one", " would you", " difference between"};

const std::map<std::string, std::string, std::less<>>& pieces() {
  static const auto table = [] {
    std::map<std::string, std::string, std::less<>> out;
    std::string* current = nullptr;
    std::string_view rest = ASK_SYSTEM_PROMPT_PIECES;
    while (!rest.empty()) {
      const auto feed = rest.find('\n');
      const std::string_view line = rest.substr(0, feed);
      rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
      if (line.starts_with('#')) continue;
      if (line.starts_with('[') && line.ends_with(']')) {
        current = &out[std::string(line.substr(1, line.size() - 2))];
        continue;
      }
      if (current) (current->empty() ? *current : *current += "\n") += line;
    }
    return out;
  }();
  return table;
}

std::string filled(std::string_view name, std::string_view value) {
  return text::shape::replace_all(system_prompt_piece(name), "{}", value);
}

bool is_chip_text(std::string_view question) {
  const std::string_view trimmed = text::trim_white_space(question);
  using text::shape::ChipKind;
  for (ChipKind chip : {ChipKind::another, ChipKind::shorter, ChipKind::more_formal, ChipKind::warmer,
                        ChipKind::simpler, ChipKind::example, ChipKind::five_more})
    if (text::shape::follow_up_chip_texts(chip, std::nullopt) == trimmed) return true;
  return false;
}

bool is_question_kind(OptionalKind kind) {
  return kind == K::fact || kind == K::explain || kind == K::howto || kind == K::word || kind == K::maths ||
         kind == K::live;
}

// The question lower-cased, with ? . , ! as spaces, wrapped in spaces.
std::string padded_question(std::string_view question) {
  std::string out = " " + text::lowercase_full(question) + " ";
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '?' || c == '.' || c == ',' || c == '!'; }, ' ');
  return out;
}

// "what" or "which" directly followed by a word that looks plural ("which countries").
bool asks_for_plural(std::string_view padded) {
  const std::vector<std::string_view> words = white_space_words(padded);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != "what" && words[i] != "which") continue;
    const std::string_view w = words[i + 1];
    if (w.size() < 4 || !w.ends_with('s') || w.ends_with("ss")) continue;
    if (w.size() == 4 && (w == "does" || w == "this" || w == "plus")) continue;
    return true;
  }
  return false;
}

bool direct_form_applies(const PromptInputs& in, bool wants_structure, bool pushback, bool simpler_fact) {
  const std::string& q = in.question;
  if (wants_structure || pushback || in.safety_text || asks_for_more_detail(q)) return false;
  const std::string padded = padded_question(q);
  if (holds_any_phrase(padded, kListPhrases))
    return false;
  if (asks_for_plural(padded) || has_two_numbers(q)) return false;
  if (holds_any_phrase(padded, kChoicePhrases))
    return false;
  if (is_reason_question(q)) return false;
  if (plain_word_count(q) > kDirectMaxWords) return false;
  return is_fact_question(q) || in.kind == K::fact || simpler_fact;
}

std::string_view units_text(text::fold::UnitSystem units) {
  switch (units) {
    case text::fold::UnitSystem::us: return "US units (miles, pounds, \u00b0F), with metric in brackets where useful";
    case text::fold::UnitSystem::uk: return "metric units, but miles for road distances and stones for body weight";
    case text::fold::UnitSystem::metric: break;
  }
  return "metric units (km, kg, \u00b0C)";
}

bool same_ascii_name(std::string_view a, std::string_view b) {
  a = text::trim_white_space(a);
  b = text::trim_white_space(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<text::fold::CountryRow> country_row_named(std::string_view name) {
  std::string_view rest = text::fold::COUNTRY_TABLE;
  while (!rest.empty()) {
    const auto feed = rest.find('\n');
    const auto row = text::fold::parse_country_row(rest.substr(0, feed));
    rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
    if (row && same_ascii_name(row->name, name)) return row;
  }
  return std::nullopt;
}

}  // namespace

std::string_view system_prompt_piece(std::string_view name) {
  const auto found = pieces().find(name);
  return found == pieces().end() ? std::string_view{} : std::string_view(found->second);
}

std::string_view system_prompt_line(std::string_view name, std::size_t index) {
  std::string_view rest = system_prompt_piece(name);
  for (; index > 0 && !rest.empty(); --index) {
    const auto feed = rest.find('\n');
    rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
  }
  return rest.substr(0, rest.find('\n'));
}

std::string region_line(std::string_view question, const std::optional<std::string>& locale_region) {
  const auto country = user_country_name(question, locale_region);
  if (!country) return std::string(system_prompt_piece("no_country"));
  std::string line = filled("lives_in", *country);
  if (const auto row = country_row_named(*country)) {
    const std::string emergency = row->emergency_number
                                      ? "their emergency number is " + std::string(*row->emergency_number)
                                      : std::string("say \"your local emergency number\", never a number");
    line += " For " + std::string(row->name) + ": use " + std::string(units_text(row->units)) + "; money in " +
            std::string(row->currency_code) + " (" + std::string(row->currency_symbol) + "); write dates like \"" +
            (row->month_first ? "October 27, 2026" : "27 October 2026") + "\"; " + emergency + ".";
  }
  return line;
}

std::string_view safety_prompt_line(std::string_view question) {
  const bool crisis = text::ask::emergency_kind(question) == text::ask::EmergencyKind::none ||
                      text::ask::is_crisis_message(question).has_value();
  return system_prompt_piece(crisis ? "crisis" : "emergency");
}

SystemPrompts build_system_prompts(const PromptInputs& in) {
  const bool american = in.spelling == english_style::EnglishVariety::American;
  const std::string& q = in.question;
  const bool chip = is_chip_text(q);
  bool wants_structure = false;
  AskTask effective = in.kind.value_or(K::explain);
  if (!in.kind) {
    wants_structure = text::ask::wants_steps(q);
  } else if (*in.kind == K::howto || *in.kind == K::maths || *in.kind == K::plan) {
    wants_structure = true;
  } else if (*in.kind != K::fact && *in.kind != K::word) {
    wants_structure = !chip && text::ask::wants_steps(q);
  }
  const AnswerLanguage language = answer_language(q, effective);
  const std::string write_in = "Write the answer in " + language.language + ".";
  const std::string language_line = text::talk::detect_request_language(q) || language.note
                                        ? write_in
                                        : std::string("Answer in the language of the user's last message.");
  const bool simpler_fact = in.kind == K::fact && text::trim_white_space(q) == "Explain it more simply.";
  const bool pushback = !in.history.empty() && text::pushback::is_pushback(q);
  const std::string opening = text::ask::spelling_rule_line(american, in.first_name);

  SystemPrompts out;
  out.language = language.language;
  out.language_note = language.note;
  const bool has_context = in.context.text.has_value();
  const bool from_screen = in.context.source == ContextSource::screen;
  std::string prompt;
  if (has_context) {
    out.context_attached = true;
    const bool summary = text::screen_intent::is_summary_request(q);
    if (text::talk::detect_request_language(q) || language.note) {
      prompt = summary ? text::ask::summary_prompt(american, in.first_name, from_screen, language.language)
                       : text::ask::ask_persona_and_source_lines(american, in.first_name, in.expert, from_screen,
                                                                  wants_structure, write_in);
    } else if (summary) {
      // The summary prompt written in English, its language line the one of this question.
      prompt = text::ask::summary_prompt(american, in.first_name, from_screen, "English");
      prompt.erase(prompt.rfind('\n') + 1);
      prompt += language_line;
    } else {
      prompt = text::ask::ask_persona_and_source_lines(american, in.first_name, in.expert, from_screen, wants_structure,
                                                       language_line);
    }
  } else if (direct_form_applies(in, wants_structure, pushback, simpler_fact)) {
    prompt = text::ask::ask_persona_prompt(american, in.first_name, in.expert, wants_structure, language_line);
    out.direct = true;
  } else if ((!in.kind || !is_question_kind(in.kind)) && !has_two_numbers(q)) {
    prompt = text::ask::ask_persona_prompt(american, in.first_name, in.expert, wants_structure, language_line);
  } else {
    const std::size_t words = plain_word_count(q);
    prompt = opening + "\n" + filled("expert", text::ask::topic_persona(in.expert)) + "\n" +
             std::string(system_prompt_piece("shape_guide")) +
             (words >= kThinkingOutLoudWords ? "\n" + std::string(system_prompt_piece("thinking_note")) : std::string()) +
             "\n" + region_line(q, in.locale_region) + "\n" + std::string(text::ask::ask_prompt_piece("honesty")) + "\n" +
             write_in;
  }
  const auto travel_note = text::ask::is_travel_rules_question(q);
  const auto add = [&prompt](std::string_view line) { prompt.append("\n").append(line); };
  const bool context_unused = has_context && !from_screen && !text::screen_intent::refers_to_selection(q);
  if (context_unused) {
    prompt = text::ask::ask_persona_prompt(american, in.first_name, in.expert, wants_structure, language_line);
    if (travel_note) add(*travel_note);
    out.context_attached = false;
  } else {
    if (travel_note) add(*travel_note);
    if (text::dated::asks_changing_fact(q) != text::dated::ChangingFactKind::NotChanging && !out.direct)
      add(system_prompt_piece("changing_fact"));
    if (const auto country = user_country_name(q, in.locale_region);
        country && prompt.find("The user lives in") == std::string::npos)
      add(filled("lives_in", *country));
    if (in.safety_text) add(safety_prompt_line(q));
    if (!in.history.empty()) add(system_prompt_piece("follow_up"));
    if (pushback) add(system_prompt_piece("pushback"));
  }
  if (out.direct) add(system_prompt_piece("first_line"));
  out.main = prompt;
  out.retry = strong_prompt(prompt, effective);
  return out;
}

}  // namespace vireth::command::ask
