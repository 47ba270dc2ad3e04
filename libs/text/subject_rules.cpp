// The subject-line rules in their smallest form (see the header).
#include "text/subject_rules.h"

#include <array>

#include "text/spelling_style.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

std::string_view trim_ws(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto start = text.find_first_not_of(" \t\r\n\f\v", i);
    if (start == std::string_view::npos) break;
    auto end = text.find_first_of(" \t\r\n\f\v", start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    i = end;
  }
  return words;
}

// The text after a leading "subject:" label, or none.
std::optional<std::string_view> after_label(std::string_view line) {
  const auto start = line.find_first_not_of("#*_ \t");
  if (start == std::string_view::npos) return std::nullopt;
  line.remove_prefix(start);
  if (line.size() < 8 || lower_ascii(line.substr(0, 8)) != "subject:") return std::nullopt;
  line.remove_prefix(8);
  const auto rest = line.find_first_not_of("*_ \t");
  return rest == std::string_view::npos ? std::string_view{} : trim_ws(line.substr(rest));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_subject_line(std::string_view text) {
  const auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto subject = after_label(line);
  if (!subject) return std::nullopt;
  const std::string_view rest = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return std::pair{std::string(*subject), std::string(trim_ws(rest))};
}

std::optional<std::string> split_subject_and_body(std::string_view request) {
  const std::string lower = lower_ascii(request);
  for (const std::string_view label : {"with the subject line ", "subject line ", "with the subject "}) {
    const auto at = lower.find(label);
    if (at == std::string::npos) continue;
    std::string_view rest = trim_ws(request.substr(at + label.size()));
    while (!rest.empty() && (rest.back() == '.' || rest.back() == '!' || rest.back() == '?')) rest.remove_suffix(1);
    rest = trim_ws(rest);
    if (rest.size() >= 2 && (rest.front() == '"' && rest.back() == '"')) rest = trim_ws(rest.substr(1, rest.size() - 2));
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

std::string clean_subject_line(std::string_view, bool english, bool american, std::string_view subject) {
  std::string_view s = trim_ws(subject);
  if (const auto rest = after_label(s)) s = *rest;
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = trim_ws(s.substr(1, s.size() - 2));
  std::string out(s);
  return english ? apply_spelling_style(out, american) : out;
}

std::vector<std::string> check_subject_line(std::string_view subject, std::string_view, std::string_view) {
  std::vector<std::string> verdicts;
  const std::string_view s = trim_ws(subject);
  if (s.empty()) return {"empty"};
  if (s.find('[') != std::string_view::npos && s.find(']') != std::string_view::npos) verdicts.push_back("placeholder");
  const auto words = split_blanks(s);
  if (words.size() < 2) verdicts.push_back("too_short");
  if (words.size() > 9) verdicts.push_back("too_many_words");
  if (to_scalars(s).size() > 60) verdicts.push_back("too_long");
  bool letters = false, lower = false;
  for (const char c : s) {
    letters = letters || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    lower = lower || (c >= 'a' && c <= 'z');
  }
  if (letters && !lower && words.size() > 1) verdicts.push_back("all_caps");
  if (after_label(s)) verdicts.push_back("prefix");
  if (s.ends_with('.') && !s.ends_with("...")) verdicts.push_back("full_stop");
  return verdicts;
}

std::optional<std::string_view> subject_fault_text(std::string_view verdict) {
  if (verdict == "empty") return "there was none";
  if (verdict == "spammy") return "it sounded like an advert";
  if (verdict == "too_long" || verdict == "too_many_words") return "it was too long";
  if (verdict == "too_short") return "it was too short";
  if (verdict == "invented" || verdict == "placeholder") return "it stated a detail I did not give";
  if (verdict == "lost_detail") return "it left out a word I said";
  return std::nullopt;
}

std::vector<std::string> subject_time_words(std::string_view request) {
  std::vector<std::string> found;
  std::vector<std::string> words;
  for (const auto w : split_blanks(request)) {
    std::string core;
    for (const char c : lower_ascii(w))
      if (c >= 'a' && c <= 'z') core += c;
    words.push_back(core);
  }
  for (const std::string_view want : {"again", "still", "anymore"})
    for (const auto& w : words)
      if (w == want) {
        found.emplace_back(want);
        break;
      }
  return found;
}

std::vector<std::string> subject_tokens(std::string_view text) {
  std::vector<std::string> names;
  for (const auto w : split_blanks(text)) {
    const auto chars = to_scalars(w);
    if (chars.size() >= 2 && w.front() >= 'A' && w.front() <= 'Z') names.push_back(lower_ascii(w));
  }
  return names;
}

bool mentions_email(std::string_view request) {
  for (const auto w : split_blanks(request)) {
    std::string core;
    for (const char c : lower_ascii(w))
      if (c >= 'a' && c <= 'z') core += c;
    for (const std::string_view word : {"mail", "email", "mails", "emails", "correo", "courriel"})
      if (core == word) return true;
  }
  return false;
}

bool subject_field_label(std::string_view label) {
  std::string_view l = trim_ws(label);
  while (!l.empty() && (l.back() == ':' || l.back() == '*')) l.remove_suffix(1);
  const std::string lower = lower_ascii(trim_ws(l));
  if (lower.find("subject") != std::string::npos) return true;
  for (const std::string_view word : {"betreff", "asunto", "objet", "oggetto", "onderwerp", "assunto"})
    if (lower == word) return true;
  return false;
}

std::optional<std::string> greeting_name(std::string_view text) {
  std::string_view line = trim_ws(text.substr(0, text.find('\n')));
  const std::string lower = lower_ascii(line);
  for (const std::string_view opening : {"hi ", "hello ", "hey ", "dear "}) {
    if (!lower.starts_with(opening)) continue;
    std::string_view rest = line.substr(opening.size());
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto words = split_blanks(rest.substr(0, comma));
    if (words.empty() || words.size() > 3) return std::nullopt;
    std::string name;
    for (const auto w : words) name += (name.empty() ? "" : " ") + std::string(w);
    return name;
  }
  return std::nullopt;
}

}  // namespace vireth::text
