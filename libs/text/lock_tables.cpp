// The instruction kinds and the guards' shared word tables.
#include "text/lock_tables.h"

#include <array>

namespace vireth::text {
namespace {

constexpr std::array<std::string_view, 16> kTranslatePhrases = {
    "translate", "translated", "translation", "traduis", "traduire", "traduction", "traduce", "traducir",
    "traducción", "traduz", "traduzir", "tradução", "übersetze", "übersetz", "übersetzen", "übersetzung"};

constexpr std::array<std::string_view, 61> kShortenPhrases = {
    "shorten",  "shorter",  "summarize",   "summarise",  "summary",       "remove",         "delete",
    "cut",      "condense", "brief",       "briefer",    "drop",          "without",        "trim",
    "shrink",   "tighten",  "concise",     "reduce",     "omit",          "strip",          "tldr",
    "raccourcis", "raccourcir", "plus court", "plus courte", "résume",    "résumer",        "résumé",
    "supprime", "enlève",   "retire",      "sans",       "acorta",        "acortar",        "más corto",
    "más corta", "resume",  "resumir",     "resumen",    "quita",         "elimina",        "sin",
    "encurta",  "encurtar", "mais curto",  "mais curta", "resumo",        "tira",           "sem",
    "exclui",   "kürze",    "kürzer",      "kürzen",     "fasse",         "zusammen",       "zusammenfassung",
    "zusammenfassen", "entferne", "lösche", "ohne",      "streiche"};

constexpr std::array<std::string_view, 31> kExpandPhrases = {
    "expand",    "longer",    "elaborate",  "lengthen",   "extend",     "detailed",      "detail",
    "details",   "flesh out", "develop",    "développe",  "développer", "plus long",     "plus longue",
    "allonge",   "amplía",    "ampliar",    "más largo",  "más larga",  "desarrolla",    "expande",
    "expandir",  "mais longo", "mais longa", "amplia",    "desenvolve", "erweitere",     "erweitern",
    "ausführlicher", "länger", "ausbauen"};

constexpr std::array<std::string_view, 20> kPreambleHeads = {
    "here is", "here's",    "here are",   "sure",     "certainly",  "of course",  "okay",
    "voici",   "voilà",     "bien sûr",   "aquí está", "aquí tienes", "claro",    "aqui está",
    "aqui estão", "segue",  "hier ist",   "hier sind", "gerne",     "natürlich"};

constexpr std::array<std::string_view, 23> kLabelWords = {
    "text",     "version",   "translation", "result",    "rewrite",   "rewritten", "revised",  "transformed",
    "corrected", "edited",   "updated",     "polished",  "shortened", "it is",     "texte",    "traduction",
    "texto",    "traducción", "tradução",   "versión",   "versão",    "übersetzung", "fassung"};

constexpr std::array<std::string_view, 79> kLanguageNames = {
    "english",   "french",     "spanish",     "portuguese",   "german",       "italian",    "dutch",
    "chinese",   "mandarin",   "cantonese",   "japanese",     "korean",       "arabic",     "hindi",
    "russian",   "turkish",    "polish",      "swedish",      "greek",        "hebrew",     "ukrainian",
    "vietnamese", "thai",      "indonesian",  "yoruba",       "hausa",        "igbo",       "swahili",
    "pidgin",    "brazilian portuguese", "british english", "american english", "anglais", "français",
    "espagnol",  "portugais",  "allemand",    "italien",      "chinois",      "japonais",   "arabe",
    "russe",     "inglés",     "francés",     "español",      "portugués",    "alemán",     "italiano",
    "chino",     "japonés",    "ruso",        "inglês",       "francês",      "espanhol",   "português",
    "alemão",    "chinês",     "japonês",     "russo",        "englisch",     "englische",  "französisch",
    "französische", "spanisch", "spanische",  "deutsch",      "deutsche",     "portugiesisch",
    "portugiesische", "italienisch", "italienische", "chinesisch", "chinesische", "japanisch",
    "japanische", "arabisch",  "arabische",   "russisch",     "russische"};

constexpr std::array<std::string_view, 10> kTargetPrepositions = {"into", "to", "in",  "en", "al",
                                                                  "a",    "para", "em", "ins", "auf"};

constexpr std::array<std::string_view, 29> kArticles = {
    "a",  "an",  "the", "un",  "une", "le",  "la",   "les",  "l'",    "el",    "los",   "las",  "uno",  "una", "o",
    "os", "as",  "um",  "uma", "ein", "eine", "einen", "einer", "einem", "die", "der",  "das",  "den",  "dem"};

template <std::size_t N>
std::vector<std::string> folded_entries(const std::array<std::string_view, N>& entries) {
  std::vector<std::string> out;
  out.reserve(N);
  for (std::string_view e : entries) out.push_back(fold_accents_and_quotes(e));
  return out;
}

template <std::size_t N>
WordSet word_set(const std::array<std::string_view, N>& entries) {
  WordSet out;
  for (std::string_view e : entries)
    if (e.find(' ') == std::string_view::npos) out.insert(fold_accents_trimmed(e));
  return out;
}

bool has_phrase_run(const std::vector<std::string>& words, const PhraseList& phrases) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (longest_phrase_at(words, i, phrases)) return true;
  return false;
}

// A language name after a target preposition, articles between them skipped ("in the German").
bool names_target_language(const std::vector<std::string>& words, const LockTables& t) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!t.language_names.contains(words[i])) continue;
    std::size_t j = i;
    while (j > 0 && t.articles.contains(words[j - 1])) --j;
    if (j == 0) continue;
    if (t.target_prepositions.contains(words[j - 1])) return true;
  }
  return false;
}

}  // namespace

LockTables build_lock_tables() {
  LockTables t;
  t.translate_phrases = phrases_from(kTranslatePhrases);
  t.shorten_phrases = phrases_from(kShortenPhrases);
  t.expand_phrases = phrases_from(kExpandPhrases);
  t.preamble_heads = folded_entries(kPreambleHeads);
  t.label_words = folded_entries(kLabelWords);
  t.language_names = word_set(kLanguageNames);
  t.target_prepositions = word_set(kTargetPrepositions);
  t.articles = word_set(kArticles);
  return t;
}

const LockTables& lock_tables() {
  static const LockTables tables = build_lock_tables();
  return tables;
}

InstructionKind classify_instruction(std::string_view instruction) {
  const std::vector<std::string> words = token_texts(tokenise_words(instruction));
  InstructionKind kind;
  if (words.empty()) return kind;
  const LockTables& t = lock_tables();
  kind.translate = names_target_language(words, t) || has_phrase_run(words, t.translate_phrases);
  kind.shorten = has_phrase_run(words, t.shorten_phrases);
  kind.expand = has_phrase_run(words, t.expand_phrases);
  return kind;
}

}  // namespace vireth::text
