// The morphological fallback: an unknown word pronounced from its known parts (see morphology.h).
#include "audio/voice/natural/g2p/morphology/morphology.h"

#include <algorithm>

namespace vireth::voice {

const std::array<Affix, 14> WORD_SUFFIXES = {{
    {"ing", "i0X"},
    {"ly", "Lj0"},
    {"ness", "Nc0S"},
    {"less", "Lc0S"},
    {"ful", "Fc0L"},
    {"ment", "Mc0NT"},
    {"able", "c0Bc0L"},
    {"ers", "h0Z"},
    {"er", "h0"},
    {"est", "c0ST"},
    {"ism", "i2Zc0M"},
    {"ist", "c0ST"},
    {"ship", "Qi2P"},
    {"hood", "Hm2D"},
}};

const std::array<Affix, 12> WORD_PREFIXES = {{
    {"un", "c0N"},
    {"re", "Rj2"},
    {"pre", "PRj2"},
    {"non", "Na2N"},
    {"over", "k2Vh0"},
    {"under", "c2NDh0"},
    {"out", "e2T"},
    {"mis", "Mi2S"},
    {"dis", "Di2S"},
    {"anti", "b2NTj0"},
    {"multi", "Mc2LTj0"},
    {"self", "Sg2LF"},
}};

namespace {

std::optional<Pronunciation> direct(const PronunciationLexicon* lexicon, std::string_view word) {
  if (!lexicon) return std::nullopt;
  if (const Pronunciation* codes = lexicon->find(word)) return *codes;
  return std::nullopt;
}

// The lexicon entry, else (two levels deep at most) the word's own decomposition.
std::optional<Pronunciation> look_up(const PronunciationLexicon* lexicon, std::string_view word, int depth) {
  if (auto codes = direct(lexicon, word)) return codes;
  if (depth <= 1) return decompose_word(lexicon, word, depth + 1);
  return std::nullopt;
}

Pronunciation codes_of(std::string_view code_text) { return parse_phoneme_code(code_text).value_or(Pronunciation{}); }

void append_codes(Pronunciation& codes, std::string_view code_text) {
  const Pronunciation more = codes_of(code_text);
  codes.insert(codes.end(), more.begin(), more.end());
}

std::optional<Pronunciation> with_plural(std::optional<Pronunciation> codes) {
  if (codes) plural_suffix(*codes);
  return codes;
}

bool last_letter_in(const Pronunciation& codes, std::string_view letters) {
  return !codes.empty() && letters.find(codes.back().letter) != std::string_view::npos;
}

}  // namespace

void plural_suffix(Pronunciation& codes) {
  if (last_letter_in(codes, "CJOQSZ"))
    append_codes(codes, "i0Z");
  else if (last_letter_in(codes, "FKPTU"))
    append_codes(codes, "S");
  else
    append_codes(codes, "Z");
}

void past_suffix(Pronunciation& codes) {
  if (last_letter_in(codes, "CFKPQSU"))
    append_codes(codes, "T");
  else if (last_letter_in(codes, "DT"))
    append_codes(codes, "i0D");
  else
    append_codes(codes, "D");
}

void append_demoted(Pronunciation& codes, const Pronunciation& part) {
  for (PhonemeCode code : part) {
    if (is_vowel_code(code) && code.stress == 1) code.stress = 2;
    codes.push_back(code);
  }
}

std::optional<Pronunciation> lookup_stem(const PronunciationLexicon* lexicon, std::string_view stem, int depth) {
  if (auto codes = look_up(lexicon, stem, depth)) return codes;
  if (auto codes = look_up(lexicon, std::string(stem) + "e", depth)) return codes;
  if (stem.size() >= 3 && stem[stem.size() - 1] == stem[stem.size() - 2])
    if (auto codes = look_up(lexicon, stem.substr(0, stem.size() - 1), depth)) return codes;
  if (stem.ends_with('i'))
    if (auto codes = look_up(lexicon, std::string(stem.substr(0, stem.size() - 1)) + "y", depth)) return codes;
  return std::nullopt;
}

std::optional<Pronunciation> decompose_word(const PronunciationLexicon* lexicon, std::string_view word, int depth) {
  if (word.size() < 4 || std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  const std::size_t n = word.size();
  if (word.ends_with("'s") || word.ends_with("s'")) return with_plural(look_up(lexicon, word.substr(0, n - 2), depth));
  if (word.ends_with("ies"))
    if (auto codes = with_plural(look_up(lexicon, std::string(word.substr(0, n - 3)) + "y", depth))) return codes;
  if (word.ends_with("es") && std::string_view("xzsh").find(word[n - 3]) != std::string_view::npos)
    if (auto codes = with_plural(look_up(lexicon, word.substr(0, n - 2), depth))) return codes;
  if (word.ends_with('s') && !word.ends_with("ss"))
    if (auto codes = with_plural(look_up(lexicon, word.substr(0, n - 1), depth))) return codes;
  if (word.ends_with("ed")) {
    if (auto codes = lookup_stem(lexicon, word.substr(0, n - 2), depth)) {
      past_suffix(*codes);
      return codes;
    }
  }
  for (const auto& suffix : WORD_SUFFIXES) {
    if (!word.ends_with(suffix.spelling) || n - suffix.spelling.size() < 2) continue;
    if (auto codes = lookup_stem(lexicon, word.substr(0, n - suffix.spelling.size()), depth)) {
      append_codes(*codes, suffix.code);
      return codes;
    }
  }
  for (const auto& prefix : WORD_PREFIXES) {
    if (!word.starts_with(prefix.spelling) || n - prefix.spelling.size() < 3) continue;
    if (auto rest = look_up(lexicon, word.substr(prefix.spelling.size()), depth)) {
      Pronunciation codes = codes_of(prefix.code);
      codes.insert(codes.end(), rest->begin(), rest->end());
      return codes;
    }
  }
  for (std::size_t k = n - 3; k >= 3; --k) {
    const auto first = direct(lexicon, word.substr(0, k));
    if (!first) continue;
    if (const auto second = direct(lexicon, word.substr(k))) {
      Pronunciation codes = *first;
      append_demoted(codes, *second);
      return codes;
    }
  }
  return std::nullopt;
}

std::optional<Pronunciation> decompose_word(std::string_view word, int depth) {
  return decompose_word(loaded_lexicon(), word, depth);
}

}  // namespace vireth::voice
