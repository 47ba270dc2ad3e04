// The subject said in a request, the subject line of a draft and the subject word facts.
#include "assistant_text/subject/subject_lines.h"

#include <algorithm>

#include "text/char_classes.h"
#include "text/email_parts.h"
#include "text/fold.h"
#include "text/fold/match_fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::subject {

const std::array<std::string_view, 7> kSubjectLabels = {"subject", "objet",    "asunto",   "assunto",
                                                         "betreff", "oggetto", "onderwerp"};
const std::array<std::string_view, 22> kCalendarWords = {
    "eid",     "june",    "july",     "march",    "april",    "monday",    "friday",    "sunday",
    "august",  "easter",  "tuesday",  "january",  "october",  "ramadan",   "thursday",  "saturday",
    "february", "november", "december", "wednesday", "september", "christmas"};

namespace {

constexpr std::array<std::string_view, 13> kSubjectMarkers = {
    "with the subject line", "with a subject line", "with the subject", "with a subject", "with subject line",
    "with subject", "the subject line should be", "the subject should be", "the subject line is", "the subject is",
    "subject line", "under the subject", "subject"};
constexpr std::array<std::string_view, 20> kSubjectEnds = {
    " telling ", " saying ", " asking ", " to tell ", " to say ", " to ask ", " and tell ", " and say ",
    " and ask ", " and let ", " and mention ", " and explain ", " and remind ", " and thank ", " and invite ",
    " letting ", " that says ", " which says ", " and in the body ", " and the body "};
constexpr std::array<std::string_view, 6> kEmailWords = {"mail", "email", "mails", "emails", "correo", "courriel"};
constexpr std::array<std::string_view, 3> kContinuityWords = {"again", "still", "anymore"};
constexpr std::array<std::string_view, 8> kCommandWordsBefore = {"it", "do", "try", "one", "that", "this", "them",
                                                                 "write"};
constexpr std::array<std::string_view, 11> kGroupGreetings = {
    "all", "sir", "there", "madam", "team", "folks", "guys", "friends", "everyone", "everybody", "colleagues"};
constexpr std::size_t kLongestDictatedSubject = 120;
constexpr std::size_t kMostGreetedNameWords = 3;
constexpr std::size_t kMostLabelWords = 4;

bool listed(std::span<const std::string_view> table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

bool ascii_alnum_at(std::string_view s, std::size_t i) {
  return i < s.size() && is_ascii_alnum(static_cast<unsigned char>(s[i]));
}

bool ascii_digit_at(std::string_view s, std::size_t i) {
  return i < s.size() && is_ascii_digit(static_cast<unsigned char>(s[i]));
}

bool word_char(char32_t c) { return is_ascii_alnum(c) || is_alphabetic(c) || is_numeric(c); }
bool word_or_apostrophe(char32_t c) { return word_char(c) || c == U'\''; }

// The maximal runs of characters for which `inside` holds.
std::vector<std::string> runs_of(std::string_view text, bool (*inside)(char32_t)) {
  std::vector<std::string> out;
  for (const std::string_view run : char_runs(text, inside)) out.emplace_back(run);
  return out;
}

std::string_view drop_leading(std::string_view s, std::string_view marks) {
  while (!s.empty()) {
    if (s.starts_with("\u2013") || s.starts_with("\u2014")) {
      s.remove_prefix(3);
    } else if (marks.find(s[0]) != std::string_view::npos) {
      s.remove_prefix(1);
    } else {
      break;
    }
  }
  return s;
}

std::string_view drop_trailing_chars(std::string_view s, std::string_view marks) {
  while (!s.empty() && marks.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// The unquoted subject: up to the first subject end or sentence mark.
std::string_view unquoted_subject(std::string_view rest) {
  std::size_t end = rest.size();
  std::string padded(1, ' ');
  padded += ascii_lower(rest);
  padded += ' ';
  for (const std::string_view e : kSubjectEnds) {
    const std::size_t at = padded.find(e);
    if (at != std::string::npos) end = std::min(end, at);  // the padding's blank stands for the one before
  }
  const std::size_t mark = rest.find_first_of(",.!?;\n");
  if (mark != std::string_view::npos) {
    const bool between_digits = mark > 0 && ascii_digit_at(rest, mark - 1) && ascii_digit_at(rest, mark + 1);
    if (!between_digits) end = std::min(end, mark);
  }
  return rest.substr(0, end);
}

std::optional<std::string> subject_after(std::string_view request, std::size_t after) {
  std::string_view rest = drop_leading(request.substr(after), " ,-:");
  rest = trim_white_space_start(rest);
  if (rest.empty()) return std::nullopt;
  std::string_view candidate;
  bool quoted = false;
  const auto quote = [&](std::string_view open, std::string_view close) {
    if (quoted || !rest.starts_with(open)) return;
    const std::string_view inside = rest.substr(open.size());
    const std::size_t at = inside.find(close);
    if (at == std::string_view::npos) {
      candidate = unquoted_subject(inside);
    } else {
      candidate = inside.substr(0, at);
    }
    quoted = true;
  };
  quote("\"", "\"");
  quote("'", "'");
  quote("\u2018", "\u2019");
  quote("\u201C", "\u201D");
  if (!quoted) candidate = unquoted_subject(rest);
  candidate = trim_white_space(drop_trailing_chars(trim_white_space(candidate), ",.!:;"));
  if (candidate.empty() || candidate.size() > kLongestDictatedSubject) return std::nullopt;
  return shape::capitalise_first(candidate);
}

}  // namespace

std::optional<std::string> dictated_subject(std::string_view request) {
  const std::string low = ascii_lower(request);
  for (const std::string_view marker : kSubjectMarkers) {
    for (std::size_t at = low.find(marker); at != std::string::npos; at = low.find(marker, at + marker.size())) {
      const std::size_t end = at + marker.size();
      if ((at > 0 && ascii_alnum_at(low, at - 1)) || ascii_alnum_at(low, end)) continue;
      if (marker == "subject" && trim_white_space_end(std::string_view(low).substr(0, at)).ends_with(" the")) continue;
      if (auto subject = subject_after(request, end)) return subject;
    }
  }
  return std::nullopt;
}

std::vector<std::string> collect_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

DraftSplit split_draft_subject(std::string_view draft) {
  const std::string_view trimmed = trim_white_space(draft);
  if (trimmed.empty()) return {std::nullopt, ""};
  const std::vector<std::string> lines = collect_lines(trimmed);
  std::string_view first = trim_white_space(lines.front());
  first = trim_white_space(drop_leading(first, "#*_"));
  const std::string lowered = lowercase_full(first);
  const std::size_t colon = lowered.find(':');
  if (colon != std::string::npos) {
    std::string_view label = trim_white_space(std::string_view(lowered).substr(0, colon));
    label = trim_white_space(drop_trailing_chars(label, "_*"));
    if (label.ends_with(" line")) label.remove_suffix(5);
    const std::size_t first_colon = first.find(':');
    if (listed(kSubjectLabels, label) && first_colon != std::string_view::npos) {
      std::string_view subject = trim_white_space(first.substr(first_colon + 1));
      subject = drop_trailing_chars(drop_leading(subject, "_*"), "_*");
      subject = trim_white_space(subject);
      std::string body;
      for (std::size_t i = 1; i < lines.size(); ++i) {
        if (i > 1) body.push_back('\n');
        body += lines[i];
      }
      DraftSplit split{std::nullopt, std::string(trim_white_space(body))};
      if (!subject.empty()) split.subject = std::string(subject);
      return split;
    }
  }
  return {std::nullopt, std::string(trimmed)};
}

bool mentions_email(std::string_view request) {
  for (const std::string& w : runs_of(fold_accents_and_quotes(request), word_char)) {
    if (listed(kEmailWords, w)) return true;
  }
  return false;
}

std::vector<std::string> subject_time_words(std::string_view request) {
  const std::vector<std::string> words = runs_of(fold_accents_and_quotes(request), word_or_apostrophe);
  std::vector<std::string> said;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!listed(kContinuityWords, words[i])) continue;
    if (i > 0 && listed(kCommandWordsBefore, words[i - 1])) continue;
    if (std::find(said.begin(), said.end(), words[i]) == said.end()) said.push_back(words[i]);
  }
  return said;
}

std::vector<std::string> subject_tokens(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string_view piece : char_runs(text, [](char32_t c) { return !is_white_space(c); })) {
    std::string_view core = trim_outside(piece, word_char);
    const std::size_t plain = core.find('\'');
    const std::size_t curly = core.find("\u2019");
    core = core.substr(0, std::min(plain, curly));
    if (core.empty()) continue;
    const DecodedChar first = decode_char(core, 0);
    if (!is_upper_letter(first.ch) || char_count(core) < 2) continue;
    names.push_back(lowercase_full(core));
  }
  return names;
}

SubjectWords::SubjectWords(std::span<const std::string> names, std::string_view subject)
    : names_(names), rest_(subject) {}

std::optional<std::string> SubjectWords::next() {
  while (rest_.starts_with(' ')) rest_.remove_prefix(1);
  if (rest_.empty()) return std::nullopt;
  const std::size_t blank = std::min(rest_.find(' '), rest_.size());
  const std::string_view word = rest_.substr(0, blank);
  rest_.remove_prefix(blank);
  const std::string_view core = trim_outside(word, word_char);
  const std::string lower = lowercase_full(core);
  if (std::find(names_.begin(), names_.end(), lower) != names_.end() || listed(kCalendarWords, core)) {
    return shape::capitalise_first(word);
  }
  if (core == "i") {
    std::string out(word);
    out[static_cast<std::size_t>(core.data() - word.data())] = 'I';
    return out;
  }
  return std::string(word);
}

SubjectWords subject_from_words(std::span<const std::string> names, std::string_view subject) {
  return SubjectWords(names, subject);
}

bool subject_field_label(std::string_view label) {
  const std::vector<std::string> words = runs_of(fold_accents_and_quotes(label), word_char);
  if (words.empty() || words.size() > kMostLabelWords) return false;
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return listed(kSubjectLabels, w); });
}

std::optional<std::string> greeting_name(std::string_view text) {
  std::optional<std::string_view> line;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view piece = text.substr(at, end - at);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (!is_blank(piece)) {
      line = trim_white_space(piece);
      break;
    }
    at = end + 1;
  }
  if (!line) return std::nullopt;
  const auto greeting = leading_greeting(*line);
  if (!greeting) return std::nullopt;
  const std::string_view name = trim_white_space(greeting->second);
  if (name.empty()) return std::nullopt;
  if (char_runs(name, [](char32_t c) { return !is_white_space(c); }).size() > kMostGreetedNameWords) {
    return std::nullopt;
  }
  for (const std::string& run : runs_of(lowercase_full(name), word_char)) {
    if (listed(kGroupGreetings, run)) return std::nullopt;
  }
  if (!is_capital_start(decode_char(name, 0).ch)) return std::nullopt;
  return std::string(name);
}

bool phrase_words_match(std::span<const std::string_view> phrases, std::string_view text) {
  const auto words_of = [](std::string_view t) {
    return runs_of(fold::pad_for_match(t), [](char32_t c) { return !is_white_space(c); });
  };
  const std::vector<std::string> text_words = words_of(text);
  for (const std::string_view phrase : phrases) {
    const std::vector<std::string> phrase_words = words_of(phrase);
    if (text_words.empty() || phrase_words.empty()) continue;
    const bool text_shorter = text_words.size() <= phrase_words.size();
    const std::vector<std::string>& shorter = text_shorter ? text_words : phrase_words;
    const std::vector<std::string>& longer = text_shorter ? phrase_words : text_words;
    const bool all_in = std::all_of(shorter.begin(), shorter.end(), [&](const std::string& w) {
      return std::find(longer.begin(), longer.end(), w) != longer.end();
    });
    if (all_in && shorter.back() == longer.back()) return true;
  }
  return false;
}

}  // namespace vireth::text::subject
