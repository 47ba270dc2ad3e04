// Hedges and disclaimers in answers (see the header).
#include "text/ask/hedges.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "text/ask/answer_tidy.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

constexpr std::array<std::string_view, 22> kAccessPhrases = {
    "i don't have access", "i do not have access", "i cannot check", "i can't check", "i cannot access",
    "i can't access", "i am unable to", "i'm unable to", "unfortunately, i", "as an ai", "i don't have live",
    "i do not have live", "you would need to check", "you will need to check", "for the most up-to-date",
    "please check", "i recommend checking", "i'd recommend checking", "i cannot provide real-time",
    "i can't provide real-time", "i don't have real-time", "i do not have real-time"};
constexpr std::array<std::string_view, 8> kHedgePhrases = {
    "i'm not sure", "i am not sure", "i'm not fully sure", "i am not fully sure", "i'm not certain",
    "i am not certain", "not fully sure", "worth checking"};
constexpr std::array<std::string_view, 9> kAdviceDisclaimers = {
    "not professional advice", "not medical advice", "not legal advice", "not financial advice", "general guidance",
    "for informational purposes", "for information only", "this is not a substitute", "not a substitute for"};
constexpr std::array<std::string_view, 17> kReferralVerbs = {
    "consult", "check with", "speak to", "speak with", "talk to", "talk with", "see a ", "see your ", "seek ",
    "ask a ", "ask your ", "contact a ", "contact your ", "visit a ", "discuss", "with your ", "with a "};
constexpr std::array<std::string_view, 19> kProfessionals = {
    "doctor", "healthcare", "health care", "medical professional", "pharmacist", "gp ", "physician", "lawyer",
    "solicitor", "attorney", "legal professional", "legal advice", "financial adviser", "financial advisor",
    "accountant", "tax professional", "professional", "specialist", "qualified"};
constexpr std::array<std::string_view, 11> kUrgencyWords = {
    " if ", " immediately", " urgent", " emergency", " straight away", " right away", " at once", " within ",
    " as soon as", " severe", " worse"};
constexpr std::array<std::string_view, 7> kHedgeSectionHeadings = {
    "In simple terms", "Examples", "Steps", "Good to know", "Other meanings", "Summary", "Conclusion"};

bool holds_phrase(std::string_view text, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// Lower case with ’ made an apostrophe.
std::string lower_plain(std::string_view text) { return shape::replace_all(lowercase_full(text), "\u2019", "'"); }

// Longer than four characters, trimmed, with "**" at both ends.
bool opens_and_closes_bold(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  return char_count(t) > 4 && t.starts_with("**") && t.ends_with("**");
}

// The sentences of a line with their own blanks: each ends after . ! or ? before a blank or the end.
std::vector<std::string_view> line_sentences(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == '.' || c == '!' || c == '?') && (i + 1 == line.size() || line[i + 1] == ' ')) {
      out.push_back(line.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < line.size()) out.push_back(line.substr(start));
  return out;
}

std::string_view trim_marks(std::string_view text, std::string_view marks) {
  while (!text.empty() && marks.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && marks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Nothing is left of a line but a list mark or a bare list number.
bool only_list_mark(std::string_view content) {
  std::string_view t = content;
  while (true) {
    if (!t.empty() && (t.front() == ' ' || t.front() == '(' || t.front() == '*' || t.front() == '-')) {
      t.remove_prefix(1);
    } else if (t.starts_with("\u2022")) {
      t.remove_prefix(3);
    } else {
      break;
    }
  }
  t = trim_white_space(t);
  if (t.empty() || t == "*" || t == "**") return true;
  if (t.size() < 2 || t.back() != '.') return false;
  return std::all_of(t.begin(), t.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_section_heading_line(std::string_view line) {
  if (!is_bold_line(line)) return false;
  std::string_view text = trim_marks(trim_white_space(line), "*");
  while (text.ends_with(':')) text.remove_suffix(1);
  return std::find(kHedgeSectionHeadings.begin(), kHedgeSectionHeadings.end(), text) != kHedgeSectionHeadings.end();
}

}  // namespace

std::string strip_access_disclaimers(std::string_view answer) {
  std::string_view text = trim_white_space_start(answer);
  while (true) {
    const std::string lower = lower_plain(text);
    if (std::none_of(kAccessPhrases.begin(), kAccessPhrases.end(),
                     [&](std::string_view p) { return std::string_view(lower).starts_with(p); }))
      return std::string(text);
    const auto end = text.find_first_of(".\n");
    if (end == std::string_view::npos) return {};
    text = trim_white_space_start(text.substr(end + 1));
  }
}

bool has_advice_disclaimer(std::string_view sentence) {
  const std::string padded = " " + lower_plain(sentence) + " ";
  if (holds_phrase(padded, kAdviceDisclaimers)) return true;
  return holds_phrase(padded, kReferralVerbs) && holds_phrase(padded, kProfessionals) &&
         !holds_phrase(padded, kUrgencyWords);
}

HedgeStripped strip_hedge_sentences(std::string_view answer, bool note_follows) {
  HedgeStripped result;
  std::vector<std::string> kept;
  std::vector<std::string> lines = shape::collect_lines(answer);
  for (auto& line : lines) {
    if (line.ends_with('\r')) line.pop_back();
    const std::string_view t = trim_white_space(line);
    if (t.empty()) {
      kept.emplace_back();
      continue;
    }
    if (is_bold_line(t)) {
      kept.push_back(line);
      continue;
    }
    std::string content;
    for (const auto sentence : line_sentences(line)) {
      const std::string_view s = trim_white_space(trim_marks(trim_white_space(sentence), "*-_"));
      if (s.empty()) continue;
      if (holds_phrase(lower_plain(s), kHedgePhrases)) {
        result.hedged = true;
        continue;
      }
      if (note_follows && has_advice_disclaimer(s)) continue;
      content += sentence;
    }
    const std::string_view trimmed = trim_white_space(content);
    if (only_list_mark(trimmed)) continue;
    const std::size_t lead = line.size() - trim_white_space_start(line).size();
    kept.push_back(line.substr(0, lead) + std::string(trimmed));
  }
  std::vector<std::string> final_lines;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string& line = kept[i];
    if (is_section_heading_line(line)) {
      std::size_t next = i + 1;
      while (next < kept.size() && is_blank(kept[next])) ++next;
      if (next == kept.size() || opens_and_closes_bold(kept[next])) continue;
    }
    if (is_blank(line) && !final_lines.empty() && is_blank(final_lines.back())) continue;
    final_lines.push_back(line);
  }
  std::string out;
  for (std::size_t i = 0; i < final_lines.size(); ++i) out += (i ? "\n" : "") + final_lines[i];
  result.text = std::string(trim_white_space(out));
  return result;
}

std::string unsure_answer_text(std::string_view answer, const std::optional<std::string>& lead,
                               const std::optional<std::string>& note) {
  const HedgeStripped cleaned = strip_hedge_sentences(answer, note.has_value());
  std::string out;
  if (lead) out += std::string(trim_white_space(*lead)) + "\n\n";
  out += std::string(trim_white_space(cleaned.text));
  if (note) out += "\n\n*" + *note + "*";
  return out;
}

}  // namespace vireth::text::ask
