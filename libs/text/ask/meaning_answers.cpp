// Meaning answers (see the header).
#include "text/ask/meaning_answers.h"

#include <algorithm>
#include <vector>

#include "text/ask/gloss.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

constexpr std::size_t kMaxMeaningExamples = 3;

std::string without_final_stops(std::string_view text) {
  while (text.ends_with('.')) text.remove_suffix(1);
  return std::string(text);
}

bool bold_at_both_ends(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  return char_count(t) > 4 && t.starts_with("**") && t.ends_with("**");
}

bool is_examples_heading(std::string_view line) {
  if (!bold_at_both_ends(line)) return false;
  std::string_view text = trim_white_space(line);
  while (text.starts_with('*')) text.remove_prefix(1);
  while (text.ends_with('*')) text.remove_suffix(1);
  while (text.ends_with(':')) text.remove_suffix(1);
  constexpr std::string_view kWord = "examples";
  return text.size() == kWord.size() &&
         std::equal(text.begin(), text.end(), kWord.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::string_view without_straight_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

// An example line of a model answer without its list mark and quotes.
std::string example_of_line(std::string_view line) {
  std::string_view t = line;
  while (true) {
    if (!t.empty() && (t.front() == ' ' || t.front() == '(' || t.front() == '*' || t.front() == '-'))
      t.remove_prefix(1);
    else if (t.starts_with("\u2022"))
      t.remove_prefix(3);
    else
      break;
  }
  t = trim_white_space(t);
  while (true) {
    if (t.starts_with("\u201C") || t.starts_with("\u201D")) t.remove_prefix(3);
    else if (t.starts_with('"')) t.remove_prefix(1);
    else break;
  }
  while (true) {
    if (t.ends_with("\u201C") || t.ends_with("\u201D")) t.remove_suffix(3);
    else if (t.ends_with('"')) t.remove_suffix(1);
    else break;
  }
  return std::string(trim_white_space(t));
}

}  // namespace

std::string meaning_sections(const MeaningEntry& entry) {
  if (entry.glosses.empty()) return {};
  const GlossParts main = split_gloss(entry.glosses.front());
  std::string out = "**" + shape::capitalise_first(entry.term) + " means " + without_final_stops(main.definition) + ".**";
  std::vector<std::string> others;
  for (std::size_t i = 1; i < entry.glosses.size() && i <= 2; ++i)
    others.push_back(without_final_stops(split_gloss(entry.glosses[i]).definition));
  if (!others.empty()) {
    out += "\n\n**Other meanings**";
    for (const auto& other : others) out += "\n- " + other;
  }
  if (!main.examples.empty()) {
    out += "\n\n**Examples**";
    for (std::size_t i = 0; i < main.examples.size() && i < kMaxMeaningExamples; ++i)
      out += "\n- \u201C" + main.examples[i] + "\u201D";
  }
  return out;
}

std::string meaning_examples_section(std::string_view answer, const MeaningEntry& entry) {
  const std::vector<std::string> lines = shape::collect_lines(answer);
  std::vector<std::string> examples;
  if (!entry.glosses.empty()) {
    for (const auto& gloss : entry.glosses) {
      for (const auto& example : split_gloss(gloss).examples) {
        if (examples.size() == kMaxMeaningExamples) break;
        if (std::find(examples.begin(), examples.end(), example) != examples.end()) continue;
        if (example_uses_term(example, entry.term)) examples.push_back(example);
      }
    }
  } else {
    bool inside = false;
    for (const auto& line : lines) {
      if (bold_at_both_ends(line)) {
        inside = is_examples_heading(line);
        continue;
      }
      if (!inside || examples.size() == kMaxMeaningExamples) continue;
      std::string example = example_of_line(line);
      if (!example.empty() && example_uses_term(example, entry.term)) examples.push_back(std::move(example));
    }
  }
  std::string out;
  bool skipping = false;
  bool first = true;
  for (const auto& line : lines) {
    if (bold_at_both_ends(line)) skipping = is_examples_heading(line);
    if (skipping) continue;
    out += (first ? "" : "\n") + line;
    first = false;
  }
  out = std::string(trim_white_space_end(out));
  if (examples.empty()) return out;
  out += "\n\n**Examples**";
  for (const auto& example : examples) out += "\n- \u201C" + std::string(without_straight_quotes(example)) + "\u201D";
  return out;
}

}  // namespace vireth::text::ask
