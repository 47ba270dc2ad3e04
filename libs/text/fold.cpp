// The matching fold, the word tokeniser with clitic splitting, and the phrase lookups.
#include "text/fold.h"

#include <algorithm>
#include <array>

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "text/utf8_chars.h"

namespace vireth::text {
std::u32string lower_decomposed(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed;
  if (U_SUCCESS(status)) decomposed = nfd->normalize(u, status);
  if (U_FAILURE(status)) decomposed = u;
  std::u32string out;
  out.reserve(static_cast<std::size_t>(decomposed.length()));
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (c < 0x300 || c > 0x36F) out += static_cast<char32_t>(c);
  }
  return out;
}

namespace {

constexpr std::array<std::string_view, 9> kElisionPrefixes = {"l", "d", "j", "m", "t",
                                                              "s", "n", "c", "qu"};
constexpr std::array<std::string_view, 23> kHyphenClitics = {
    "le", "la", "les", "moi", "toi", "lui", "leur", "nous", "vous", "en", "y", "tu",
    "ce", "o",  "a",  "os",  "as",  "lo",  "los",  "las",  "me",   "te", "nos"};
constexpr std::array<std::string_view, 8> kEncliticEndings = {"los", "las", "les", "nos",
                                                              "lo",  "la",  "le",  "me"};
constexpr std::array<std::string_view, 34> kEncliticStems = {
    "haz",       "pon",      "convierte", "cambia",    "traduce",  "corrige",   "acorta",
    "resume",    "simplifica", "reescribe", "ordena",  "quita",    "añade",     "pasa",
    "transforma", "deja",    "escribe",   "subraya",   "elimina",  "borra",     "copia",
    "amplia",    "alarga",   "suaviza",   "aclara",    "reformula", "parafrasea", "limpia",
    "mejora",    "desarrolla", "reduce",  "formaliza", "detalla",  "pule"};

bool is_apostrophe_like(char32_t c) {
  return c == U'\'' || c == U'\u00B4' || c == U'\u2018' || c == U'\u2019';
}

bool is_hyphen_like(char32_t c) { return c == U'-' || c == U'\u2010' || c == U'\u2011'; }

char32_t unify_joiner(char32_t c) {
  if (is_apostrophe_like(c)) return U'\'';
  if (is_hyphen_like(c)) return U'-';
  return c;
}

bool is_clause_break(char32_t c) {
  return c == U',' || c == U';' || c == U'\u060C' || c == U'\uFF0C' || c == U'\u3001';
}

// Steps 1–3 of the fold: full lower case, canonical decomposition without the combining
// diacritical marks U+0300–U+036F, apostrophes and hyphens unified.
std::u32string fold_chars(std::string_view text) {
  std::u32string out = lower_decomposed(text);
  for (char32_t& c : out) c = unify_joiner(c);
  return out;
}

template <std::size_t N>
std::vector<std::string> folded_list(const std::array<std::string_view, N>& words) {
  std::vector<std::string> out;
  out.reserve(N);
  for (std::string_view w : words) out.push_back(fold_accents_trimmed(w));
  return out;
}

bool is_token_word_char(char32_t c) { return c != U'\u060C' && is_word_char(c); }

void push_token(std::vector<WordToken>& out, std::string text, std::size_t start, std::size_t end,
                bool joined, bool after_break) {
  WordToken t;
  t.text = std::move(text);
  t.start = start;
  t.end = end;
  t.joined = joined;
  t.after_break = after_break;
  out.push_back(std::move(t));
}

// Splits elided prefixes (l', qu') and enclitic pronoun endings off a folded word whose input
// span is [start, end).
void split_clitics(std::vector<WordToken>& out, std::string_view text, std::string w,
                   std::size_t start, std::size_t end, bool joined, bool after_break) {
  const CliticTables& tables = clitic_tables();
  while (true) {
    const std::size_t apostrophe = w.find('\'');
    if (apostrophe == std::string::npos || apostrophe + 1 >= w.size() ||
        !in_word_list(tables.elision_prefixes, std::string_view(w).substr(0, apostrophe))) {
      break;
    }
    std::size_t cut = start;
    while (cut < end) {
      const DecodedChar d = decode_char(text, cut);
      cut += d.len;
      if (is_apostrophe_like(d.ch)) break;
    }
    push_token(out, w.substr(0, apostrophe + 1), start, cut, joined, after_break);
    w = w.substr(apostrophe + 1);
    start = cut;
    joined = false;
    after_break = false;
  }
  for (const std::string& ending : tables.enclitic_endings) {
    if (w.size() <= ending.size() || !w.ends_with(ending)) continue;
    const std::string stem = w.substr(0, w.size() - ending.size());
    if (!in_word_list(tables.enclitic_stems, stem)) continue;
    if (end - start <= ending.size()) continue;
    const std::size_t cut = end - ending.size();
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) continue;
    if (fold_accents_trimmed(text.substr(cut, end - cut)) != ending) continue;
    push_token(out, stem, start, cut, joined, after_break);
    push_token(out, ending, cut, end, true, false);
    return;
  }
  push_token(out, std::move(w), start, end, joined, after_break);
}

std::vector<std::string> split_at_hyphens(const std::string& w) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = w.find('-', from);
    parts.push_back(w.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

// One word of the input at [start, end): folded, cut at hyphen clitics, then clitic-split.
void emit_word(std::vector<WordToken>& out, std::string_view text, std::size_t start,
               std::size_t end, bool after_break) {
  std::string folded = fold_accents_and_quotes(text.substr(start, end - start));
  if (folded.empty()) return;
  const std::vector<std::string> parts = split_at_hyphens(folded);
  if (parts.size() >= 2) {
    const CliticTables& tables = clitic_tables();
    bool all_clitics = true;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      all_clitics = all_clitics && in_word_list(tables.hyphen_clitics, parts[i]);
    }
    std::vector<std::pair<std::size_t, std::size_t>> hyphens;  // byte span of each hyphen
    for (std::size_t i = start; i < end;) {
      const DecodedChar d = decode_char(text, i);
      if (is_hyphen_like(d.ch)) hyphens.emplace_back(i, i + d.len);
      i += d.len;
    }
    if (all_clitics && hyphens.size() == parts.size() - 1) {
      split_clitics(out, text, parts[0], start, hyphens[0].first, false, after_break);
      for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t part_end = i < hyphens.size() ? hyphens[i].first : end;
        push_token(out, parts[i], hyphens[i - 1].second, part_end, true, false);
      }
      return;
    }
  }
  split_clitics(out, text, std::move(folded), start, end, false, after_break);
}

}  // namespace

bool is_word_char(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_white_space(c)) return false;
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (is_alphabetic(c) || is_numeric(c)) return true;
  if (c >= 0x300 && c <= 0x36F) return true;
  const bool excluded = (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 ||
                        (c >= 0x2000 && c <= 0x206F) || (c >= 0x20A0 && c <= 0x20CF) ||
                        (c >= 0x2100 && c <= 0x214F) || (c >= 0x2190 && c <= 0x2BFF) ||
                        (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) ||
                        (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
                        (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) ||
                        (c >= 0x1F000 && c <= 0x1FAFF);
  return !excluded;
}

std::string fold_accents_and_quotes(std::string_view text) {
  const std::u32string chars = fold_chars(text);
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    bool keep = is_word_char(c);
    if (c == U'\'' || c == U'-') {
      keep = i > 0 && i + 1 < chars.size() && is_word_char(chars[i - 1]) &&
             is_word_char(chars[i + 1]);
    }
    if (!keep) {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    append_char(out, c);
  }
  return out;
}

std::string fold_accents_trimmed(std::string_view text) {
  return std::string(trim_white_space(from_scalars(fold_chars(text))));
}

std::vector<WordToken> tokenise_words(std::string_view text) {
  std::vector<WordToken> out;
  bool clause_break = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar d = decode_char(text, i);
    if (!is_token_word_char(d.ch)) {
      if (is_clause_break(d.ch)) clause_break = true;
      i += d.len;
      continue;
    }
    const std::size_t start = i;
    i += d.len;
    while (i < text.size()) {
      const DecodedChar next = decode_char(text, i);
      if (is_token_word_char(next.ch)) {
        i += next.len;
        continue;
      }
      if ((is_apostrophe_like(next.ch) || is_hyphen_like(next.ch)) && i + next.len < text.size() &&
          is_token_word_char(decode_char(text, i + next.len).ch)) {
        i += next.len;
        continue;
      }
      break;
    }
    emit_word(out, text, start, i, clause_break);
    clause_break = false;
  }
  for (std::size_t k = 0; k < out.size(); ++k) out[k].index = k;
  return out;
}

std::string span_text(std::span<const WordToken> tokens, std::string_view text) {
  if (tokens.empty()) return {};
  std::string out(text.substr(tokens[0].start, tokens[0].end - tokens[0].start));
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    const WordToken& prev = tokens[k - 1];
    const WordToken& cur = tokens[k];
    if (cur.index == prev.index + 1 && cur.start >= prev.end) {
      out += text.substr(prev.end, cur.start - prev.end);
    } else {
      out += ' ';
    }
    out += text.substr(cur.start, cur.end - cur.start);
  }
  while (!out.empty()) {
    const std::size_t start = previous_char_start(out, out.size());
    const char32_t c = decode_char(out, start).ch;
    const bool ascii_punct = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                             (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    if (c == U'"' || c == U')' || !(ascii_punct || is_white_space(c))) break;
    out.erase(start);
  }
  return out;
}

std::vector<std::string> token_texts(std::span<const WordToken> tokens) {
  std::vector<std::string> out;
  out.reserve(tokens.size());
  for (const WordToken& t : tokens) out.push_back(t.text);
  return out;
}

PhraseList phrases_from(std::span<const std::string_view> strings) {
  PhraseList out;
  out.reserve(strings.size());
  for (std::string_view s : strings) out.push_back(token_texts(tokenise_words(s)));
  return out;
}

std::optional<std::size_t> longest_phrase_at(std::span<const std::string> words, std::size_t start,
                                             const PhraseList& phrases) {
  std::optional<std::size_t> best;
  if (start > words.size()) return best;
  for (const Phrase& p : phrases) {
    if (p.empty() || p.size() > words.size() - start) continue;
    if (best && p.size() <= *best) continue;
    if (std::equal(p.begin(), p.end(), words.begin() + static_cast<std::ptrdiff_t>(start))) {
      best = p.size();
    }
  }
  return best;
}

std::optional<std::size_t> longest_phrase_at_end(std::span<const std::string> words,
                                                 std::size_t count, const PhraseList& phrases) {
  std::optional<std::size_t> best;
  count = std::min(count, words.size());
  for (const Phrase& p : phrases) {
    if (p.empty() || p.size() > count) continue;
    if (best && p.size() <= *best) continue;
    if (std::equal(p.begin(), p.end(),
                   words.begin() + static_cast<std::ptrdiff_t>(count - p.size()))) {
      best = p.size();
    }
  }
  return best;
}

std::vector<std::string> without_words_in(std::span<const std::string> words, const WordSet& set) {
  std::vector<std::string> out;
  for (const std::string& w : words) {
    if (!set.contains(w)) out.push_back(w);
  }
  return out;
}

std::string pad_with_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(' ');
  out.append(text);
  out.push_back(' ');
  return out;
}

bool has_padded_phrase(std::string_view padded, std::string_view phrase) {
  return padded.find(pad_with_blanks(phrase)) != std::string_view::npos;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::u32string x = to_scalars(a);
  const std::u32string y = to_scalars(b);
  std::vector<std::size_t> old_row(y.size() + 1);
  std::vector<std::size_t> new_row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) old_row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    new_row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      new_row[j] = std::min({old_row[j - 1] + (x[i - 1] != y[j - 1] ? 1 : 0), old_row[j] + 1,
                             new_row[j - 1] + 1});
    }
    std::swap(old_row, new_row);
  }
  return old_row[y.size()];
}

const CliticTables& clitic_tables() {
  static const CliticTables tables{folded_list(kElisionPrefixes), folded_list(kHyphenClitics),
                                   folded_list(kEncliticEndings), folded_list(kEncliticStems)};
  return tables;
}

}  // namespace vireth::text
