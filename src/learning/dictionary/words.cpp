// The dictionary's word vocabulary (see words.h).
#include "learning/dictionary/words.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "text/utf8_chars.h"

namespace vireth::dictionary {
namespace {

bool is_mark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_MN_MASK | U_GC_MC_MASK | U_GC_ME_MASK)) != 0;
}

bool is_alnum(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string normalize(std::string_view text, bool compose) {
  if (is_ascii(text)) return std::string(text);  // both forms of ASCII text are the text
  UErrorCode status = U_ZERO_ERROR;
  const auto* form = compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const auto out = form->normalize(input, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

// The full lower-case mapping of one character, with no context rules.
std::string lower_char(char32_t c) {
  icu::UnicodeString one(static_cast<UChar32>(c));
  one.toLower(icu::Locale::getRoot());
  std::string out;
  one.toUTF8String(out);
  return out;
}

template <class F>
void for_each_char(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decode_char(text, i);
    f(d.ch, i, d.len);
    i += d.len;
  }
}

std::string_view ascii_of(char32_t c) {
  switch (c) {
    case U'ß': return "ss";
    case U'æ': return "ae";
    case U'ð': case U'đ': case U'ɖ': case U'ɗ': return "d";
    case U'ø': case U'ɔ': return "o";
    case U'þ': return "th";
    case U'ħ': return "h";
    case U'ı': return "i";
    case U'ŀ': case U'ł': return "l";
    case U'ŋ': return "ng";
    case U'œ': return "oe";
    case U'ƒ': return "f";
    case U'ƙ': return "k";
    case U'ƴ': return "y";
    case U'ɓ': return "b";
    case U'ə': case U'ɛ': return "e";
    case U'ɲ': return "ny";
    case U'ʃ': return "sh";
    case U'ʒ': return "zh";
    default: return {};
  }
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool listed(const MatchOptions& options, const std::optional<std::string>& ascii) {
  if (!ascii) return false;
  return std::any_of(options.listed_sets.begin(), options.listed_sets.end(), [&](const WordSet* s) { return s->contains(*ascii); });
}

// Every word of `text` with a non-empty core passes `known`, and there is at least one.
template <class F>
bool every_core(std::string_view text, F&& known) {
  bool any = false;
  for (const auto word : split_words(text)) {
    if (trim_to_word(word).empty()) continue;
    if (!known(word)) return false;
    any = true;
  }
  return any;
}

bool some_unknown_core(std::string_view written) {
  for (const auto word : split_words(written)) {
    if (!trim_to_word(word).empty() && !is_common_word(word)) return true;
  }
  return false;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for_each_char(s, [&](char32_t, std::size_t, std::size_t) { ++n; });
  return n;
}

}  // namespace

std::string_view entry_error_text(EntryError error) {
  switch (error) {
    case EntryError::empty: return "empty";
    case EntryError::too_long: return "too_long";
    case EntryError::too_many_words: return "too_many_words";
    case EntryError::bad_characters: return "bad_characters";
    case EntryError::sentence_dependent: return "sentence_dependent";
  }
  return "empty";
}

bool is_dictionary_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return is_alnum(c) || is_mark(c);
}

bool is_dictionary_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for_each_char(text, [&](char32_t c, std::size_t at, std::size_t) {
    if (is_dictionary_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  });
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string fold_dictionary_text(std::string_view text) {
  std::string out;
  if (is_ascii(text)) {
    out.assign(text);
    for (auto& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  }
  for_each_char(normalize(text, true), [&](char32_t c, std::size_t, std::size_t) {
    if (c == U'\u2019') {
      out.push_back('\'');
    } else if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
    } else {
      out += lower_char(c);
    }
  });
  // A lower-case mapping never turns an apostrophe-free text into one with U+2019.
  return out;
}

std::string_view trim_to_word(std::string_view text) {
  std::size_t from = 0;
  while (from < text.size()) {
    const auto d = text::decode_char(text, from);
    if (is_dictionary_word_char(d.ch)) break;
    from += d.len;
  }
  std::size_t to = text.size();
  while (to > from) {
    const std::size_t start = text::previous_char_start(text, to);
    if (is_dictionary_word_char(text::decode_char(text, start).ch)) break;
    to = start;
  }
  return text.substr(from, to - from);
}

std::optional<std::string> ascii_word_form(std::string_view text) {
  std::string out;
  bool ok = true;
  for_each_char(normalize(text, false), [&](char32_t c, std::size_t, std::size_t) {
    if (!ok) return;
    if (is_mark(c) || c == '\'' || c == '-' || c == '.' || c == U'\u2010' || c == U'\u2019') return;
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c));
      return;
    }
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
      return;
    }
    if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
      ok = false;
      return;
    }
    for_each_char(lower_char(c), [&](char32_t l, std::size_t, std::size_t) {
      if (!ok) return;
      if (l >= 'a' && l <= 'z') {
        out.push_back(static_cast<char>(l));
      } else if (const auto plain = ascii_of(l); !plain.empty()) {
        out += plain;
      } else {
        ok = false;
      }
    });
  });
  if (!ok || out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string_view> possessive_stem(std::string_view folded) {
  if (folded.size() < 2 || !folded.ends_with("'s")) return std::nullopt;
  const auto stem = folded.substr(0, folded.size() - 2);
  bool alnum = false;
  for_each_char(stem, [&](char32_t c, std::size_t, std::size_t) { alnum = alnum || is_alnum(c); });
  if (!alnum) return std::nullopt;
  return stem;
}

bool is_known_word(std::span<const WordSet* const> sets, std::string_view word) {
  const auto core = trim_to_word(word);
  const auto folded = fold_dictionary_text(core);
  if (folded.empty()) return false;
  if (all_ascii_digits(core)) return true;
  const auto stem = possessive_stem(folded);
  return std::any_of(sets.begin(), sets.end(), [&](const WordSet* s) {
    return s->contains(folded) || (stem && s->contains(*stem));
  });
}

bool is_common_word(std::string_view word) {
  static const WordSet* const common[] = {&common_word_set()};
  return is_known_word(common, word);
}

bool is_unknown_word(const MatchOptions& options, std::string_view word) {
  if (is_known_word(options.known_sets, word)) return false;
  const auto core = trim_to_word(word);
  std::optional<std::string_view> stem;
  if (core.ends_with("'s")) {
    stem = core.substr(0, core.size() - 2);
  } else if (core.size() > 3 && core.ends_with("\u2019s")) {
    stem = core.substr(0, core.size() - 4);
  }
  if (stem && stem->empty()) stem.reset();
  if (listed(options, ascii_word_form(core))) return false;
  if (stem && listed(options, ascii_word_form(*stem))) return false;
  return true;
}

bool all_words_known(std::string_view text) { return every_core(text, is_common_word); }

bool heard_is_everyday(const std::optional<std::string>& heard, std::string_view /*written*/) {
  if (!heard) return false;
  if (all_words_known(*heard)) return true;
  for (const auto word : split_words(*heard)) {
    const auto core = trim_to_word(word);
    if (!core.empty() && char_count(core) <= 3 && is_common_word(core)) return true;
  }
  return false;
}

bool is_name_pair(const std::optional<std::string>& heard, std::string_view written) {
  return heard_is_everyday(heard, written) && split_words(*heard).size() <= 3 && some_unknown_core(written);
}

std::optional<std::string> normalize_language(std::string_view tag) {
  const auto cut = tag.find_first_of("_-");
  const auto code = text::lowercase_full(text::trim_white_space(tag.substr(0, cut)));
  if (code.empty() || code == "auto") return std::nullopt;
  return code;
}

MatchOptions build_match_options(std::string_view language, std::span<const std::string> languages) {
  static constexpr std::string_view kNonLatin[] = {
      "yue", "zh", "ja", "ko", "ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tg", "mn", "ba", "tt",
      "ar",  "fa", "ur", "ps", "sd", "he", "yi", "hi", "mr", "ne", "sa", "bn", "as", "pa", "gu", "or",
      "ta",  "te", "kn", "ml", "si", "th", "lo", "km", "my", "bo", "ka", "hy", "am", "el"};
  std::vector<std::string> codes;
  const auto primary = normalize_language(language);
  if (primary) {
    codes.push_back(*primary);
  } else {
    for (const auto& l : languages) {
      if (auto code = normalize_language(l)) codes.push_back(std::move(*code));
    }
  }
  MatchOptions options;
  options.known_sets = {&common_word_set()};
  options.listed_sets = {&large_word_set(), &name_word_set()};
  options.latin_is_english = !codes.empty() && std::all_of(codes.begin(), codes.end(), [](const std::string& c) {
    return c == "en" || std::find(std::begin(kNonLatin), std::end(kNonLatin), c) != std::end(kNonLatin);
  });
  options.language = primary;
  return options;
}

const MatchOptions& default_match_options() {
  static const MatchOptions options = build_match_options("en", {});
  return options;
}

std::variant<std::string, EntryError> clean_entry_text(std::string_view text) {
  bool control = false;
  for_each_char(text, [&](char32_t c, std::size_t, std::size_t) { control = control || c < 0x20 || (c >= 0x7F && c <= 0x9F); });
  if (control) return EntryError::bad_characters;
  const auto composed = normalize(text, true);
  const auto words = split_words(composed);
  const bool any_word = std::any_of(words.begin(), words.end(), [](std::string_view w) { return !trim_to_word(w).empty(); });
  if (!any_word) return EntryError::empty;
  std::string joined;
  for (const auto w : words) {
    if (!joined.empty()) joined.push_back(' ');
    joined += w;
  }
  bool bad = false;
  for_each_char(joined, [&](char32_t c, std::size_t, std::size_t) {
    bad = bad || std::u32string_view(U"\"(),:;<>[]`{}\u201C\u201D").find(c) != std::u32string_view::npos;
  });
  if (bad) return EntryError::bad_characters;
  if (char_count(joined) > 40) return EntryError::too_long;
  if (words.size() > 4) return EntryError::too_many_words;
  return joined;
}

std::variant<ValidEntry, EntryError> validate_entry(const std::optional<std::string>& heard, std::string_view written,
                                                    bool strict) {
  auto w = clean_entry_text(written);
  if (auto* e = std::get_if<EntryError>(&w)) return *e;
  ValidEntry entry{std::nullopt, std::get<std::string>(std::move(w))};
  if (heard) {
    auto h = clean_entry_text(*heard);
    if (auto* e = std::get_if<EntryError>(&h)) return *e;
    entry.heard = fold_dictionary_text(std::get<std::string>(h));
  }
  const auto folded_written = fold_dictionary_text(entry.written);
  bool exempt = false;
  if (!strict) {
    const auto first = text::decode_char(entry.written, 0).ch;
    exempt = u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_UPPERCASE) && all_words_known(folded_written);
  }
  if (exempt || !entry.heard) return entry;
  if (const auto ascii = ascii_word_form(entry.written); ascii && ascii->size() >= 5 && folded_written == *entry.heard) {
    entry.heard.reset();
    return entry;
  }
  if (all_words_known(*entry.heard) && all_words_known(entry.written)) return EntryError::sentence_dependent;
  return entry;
}

}  // namespace vireth::dictionary
