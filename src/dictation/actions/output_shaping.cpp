// Spelling variety, the e-mail frame and the sentence rule of an accepted editor output.
#include "dictation/actions/output_shaping.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "dictation/english_style/english_style.h"
#include "transcription/sentence_marks/mark_words.h"
#include "transcription/sentence_marks/settle.h"
#include "core/strings/strings.h"
#include "text/fold.h"
#include "text/spelling_style.h"

namespace vireth::actions {
namespace {

constexpr std::size_t kLongRun = 60;
constexpr std::array<std::string_view, 7> kGreetings = {"good morning", "good afternoon", "good evening", "hello",
                                                        "dear", "hey", "hi"};
constexpr std::array<std::string_view, 9> kSignOffs = {"best regards", "kind regards", "regards", "best wishes",
                                                       "best", "thanks", "thank you", "yours sincerely",
                                                       "yours faithfully"};

bool opens_with_greeting(std::string_view line) {
  const auto folded = text::fold_accents_and_quotes(line);
  return std::any_of(kGreetings.begin(), kGreetings.end(), [&](std::string_view g) {
    return folded.starts_with(g) && (folded.size() == g.size() || folded[g.size()] == ' ');
  });
}

bool is_sign_off(std::string_view line) {
  const auto folded = text::fold_accents_and_quotes(line);
  return std::find(kSignOffs.begin(), kSignOffs.end(), folded) != kSignOffs.end();
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  lines.push_back(text.substr(from));
  return lines;
}


// The clause rule's order: a break before a sentence opener, then before a capital, then the
// one nearest the middle of the run.
bool better_break(const sentence_marks::ClauseFeatures& a, const sentence_marks::ClauseFeatures& b) {
  if (a.opener != b.opener) return a.opener;
  if (a.capital != b.capital) return a.capital;
  return a.distance < b.distance;
}

// One pass over a line: splits the first long run that has a clause break; false when none did.
bool split_one_run(std::vector<sentence_marks::MarkWord>& words, std::set<std::size_t>& unsplittable) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!sentence_marks::ends_sentence(words[i].text) && i + 1 != words.size()) continue;
    const std::size_t end = i;
    if (end - start + 1 > kLongRun && !unsplittable.contains(start)) {
      const std::vector<sentence_marks::MarkWord> reference = words;
      sentence_marks::SentenceWordIter iter{words, reference, start, end};
      std::optional<sentence_marks::ClauseFeatures> best;
      while (const auto j = sentence_marks::sentence_word_iter_next(iter)) {
        const auto f = sentence_marks::word_ends_clause(words, reference, start, end, *j);
        if (!f.comma) continue;
        if (!best || better_break(f, *best)) best = f;
      }
      if (!best) {
        unsplittable.insert(start);
      } else {
        auto& word = words[best->index].text;
        word.back() = '.';
        words[best->index + 1].text = sentence_marks::capitalise_first(words[best->index + 1].text);
        return true;
      }
    }
    start = i + 1;
  }
  return false;
}

std::string sentence_rule_line(std::string_view line) {
  std::vector<sentence_marks::MarkWord> words;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    words.push_back({std::string(line.substr(i, end - i)), std::nullopt, 0, 0});
    i = end;
  }
  if (words.size() <= kLongRun) return std::string(line);
  std::set<std::size_t> unsplittable;
  bool changed = false;
  while (split_one_run(words, unsplittable)) changed = true;
  if (!changed) return std::string(line);
  for (auto& w : words) texts.push_back(std::move(w.text));
  return sentence_marks::apply_sentence_marks(line, texts).value_or(std::string(line));
}

}  // namespace

std::string spelling_variety_line(const settings::AppSettings& s, const platform::Locale* locale, std::string_view text) {
  if (!text::looks_english(text)) return std::string(text);
  bool american = false;
  switch (s.english_style) {
    case settings::EnglishStyle::American:
      american = true;
      break;
    case settings::EnglishStyle::British:
      break;
    case settings::EnglishStyle::Auto:
      american = (locale ? english_style::english_style_from_place(*locale)
                         : english_style::english_style_for_locale(std::nullopt)) ==
                 english_style::EnglishVariety::American;
      break;
  }
  return text::apply_spelling_style(text, american);
}

std::string build_reply_email(std::string_view text, int hour) {
  const auto body = strings::trim(text);
  const auto lines = lines_of(body);
  std::string out;
  if (lines.empty() || !opens_with_greeting(lines.front())) {
    out = hour < 12 ? "Good morning," : hour < 18 ? "Good afternoon," : "Good evening,";
    out += "\n\n";
  }
  out += body;
  const bool signed_off = !lines.empty() && (is_sign_off(strings::trim(lines.back())) ||
                                              (lines.size() > 1 && is_sign_off(strings::trim(lines[lines.size() - 2]))));
  if (!signed_off) {
    out += "\n\nBest regards,";
  }
  return out;
}

std::string punctuation_sentence_rule(std::string_view text) {
  std::string out;
  const auto lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += sentence_rule_line(lines[i]);
  }
  return out;
}

}  // namespace vireth::actions
