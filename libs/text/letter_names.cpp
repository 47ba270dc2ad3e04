// The word lists and the greeting and signature checks of names in letters.
#include "text/letter_names.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/talk/tokens.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

constexpr std::string_view kProductName = "vireth";

constexpr std::array<std::string_view, 9> kLetterGreetings = {
    "good morning", "good afternoon", "good evening", "hello", "dear", "hey", "hiya", "hi", "morning"};

constexpr std::array<std::string_view, 48> kGenericAddressees = {
    "mr", "mrs", "ms", "miss", "dr", "prof", "sir", "madam", "team", "all", "everyone", "everybody",
    "there", "guys", "folks", "friends", "family", "colleagues", "and", "or", "the", "to", "whom", "it",
    "may", "concern", "hiring", "manager", "mum", "mom", "dad", "my", "dear", "love", "babe", "bro",
    "sis", "boss", "landlord", "teacher", "principal", "support", "customer", "valued", "both", "you",
    "again", "friend"};

constexpr std::array<std::string_view, 27> kSignOffs = {
    "best regards", "kind regards", "warm regards", "warmest regards", "regards", "best wishes",
    "all the best", "best", "many thanks", "thanks again", "thanks so much", "thank you", "thanks",
    "cheers", "yours sincerely", "yours faithfully", "yours truly", "sincerely", "respectfully",
    "warmly", "take care", "talk soon", "speak soon", "with thanks", "with love", "love", "xoxo"};

constexpr std::array<std::string_view, 8> kSigningKeywords = {
    "from", "as", "signed", "behalf of", "sign it", "sign off as", "sign as", "signed by"};

constexpr std::array<std::string_view, 58> kAccountWords = {
    "mac", "macbook", "imac", "user", "users", "admin", "administrator", "owner", "vireth", "test",
    "tester", "root", "guest", "default", "me", "name", "your", "yourname", "unknown", "apple", "pc",
    "home", "desktop", "laptop", "windows", "microsoft", "local", "account", "demo", "temp", "dev",
    "developer", "none", "null", "anonymous", "someone", "somebody", "nobody", "my", "i", "hp", "dell",
    "lenovo", "asus", "acer", "system", "computer", "personal", "work", "office", "mail", "email",
    "first", "x", "na", "n/a", "ai", "assistant"};

constexpr std::array<std::string_view, 16> kMisheardWrite = {
    "rite", "ride", "ritea", "ridea", "right", "rightish", "reddish", "writish",
    "wrighta", "ridish", "rydish", "radish", "redish", "writea", "righta", "wright"};

constexpr std::array<std::string_view, 19> kSecondWords = {
    "a", "an", "me", "my", "the", "long", "nice", "note", "text", "short", "quick", "brief",
    "email", "reply", "formal", "polite", "e-mail", "letter", "message"};

constexpr std::array<std::string_view, 8> kCommandVerbs = {
    "send", "text", "tell", "compose", "write", "draft", "email", "reply"};

static_assert(kLetterGreetings.back() == "morning" && kGenericAddressees.back() == "friend" &&
              kSignOffs.back() == "xoxo" && kSigningKeywords.back() == "signed by" &&
              kAccountWords.back() == "assistant" && kMisheardWrite.back() == "wright" &&
              kSecondWords.back() == "message" && kCommandVerbs.back() == "reply");

bool begins_upper(std::string_view s) { return !s.empty() && is_capital_start(decode_char(s, 0).ch); }

std::string_view trim_non_alphanumeric(std::string_view s) { return trim_outside(s, is_alphanumeric); }


// The line with leading white space and dash marks ("-", "–", "—") removed.
std::string_view strip_dash_lead(std::string_view line) {
  std::string_view s = trim_white_space(line);
  while (true) {
    if (s.starts_with("-") || s.starts_with(" ")) {
      s.remove_prefix(1);
    } else if (s.starts_with("\u2013") || s.starts_with("\u2014")) {
      s.remove_prefix(3);
    } else {
      return s;
    }
  }
}

std::vector<std::string> known_words(std::string_view request, std::string_view context,
                                     const std::optional<std::string>& full_name) {
  const std::string_view rest = talk::strip_wake_word(request);
  std::vector<std::string> words = letter_words(rest);
  if (words.size() >= 2 && begins_upper(trim_white_space(rest)) &&
      (in_word_list(kMisheardWrite, words[0]) || in_word_list(kSecondWords, words[1])) && !in_word_list(kCommandVerbs, words[0]))
    words.erase(words.begin());
  for (std::string& w : letter_words(context)) words.push_back(std::move(w));
  if (const auto first = first_name_guess(full_name))
    for (std::string& w : letter_words(*first)) words.push_back(std::move(w));
  std::erase(words, std::string(kProductName));
  return words;
}

// The greeting check; true when the line was replaced.
bool fix_greeting(std::vector<std::string>& lines, const std::vector<std::string>& known) {
  for (std::string& line : lines) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) continue;
    const std::string lowered = lowercase_full(trimmed);
    std::string_view greeting;
    for (std::string_view g : kLetterGreetings) {
      if (!lowered.starts_with(g)) continue;
      const std::string_view after = std::string_view(lowered).substr(g.size());
      if (after.empty() || after[0] == ',' || after[0] == ' ' || after[0] == '!') greeting = g;
      break;
    }
    if (greeting.empty() || char_count(trimmed) > 60) return false;
    const std::string_view after = trimmed.substr(greeting.size());
    const bool closed = trimmed.ends_with('!') || trimmed.ends_with(',') || trimmed.ends_with(':');
    if (!closed && letter_words(after).size() >= 4) return false;
    std::size_t i = 0;
    while (i < after.size()) {
      std::size_t j = i;
      while (j < after.size()) {
        const DecodedChar d = decode_char(after, j);
        if (is_white_space(d.ch) || d.ch == '!' || d.ch == '&' || d.ch == ',' || d.ch == '/' || d.ch == ':') break;
        j += d.len;
      }
      const std::string_view token = trim_non_alphanumeric(after.substr(i, j - i));
      i = j < after.size() ? j + decode_char(after, j).len : j;
      if (token.empty()) continue;
      const std::string low = lowercase_full(token);
      const bool suspicious =
          low == kProductName || (begins_upper(token) && !in_word_list(kGenericAddressees, low) && !in_word_list(known, low));
      if (suspicious) {
        line = greeting == "dear" ? "Dear Sir or Madam," : "Hi,";
        return true;
      }
    }
    return false;
  }
  return false;
}

bool is_name_line(std::string_view line) {
  const std::vector<std::string_view> words = shape::split_words(line);
  if (words.empty() || words.size() > 3) return false;
  for (std::string_view w : words) {
    const std::string_view t = trim_non_alphanumeric(w);
    if (t.empty() || !begins_upper(t)) return false;
    for (char32_t c : to_scalars(t))
      if (!is_letter(c) && c != '\'' && c != '-' && c != '.') return false;
  }
  return true;
}

// The signature check; true when a line was changed or removed.
bool fix_signature(std::vector<std::string>& lines, std::string_view request,
                   const std::optional<std::string>& full_name) {
  for (std::size_t k = lines.size(); k-- > 0;) {
    const auto sign_off = match_sign_off(lines[k]);
    if (!sign_off) continue;
    bool changed = false;
    const std::vector<std::string> rest_words = letter_words(sign_off->rest);
    const bool has_letter = std::any_of(rest_words.begin(), rest_words.end(), [](const std::string& w) {
      const std::u32string cs = to_scalars(w);
      return std::any_of(cs.begin(), cs.end(), is_letter);
    });
    if (has_letter && !name_is_allowed(sign_off->rest, request, full_name)) {
      lines[k] = std::string(trim_white_space(lines[k]).substr(0, sign_off->phrase_length)) + ",";
      changed = true;
    }
    std::size_t next = k + 1;
    while (next < lines.size()) {
      const std::string_view candidate = strip_dash_lead(lines[next]);
      if (!is_name_line(candidate) || name_is_allowed(candidate, request, full_name)) break;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(next));
      changed = true;
    }
    return changed;
  }
  for (std::size_t k = lines.size(); k-- > 0;) {
    if (is_blank(lines[k])) continue;
    if (k > 0 && ascii_iequals(trim_white_space(strip_dash_lead(lines[k])), kProductName)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
      return true;
    }
    return false;
  }
  return false;
}

}  // namespace

std::vector<std::string> letter_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size()) {
      const DecodedChar d = decode_char(text, j);
      if (!is_letter_or_number(d.ch) && d.ch != '-' && d.ch != '\'') break;
      j += d.len;
    }
    if (j == i) {
      i += decode_char(text, i).len;
      continue;
    }
    std::string_view run = text.substr(i, j - i);
    while (!run.empty() && (run.front() == '-' || run.front() == '\'')) run.remove_prefix(1);
    while (!run.empty() && (run.back() == '-' || run.back() == '\'')) run.remove_suffix(1);
    if (!run.empty()) words.push_back(lowercase_full(run));
    i = j;
  }
  return words;
}

std::optional<std::string> first_name_guess(const std::optional<std::string>& full_name) {
  if (!full_name) return std::nullopt;
  const std::vector<std::string_view> words = shape::split_words(*full_name);
  if (words.empty()) return std::nullopt;
  const std::string_view word = trim_non_alphanumeric(words.front());
  const std::u32string chars = to_scalars(word);
  if (chars.size() < 2 || chars.size() > 30) return std::nullopt;
  for (char32_t c : chars)
    if (!is_letter(c) && c != '\'' && c != '-' && c != '.' && c != U'\u2019') return std::nullopt;
  if (in_word_list(kAccountWords, lowercase_full(word))) return std::nullopt;
  return std::string(word);
}

std::optional<SignOff> match_sign_off(std::string_view line) {
  const std::string_view trimmed = trim_white_space(line);
  for (std::string_view phrase : kSignOffs) {
    if (!ascii_istarts_with(trimmed, phrase)) continue;
    const std::string_view after = trimmed.substr(phrase.size());
    const bool ends = after.empty() || after[0] == ',' || after[0] == '.' || after[0] == ' ' || after[0] == '!' ||
                      after[0] == '-' || after.starts_with("\u2014");
    if (ends && letter_words(after).size() < 4) return SignOff{phrase.size(), std::string(after)};
  }
  return std::nullopt;
}

bool name_is_allowed(std::string_view name, std::string_view request, const std::optional<std::string>& full_name) {
  const std::vector<std::string> words = letter_words(name);
  if (words.empty() || in_word_list(words, kProductName)) return false;
  if (const auto first = first_name_guess(full_name); first && lowercase_full(*first) == words.front()) return true;
  std::string padded(1, ' ');
  for (const std::string& w : letter_words(request)) padded.append(w).push_back(' ');
  std::string phrase;
  for (const std::string& w : words) phrase.append(1, ' ').append(w);
  return std::any_of(kSigningKeywords.begin(), kSigningKeywords.end(), [&](std::string_view kw) {
    return has_padded_phrase(padded, std::string(kw).append(phrase));
  });
}

std::string names_in_letter(std::string_view letter, std::string_view request, std::string_view context,
                            const std::optional<std::string>& full_name) {
  std::vector<std::string> lines = shape::collect_lines(letter);
  const std::vector<std::string> known = known_words(request, context, full_name);
  const bool greeting_changed = fix_greeting(lines, known);
  const bool signature_changed = fix_signature(lines, request, full_name);
  if (!greeting_changed && !signature_changed) return std::string(letter);
  while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace vireth::text
