// The facts word tables as built-in constants.
#include "knowledge/facts/word_tables.h"

#include <algorithm>
#include <array>

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

constexpr std::array kLeadInPhrases = {"tell me"sv, "can you tell me"sv, "could you tell me"sv, "please tell me"sv, "do you know"sv, "i want to know"sv, "i would like to know"sv, "id like to know"sv, "i d like to know"sv, "let me know"sv, "give me"sv, "remind me"sv, "right now"sv, "at the moment"sv, "at present"sv, "these days"sv, "as of now"sv, "as of today"sv, "by the way"sv, "i wonder"sv, "i was wondering"sv, "do you know who"sv, "tell us"sv, "abeg tell me"sv};
constexpr std::array kQuestionFillers = {"who"sv, "whos"sv, "what"sv, "whats"sv, "which"sv, "where"sv, "wheres"sv, "is"sv, "are"sv, "the"sv, "a"sv, "an"sv, "of"sv, "in"sv, "for"sv, "s"sv, "current"sv, "currently"sv, "now"sv, "presently"sv, "today"sv, "at"sv, "moment"sv, "serving"sv, "sitting"sv, "incumbent"sv, "name"sv, "please"sv, "pls"sv, "plz"sv, "kindly"sv, "our"sv, "its"sv, "called"sv, "exactly"sv, "actually"sv, "really"sv, "still"sv, "so"sv, "ok"sv, "okay"sv, "hey"sv, "hi"sv, "hello"sv, "vireth"sv, "quick"sv, "question"sv, "again"sv, "official"sv, "officially"sv, "do"sv, "does"sv, "you"sv, "your"sv, "i"sv, "me"sv, "can"sv, "could"sv, "would"sv, "want"sv, "like"sv, "to"sv, "and"sv, "these"sv, "days"sv, "nowadays"sv, "by"sv, "as"sv, "right"sv, "present"sv, "there"sv, "if"sv, "sure"sv, "na"sv, "wetin"sv, "dey"sv, "be"sv, "abeg"sv, "wey"sv, "don"sv, "abi"sv, "una"sv, "e"sv, "dem"sv, "for"sv, "qui"sv, "quel"sv, "quelle"sv, "quels"sv, "quelles"sv, "est"sv, "sont"sv, "le"sv, "la"sv, "les"sv, "l"sv, "de"sv, "du"sv, "des"sv, "d"sv, "en"sv, "au"sv, "aux"sv, "actuel"sv, "actuelle"sv, "actuellement"sv, "maintenant"sv, "aujourd"sv, "hui"sv, "c"sv, "ce"sv, "qu"sv, "que"sv, "il"sv, "elle"sv, "y"sv, "t"sv, "svp"sv, "vous"sv, "plait"sv, "dites"sv, "moi"sv, "pouvez"sv, "peux"sv, "tu"sv, "dire"sv, "sais"sv, "savez"sv, "combien"sv, "a"sv, "quien"sv, "quienes"sv, "cual"sv, "cuales"sv, "es"sv, "son"sv, "el"sv, "los"sv, "las"sv, "del"sv, "actual"sv, "actualmente"sv, "ahora"sv, "hoy"sv, "por"sv, "favor"sv, "dime"sv, "puedes"sv, "decirme"sv, "hay"sv, "tiene"sv, "cuantos"sv, "cuantas"sv, "sabes"sv, "quem"sv, "qual"sv, "quais"sv, "o"sv, "os"sv, "as"sv, "do"sv, "da"sv, "dos"sv, "das"sv, "em"sv, "no"sv, "atual"sv, "atualmente"sv, "agora"sv, "hoje"sv, "diga"sv, "me"sv, "tem"sv, "ha"sv, "quantos"sv, "quantas"sv, "sabe"sv, "wer"sv, "was"sv, "welche"sv, "welcher"sv, "welches"sv, "ist"sv, "sind"sv, "der"sv, "die"sv, "das"sv, "den"sv, "dem"sv, "von"sv, "im"sv, "aktuell"sv, "aktuelle"sv, "aktueller"sv, "derzeit"sv, "zurzeit"sv, "jetzt"sv, "heute"sv, "bitte"sv, "wie"sv, "viele"sv, "hat"sv, "gibt"sv, "sag"sv, "mir"sv, "chi"sv, "quale"sv, "il"sv, "lo"sv, "gli"sv, "di"sv, "della"sv, "dello"sv, "dei"sv, "degli"sv, "delle"sv, "attuale"sv, "ora"sv, "oggi"sv, "kini"sv, "ki"sv, "ni"sv, "tani"sv, "ta"sv, "orile"sv, "ede"sv, "orileede"sv, "ti"sv, "se"sv, "n"sv, "je"sv, "ewo"sv, "menene"sv, "mene"sv, "ne"sv, "wane"sv, "wace"sv, "ce"sv, "kasar"sv, "yanzu"sv, "nani"sv, "nini"sv, "wa"sv, "ya"sv, "gani"sv, "sasa"sv, "nchi"sv, "onye"sv, "bu"sv, "gini"sv, "nke"sv};
constexpr std::array kQuestionWords = {"who"sv, "whos"sv, "what"sv, "whats"sv, "which"sv, "where"sv, "wheres"sv, "name"sv, "how"sv, "qui"sv, "quel"sv, "quelle"sv, "quels"sv, "quelles"sv, "combien"sv, "quien"sv, "quienes"sv, "cual"sv, "cuales"sv, "que"sv, "cuantos"sv, "cuantas"sv, "quem"sv, "qual"sv, "quais"sv, "quantos"sv, "quantas"sv, "wer"sv, "was"sv, "welche"sv, "welcher"sv, "welches"sv, "wie"sv, "chi"sv, "quale"sv, "kini"sv, "tani"sv, "wetin"sv, "wane"sv, "wace"sv, "menene"sv, "mene"sv, "nani"sv, "nini"sv, "gani"sv, "onye"sv, "gini"sv, "tell"sv, "know"sv};
constexpr std::array kStrongQuestionWords = {"qui"sv, "quel"sv, "quelle"sv, "quels"sv, "quelles"sv, "combien"sv, "quien"sv, "quienes"sv, "cual"sv, "cuales"sv, "cuantos"sv, "cuantas"sv, "quem"sv, "qual"sv, "quais"sv, "quantos"sv, "quantas"sv, "wer"sv, "welche"sv, "welcher"sv, "welches"sv, "du"sv, "del"sv, "hay"sv, "von"sv, "ist"sv, "est"sv, "dime"sv};
constexpr std::array kEnglishQuestionWords = {"is"sv, "of"sv, "who"sv, "the"sv, "how"sv, "what"sv, "whos"sv, "which"sv, "where"sv, "whats"sv};
constexpr std::array kPlaceQualifiers = {"north"sv, "south"sv, "east"sv, "west"sv, "central"sv, "centre"sv, "center"sv, "northern"sv, "southern"sv, "eastern"sv, "western"sv, "new"sv, "great"sv, "greater"sv, "upper"sv, "lower"sv, "old"sv, "us"sv, "it"sv, "my"sv, "me"sv, "or"sv, "not"sv, "will"sv, "all"sv, "one"sv, "first"sv, "last"sv, "best"sv, "good"sv, "big"sv, "small"sv, "free"sv, "high"sv, "low"sv, "man"sv, "woman"sv, "people"sv, "time"sv, "code"sv, "money"sv, "world"sv, "city"sv, "state"sv};
constexpr std::array kNameSkipWords = {"the"sv, "of"sv, "in"sv, "s"sv, "de"sv, "du"sv, "des"sv, "d"sv, "la"sv, "le"sv, "les"sv, "l"sv, "el"sv, "del"sv, "do"sv, "da"sv, "dos"sv, "das"sv, "von"sv, "der"sv, "die"sv, "das"sv, "a"sv, "current"sv, "now"sv, "today"sv, "for"sv, "please"sv, "pls"sv};
constexpr std::array kWindowStartBarred = {"a"sv, "s"sv, "and"sv, "for"sv, "are"sv, "des"sv, "del"sv, "von"sv, "of"sv, "in"sv, "is"sv, "to"sv, "an"sv, "or"sv, "de"sv, "du"sv, "la"sv, "le"sv, "el"sv, "do"sv, "da"sv};
constexpr std::array<KindWord, 28> kKindWords = {{{"country"sv, "country"sv}, {"nation"sv, "country"sv}, {"pays"sv, "country"sv}, {"pais"sv, "country"sv}, {"land"sv, "country"sv}, {"state"sv, "region"sv}, {"province"sv, "region"sv}, {"region"sv, "region"sv}, {"county"sv, "region"sv}, {"governorate"sv, "region"sv}, {"prefecture"sv, "region"sv}, {"territory"sv, "region"sv}, {"estado"sv, "region"sv}, {"etat"sv, "region"sv}, {"city"sv, "city"sv}, {"town"sv, "city"sv}, {"ville"sv, "city"sv}, {"ciudad"sv, "city"sv}, {"cidade"sv, "city"sv}, {"stadt"sv, "city"sv}, {"company"sv, "company"sv}, {"firm"sv, "company"sv}, {"corporation"sv, "company"sv}, {"inc"sv, "company"sv}, {"entreprise"sv, "company"sv}, {"empresa"sv, "company"sv}, {"organization"sv, "body"sv}, {"organisation"sv, "body"sv}}};
constexpr std::array kCue0 = {"drive"sv, "drives"sv, "driving"sv, "they"sv, "people"sv, "on"sv, "cars"sv, "car"sv, "side"sv, "road"sv};
constexpr std::array kCue1 = {"use"sv, "uses"sv, "used"sv, "they"sv, "people"sv, "money"sv, "spend"sv, "local"sv, "national"sv};
constexpr std::array kCue2 = {"speak"sv, "spoken"sv, "speaks"sv, "they"sv, "people"sv, "language"sv, "languages"sv, "main"sv, "national"sv};
constexpr std::array kCue3 = {"live"sv, "lives"sv, "living"sv, "many"sv, "people"sv, "total"sv, "number"sv, "citizens"sv, "how"sv, "estimated"sv};
constexpr std::array kCue4 = {"call"sv, "calling"sv, "dial"sv, "dialing"sv, "dialling"sv, "phone"sv, "number"sv, "code"sv, "international"sv, "prefix"sv, "telephone"sv};
constexpr std::array kCue5 = {"time"sv, "zone"sv, "they"sv, "use"sv, "local"sv};
constexpr std::array kCue6 = {"located"sv, "based"sv, "situated"sv};
constexpr std::array kCue7 = {"founded"sv, "started"sv, "created"sv, "founders"sv, "co"sv, "cofounders"sv};
constexpr std::array kCue8 = {"located"sv, "situated"sv, "lies"sv, "find"sv};
constexpr std::array kCue9 = {"located"sv, "situated"sv, "lies"sv};
constexpr std::array kCue10 = {"city"sv, "main"sv, "national"sv};
constexpr std::array<PropertyCues, 11> kPropertyCues = {{{"driving_side"sv, kCue0}, {"currency"sv, kCue1}, {"official_language"sv, kCue2}, {"population"sv, kCue3}, {"calling_code"sv, kCue4}, {"time_zone"sv, kCue5}, {"headquarters"sv, kCue6}, {"founder"sv, kCue7}, {"country"sv, kCue8}, {"located_in"sv, kCue9}, {"capital"sv, kCue10}}};
constexpr std::array kLangWords0 = {"qui"sv, "quel"sv, "quelle"sv, "quels"sv, "quelles"sv, "est"sv, "du"sv, "des"sv, "combien"sv, "au"sv, "aux"sv, "sont"sv, "actuel"sv, "actuelle"sv, "le"sv, "les"sv, "l"sv, "d"sv, "qu"sv, "c"sv, "dites"sv, "moi"sv, "y"sv};
constexpr std::array kLangWords1 = {"quien"sv, "quienes"sv, "cual"sv, "cuales"sv, "es"sv, "el"sv, "los"sv, "las"sv, "del"sv, "cuantos"sv, "cuantas"sv, "hay"sv, "actual"sv, "dime"sv, "son"sv};
constexpr std::array kLangWords2 = {"quem"sv, "qual"sv, "quais"sv, "e"sv, "o"sv, "os"sv, "as"sv, "do"sv, "da"sv, "dos"sv, "das"sv, "quantos"sv, "quantas"sv, "atual"sv, "tem"sv, "em"sv, "no"sv, "na"sv};
constexpr std::array kLangWords3 = {"wer"sv, "was"sv, "welche"sv, "welcher"sv, "welches"sv, "ist"sv, "der"sv, "die"sv, "das"sv, "von"sv, "wie"sv, "viele"sv, "hat"sv, "den"sv, "dem"sv, "im"sv};
constexpr std::array<LanguageWords, 4> kLanguageQuestionWords = {{{"fr"sv, kLangWords0}, {"es"sv, kLangWords1}, {"pt"sv, kLangWords2}, {"de"sv, kLangWords3}}};

template <typename List>
std::unordered_set<std::string> set_of(const List& list) {
  std::unordered_set<std::string> out;
  for (auto w : list) out.emplace(w);
  return out;
}

}  // namespace

std::span<const std::string_view> lead_in_phrases() { return kLeadInPhrases; }
std::span<const KindWord> kind_words() { return kKindWords; }
std::span<const PropertyCues> property_cue_words() { return kPropertyCues; }
std::span<const std::string_view> question_fillers() { return kQuestionFillers; }
std::span<const std::string_view> question_word_list() { return kQuestionWords; }
std::span<const LanguageWords> language_question_words() { return kLanguageQuestionWords; }
std::span<const std::string_view> strong_question_words() { return kStrongQuestionWords; }
std::span<const std::string_view> english_question_words() { return kEnglishQuestionWords; }
std::span<const std::string_view> place_qualifiers() { return kPlaceQualifiers; }
std::span<const std::string_view> name_skip_words() { return kNameSkipWords; }

bool may_begin_window(std::string_view word) {
  return std::find(kWindowStartBarred.begin(), kWindowStartBarred.end(), word) == kWindowStartBarred.end();
}

bool may_end_window(std::string_view word) { return word != "the" && may_begin_window(word); }

QuestionWordSets question_word_sets() {
  return {set_of(kQuestionFillers), set_of(kQuestionWords), set_of(kNameSkipWords)};
}

}  // namespace vireth::knowledge
