// Supplied-text mentions and the passage answer.
#include "knowledge/ground/passage_answer.h"

#include <algorithm>
#include <array>

#include "knowledge/ground/grounding.h"
#include "knowledge/pack/text_helpers.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 48> kMnSourceNouns = {"passage"sv, "passages"sv, "text"sv, "texts"sv, "article"sv, "articles"sv, "note"sv, "notes"sv, "source"sv, "sources"sv, "context"sv, "information"sv, "info"sv, "data"sv, "document"sv, "documents"sv, "excerpt"sv, "excerpts"sv, "extract"sv, "extracts"sv, "reference"sv, "references"sv, "material"sv, "materials"sv, "snippet"sv, "snippets"sv, "entry"sv, "encyclopedia"sv, "encyclopaedia"sv, "texte"sv, "texto"sv, "articulo"sv, "artigo"sv, "pasaje"sv, "passagem"sv, "notas"sv, "fuente"sv, "fonte"sv, "factsheet"sv, "factsheets"sv, "report"sv, "reports"sv, "website"sv, "websites"sv, "site"sv, "survey"sv, "study"sv, "studies"sv};
constexpr std::array<std::string_view, 23> kMnRunFillers = {"a"sv, "o"sv, "my"sv, "le"sv, "la"sv, "el"sv, "os"sv, "as"sv, "the"sv, "les"sv, "los"sv, "las"sv, "com"sv, "this"sv, "that"sv, "your"sv, "these"sv, "those"sv, "given"sv, "above"sv, "provided"sv, "supplied"sv, "available"sv};
constexpr std::array<std::string_view, 5> kMnMarkerFillers = {"given"sv, "these"sv, "above"sv, "provided"sv, "supplied"sv};
constexpr std::array<std::string_view, 9> kMnPassageWords = {"note"sv, "notes"sv, "passage"sv, "passages"sv, "excerpt"sv, "excerpts"sv, "article"sv, "articles"sv, "context"sv};
constexpr std::array<std::string_view, 30> kMnTellingWords = {"the"sv, "this"sv, "these"sv, "i"sv, "do"sv, "say"sv, "don"sv, "you"sv, "says"sv, "said"sv, "does"sv, "only"sv, "state"sv, "doesn"sv, "given"sv, "above"sv, "states"sv, "stated"sv, "mention"sv, "suggest"sv, "contain"sv, "mentions"sv, "provided"sv, "indicate"sv, "suggests"sv, "contains"sv, "describe"sv, "mentioned"sv, "indicates"sv, "describes"sv};

std::string upper_first(std::string_view s) {
  if (s.empty()) return {};
  const auto d = text::decode_char(s, 0);
  return text::uppercase_char(d.ch) + std::string(s.substr(d.len));
}

std::string trimmed(std::string_view s) { return std::string(text::trim_white_space(s)); }

std::string collapse_white_space(std::string_view s) {
  std::string out;
  bool blank = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto d = text::decode_char(s, i);
    if (text::is_white_space(d.ch)) {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      out.append(s.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

// A trigger at `i`: the index where its run starts, and whether "in"/"from" need a marker.
std::optional<std::pair<std::size_t, bool>> trigger_at(const std::vector<std::string>& w, std::size_t i) {
  auto pair_is = [&](std::string_view a, std::string_view b) { return i + 1 < w.size() && w[i] == a && w[i + 1] == b; };
  if (pair_is("d", "apres") || pair_is("as", "per") || pair_is("como", "dice") || pair_is("based", "on") ||
      pair_is("according", "to"))
    return std::pair{i + 2, false};
  if (pair_is("de", "acordo")) return std::pair{i + 3, false};
  if (w[i] == "in" || w[i] == "from") return std::pair{i + 1, true};
  if (w[i] == "per" || w[i] == "selon" || w[i] == "segun" || w[i] == "segundo") return std::pair{i + 1, false};
  return std::nullopt;
}

// Removes one attribution clause that speaks of supplied text; false when there is none.
bool remove_attribution(std::string& sentence) {
  static constexpr std::array kPhrases = {"according to "sv, "based on "sv, "as stated in "sv, "as per "sv};
  std::string lower = sentence;
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::size_t at = std::string::npos;
  for (const auto p : kPhrases) at = std::min(at, lower.find(p));
  if (at == std::string::npos) return false;
  const std::size_t end = std::min(sentence.size(), sentence.find_first_of(",.!);?", at));
  if (!refers_to_supplied_text(std::string_view(sentence).substr(at, end - at))) return false;
  std::string before = sentence.substr(0, at);
  while (!before.empty() && (before.back() == ' ' || before.back() == '(' || before.back() == ',' ||
                             text::is_white_space(static_cast<unsigned char>(before.back()))))
    before.pop_back();
  std::string_view after = std::string_view(sentence).substr(end);
  if (after.starts_with(')') || after.starts_with(',')) after.remove_prefix(1);
  after = text::trim_white_space_start(after);
  const bool tight = before.empty() || after.starts_with('.') || after.starts_with('!') || after.starts_with(';') ||
                     after.starts_with('?');
  sentence = upper_first(trimmed(before + (tight ? "" : " ") + std::string(after)));
  return true;
}

}  // namespace

bool refers_to_supplied_text(std::string_view text) {
  const auto w = norm_words(text);
  if (w.empty()) return false;
  for (const auto& x : w)
    if (x == "wiki" || x == "wikis" || x.starts_with("wikipedia") || x.starts_with("wikimedia") || x.starts_with("wikidata"))
      return true;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (w[i] != "according" || w[i + 1] != "to") continue;
    for (std::size_t k = i + 2; k < w.size() && k < i + 8; ++k)
      if (list_has(kMnSourceNouns, w[k])) return true;
  }
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (const auto trigger = trigger_at(w, i)) {
      std::size_t k = trigger->first;
      bool marker = false;
      while (k < w.size() && list_has(kMnRunFillers, w[k])) {
        if (list_has(kMnMarkerFillers, w[k])) marker = true;
        ++k;
      }
      if (k < w.size() && list_has(kMnSourceNouns, w[k]) && (!trigger->second || marker)) return true;
    }
    if ((w[i] == "the" || w[i] == "this" || w[i] == "these") && i + 2 < w.size() && list_has(kMnPassageWords, w[i + 1]) &&
        list_has(kMnTellingWords, w[i + 2]))
      return true;
    if ((w[i] == "given" || w[i] == "provided" || w[i] == "supplied") && i > 0 && i + 1 < w.size() &&
        list_has(kMnSourceNouns, w[i + 1]) &&
        (w[i - 1] == "the" || w[i - 1] == "this" || w[i - 1] == "these" || w[i - 1] == "those"))
      return true;
  }
  return false;
}

std::string strip_supplied_text_mentions(std::string_view answer) {
  if (!refers_to_supplied_text(answer)) return std::string(answer);
  std::vector<std::string> kept_lines;
  for (const auto& line : answer_lines(answer)) {
    if (!refers_to_supplied_text(line)) {
      kept_lines.push_back(line);
      continue;
    }
    const auto [marker, item] = split_list_marker(line);
    std::vector<std::string> kept;
    for (const auto piece : split_sentences(item)) {
      if (!refers_to_supplied_text(piece)) {
        kept.emplace_back(piece);
        continue;
      }
      std::string sentence = trimmed(piece);
      if (const auto comma = sentence.find(", "); comma != std::string::npos) {
        const std::string_view head = std::string_view(sentence).substr(0, comma);
        const std::string_view tail = std::string_view(sentence).substr(comma + 2);
        if (refers_to_supplied_text(head) && !refers_to_supplied_text(tail)) sentence = upper_first(trimmed(tail));
      }
      while (remove_attribution(sentence)) {
      }
      if (!sentence.empty() && !refers_to_supplied_text(sentence)) kept.push_back(std::move(sentence));
    }
    if (kept.empty()) continue;
    std::string joined = marker;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i) joined += ' ';
      joined += kept[i];
    }
    kept_lines.push_back(std::move(joined));
  }
  std::string out;
  for (std::size_t i = 0; i < kept_lines.size(); ++i) {
    if (i) out += '\n';
    out += kept_lines[i];
  }
  return trimmed(out);
}

double score_passage_sentence(const std::vector<std::string>& question_words, const std::vector<std::string>& title_words,
                              std::string_view sentence) {
  static constexpr std::array kNumberQuestionWords = {"old"sv, "far"sv, "big"sv, "population"sv, "many"sv, "much"sv,
                                                      "year"sv, "born"sv, "died"sv, "tall"sv, "long"sv, "high"sv};
  const auto words = norm_words(sentence);
  double score = 0;
  for (const auto& q : question_words) {
    if (list_has(title_words, q)) continue;
    if (std::any_of(words.begin(), words.end(), [&](const std::string& w) { return same_word_family(q, w); }))
      score += is_aspect_word(q) ? 1.0 : 1.5;
  }
  const bool digit = std::any_of(sentence.begin(), sentence.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digit && std::any_of(question_words.begin(), question_words.end(), [](const std::string& q) { return list_has(kNumberQuestionWords, q); }))
    score += 0.5;
  return score;
}

std::string shorten_to_chars(std::string_view text, std::size_t limit) {
  const std::string collapsed = collapse_white_space(text);
  if (text::char_count(collapsed) <= limit) return collapsed;
  std::string out;
  std::size_t count = 0;
  for (const auto sentence : split_sentences(collapsed)) {
    const std::size_t len = text::char_count(sentence);
    const std::size_t blank = out.empty() ? 0 : 1;
    if (count + blank + len > limit) break;
    if (blank) out += ' ';
    out.append(sentence);
    count += blank + len;
  }
  if (!out.empty()) return out;
  for (const auto word : split_views(collapsed, ' ')) {
    const std::size_t len = text::char_count(word);
    const std::size_t blank = out.empty() ? 0 : 1;
    if (count + blank + len + 2 > limit) break;
    if (blank) out += ' ';
    out.append(word);
    count += blank + len;
  }
  if (!out.empty()) out += "\u2026";
  return out;
}

std::string answer_from_passage(const std::vector<PackPassage>& passages, std::string_view question) {
  static constexpr std::array kSubjects = {"It"sv, "He"sv, "She"sv, "They"sv};
  static constexpr std::array kPossessives = {"Its"sv, "His"sv, "Her"sv, "Their"sv};
  if (passages.empty()) return {};
  const PackPassage& first = passages.front();
  const std::string text = collapse_white_space(first.text);
  const auto sentences = split_sentences(text);
  if (sentences.empty()) return {};
  std::vector<std::string> qwords;
  for (auto& w : norm_words(question))
    if (!is_stop_word(w)) qwords.push_back(std::move(w));
  const auto title_words = norm_words(first.title);
  std::size_t chosen = 0;
  double bar = score_passage_sentence(qwords, title_words, sentences[0]) + 0.25;
  for (std::size_t i = 1; i < sentences.size(); ++i) {
    const double s = score_passage_sentence(qwords, title_words, sentences[i]);
    if (s > bar) {
      chosen = i;
      bar = s;
    }
  }
  std::string sentence(sentences[chosen]);
  if (chosen > 0) {
    const auto blank = sentence.find(' ');
    const std::string_view head = std::string_view(sentence).substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : sentence.substr(blank + 1);
    const std::string name = clean_title(first.title);
    const std::string possessive = name.ends_with('s') ? name + "'" : name + "'s";
    if (list_has(kSubjects, head)) sentence = rest.empty() ? name : name + " " + rest;
    else if (list_has(kPossessives, head)) sentence = rest.empty() ? possessive : possessive + " " + rest;
  }
  if (text::char_count(sentence) > 420) sentence = shorten_to_chars(sentence, 420);
  return strip_supplied_text_mentions(sentence);
}

}  // namespace vireth::knowledge
