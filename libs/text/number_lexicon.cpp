// The number-word lists and the order in which they fill the lexicon.
#include "text/number_lexicon.h"

#include <algorithm>
#include <array>

#include "text/fold.h"

namespace vireth::text {
namespace {

using Cardinals = std::array<std::string_view, 20>;

constexpr Cardinals kEnglish = {"zero",    "one",     "two",       "three",    "four",    "five",    "six",
                                "seven",   "eight",   "nine",      "ten",      "eleven",  "twelve",  "thirteen",
                                "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
constexpr Cardinals kFrench = {"zéro", "un",     "deux",  "trois",    "quatre",   "cinq",   "six",
                               "sept", "huit",   "neuf",  "dix",      "onze",     "douze",  "treize",
                               "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"};
constexpr Cardinals kSpanish = {"cero",  "uno",     "dos",        "tres",       "cuatro",    "cinco",  "seis",
                                "siete", "ocho",    "nueve",      "diez",       "once",      "doce",   "trece",
                                "catorce", "quince", "dieciséis", "diecisiete", "dieciocho", "diecinueve"};
constexpr Cardinals kPortuguese = {"zero", "um",      "dois",   "três",      "quatro",    "cinco",  "seis",
                                   "sete", "oito",    "nove",   "dez",       "onze",      "doze",   "treze",
                                   "catorze", "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
constexpr Cardinals kGerman = {"null",  "eins",   "zwei",     "drei",     "vier",     "fünf",     "sechs",
                               "sieben", "acht",  "neun",     "zehn",     "elf",      "zwölf",    "dreizehn",
                               "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"};

struct Tens {
  std::string_view word;
  std::int32_t value;
};

constexpr std::array<Tens, 8> kEnglishTens = {{{"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fifty", 50},
                                               {"sixty", 60}, {"seventy", 70}, {"eighty", 80}, {"ninety", 90}}};
constexpr std::array<Tens, 5> kFrenchTens = {{{"vingt", 20}, {"trente", 30}, {"quarante", 40}, {"cinquante", 50},
                                              {"soixante", 60}}};
constexpr std::array<Tens, 4> kSwissBelgianTens = {{{"septante", 70}, {"huitante", 80}, {"octante", 80}, {"nonante", 90}}};
constexpr std::array<std::string_view, 10> kSoixanteUnits = {"dix",      "onze",     "douze",  "treize",   "quatorze",
                                                             "quinze",   "seize",    "dix-sept", "dix-huit", "dix-neuf"};
constexpr std::array<std::string_view, 10> kSpanishTwenties = {
    "veinte", "veintiuno", "veintidós", "veintitrés", "veinticuatro", "veinticinco", "veintiséis", "veintisiete",
    "veintiocho", "veintinueve"};
constexpr std::array<Tens, 7> kSpanishTens = {{{"treinta", 30}, {"cuarenta", 40}, {"cincuenta", 50}, {"sesenta", 60},
                                               {"setenta", 70}, {"ochenta", 80}, {"noventa", 90}}};
constexpr std::array<Tens, 8> kPortugueseTens = {{{"vinte", 20}, {"trinta", 30}, {"quarenta", 40}, {"cinquenta", 50},
                                                  {"sessenta", 60}, {"setenta", 70}, {"oitenta", 80}, {"noventa", 90}}};
constexpr std::array<Tens, 8> kGermanTens = {{{"zwanzig", 20}, {"dreißig", 30}, {"vierzig", 40}, {"fünfzig", 50},
                                              {"sechzig", 60}, {"siebzig", 70}, {"achtzig", 80}, {"neunzig", 90}}};
constexpr std::array<std::string_view, 9> kGermanUnits = {"ein",   "zwei", "drei", "vier", "fünf",
                                                          "sechs", "sieben", "acht", "neun"};

constexpr std::array<Tens, 35> kExtraWords = {{
    {"hundred", 100},   {"one hundred", 100}, {"a hundred", 100}, {"thousand", 1000}, {"one thousand", 1000},
    {"a thousand", 1000}, {"une", 1},         {"cent", 100},      {"mille", 1000},    {"septante", 70},
    {"huitante", 80},   {"octante", 80},      {"nonante", 90},    {"un", 1},          {"una", 1},
    {"veintiún", 21},   {"cien", 100},        {"ciento", 100},    {"mil", 1000},      {"uma", 1},
    {"duas", 2},        {"quatorze", 14},     {"dezasseis", 16},  {"dezassete", 17},  {"dezanove", 19},
    {"cem", 100},       {"cento", 100},       {"ein", 1},         {"eine", 1},        {"zwo", 2},
    {"dreissig", 30},   {"hundert", 100},     {"einhundert", 100}, {"tausend", 1000}, {"eintausend", 1000}}};

constexpr std::array<std::string_view, 16> kAmbiguousWords = {"one",  "un",  "une",  "uno",  "una",  "um",
                                                              "uma",  "ein", "eine", "neuf", "elf",  "null",
                                                              "cent", "once", "quince", "seize"};

using WordMap = std::unordered_map<std::string, std::int32_t>;

void insert_cardinals(WordMap& map, const Cardinals& words) {
  for (std::size_t i = 0; i < words.size(); ++i) lexicon_insert(map, words[i], static_cast<std::int32_t>(i));
}

// The tens word, then "<tens><joiner><unit>" for each unit (values 1 up from `first_unit`).
void insert_compounds(WordMap& map, std::string_view tens, std::int32_t value, std::string_view joiner,
                      const Cardinals& units, std::size_t first, std::size_t last) {
  for (std::size_t u = first; u <= last; ++u)
    lexicon_insert(map, std::string(tens) + std::string(joiner) + std::string(units[u]),
                   value + static_cast<std::int32_t>(u));
}

}  // namespace

std::string lexicon_key(std::string_view phrase) {
  std::string key = fold_accents_and_quotes(phrase);
  std::replace(key.begin(), key.end(), '-', ' ');
  return key;
}

void lexicon_insert(WordMap& map, std::string_view phrase, std::int32_t value) {
  map.try_emplace(lexicon_key(phrase), value);
}

void lexicon_insert_tens(WordMap& map, std::string_view tens, std::int32_t value) {
  lexicon_insert(map, tens, value);
  lexicon_insert(map, std::string(tens) + " et un", value + 1);
  lexicon_insert(map, std::string(tens) + " et une", value + 1);
  insert_compounds(map, tens, value, " ", kFrench, 2, 9);
}

std::unordered_set<std::string> ambiguous_number_words() {
  std::unordered_set<std::string> out;
  for (std::string_view w : kAmbiguousWords) out.insert(lexicon_key(w));
  return out;
}

NumberLexicon build_number_lexicon() {
  NumberLexicon lex;
  WordMap& map = lex.words;
  insert_cardinals(map, kEnglish);
  for (const Tens& t : kEnglishTens) {
    lexicon_insert(map, t.word, t.value);
    insert_compounds(map, t.word, t.value, " ", kEnglish, 1, 9);
  }
  insert_cardinals(map, kFrench);
  for (const Tens& t : kFrenchTens) lexicon_insert_tens(map, t.word, t.value);
  for (const Tens& t : kSwissBelgianTens) lexicon_insert_tens(map, t.word, t.value);
  lexicon_insert(map, "soixante et onze", 71);
  for (std::size_t i = 0; i < kSoixanteUnits.size(); ++i)
    lexicon_insert(map, std::string("soixante ") + std::string(kSoixanteUnits[i]), 70 + static_cast<std::int32_t>(i));
  lexicon_insert(map, "quatre-vingts", 80);
  lexicon_insert(map, "quatre-vingt", 80);
  insert_compounds(map, "quatre-vingt", 80, " ", kFrench, 1, 19);
  insert_cardinals(map, kSpanish);
  for (std::size_t i = 0; i < kSpanishTwenties.size(); ++i) lexicon_insert(map, kSpanishTwenties[i], 20 + static_cast<std::int32_t>(i));
  for (const Tens& t : kSpanishTens) {
    lexicon_insert(map, t.word, t.value);
    lexicon_insert(map, std::string(t.word) + " y un", t.value + 1);
    lexicon_insert(map, std::string(t.word) + " y una", t.value + 1);
    insert_compounds(map, t.word, t.value, " y ", kSpanish, 1, 9);
  }
  insert_cardinals(map, kPortuguese);
  for (const Tens& t : kPortugueseTens) {
    lexicon_insert(map, t.word, t.value);
    lexicon_insert(map, std::string(t.word) + " e uma", t.value + 1);
    lexicon_insert(map, std::string(t.word) + " e duas", t.value + 2);
    insert_compounds(map, t.word, t.value, " e ", kPortuguese, 1, 9);
  }
  insert_cardinals(map, kGerman);
  for (const Tens& t : kGermanTens) {
    lexicon_insert(map, t.word, t.value);
    for (std::size_t u = 0; u < kGermanUnits.size(); ++u)
      lexicon_insert(map, std::string(kGermanUnits[u]) + "und" + std::string(t.word), t.value + 1 + static_cast<std::int32_t>(u));
  }
  for (const Tens& t : kExtraWords) lexicon_insert(map, t.word, t.value);
  for (const auto& [key, value] : map)
    lex.max_words = std::max(lex.max_words, static_cast<std::size_t>(std::count(key.begin(), key.end(), ' ')) + 1);
  lex.ambiguous = ambiguous_number_words();
  lex.ambiguous.insert("tres");
  return lex;
}

const NumberLexicon& number_lexicon() {
  static const NumberLexicon lexicon = build_number_lexicon();
  return lexicon;
}

}  // namespace vireth::text
