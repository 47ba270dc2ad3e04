// Names, numbers and months of an answer checked against its passages.
#include "knowledge/ground/grounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "knowledge/pack/text_helpers.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 130> kGrStarters = {"the"sv, "a"sv, "an"sv, "it"sv, "its"sv, "it's"sv, "he"sv, "she"sv, "they"sv, "we"sv, "you"sv, "this"sv, "that"sv, "these"sv, "those"sv, "there"sv, "here"sv, "in"sv, "on"sv, "at"sv, "by"sv, "for"sv, "from"sv, "with"sv, "after"sv, "before"sv, "during"sv, "since"sv, "until"sv, "about"sv, "around"sv, "today"sv, "yes"sv, "no"sv, "however"sv, "also"sv, "although"sv, "but"sv, "and"sv, "or"sv, "so"sv, "because"sv, "while"sv, "when"sv, "where"sv, "who"sv, "what"sv, "which"sv, "why"sv, "how"sv, "as"sv, "if"sv, "then"sv, "both"sv, "many"sv, "most"sv, "some"sv, "each"sv, "every"sv, "his"sv, "her"sv, "their"sv, "our"sv, "my"sv, "your"sv, "one"sv, "two"sv, "three"sv, "four"sv, "five"sv, "first"sv, "second"sv, "third"sv, "last"sv, "finally"sv, "overall"sv, "generally"sv, "today's"sv, "known"sv, "born"sv, "located"sv, "founded"sv, "sure"sv, "well"sv, "actually"sv, "originally"sv, "later"sv, "early"sv, "unlike"sv, "like"sv, "according"sv, "based"sv, "approximately"sv, "over"sv, "under"sv, "nearly"sv, "almost"sv, "roughly"sv, "currently"sv, "now"sv, "still"sv, "only"sv, "just"sv, "even"sv, "not"sv, "note"sv, "notes"sv, "short"sv, "simply"sv, "basically"sv, "together"sv, "other"sv, "another"sv, "such"sv, "despite"sv, "among"sv, "between"sv, "though"sv, "unfortunately"sv, "interestingly"sv, "i'm"sv, "i'd"sv, "i'll"sv, "i've"sv, "let"sv, "here's"sv, "there's"sv, "that's"sv, "sadly"sv, "luckily"sv};
constexpr std::array<std::string_view, 56> kGrNameVerbs = {"is"sv, "was"sv, "are"sv, "were"sv, "has"sv, "had"sv, "became"sv, "becomes"sv, "lies"sv, "sits"sv, "remains"sv, "served"sv, "serves"sv, "wrote"sv, "won"sv, "founded"sv, "invented"sv, "discovered"sv, "led"sv, "leads"sv, "ruled"sv, "rules"sv, "said"sv, "says"sv, "built"sv, "made"sv, "makes"sv, "created"sv, "died"sv, "lived"sv, "lives"sv, "borders"sv, "covers"sv, "flows"sv, "stands"sv, "holds"sv, "hosts"sv, "joined"sv, "gained"sv, "replaced"sv, "moved"sv, "began"sv, "started"sv, "ended"sv, "lost"sv, "defeated"sv, "married"sv, "painted"sv, "composed"sv, "directed"sv, "produced"sv, "sang"sv, "played"sv, "plays"sv, "owns"sv, "owned"sv};
constexpr std::array<std::string_view, 46> kGrMonths = {"january"sv, "february"sv, "march"sv, "april"sv, "may"sv, "june"sv, "july"sv, "august"sv, "september"sv, "october"sv, "november"sv, "december"sv, "janvier"sv, "fevrier"sv, "mars"sv, "avril"sv, "mai"sv, "juin"sv, "juillet"sv, "aout"sv, "septembre"sv, "octobre"sv, "novembre"sv, "decembre"sv, "enero"sv, "febrero"sv, "marzo"sv, "abril"sv, "mayo"sv, "junio"sv, "julio"sv, "agosto"sv, "septiembre"sv, "octubre"sv, "noviembre"sv, "diciembre"sv, "janeiro"sv, "fevereiro"sv, "marco"sv, "maio"sv, "junho"sv, "julho"sv, "setembro"sv, "outubro"sv, "novembro"sv, "dezembro"sv};
constexpr std::array<std::string_view, 7> kGrDays = {"monday"sv, "tuesday"sv, "wednesday"sv, "thursday"sv, "friday"sv, "saturday"sv, "sunday"sv};
constexpr std::array<std::string_view, 24> kGrConnectors = {"the"sv, "dos"sv, "das"sv, "del"sv, "van"sv, "von"sv, "der"sv, "den"sv, "bin"sv, "ibn"sv, "and"sv, "bint"sv, "e"sv, "y"sv, "s"sv, "of"sv, "de"sv, "da"sv, "do"sv, "di"sv, "al"sv, "el"sv, "la"sv, "le"sv};
constexpr std::array<std::string_view, 39> kGrTitles = {"president"sv, "king"sv, "queen"sv, "prince"sv, "princess"sv, "dr"sv, "mr"sv, "mrs"sv, "ms"sv, "sir"sv, "dame"sv, "saint"sv, "st"sv, "pope"sv, "general"sv, "chief"sv, "professor"sv, "prof"sv, "senator"sv, "governor"sv, "prime"sv, "minister"sv, "emperor"sv, "empress"sv, "lord"sv, "lady"sv, "sultan"sv, "emir"sv, "oba"sv, "alhaji"sv, "pastor"sv, "bishop"sv, "imam"sv, "captain"sv, "colonel"sv, "sheikh"sv, "mount"sv, "lake"sv, "river"sv};
constexpr std::array<std::pair<std::string_view, std::string_view>, 42> kGrStems = {{{"french"sv, "franc"sv}, {"english"sv, "england"sv}, {"british"sv, "brit"sv}, {"dutch"sv, "netherland"sv}, {"spanish"sv, "spain"sv}, {"greek"sv, "greec"sv}, {"chinese"sv, "china"sv}, {"japanese"sv, "japan"sv}, {"german"sv, "german"sv}, {"welsh"sv, "wales"sv}, {"scottish"sv, "scotland"sv}, {"scots"sv, "scotland"sv}, {"irish"sv, "ireland"sv}, {"portuguese"sv, "portug"sv}, {"turkish"sv, "turk"sv}, {"danish"sv, "denmark"sv}, {"swedish"sv, "swed"sv}, {"polish"sv, "poland"sv}, {"finnish"sv, "finland"sv}, {"thai"sv, "thailand"sv}, {"swiss"sv, "switzerland"sv}, {"filipino"sv, "philippine"sv}, {"arab"sv, "arab"sv}, {"arabic"sv, "arab"sv}, {"islamic"sv, "islam"sv}, {"muslim"sv, "islam"sv}, {"muslims"sv, "islam"sv}, {"christian"sv, "christ"sv}, {"christians"sv, "christ"sv}, {"jewish"sv, "jew"sv}, {"hindu"sv, "hindu"sv}, {"buddhist"sv, "buddh"sv}, {"yoruba"sv, "yoruba"sv}, {"igbo"sv, "igbo"sv}, {"hausa"sv, "hausa"sv}, {"roman"sv, "rome"sv}, {"romans"sv, "rome"sv}, {"american"sv, "america"sv}, {"americans"sv, "america"sv}, {"african"sv, "africa"sv}, {"european"sv, "europ"sv}, {"asian"sv, "asia"sv}}};
constexpr std::array<std::pair<std::string_view, int>, 51> kGrNumberWords = {{{"zero"sv, 0}, {"none"sv, 0}, {"nil"sv, 0}, {"one"sv, 1}, {"once"sv, 1}, {"single"sv, 1}, {"first"sv, 1}, {"two"sv, 2}, {"twice"sv, 2}, {"second"sv, 2}, {"both"sv, 2}, {"pair"sv, 2}, {"three"sv, 3}, {"third"sv, 3}, {"thrice"sv, 3}, {"four"sv, 4}, {"fourth"sv, 4}, {"five"sv, 5}, {"fifth"sv, 5}, {"six"sv, 6}, {"sixth"sv, 6}, {"seven"sv, 7}, {"seventh"sv, 7}, {"eight"sv, 8}, {"eighth"sv, 8}, {"nine"sv, 9}, {"ninth"sv, 9}, {"ten"sv, 10}, {"tenth"sv, 10}, {"eleven"sv, 11}, {"eleventh"sv, 11}, {"twelve"sv, 12}, {"twelfth"sv, 12}, {"dozen"sv, 12}, {"thirteen"sv, 13}, {"fourteen"sv, 14}, {"fifteen"sv, 15}, {"sixteen"sv, 16}, {"seventeen"sv, 17}, {"eighteen"sv, 18}, {"nineteen"sv, 19}, {"twenty"sv, 20}, {"thirty"sv, 30}, {"forty"sv, 40}, {"fifty"sv, 50}, {"sixty"sv, 60}, {"seventy"sv, 70}, {"eighty"sv, 80}, {"ninety"sv, 90}, {"hundred"sv, 100}, {"thousand"sv, 1000}}};

bool gr_alnum(char32_t c) {
  return (c < 0x80) ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) : text::is_alphanumeric(c);
}
bool gr_letter(char32_t c) { return text::is_letter(c); }
bool gr_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool gr_not_white(char32_t c) { return !text::is_white_space(c); }

bool begins_upper(std::string_view s) { return !s.empty() && text::is_upper_letter(text::decode_char(s, 0).ch); }
bool begins_digit(std::string_view s) { return !s.empty() && gr_digit(static_cast<unsigned char>(s.front())); }

std::string lower_text(std::string_view s) { return text::lowercase_full(s); }

char32_t last_char(std::string_view s) { return s.empty() ? 0 : text::decode_char(s, text::previous_char_start(s, s.size())).ch; }

void end_name(std::vector<std::string>& running, std::vector<std::string>& pending, std::vector<std::string>& names) {
  pending.clear();
  if (running.empty()) return;
  std::string name;
  for (const auto& w : running) {
    if (!name.empty()) name += ' ';
    name += w;
  }
  running.clear();
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

std::vector<std::string> name_candidates(std::string_view answer) {
  std::vector<std::string> names;
  for (const auto& line : answer_lines(answer)) {
    std::string item = split_list_marker(line).second;
    std::erase_if(item, [](char c) { return c == '#' || c == '*' || c == '_' || c == '`'; });
    for (const auto sentence : split_sentences(item)) {
      const auto tokens = text::char_runs(sentence, gr_not_white);
      std::vector<std::string> running, pending;
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        const std::string core = token_core(token);
        const bool capitalised = begins_upper(core);
        const char32_t last = last_char(token);
        const bool closing = last == ',' || last == '.' || last == ':' || last == ';' || last == '!' || last == '?' ||
                             last == ')' || last == '"' || last == U'\u201D';
        bool initial = i == 0;
        if (!initial) {
          const char32_t prev = last_char(tokens[i - 1]);
          initial = prev == '"' || prev == '(' || prev == ':' || prev == U'\u201C';
        }
        const std::string lower = lower_text(core);
        const std::string folded = norm_key(core);
        bool name_word = false;
        if (capitalised && (core == "I" || list_has(kGrDays, lower))) {
          end_name(running, pending, names);
          continue;
        }
        if (capitalised && (core.starts_with("I'") || core.starts_with("I\u2019") || list_has(kGrMonths, folded))) {
          name_word = false;
        } else if (initial) {
          if (list_has(kGrStarters, lower) || is_stop_word(folded) || is_aspect_word(folded)) {
            name_word = false;
          } else if (capitalised) {
            const bool last_token = i + 1 == tokens.size();
            const std::string next_core = last_token ? std::string() : token_core(tokens[i + 1]);
            name_word = last_token || begins_upper(next_core) || token.ends_with(",") || token.ends_with("'s") ||
                        token.ends_with("\u2019s") || list_has(kGrNameVerbs, lower_text(next_core));
          }
        } else {
          name_word = capitalised;
        }
        if (name_word) {
          running.insert(running.end(), pending.begin(), pending.end());
          pending.clear();
          running.push_back(core);
          if (closing) end_name(running, pending, names);
          continue;
        }
        if (running.empty()) continue;
        if (list_has(kGrConnectors, lower) && !closing && !capitalised) pending.push_back(core);
        else end_name(running, pending, names);
      }
      end_name(running, pending, names);
    }
  }
  return names;
}

struct Evidence {
  std::string padded;
  std::set<std::string> words;
  std::vector<NumberMention> numbers;
};

bool name_grounded(const std::string& name, const Evidence& ev) {
  const std::string folded = norm_key(name);
  if (folded.empty()) return true;
  if (ev.padded.find(" " + folded + " ") != std::string::npos) return true;
  std::vector<std::string> match;
  for (auto& w : norm_words(folded))
    if (!list_has(kGrConnectors, w) && !list_has(kGrTitles, w)) match.push_back(std::move(w));
  if (match.empty()) return true;
  if (ev.words.empty()) return false;
  for (const auto& w : match) {
    if (ev.words.contains(w)) continue;
    const bool family = std::any_of(ev.words.begin(), ev.words.end(), [&](const std::string& e) {
      return text::char_count(e) > 3 && !is_stop_word(e) && same_word_family(w, e);
    });
    if (family) continue;
    bool stem = false;
    for (const auto& [adjective, prefix] : kGrStems) {
      if (adjective != w) continue;
      stem = std::any_of(ev.words.begin(), ev.words.end(), [&](const std::string& e) { return e.starts_with(prefix); });
    }
    if (!stem) return false;
  }
  return true;
}

double round_significant(double x, unsigned s) {
  if (x == 0) return 0;
  const double p = std::floor(std::log10(std::fabs(x)));
  const double k = std::pow(10.0, static_cast<double>(s) - 1 - p);
  return std::round(x * k) / k;
}

bool number_grounded(const NumberMention& n, const Evidence& ev) {
  if (std::isnan(n.value)) {
    return std::any_of(ev.numbers.begin(), ev.numbers.end(), [&](const NumberMention& e) { return e.text == n.text; });
  }
  if (ev.numbers.empty()) return false;
  if (n.decade) {
    return std::any_of(ev.numbers.begin(), ev.numbers.end(), [&](const NumberMention& e) {
      return !std::isnan(e.value) && e.value >= 1000 &&
             static_cast<long long>(std::trunc(e.value)) / 10 == static_cast<long long>(std::trunc(n.value)) / 10;
    });
  }
  const double t = std::max(std::fabs(n.value), 1.0) * 1e-9;
  for (const auto& e : ev.numbers) {
    if (std::isnan(e.value)) continue;
    if (std::fabs(e.value - n.value) <= t) return true;
    if (!n.exact && e.value != 0 && round_significant(e.value, n.significant_digits) == round_significant(n.value, n.significant_digits))
      return true;
  }
  return false;
}

struct ScaleWord {
  std::string_view word;
  double factor;
};
constexpr std::array<ScaleWord, 5> kGrScales = {{{"trillion"sv, 1e12}, {"billion"sv, 1e9}, {"million"sv, 1e6},
                                                 {"thousand"sv, 1e3}, {"bn"sv, 1e9}}};

}  // namespace

std::pair<std::string, std::string> split_list_marker(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto d = text::decode_char(line, i);
    if (!text::is_white_space(d.ch)) break;
    i += d.len;
  }
  std::string_view rest = line.substr(i);
  std::size_t marker = 0;
  if (rest.starts_with("- ") || rest.starts_with("* ")) marker = 2;
  else if (rest.starts_with("\u2022 ")) marker = std::string_view("\u2022 ").size();
  else {
    std::size_t d = 0;
    while (d < rest.size() && gr_digit(static_cast<unsigned char>(rest[d]))) ++d;
    if (d > 0 && d + 1 < rest.size() && (rest[d] == '.' || rest[d] == ')') && rest[d + 1] == ' ') marker = d + 2;
  }
  return {std::string(line.substr(0, i + marker)), std::string(rest.substr(marker))};
}

std::vector<std::string> answer_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : split_views(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
  }
  return out;
}

std::string token_core(std::string_view token) {
  std::string core(text::trim_outside(token, gr_alnum));
  if (core.ends_with("'s")) core.resize(core.size() - 2);
  else if (core.ends_with("\u2019s")) core.resize(core.size() - std::string_view("\u2019s").size());
  return core;
}

std::vector<NumberMention> extract_numbers(std::string_view text, bool evidence) {
  std::vector<NumberMention> out;
  const std::u32string c = text::to_scalars(text);
  std::size_t i = 0;
  while (i < c.size()) {
    if (!gr_digit(c[i]) || (i > 0 && (gr_letter(c[i - 1]) || gr_digit(c[i - 1]) || c[i - 1] == '.'))) {
      ++i;
      continue;
    }
    bool line_initial = true;
    for (std::size_t b = i; b > 0; --b) {
      if (c[b - 1] == '\n') break;
      if (!text::is_white_space(c[b - 1])) {
        line_initial = false;
        break;
      }
    }
    std::size_t j = i;
    bool has_point = false, has_comma = false;
    while (j < c.size()) {
      if (gr_digit(c[j])) {
        ++j;
      } else if (c[j] == '.' && j + 1 < c.size() && gr_digit(c[j + 1])) {
        has_point = true;
        ++j;
      } else if (c[j] == ',' && j + 3 < c.size() && gr_digit(c[j + 1]) && gr_digit(c[j + 2]) && gr_digit(c[j + 3])) {
        has_comma = true;
        j += 4;
      } else {
        break;
      }
    }
    const std::u32string run = c.substr(i, j - i);
    if (line_initial && run.size() <= 2 && j + 1 < c.size() && (c[j] == '.' || c[j] == ')') && c[j + 1] == ' ') {
      i = j + 1;
      continue;
    }
    if (j + 1 < c.size() && c[j] == ':' && gr_digit(c[j + 1])) {
      std::size_t k = j + 1;
      while (k < c.size() && gr_digit(c[k])) ++k;
      out.push_back({text::from_scalars(c.substr(i, k - i)), std::nan(""), 0, true, false});
      i = k;
      continue;
    }
    std::string digits;
    for (const char32_t ch : run)
      if (ch != ',') digits += static_cast<char>(ch);
    double value = std::strtod(digits.c_str(), nullptr);
    std::u32string after = c.substr(j, 16);
    for (auto& ch : after)
      if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    auto letter_at = [&](std::size_t k) { return k < after.size() && gr_letter(after[k]); };
    std::size_t taken = 0;
    bool decade = false, ordinal = false, scaled = false;
    if (run.size() == 4 && !has_point && !has_comma && run.back() == '0' && !after.empty() && after[0] == 's' && !letter_at(1)) {
      decade = true;
      taken = 1;
    } else if (after.size() >= 2 && !letter_at(2) &&
               (after.substr(0, 2) == U"st" || after.substr(0, 2) == U"nd" || after.substr(0, 2) == U"rd" || after.substr(0, 2) == U"th")) {
      ordinal = true;
      taken = 2;
    } else {
      std::size_t k = 0;
      while (k < after.size() && text::is_white_space(after[k])) ++k;
      for (const auto& scale : kGrScales) {
        const std::u32string w = text::to_scalars(scale.word);
        if (after.compare(k, w.size(), w) == 0 && k + w.size() <= after.size() && !letter_at(k + w.size())) {
          value *= scale.factor;
          scaled = true;
          taken = k + w.size();
          break;
        }
      }
    }
    std::string significant;
    for (const char32_t ch : run)
      if (gr_digit(ch)) significant += static_cast<char>(ch);
    const auto nz = significant.find_first_not_of('0');
    significant = nz == std::string::npos ? std::string() : significant.substr(nz);
    if (!has_point) {
      const auto last = significant.find_last_not_of('0');
      significant = last == std::string::npos ? std::string() : significant.substr(0, last + 1);
    }
    NumberMention m;
    m.text = std::string(text::trim_white_space(text::from_scalars(c.substr(i, j - i + taken))));
    m.value = value;
    m.significant_digits = static_cast<unsigned>(std::max<std::size_t>(1, significant.size()));
    const bool year = run.size() == 4 && !has_point && !has_comma && value >= 1000 && value <= 2100 && !scaled;
    m.exact = ordinal || decade || year || (value < 32 && !has_point);
    m.decade = decade;
    out.push_back(std::move(m));
    i = std::max(j + taken, i + 1);
  }
  if (evidence) {
    for (const auto& w : norm_words(text)) {
      for (const auto& [word, v] : kGrNumberWords)
        if (word == w) out.push_back({w, static_cast<double>(v), 1, true, false});
    }
  }
  return out;
}

std::optional<std::vector<std::string>> find_ungrounded_items(std::string_view answer, const std::vector<PackPassage>& passages,
                                                              std::string_view question) {
  std::string evidence_text;
  for (const auto& p : passages) evidence_text += p.title + ". " + p.text + "\n";
  evidence_text += question;
  Evidence ev;
  const std::string folded = norm_key(evidence_text);
  ev.padded = " " + folded + " ";
  for (auto& w : norm_words(folded)) ev.words.insert(std::move(w));
  ev.numbers = extract_numbers(evidence_text, true);

  std::vector<std::string> result;
  for (const auto& name : name_candidates(answer))
    if (!name_grounded(name, ev)) result.push_back(name);
  for (const auto& n : extract_numbers(answer, false))
    if (!number_grounded(n, ev)) result.push_back(n.text);
  const auto tokens = text::char_runs(answer, gr_not_white);
  std::vector<std::string> months;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string core = token_core(tokens[i]);
    if (!begins_upper(core) || !list_has(kGrMonths, norm_key(core))) continue;
    const bool dated = (i + 1 < tokens.size() && begins_digit(token_core(tokens[i + 1]))) ||
                       (i > 0 && begins_digit(token_core(tokens[i - 1])));
    if (dated && std::find(months.begin(), months.end(), core) == months.end()) months.push_back(core);
  }
  for (const auto& m : months)
    if (!ev.words.contains(norm_key(m))) result.push_back(m);
  result.erase(std::unique(result.begin(), result.end()), result.end());
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace vireth::knowledge
