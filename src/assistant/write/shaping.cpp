// Written text shaping (see the header).
#include "assistant/write/shaping.h"

#include <array>
#include <vector>

#include "assistant/ask/ask_locale.h"
#include "assistant/ask/humour.h"
#include "assistant/command/write_checks.h"
#include "text/char_classes.h"
#include "text/email_frame.h"
#include "text/humour/joke_requests.h"
#include "text/email_parts.h"
#include "text/register_helpers.h"
#include "text/shape/letter_shape.h"
#include "text/shape/occasions.h"
#include "text/shape/regional_words.h"
#include "text/spelling_style.h"
#include "text/utf8_chars.h"

#include "assistant/command/plain_text.h"

namespace vireth::command::write {
namespace {

constexpr std::array<std::string_view, 4> kGreetingOpenings = {"dear ", "hi ", "hello ", "hey "};
constexpr std::array<std::string_view, 6> kTitles = {"mr", "ms", "dr", "mrs", "miss", "prof"};
constexpr std::array<std::string_view, 35> kNotNames = {
    "sir", "madam", "or", "and", "team", "all", "everyone", "there", "landlord", "manager", "hiring", "customer",
    "client", "colleagues", "friends", "folks", "valued", "dear", "the", "to", "whom", "it", "may", "concern",
    "mum", "mom", "dad", "teacher", "principal", "school", "support", "everybody", "guys", "family", "my"};
constexpr std::string_view kFence = "```";

std::string strip_fence(std::string text) {
  if (text.size() < 7 || !text.starts_with(kFence) || !text.ends_with(kFence)) return text;
  std::string_view rest = text;
  while (rest.starts_with(kFence)) rest.remove_prefix(kFence.size());
  while (rest.ends_with(kFence)) rest.remove_suffix(kFence.size());
  auto chars = text::to_scalars(rest);
  std::size_t a = 0;
  while (a < chars.size() && text::is_letter_or_digit(chars[a])) ++a;
  return trim_blanks(text::from_scalars(std::u32string_view(chars).substr(a)));
}

std::string strip_quotes(std::string text) {
  const auto chars = text::to_scalars(text);
  if (chars.size() < 3) return text;
  const bool straight = chars.front() == U'"' && chars.back() == U'"';
  const bool curly = chars.front() == U'\u201c' && chars.back() == U'\u201d';
  if (!straight && !curly) return text;
  const std::u32string inner = chars.substr(1, chars.size() - 2);
  if (inner.find_first_of(U"\"\u201c\u201d") != std::u32string::npos) return text;
  return trim_blanks(text::from_scalars(inner));
}

std::string drop_subject_lines(const std::string& text) {
  auto lines = split_lines(text);
  std::size_t drop = 0;
  while (drop < lines.size()) {
    std::string_view line = lines[drop];
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto start = line.find_first_not_of("*#");
    const std::string head = text::ascii_lower(trim_blanks(start == std::string_view::npos ? "" : line.substr(start)));
    if (!head.starts_with("subject:")) break;
    ++drop;
  }
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drop));
  return trim_blanks(join_lines(lines));
}

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string replace_invented_greeting(const std::string& text, std::string_view source_words) {
  auto lines = split_lines(text);
  std::size_t index = 0;
  while (index < lines.size() && trim_blanks(lines[index]).empty()) ++index;
  if (index == lines.size()) return text;
  const std::string trimmed = trim_blanks(lines[index]);
  const std::string lower = text::lowercase_full(trimmed);
  std::string_view opening;
  for (const auto o : kGreetingOpenings)
    if (lower.starts_with(o)) {
      opening = o;
      break;
    }
  if (opening.empty() || text::to_scalars(trimmed).size() > 50 || !trimmed.ends_with(',')) return text;
  std::string_view name = std::string_view(trimmed).substr(opening.size());
  while (!name.empty() && (name.back() == '!' || name.back() == ',' || name.back() == '.')) name.remove_suffix(1);
  const std::string source = text::lowercase_full(source_words);
  auto words = text::to_scalars(name);
  std::u32string word;
  auto judge = [&](const std::u32string& raw) {
    std::size_t a = 0, b = raw.size();
    while (a < b && !text::is_letter_or_digit(raw[a])) ++a;
    while (b > a && !text::is_letter_or_digit(raw[b - 1])) --b;
    if (a == b) return true;
    const std::string w = text::lowercase_full(text::from_scalars(std::u32string_view(raw).substr(a, b - a)));
    if (in_list(kTitles, w) || in_list(kNotNames, w)) return true;
    return source.find(w) != std::string::npos;
  };
  words.push_back(U' ');
  for (const char32_t c : words) {
    if (is_unicode_blank(c) || c == U'/') {
      if (!word.empty() && !judge(word)) {
        lines[index] = opening == "dear " ? "Dear Sir or Madam," : "Hi,";
        return join_lines(lines);
      }
      word.clear();
    } else {
      word += c;
    }
  }
  return text;
}

}  // namespace

std::string shape_written_text(std::string_view raw, AppKind kind, const std::optional<std::string>& first_name,
                               bool american, std::string_view source_words) {
  std::string text = trim_blanks(raw);
  text = strip_fence(std::move(text));
  text = strip_quotes(std::move(text));
  if (kind == AppKind::Email) text = drop_subject_lines(text);
  text = fill_name_placeholders(text, first_name);
  if (text.find(kFence) == std::string::npos) text = text::shape::shape_letter(text, first_name);
  text = replace_invented_greeting(text, source_words);
  const bool english = text::looks_english(text);
  const bool mail = kind == AppKind::Email || (kind == AppKind::Unknown && text::opens_like_email(text));
  if (mail && english) text = text::email_frame(text, source_words, first_name);
  if (english) text = text::apply_spelling_style(text, american);
  return text;
}

std::optional<std::string> fallback_write_text(const app::AppHandle& app, std::optional<text::talk::RequestKind> kind,
                                               std::string_view request) {
  if (kind)
    if (auto fixed = text::shape::occasion_template(*kind, request); fixed && !is_blank_text(*fixed)) return fixed;
  if (kind != text::talk::RequestKind::joke && kind != text::talk::RequestKind::pun && kind != text::talk::RequestKind::riddle) return std::nullopt;
  std::optional<text::shape::UserRegion> region = text::shape::detect_user_region(request);
  if (!region)
    if (const auto country = text::shape::regional_conventions(ask::system_locale()).country)
      region = text::shape::region_of_country(*country);
  std::optional<std::string> region_key;
  if (region) region_key = std::string(region->id);
  return ask::joke_from_bank(
      app, ask::JokeRequest{std::string(text::talk::request_kind_label(*kind)), region_key, text::humour::topical_joke_subject(request)},
      true);
}

}  // namespace vireth::command::write
