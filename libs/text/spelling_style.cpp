// The word families of the spelling tables, the English test and the conversion walk.
#include "text/spelling_style.h"

#include <algorithm>
#include <array>
#include <span>

#include "text/char_classes.h"
#include "text/locked_spans.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

// One -our stem with its own suffixes; "" is the bare word.
struct OurStem {
  std::string_view stem;
  std::size_t count;
  std::array<std::string_view, 12> suffixes;
};

struct SpellingPair {
  std::string_view british;
  std::string_view american;
};

constexpr std::array<std::string_view, 191> kIseStems = {
    "actual", "agon", "alphabet", "amort", "anglic", "antagon", "apolog", "atom", "author",
    "bapt", "brutal", "cannibal", "capital", "categor", "cauter", "central", "character",
    "civil", "colon", "commercial", "compartmental", "computer", "conceptual", "contextual",
    "critic", "crystall", "custom", "decentral", "decriminal", "dehuman", "demilitar",
    "democrat", "demon", "demoral", "deodor", "desensit", "destabil", "digit", "dramat",
    "econom", "emotional", "emphas", "empath", "energ", "epitom", "equal", "eulog", "evangel",
    "external", "familiar", "fantas", "fertil", "final", "formal", "fossil", "fratern",
    "galvan", "general", "global", "glamor", "harmon", "homogen", "hospital", "human", "hybrid",
    "hypnot", "hypothes", "ideal", "idol", "immortal", "immun", "incentiv", "individual",
    "industrial", "initial", "institutional", "internal", "italic", "item", "jeopard", "legal",
    "legitim", "lexical", "liberal", "lion", "liquid", "local", "magnet", "marginal",
    "material", "maxim", "mechan", "memor", "memorial", "mesmer", "metabol", "militar",
    "miniatur", "minim", "mobil", "modern", "monet", "monopol", "moral", "national", "natural",
    "neutral", "normal", "operational", "optim", "organ", "ostrac", "oxid", "parameter",
    "particular", "pasteur", "patron", "penal", "personal", "philosoph", "plagiar", "polar",
    "politic", "popular", "pressur", "priorit", "privat", "professional", "propagand",
    "proselyt", "public", "pulver", "radical", "random", "rational", "real", "recogn",
    "regular", "reorgan", "revital", "revolution", "rhapsod", "ritual", "romantic", "routin",
    "sanit", "satir", "scandal", "scrutin", "secular", "sensational", "sensit", "sentimental",
    "serial", "sermon", "social", "solemn", "special", "spiritual", "stabil", "standard",
    "steril", "stigmat", "styl", "subsid", "summar", "symbol", "sympath", "synchron",
    "systemat", "tantal", "tender", "terror", "theor", "trivial", "tyrann", "union", "urban",
    "util", "vandal", "vapor", "vector", "verbal", "victim", "visual", "vital", "vocal",
    "vulcan", "weather", "western", "winter",};
constexpr std::array<std::string_view, 7> kYseStems = {
    "anal", "paral", "catal", "breathal", "electrol", "hydrol", "dial",};
constexpr std::array<OurStem, 27> kOurStems = {{
    {"ard", 1, {""}},
    {"arb", 2, {"", "s"}},
    {"arm", 8, {"", "s", "ed", "ing", "y", "ies", "er", "ers"}},
    {"behavi", 7, {"", "s", "al", "ally", "ist", "ists", "ism"}},
    {"cand", 1, {""}},
    {"clam", 4, {"", "s", "ed", "ing"}},
    {"col", 12, {"", "s", "ed", "ing", "ings", "ful", "fully", "less", "ist", "ists", "ation", "way"}},
    {"demean", 2, {"", "s"}},
    {"endeav", 4, {"", "s", "ed", "ing"}},
    {"fav", 9, {"", "s", "ed", "ing", "able", "ably", "ite", "ites", "itism"}},
    {"ferv", 1, {""}},
    {"flav", 8, {"", "s", "ed", "ing", "ings", "ful", "less", "some"}},
    {"harb", 4, {"", "s", "ed", "ing"}},
    {"hon", 6, {"", "s", "ed", "ing", "able", "ably"}},
    {"hum", 5, {"", "s", "ed", "ing", "less"}},
    {"lab", 6, {"", "s", "ed", "ing", "er", "ers"}},
    {"neighb", 8, {"", "s", "ed", "ing", "hood", "hoods", "ly", "liness"}},
    {"od", 3, {"", "s", "less"}},
    {"parl", 2, {"", "s"}},
    {"rum", 3, {"", "s", "ed"}},
    {"sav", 6, {"", "s", "ed", "ing", "y", "ies"}},
    {"savi", 2, {"", "s"}},
    {"splend", 2, {"", "s"}},
    {"succ", 4, {"", "s", "ed", "ing"}},
    {"tum", 2, {"", "s"}},
    {"val", 1, {""}},
    {"vap", 2, {"", "s"}},
}};
constexpr std::array<std::string_view, 19> kReStems = {
    "cent", "theat", "fib", "lit", "calib", "sab", "somb", "spect", "scept", "lust", "meag",
    "mit", "och", "kilomet", "centimet", "millimet", "nanomet", "decilit", "millilit",};
constexpr std::array<std::string_view, 46> kDoubledLStems = {
    "travel", "cancel", "label", "model", "signal", "level", "fuel", "counsel", "marvel",
    "quarrel", "total", "channel", "dial", "equal", "funnel", "panel", "pencil", "rival",
    "shovel", "tunnel", "yodel", "snorkel", "grovel", "barrel", "bevel", "chisel", "dishevel",
    "duel", "enamel", "gambol", "initial", "jewel", "kennel", "libel", "marshal", "pedal",
    "revel", "spiral", "swivel", "towel", "unravel", "cudgel", "drivel", "refuel", "remodel",
    "relabel",};
constexpr std::array<SpellingPair, 113> kWordPairs = {{
    {"grey", "gray"}, {"greys", "grays"}, {"greyer", "grayer"}, {"greyest", "grayest"},
    {"greyish", "grayish"}, {"greying", "graying"}, {"greyed", "grayed"},
    {"greyness", "grayness"}, {"defence", "defense"}, {"defences", "defenses"},
    {"defenceless", "defenseless"}, {"offence", "offense"}, {"offences", "offenses"},
    {"pretence", "pretense"}, {"pretences", "pretenses"}, {"aluminium", "aluminum"},
    {"sulphur", "sulfur"}, {"sulphate", "sulfate"}, {"sulphates", "sulfates"},
    {"sulphide", "sulfide"}, {"mould", "mold"}, {"moulds", "molds"}, {"moulded", "molded"},
    {"moulding", "molding"}, {"mouldy", "moldy"}, {"moult", "molt"}, {"moulted", "molted"},
    {"moulting", "molting"}, {"smoulder", "smolder"}, {"smouldering", "smoldering"},
    {"smouldered", "smoldered"}, {"smoulders", "smolders"}, {"plough", "plow"},
    {"ploughs", "plows"}, {"ploughed", "plowed"}, {"ploughing", "plowing"},
    {"sceptic", "skeptic"}, {"sceptics", "skeptics"}, {"sceptical", "skeptical"},
    {"sceptically", "skeptically"}, {"scepticism", "skepticism"}, {"ageing", "aging"},
    {"paediatric", "pediatric"}, {"paediatrics", "pediatrics"},
    {"paediatrician", "pediatrician"}, {"paediatricians", "pediatricians"},
    {"encyclopaedia", "encyclopedia"}, {"encyclopaedias", "encyclopedias"},
    {"encyclopaedic", "encyclopedic"}, {"manoeuvre", "maneuver"}, {"manoeuvres", "maneuvers"},
    {"manoeuvred", "maneuvered"}, {"manoeuvring", "maneuvering"},
    {"manoeuvrable", "maneuverable"}, {"anaemia", "anemia"}, {"anaemic", "anemic"},
    {"anaesthetic", "anesthetic"}, {"anaesthetics", "anesthetics"},
    {"anaesthesia", "anesthesia"}, {"haemorrhage", "hemorrhage"}, {"haemoglobin", "hemoglobin"},
    {"leukaemia", "leukemia"}, {"orthopaedic", "orthopedic"}, {"orthopaedics", "orthopedics"},
    {"diarrhoea", "diarrhea"}, {"oesophagus", "esophagus"}, {"oestrogen", "estrogen"},
    {"foetus", "fetus"}, {"foetal", "fetal"}, {"gynaecology", "gynecology"},
    {"gynaecologist", "gynecologist"}, {"oedema", "edema"}, {"catalogue", "catalog"},
    {"catalogues", "catalogs"}, {"catalogued", "cataloged"}, {"cataloguing", "cataloging"},
    {"analogue", "analog"}, {"analogues", "analogs"}, {"jewellery", "jewelry"},
    {"woollen", "woolen"}, {"marvellous", "marvelous"}, {"marvellously", "marvelously"},
    {"counsellor", "counselor"}, {"counsellors", "counselors"}, {"enrol", "enroll"},
    {"enrols", "enrolls"}, {"enrolment", "enrollment"}, {"enrolments", "enrollments"},
    {"fulfil", "fulfill"}, {"fulfils", "fulfills"}, {"fulfilment", "fulfillment"},
    {"instalment", "installment"}, {"instalments", "installments"}, {"skilful", "skillful"},
    {"skilfully", "skillfully"}, {"wilful", "willful"}, {"wilfully", "willfully"},
    {"instil", "instill"}, {"instils", "instills"}, {"distil", "distill"},
    {"distils", "distills"}, {"pyjamas", "pajamas"}, {"cosy", "cozy"}, {"cosier", "cozier"},
    {"cosiest", "coziest"}, {"cosiness", "coziness"}, {"artefact", "artifact"},
    {"artefacts", "artifacts"}, {"aeroplane", "airplane"}, {"aeroplanes", "airplanes"},
    {"liquorice", "licorice"}, {"moustache", "mustache"}, {"moustaches", "mustaches"},
}};
constexpr std::array<SpellingPair, 19> kOneWayPairs = {{
    {"programme", "program"}, {"programmes", "programs"}, {"cheque", "check"},
    {"cheques", "checks"}, {"chequebook", "checkbook"}, {"tyre", "tire"}, {"tyres", "tires"},
    {"draught", "draft"}, {"draughts", "drafts"}, {"judgement", "judgment"},
    {"judgements", "judgments"}, {"acknowledgement", "acknowledgment"},
    {"acknowledgements", "acknowledgments"}, {"metre", "meter"}, {"metres", "meters"},
    {"kerb", "curb"}, {"kerbs", "curbs"}, {"annexe", "annex"}, {"yoghurt", "yogurt"},
}};
constexpr std::array<std::string_view, 70> kCommonWords = {
    "the", "a", "an", "and", "to", "of", "in", "is", "are", "was", "were", "i", "you", "he",
    "she", "it", "we", "they", "for", "on", "with", "at", "by", "this", "that", "be", "have",
    "has", "had", "will", "would", "can", "could", "please", "my", "your", "our", "their",
    "not", "do", "does", "did", "from", "as", "or", "but", "me", "him", "her", "us", "them",
    "if", "so", "what", "when", "there", "here", "all", "about", "been", "should", "just",
    "it's", "i'm", "don't", "thanks", "hi", "dear", "best", "regards",};

static_assert(kIseStems.back() == "winter" && kYseStems.back() == "dial" && kOurStems.back().stem == "vap" &&
              kReStems.back() == "millilit" && kDoubledLStems.back() == "relabel" &&
              kWordPairs.back().british == "moustaches" && kOneWayPairs.back().british == "yoghurt" &&
              kCommonWords.back() == "regards");

constexpr std::array<std::string_view, 10> kIseSuffixes = {"e", "ed", "es", "ing", "ation", "ations", "ational", "er", "ers", "able"};
constexpr std::array<std::string_view, 5> kYseSuffixes = {"e", "ed", "ing", "er", "ers"};

std::string cat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s(a);
  s += b;
  s += c;
  return s;
}

SpellingTables build_tables() {
  SpellingTables t;
  auto both = [&](std::string british, std::string american) {
    if (british == american) return;
    t.american_to_british[american] = british;
    t.british_to_american[std::move(british)] = std::move(american);
  };
  for (std::string_view stem : kIseStems)
    for (std::string_view suffix : kIseSuffixes) both(cat(stem, "is", suffix), cat(stem, "iz", suffix));
  for (std::string_view stem : kYseStems)
    for (std::string_view suffix : kYseSuffixes) both(cat(stem, "ys", suffix), cat(stem, "yz", suffix));
  for (const OurStem& s : kOurStems)
    for (std::size_t k = 0; k < s.count; ++k) both(cat(s.stem, "our", s.suffixes[k]), cat(s.stem, "or", s.suffixes[k]));
  for (std::string_view stem : kReStems) {
    both(cat(stem, "re"), cat(stem, "er"));
    both(cat(stem, "res"), cat(stem, "ers"));
    both(cat(stem, "red"), cat(stem, "ered"));
    both(cat(stem, "ring"), cat(stem, "ering"));
  }
  for (std::string_view stem : kDoubledLStems) {
    both(cat(stem, "led"), cat(stem, "ed"));
    both(cat(stem, "ling"), cat(stem, "ing"));
    both(cat(stem, "ler"), cat(stem, "er"));
    both(cat(stem, "lers"), cat(stem, "ers"));
  }
  for (const SpellingPair& p : kWordPairs) both(std::string(p.british), std::string(p.american));
  for (const SpellingPair& p : kOneWayPairs) t.british_to_american[std::string(p.british)] = std::string(p.american);
  return t;
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The placeholder form whose marks the text does not contain, or -1 when every form clashes.
int placeholder_form(std::string_view text) {
  if (text.find("[[") == std::string_view::npos && text.find("]]") == std::string_view::npos) return 0;
  if (text.find("{{") == std::string_view::npos && text.find("}}") == std::string_view::npos) return 1;
  if (text.find("\u27E6") == std::string_view::npos && text.find("\u27E7") == std::string_view::npos) return 2;
  for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1))
    if (at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') return -1;
  return 3;
}

bool blocks_candidate(char32_t c) {
  return is_alphanumeric(c) || c == '#' || c == '/' || c == '@' || c == '\\' || c == '_';
}

// Whether a capitalised word at byte `pos` starts a sentence.
bool at_sentence_start(std::string_view text, std::size_t pos) {
  static constexpr std::u32string_view kOpening = U"\"'([\u2018\u201C";
  static constexpr std::u32string_view kEnds = U"!*-.:>?\u2022";
  while (pos > 0) {
    pos = previous_char_start(text, pos);
    const char32_t c = decode_char(text, pos).ch;
    if (c == '\n') return true;
    if (kEnds.find(c) != std::u32string_view::npos) return true;
    if (!is_white_space(c) && kOpening.find(c) == std::u32string_view::npos) return false;
  }
  return true;
}

std::string converted_run(std::string_view text, std::size_t start, std::string_view run,
                          const std::unordered_map<std::string, std::string>& map) {
  const auto it = map.find(ascii_lower(run));
  if (it == map.end()) return std::string(run);
  const std::string& value = it->second;
  if (!is_ascii_upper(run[0])) return value;
  if (run.size() >= 2 && std::all_of(run.begin(), run.end(), is_ascii_upper)) {
    std::string upper = value;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return upper;
  }
  if (!at_sentence_start(text, start)) return std::string(run);
  return shape::capitalise_first_char(std::string(1, static_cast<char>(value[0] - 32)), std::string_view(value).substr(1));
}

}  // namespace

const SpellingTables& spelling_style_tables() {
  static const SpellingTables tables = build_tables();
  return tables;
}

std::vector<std::string> style_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char32_t c : to_scalars(text)) {
    if (is_letter(c) || c == '\'' || c == U'\u2019') {
      append_char(current, c == U'\u2019' ? U'\'' : c);
    } else if (!current.empty()) {
      words.push_back(lowercase_full(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(lowercase_full(current));
  return words;
}

bool is_common_english_word(std::string_view word) {
  return std::find(kCommonWords.begin(), kCommonWords.end(), word) != kCommonWords.end();
}

bool looks_english(std::string_view text) {
  std::size_t letters = 0;
  std::size_t non_ascii = 0;
  for (char32_t c : to_scalars(text)) {
    if (!is_letter(c)) continue;
    ++letters;
    if (c > 0x7F) ++non_ascii;
  }
  if (letters == 0 || letters < 10 * non_ascii) return false;
  const std::vector<std::string> words = style_words(text);
  const auto common = static_cast<std::size_t>(std::count_if(
      words.begin(), words.end(), [](const std::string& w) { return is_common_english_word(w); }));
  if (words.size() > 6) return common * 100 >= words.size() * 15;
  if (common > 0) return true;
  const SpellingTables& t = spelling_style_tables();
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
    return t.british_to_american.contains(w) || t.american_to_british.contains(w);
  });
}

std::string apply_spelling_style(std::string_view text, bool american) {
  if (text.empty()) return {};
  const SpellingTables& tables = spelling_style_tables();
  const int form = placeholder_form(text);
  if (form < 0) return std::string(text);
  const LockedText locked = collect_locked_spans(text, static_cast<PlaceholderStyle>(form));
  const std::string& masked = locked.text;
  const auto& map = american ? tables.british_to_american : tables.american_to_british;
  std::string out;
  std::size_t i = 0;
  while (i < masked.size()) {
    if (!is_ascii_letter(static_cast<unsigned char>(masked[i]))) {
      out += masked[i++];
      continue;
    }
    std::size_t end = i;
    while (end < masked.size() && is_ascii_letter(static_cast<unsigned char>(masked[end]))) ++end;
    const std::string_view run = std::string_view(masked).substr(i, end - i);
    bool candidate = true;
    if (i > 0 && blocks_candidate(decode_char(masked, previous_char_start(masked, i)).ch)) candidate = false;
    if (end < masked.size()) {
      const DecodedChar after = decode_char(masked, end);
      if (blocks_candidate(after.ch)) candidate = false;
      if (after.ch == '.' && end + 1 < masked.size() && is_alphanumeric(decode_char(masked, end + 1).ch))
        candidate = false;
    }
    out += candidate ? converted_run(masked, i, run, map) : std::string(run);
    i = end;
  }
  for (const LockedSpan& span : locked.locks) out = shape::replace_all(out, span.token, span.value);
  return out;
}

}  // namespace vireth::text
