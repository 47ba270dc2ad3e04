// Register words, forms of address and the e-mail opening test.
#include "text/register_helpers.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "text/char_classes.h"
#include "text/email_parts.h"
#include "text/fold.h"
#include "text/shape/text_pieces.h"
#include "text/talk_words.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::array<std::string_view, 36> kProfessionalWords = {
    "dear",     "mr",        "mrs",        "ms",          "dr",          "sir",        "madam",     "sincerely",
    "regards",  "kindly",    "invoice",    "contract",    "client",      "clients",    "customer",  "customers",
    "proposal", "application", "board",    "inconvenience", "apologise", "apologize", "accordingly",
    "partnership", "attached", "delivery", "office",      "budget",      "presentation", "report",  "deadline",
    "meeting",  "colleague", "colleagues", "schedule",    "pleased"};
constexpr std::array<std::string_view, 20> kProfessionalPhrases = {
    "please find", "we are pleased", "i am writing", "i'm writing", "thank you for your", "get in touch",
    "our team",    "your order",     "touch base",   "follow up",   "by friday",          "at your earliest",
    "please",      "could you",      "would you",    "the team",    "finance",            "convenient",
    "we regret",   "i'm afraid"};
constexpr std::array<std::string_view, 40> kCasualWords = {
    "hey",  "hiya", "yo",      "lol",   "haha", "omg",   "btw",    "gonna",    "wanna",  "gotta",
    "mate", "dude", "bro",     "sis",   "babe", "guys",  "yeah",   "yep",      "nope",   "cool",
    "awesome", "mum", "mom",   "dad",   "fancy", "ages", "miss",   "birthday", "film",   "movie",
    "party", "drinks", "tonight", "weekend", "dinner", "lunch", "coffee", "love", "xx",  "x"};
constexpr std::array<std::string_view, 14> kCasualPhrases = {
    "no worries", "rain check", "you've got this", "hang in there", "thanks a million", "catch up", "text me",
    "so good",    "so tired",   "can't wait",      "can't believe", "on me",            "my place", "see you"};

struct AddressForms {
  std::array<std::string_view, 2> names;
  std::span<const std::string_view> informal;
  std::span<const std::string_view> formal;
  bool capitalised_formal;  // German: formal forms as written, never the first word
};

constexpr std::array<std::string_view, 7> kFrenchInformal = {"tu", "te", "t", "toi", "ton", "ta", "tes"};
constexpr std::array<std::string_view, 3> kFrenchFormal = {"vous", "votre", "vos"};
constexpr std::array<std::string_view, 5> kSpanishInformal = {"tu", "te", "ti", "tus", "contigo"};
constexpr std::array<std::string_view, 2> kSpanishFormal = {"usted", "ustedes"};
constexpr std::array<std::string_view, 7> kPortugueseInformal = {"tu", "teu", "tua", "teus", "tuas", "contigo", "te"};
constexpr std::array<std::string_view, 2> kPortugueseFormal = {"senhor", "senhora"};
constexpr std::array<std::string_view, 10> kGermanInformal = {"du",    "dich",   "dir",    "dein",  "deine",
                                                              "deinen", "deinem", "deiner", "euch", "ihr"};
constexpr std::array<std::string_view, 7> kGermanFormal = {"Sie", "Ihr", "Ihre", "Ihnen", "Ihren", "Ihrem", "Ihrer"};

const std::array<AddressForms, 4> kAddressForms = {{
    {{"french", "francais"}, kFrenchInformal, kFrenchFormal, false},
    {{"spanish", "espanol"}, kSpanishInformal, kSpanishFormal, false},
    {{"portuguese", "portugues"}, kPortugueseInformal, kPortugueseFormal, false},
    {{"german", "deutsch"}, kGermanInformal, kGermanFormal, true},
}};

template <typename List>
std::size_t words_present(const List& list, const std::vector<std::string>& words) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
  }));
}

template <typename List>
std::size_t phrases_present(const List& list, std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [&](std::string_view p) { return text.find(p) != std::string_view::npos; }));
}

const AddressForms* forms_of(std::string_view language) {
  const std::string folded = fold_accents_and_quotes(trim_white_space(language));
  for (const AddressForms& f : kAddressForms)
    if (f.names[0] == folded || f.names[1] == folded) return &f;
  return nullptr;
}

}  // namespace

std::uint8_t detect_register(std::string_view text) {
  const std::string lower = shape::replace_all(lowercase_full(text), "\u2019", "'");
  const std::vector<std::string> words = words_with_apostrophes(lower);
  const std::size_t professional = words_present(kProfessionalWords, words) + phrases_present(kProfessionalPhrases, lower);
  std::size_t casual = words_present(kCasualWords, words) + phrases_present(kCasualPhrases, lower);
  if (lower.find('!') != std::string::npos && professional == 0) ++casual;
  if (professional == 0 && casual > 0) return 1;
  if (professional > 0 && professional >= casual) return 0;
  return 2;
}

std::pair<std::size_t, std::size_t> address_form_counts(std::string_view language, std::string_view text) {
  const AddressForms* forms = forms_of(language);
  if (forms == nullptr) return {0, 0};
  std::size_t informal = 0;
  std::size_t formal = 0;
  // Runs of letters and digits of any script; the apostrophe separates (t'aime → t, aime).
  const std::vector<std::string_view> words = char_runs(text, is_letter_or_digit);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (forms->capitalised_formal) {
      if (i > 0 && in_word_list(forms->formal, words[i])) ++formal;
      else if (in_word_list(forms->informal, fold_accents_and_quotes(words[i]))) ++informal;
      continue;
    }
    const std::string folded = fold_accents_and_quotes(words[i]);
    if (in_word_list(forms->informal, folded)) ++informal;
    else if (in_word_list(forms->formal, folded)) ++formal;
  }
  return {informal, formal};
}

bool address_form_kept(std::string_view language, std::string_view first, std::string_view second) {
  const auto [i1, f1] = address_form_counts(language, first);
  const auto [i2, f2] = address_form_counts(language, second);
  if (i1 > 0 && i2 < i1 && (f2 > f1 || i2 == 0)) return false;
  if (f1 > 0 && f2 == 0 && i2 > i1) return false;
  return true;
}

bool opens_like_email(std::string_view text) {
  const std::string line = split_lines_crlf(trim_white_space(text)).front();
  if (lowercase_full(trim_white_space_start(line)).starts_with("subject:")) return true;
  return leading_greeting(line).has_value();
}

std::string folded_prefix3(std::string_view text) {
  const std::string folded = fold_accents_and_quotes(lowercase_full(text));
  std::size_t end = 0;
  for (int n = 0; n < 3 && end < folded.size(); ++n) end += decode_char(folded, end).len;
  return folded.substr(0, end);
}

void add_spanish_opening_mark(std::string& piece, std::string& output) {
  const std::string_view rest = trim_white_space_start(piece);
  const std::string_view lead = std::string_view(piece).substr(0, piece.size() - rest.size());
  if (rest.ends_with("?") && rest.find("\u00BF") == std::string_view::npos) {
    output += std::string(lead) + "\u00BF" + std::string(rest);
  } else if (rest.ends_with("!") && rest.find("\u00A1") == std::string_view::npos) {
    output += std::string(lead) + "\u00A1" + std::string(rest);
  } else {
    output += piece;
  }
  piece.clear();
}

}  // namespace vireth::text
