// English word forms and meaning-list lookup (see the header).
#include "text/ask/word_forms.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

constexpr std::array<std::string_view, 18> kSubjectOpenings = {
    "you're", "youre", "you are", "i'm", "im", "i am", "he's", "she's", "they're",
    "we're",  "it's",  "you",     "i",   "he", "she",  "they", "we",    "to"};
constexpr std::array<std::string_view, 4> kArticleOpenings = {"a ", "an ", "the ", "to "};

struct IrregularBase {
  std::string_view form;
  std::string_view base;
};
constexpr std::array<IrregularBase, 68> kIrregularBases = {{
    {"gave", "give"},     {"given", "give"},   {"went", "go"},      {"gone", "go"},       {"goes", "go"},
    {"broke", "break"},   {"broken", "break"}, {"took", "take"},    {"taken", "take"},    {"came", "come"},
    {"ran", "run"},       {"got", "get"},      {"gotten", "get"},   {"made", "make"},     {"saw", "see"},
    {"seen", "see"},      {"bit", "bite"},     {"bitten", "bite"},  {"threw", "throw"},   {"thrown", "throw"},
    {"fell", "fall"},     {"fallen", "fall"},  {"held", "hold"},    {"kept", "keep"},     {"left", "leave"},
    {"let", "let"},       {"put", "put"},      {"set", "set"},      {"cut", "cut"},       {"hit", "hit"},
    {"brought", "bring"}, {"thought", "think"}, {"caught", "catch"}, {"spilt", "spill"},  {"spilled", "spill"},
    {"burnt", "burn"},    {"burned", "burn"},  {"stood", "stand"},  {"sat", "sit"},       {"told", "tell"},
    {"said", "say"},      {"found", "find"},   {"was", "be"},       {"were", "be"},       {"is", "be"},
    {"are", "be"},        {"has", "have"},     {"had", "have"},     {"does", "do"},       {"did", "do"},
    {"done", "do"},       {"wore", "wear"},    {"worn", "wear"},    {"hung", "hang"},     {"drove", "drive"},
    {"driven", "drive"},  {"woke", "wake"},    {"lost", "lose"},    {"flew", "fly"},      {"flies", "fly"},
    {"tied", "tie"},      {"ties", "tie"},     {"lay", "lie"},      {"paid", "pay"},      {"sold", "sell"},
    {"rang", "ring"},     {"rung", "ring"},    {"swam", "swim"},
}};

constexpr std::array<std::string_view, 15> kPossessiveWords = {
    "my", "his", "her", "our", "your", "their", "yours", "one's", "someone", "someones", "somebody", "people's",
    "someone's", "somebody's", "a person's"};
constexpr std::array<std::string_view, 4> kPossessivePlaceholders = {"someone's", "one's", "someone", "oneself"};

void add_distinct(std::vector<std::string>& list, std::string item) {
  if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

bool keeps_in_phrase(char32_t c) { return c == U'\'' || is_alphanumeric(c); }

std::string trimmed_phrase(std::string_view phrase) {
  return std::string(trim_white_space(trim_outside(shape::normalise_text(phrase), keeps_in_phrase)));
}

std::size_t char_length(std::string_view s) { return to_scalars(s).size(); }

bool ends_doubled(std::string_view s) {
  const std::u32string chars = to_scalars(s);
  return chars.size() >= 2 && chars[chars.size() - 1] == chars[chars.size() - 2];
}

std::string without_last_char(std::string_view s) {
  return std::string(s.substr(0, previous_char_start(s, s.size())));
}

// The possible base forms of a phrase's first word.
std::vector<std::string> base_forms(const std::string& w) {
  std::vector<std::string> forms;
  add_distinct(forms, w);
  for (const auto& row : kIrregularBases)
    if (row.form == w) add_distinct(forms, std::string(row.base));
  const std::size_t n = char_length(w);
  const auto ending_forms = [&](std::string_view ending, std::size_t doubled_from) {
    if (!w.ends_with(ending)) return;
    const std::string s = w.substr(0, w.size() - ending.size());
    if (char_length(s) >= 2) add_distinct(forms, s);
    if (char_length(s) + 1 >= 2) add_distinct(forms, s + "e");
    if (char_length(s) >= 2 && ends_doubled(s) && n >= doubled_from) add_distinct(forms, without_last_char(s));
  };
  ending_forms("ing", 6);
  if (w.ends_with("ied")) add_distinct(forms, w.substr(0, w.size() - 3) + "y");
  ending_forms("ed", 5);
  if (w.ends_with("es") && char_length(w) - 2 >= 2) add_distinct(forms, w.substr(0, w.size() - 2));
  if (w.ends_with('s') && !w.ends_with("ss") && char_length(w) - 1 >= 2) add_distinct(forms, w.substr(0, w.size() - 1));
  return forms;
}

std::vector<std::string> split_at_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (true) {
    const auto end = text.find(' ', at);
    words.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return words;
}

std::string joined_words(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out;
}

bool is_possessive(std::string_view word) {
  return std::find(kPossessiveWords.begin(), kPossessiveWords.end(), word) != kPossessiveWords.end();
}

std::string_view key_field(std::string_view line) { return line.substr(0, line.find('\t')); }

int tag_order(std::string_view tag, bool multi_word) {
  if (tag == "i" || tag == "p") return 0;
  if (tag.size() != 1) return multi_word ? 4 : 1;
  if (!multi_word) return 1;
  if (tag == "v") return 1;
  if (tag == "a") return 2;
  if (tag == "r") return 3;
  return 4;
}

}  // namespace

std::vector<std::string> english_word_forms(std::string_view phrase) {
  std::vector<std::string> result;
  const std::string p = trimmed_phrase(phrase);
  if (p.empty()) return result;
  std::vector<std::string> variants = {p};
  for (const auto opening : kSubjectOpenings)
    if (p.starts_with(std::string(opening) + " ")) variants.push_back(p.substr(opening.size() + 1));
  std::vector<std::string> phrases;
  for (const auto& v : variants) {
    phrases.push_back(v);
    for (const auto article : kArticleOpenings)
      if (v.starts_with(article)) phrases.push_back(v.substr(article.size()));
  }
  for (const auto& phrase_text : phrases) {
    std::vector<std::string> words = split_at_blanks(phrase_text);
    for (const auto& base : base_forms(words.front())) {
      words.front() = base;
      add_distinct(result, joined_words(words));
      if (std::any_of(words.begin(), words.end(), is_possessive))
        for (const auto placeholder : kPossessivePlaceholders) {
          std::vector<std::string> filled = words;
          for (auto& w : filled)
            if (is_possessive(w)) w = placeholder;
          add_distinct(result, joined_words(filled));
        }
      if (words.size() > 1 && words.back().ends_with('s') && !words.back().ends_with("ss")) {
        std::vector<std::string> singular = words;
        singular.back().pop_back();
        add_distinct(result, joined_words(singular));
      }
    }
  }
  return result;
}

MeaningTable build_meaning_table(std::string text, std::uint8_t tag) {
  MeaningTable table;
  table.tag = tag;
  table.line_starts.reserve(text.size() / 100 + 1);
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    if (end != at) table.line_starts.push_back(static_cast<std::uint32_t>(at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  table.text = std::move(text);
  return table;
}

std::string_view meaning_table_line(const MeaningTable& table, std::size_t index) {
  const std::string_view text = table.text;
  const std::size_t start = table.line_starts[index];
  const auto end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? end : end - start);
}

std::optional<MeaningEntry> lookup_meaning(std::span<const MeaningTable> tables, std::size_t index,
                                           std::string_view key) {
  if (index >= tables.size()) return std::nullopt;
  const MeaningTable& table = tables[index];
  std::size_t low = 0;
  std::size_t high = table.line_starts.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (key_field(meaning_table_line(table, mid)) < key)
      low = mid + 1;
    else
      high = mid;
  }
  struct Match {
    std::string_view pos;
    std::vector<std::string_view> senses;
  };
  std::vector<Match> matches;
  for (std::size_t i = low; i < table.line_starts.size(); ++i) {
    const std::string_view line = meaning_table_line(table, i);
    if (key_field(line) != key) break;
    Match match;
    std::size_t at = line.find('\t');
    for (std::size_t field = 1; at != std::string_view::npos; ++field) {
      const auto end = line.find('\t', at + 1);
      const std::string_view value = line.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
      if (field == 1)
        match.pos = value;
      else
        match.senses.push_back(value);
      at = end;
    }
    matches.push_back(std::move(match));
  }
  if (matches.empty()) return std::nullopt;
  const bool multi_word = key.find(' ') != std::string_view::npos;
  std::stable_sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
    const int oa = tag_order(a.pos, multi_word);
    const int ob = tag_order(b.pos, multi_word);
    if (oa != ob) return oa < ob;
    return a.senses.size() > b.senses.size();
  });
  MeaningEntry entry{std::string(key), std::string(matches.front().pos), {}, table.tag};
  for (const auto& match : matches)
    for (const auto sense : match.senses)
      if (entry.glosses.size() < 6) entry.glosses.emplace_back(sense);
  return entry;
}

std::size_t char_edit_distance(std::u32string_view a, std::u32string_view b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace vireth::text::ask
