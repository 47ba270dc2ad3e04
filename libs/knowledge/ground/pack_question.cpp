// The pack question test and its word tables.
#include "knowledge/ground/pack_question.h"

#include <algorithm>
#include <array>

#include "knowledge/pack/text_helpers.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

struct PackOpener {
  std::string_view phrase;
  int group;
  bool yes_no;
};

constexpr std::array<std::string_view, 44> kPqFillers = {"hey vireth"sv, "ok vireth"sv, "okay vireth"sv, "hi vireth"sv, "hello vireth"sv, "vireth"sv, "um"sv, "uh"sv, "erm"sv, "hmm"sv, "so"sv, "ok"sv, "okay"sv, "oh"sv, "well"sv, "and"sv, "but"sv, "also"sv, "please"sv, "pls"sv, "abeg"sv, "ejo"sv, "quick question"sv, "question"sv, "random question"sv, "can you tell me"sv, "could you tell me"sv, "would you tell me"sv, "can you please tell me"sv, "do you know"sv, "did you know"sv, "any idea"sv, "i want to know"sv, "i d like to know"sv, "i would like to know"sv, "i wonder"sv, "i was wondering"sv, "i m curious"sv, "i am curious"sv, "tell me"sv, "remind me"sv, "sabes"sv, "sais tu"sv, "voce sabe"sv};
constexpr std::array<std::string_view, 145> kPqNonQuestionFirst = {"write"sv, "draft"sv, "compose"sv, "email"sv, "reply"sv, "respond"sv, "rewrite"sv, "rephrase"sv, "paraphrase"sv, "translate"sv, "summarise"sv, "summarize"sv, "summary"sv, "proofread"sv, "edit"sv, "fix"sv, "correct"sv, "format"sv, "make"sv, "create"sv, "generate"sv, "send"sv, "text"sv, "message"sv, "type"sv, "put"sv, "insert"sv, "read"sv, "copy"sv, "paste"sv, "delete"sv, "remove"sv, "undo"sv, "redo"sv, "scratch"sv, "open"sv, "close"sv, "search"sv, "google"sv, "look"sv, "find"sv, "set"sv, "remind"sv, "call"sv, "play"sv, "pause"sv, "turn"sv, "stop"sv, "cancel"sv, "bold"sv, "italic"sv, "italicise"sv, "underline"sv, "capitalise"sv, "capitalize"sv, "say"sv, "help"sv, "give"sv, "show"sv, "list"sv, "add"sv, "change"sv, "convert"sv, "calculate"sv, "compute"sv, "solve"sv, "check"sv, "shorten"sv, "expand"sv, "simplify"sv, "improve"sv, "polish"sv, "plan"sv, "book"sv, "order"sv, "buy"sv, "schedule"sv, "let"sv, "lets"sv, "i"sv, "im"sv, "my"sv, "we"sv, "thanks"sv, "thank"sv, "thx"sv, "ty"sv, "hello"sv, "hi"sv, "hey"sv, "yo"sv, "sup"sv, "bye"sv, "goodbye"sv, "goodnight"sv, "lol"sv, "haha"sv, "nice"sv, "cool"sv, "great"sv, "wow"sv, "yes"sv, "no"sv, "yeah"sv, "nope"sv, "sorry"sv, "ecris"sv, "redige"sv, "traduis"sv, "resume"sv, "envoie"sv, "fais"sv, "escribe"sv, "redacta"sv, "traduce"sv, "envia"sv, "haz"sv, "escreva"sv, "escreve"sv, "redija"sv, "traduza"sv, "resuma"sv, "envie"sv, "faca"sv, "rubuta"sv, "aika"sv, "fassara"sv, "merci"sv, "gracias"sv, "obrigado"sv, "obrigada"sv, "bonjour"sv, "hola"sv, "ola"sv, "salut"sv, "bawo"sv, "pele"sv, "ekaaro"sv, "ekaasan"sv, "ekale"sv, "sannu"sv, "nagode"sv, "oya"sv, "biko"sv, "daalu"sv};
constexpr std::array<std::string_view, 107> kPqExcludedPhrases = {"good name for"sv, "good names for"sv, "name for my"sv, "names for my"sv, "name for a"sv, "ideas for"sv, "idea for"sv, "come up with"sv, "good title for"sv, "good caption for"sv, "slogan for"sv, "how do i"sv, "how can i"sv, "how should i"sv, "how would i"sv, "how could i"sv, "how to"sv, "how do you"sv, "how do we"sv, "how can we"sv, "how can you"sv, "how would you"sv, "how are you"sv, "how is it going"sv, "how s it going"sv, "how far now"sv, "how body"sv, "what s up"sv, "whats up"sv, "what up"sv, "what can i"sv, "what do i"sv, "what would you"sv, "what should"sv, "is it ok"sv, "is it okay"sv, "is it safe"sv, "is it bad"sv, "is it good"sv, "is it normal"sv, "is it possible to"sv, "is it worth"sv, "is it raining"sv, "can i"sv, "could i"sv, "may i"sv, "do i"sv, "did i"sv, "am i"sv, "meaning of"sv, "opposite of"sv, "plural of"sv, "past tense"sv, "comment faire"sv, "comment je"sv, "comment ca va"sv, "como hago"sv, "como puedo"sv, "como estas"sv, "como esta"sv, "como faco"sv, "como posso"sv, "como vai"sv, "how i go"sv, "wetin i"sv, "wetin dey happen"sv, "wetin dey sup"sv, "make i"sv, "e se"sv, "o se"sv, "na gode"sv, "good morning"sv, "good afternoon"sv, "good evening"sv, "good night"sv, "share price"sv, "last night"sv, "last week"sv, "last weekend"sv, "this weekend"sv, "exchange rate"sv, "dollar rate"sv, "price of"sv, "the text"sv, "the passage"sv, "the document"sv, "the email"sv, "the message"sv, "the page"sv, "the screen"sv, "the following"sv, "the above"sv, "text above"sv, "text below"sv, "see above"sv, "see below"sv, "written above"sv, "written below"sv, "true love"sv, "square root"sv, "per cent of"sv, "percent of"sv, "in celsius"sv, "in fahrenheit"sv, "to celsius"sv, "to fahrenheit"sv, "in kelvin"sv};
constexpr std::array<std::string_view, 84> kPqExcludedWords = {"this"sv, "these"sv, "ceci"sv, "cela"sv, "ca"sv, "esto"sv, "eso"sv, "isto"sv, "isso"sv, "eyi"sv, "wannan"sv, "highlighted"sv, "selected"sv, "selection"sv, "clipboard"sv, "paragraph"sv, "should"sv, "shall"sv, "recommend"sv, "recommendation"sv, "recommendations"sv, "advice"sv, "advise"sv, "tips"sv, "tip"sv, "suggest"sv, "suggestion"sv, "suggestions"sv, "ideas"sv, "opinion"sv, "opinions"sv, "better"sv, "favourite"sv, "favorite"sv, "prefer"sv, "dois"sv, "devrais"sv, "conseil"sv, "debo"sv, "deberia"sv, "consejo"sv, "devo"sv, "deveria"sv, "conselho"sv, "define"sv, "definition"sv, "synonym"sv, "synonyms"sv, "antonym"sv, "antonyms"sv, "spell"sv, "spelling"sv, "spelt"sv, "pronounce"sv, "pronunciation"sv, "rhyme"sv, "rhymes"sv, "grammar"sv, "grammatically"sv, "weather"sv, "forecast"sv, "raining"sv, "news"sv, "headline"sv, "headlines"sv, "joke"sv, "jokes"sv, "riddle"sv, "riddles"sv, "poem"sv, "poems"sv, "story"sv, "stories"sv, "lyrics"sv, "funny"sv, "remind"sv, "reminder"sv, "alarm"sv, "timer"sv, "appointment"sv, "meeting"sv, "schedule"sv, "calendar"sv, "password"sv};
constexpr std::array<std::string_view, 7> kPqNowWords = {"today"sv, "right"sv, "latest"sv, "tonight"sv, "tomorrow"sv, "yesterday"sv, "currently"sv};
constexpr std::array<std::string_view, 25> kPqLiveWords = {"score"sv, "scores"sv, "won"sv, "win"sv, "winning"sv, "playing"sv, "price"sv, "prices"sv, "rate"sv, "rates"sv, "happening"sv, "match"sv, "game"sv, "open"sv, "closed"sv, "date"sv, "day"sv, "trending"sv, "temperature"sv, "rain"sv, "stock"sv, "stocks"sv, "traffic"sv, "hot"sv, "cold"sv};
constexpr std::array<std::string_view, 9> kPqLeadingPrepositions = {"at"sv, "in"sv, "on"sv, "by"sv, "to"sv, "of"sv, "for"sv, "from"sv, "with"sv};
constexpr std::array<std::string_view, 5> kPqEndQuestionWords = {"who"sv, "what"sv, "when"sv, "where"sv, "which"sv};
constexpr std::array<std::string_view, 6> kPqHausaGreetings = {"lafiya"sv, "gajiya"sv, "labari"sv, "kwana"sv, "wuni"sv, "aiki"sv};
constexpr std::array<std::string_view, 31> kPqPersonal = {"i"sv, "im"sv, "ive"sv, "id"sv, "ill"sv, "me"sv, "my"sv, "mine"sv, "myself"sv, "you"sv, "your"sv, "yours"sv, "yourself"sv, "u"sv, "ur"sv, "we"sv, "our"sv, "ours"sv, "us"sv, "ourselves"sv, "mum"sv, "mom"sv, "dad"sv, "wife"sv, "husband"sv, "boyfriend"sv, "girlfriend"sv, "boss"sv, "colleague"sv, "neighbour"sv, "neighbor"sv};
constexpr std::array<std::string_view, 34> kPqPersonal1 = {"je"sv, "j"sv, "moi"sv, "mon"sv, "ma"sv, "mes"sv, "tu"sv, "te"sv, "toi"sv, "ton"sv, "tes"sv, "vous"sv, "votre"sv, "vos"sv, "nous"sv, "notre"sv, "yo"sv, "mi"sv, "mis"sv, "ti"sv, "usted"sv, "ustedes"sv, "nosotros"sv, "nuestro"sv, "nuestra"sv, "eu"sv, "meu"sv, "minha"sv, "meus"sv, "minhas"sv, "voce"sv, "voces"sv, "nosso"sv, "nossa"sv};
constexpr std::array<std::string_view, 6> kPqPersonal2 = {"mi"sv, "mo"sv, "emi"sv, "iwo"sv, "yin"sv, "oruko"sv};
constexpr std::array<std::string_view, 5> kPqPersonal3 = {"ke"sv, "ni"sv, "mu"sv, "ku"sv, "sunana"sv};
constexpr std::array<std::string_view, 3> kPqPersonal4 = {"una"sv, "mi"sv, "dem"sv};
constexpr std::array<std::string_view, 124> kPqVague = {"thing"sv, "things"sv, "something"sv, "anything"sv, "everything"sv, "nothing"sv, "stuff"sv, "one"sv, "ones"sv, "way"sv, "kind"sv, "type"sv, "sort"sv, "good"sv, "bad"sv, "really"sv, "actually"sv, "even"sv, "just"sv, "very"sv, "much"sv, "many"sv, "more"sv, "most"sv, "lot"sv, "lots"sv, "some"sv, "life"sv, "love"sv, "happiness"sv, "happy"sv, "sad"sv, "lonely"sv, "tired"sv, "bored"sv, "depressed"sv, "angry"sv, "feel"sv, "feels"sv, "feeling"sv, "feelings"sv, "hard"sv, "difficult"sv, "easy"sv, "point"sv, "reason"sv, "problem"sv, "wrong"sv, "right"sv, "okay"sv, "ok"sv, "fine"sv, "bro"sv, "guy"sv, "guys"sv, "boss"sv, "sis"sv, "man"sv, "dear"sv, "now"sv, "o"sv, "oo"sv, "abeg"sv, "jor"sv, "sha"sv, "biko"sv, "say"sv, "said"sv, "mean"sv, "means"sv, "meant"sv, "called"sv, "happen"sv, "happened"sv, "going"sv, "go"sv, "come"sv, "doing"sv, "done"sv, "do"sv, "get"sv, "got"sv, "up"sv, "out"sv, "here"sv, "there"sv, "people"sv, "person"sv, "someone"sv, "somebody"sv, "anyone"sv, "everyone"sv, "time"sv, "day"sv, "today"sv, "tomorrow"sv, "yesterday"sv, "tonight"sv, "morning"sv, "night"sv, "else"sv, "other"sv, "another"sv, "same"sv, "different"sv, "like"sv, "need"sv, "want"sv, "wants"sv, "think"sv, "thought"sv, "please"sv, "pls"sv, "dey"sv, "don"sv, "wey"sv, "una"sv, "sef"sv, "na"sv, "ke"sv, "ce"sv, "ne"sv, "se"sv, "ni"sv};
constexpr std::array<std::string_view, 48> kPqExtraQuestionWords = {"wia"sv, "kini"sv, "tani"sv, "nibo"sv, "melo"sv, "nawa"sv, "cual"sv, "quem"sv, "qual"sv, "onde"sv, "quel"sv, "info"sv, "true"sv, "whats"sv, "wetin"sv, "quien"sv, "donde"sv, "quais"sv, "quels"sv, "quand"sv, "facts"sv, "false"sv, "wheres"sv, "kilode"sv, "wanene"sv, "menene"sv, "wacece"sv, "yaushe"sv, "cuales"sv, "cuando"sv, "cuanto"sv, "quando"sv, "quanto"sv, "quelle"sv, "quienes"sv, "cuantos"sv, "cuantas"sv, "quantos"sv, "quantas"sv, "quelles"sv, "combien"sv, "comment"sv, "explain"sv, "pourquoi"sv, "describe"sv, "funciona"sv, "fonctionne"sv, "information"sv};
constexpr std::array<std::string_view, 39> kPqPersonalStatus = {"tomorrow"sv, "tonight"sv, "today"sv, "yesterday"sv, "later"sv, "now"sv, "coming"sv, "home"sv, "here"sv, "ready"sv, "ok"sv, "okay"sv, "done"sv, "free"sv, "available"sv, "awake"sv, "asleep"sv, "busy"sv, "online"sv, "back"sv, "around"sv, "angry"sv, "upset"sv, "mad"sv, "alright"sv, "call"sv, "text"sv, "reply"sv, "arrive"sv, "arrived"sv, "pay"sv, "paid"sv, "message"sv, "email"sv, "phone"sv, "answer"sv, "sleep"sv, "eat"sv, "finish"sv};
constexpr std::array<std::string_view, 17> kPqOperatorWords = {"plus"sv, "minus"sv, "cubed"sv, "solve"sv, "equals"sv, "divided"sv, "squared"sv, "convert"sv, "equation"sv, "integral"sv, "fraction"sv, "calculate"sv, "factorial"sv, "multiplied"sv, "calculator"sv, "conversion"sv, "derivative"sv};
constexpr std::array<std::string_view, 17> kPqNumberTaskWords = {"sum"sv, "add"sv, "tip"sv, "half"sv, "times"sv, "total"sv, "split"sv, "double"sv, "triple"sv, "divide"sv, "percent"sv, "average"sv, "product"sv, "multiply"sv, "subtract"sv, "percentage"sv, "difference"sv};
constexpr std::array<std::string_view, 6> kPqJoiningWords = {"a"sv, "into"sv, "in"sv, "to"sv, "en"sv, "em"sv};
constexpr std::array<std::string_view, 111> kPqUnitWords = {"inch"sv, "inches"sv, "foot"sv, "feet"sv, "ft"sv, "yard"sv, "yards"sv, "mile"sv, "miles"sv, "meter"sv, "meters"sv, "metre"sv, "metres"sv, "cm"sv, "mm"sv, "km"sv, "kilometer"sv, "kilometers"sv, "kilometre"sv, "kilometres"sv, "centimetres"sv, "centimeters"sv, "millimetres"sv, "millimeters"sv, "ounce"sv, "ounces"sv, "oz"sv, "pound"sv, "pounds"sv, "lb"sv, "lbs"sv, "gram"sv, "grams"sv, "g"sv, "kg"sv, "kilogram"sv, "kilograms"sv, "kilo"sv, "kilos"sv, "ton"sv, "tons"sv, "tonne"sv, "tonnes"sv, "litre"sv, "litres"sv, "liter"sv, "liters"sv, "ml"sv, "gallon"sv, "gallons"sv, "pint"sv, "pints"sv, "cup"sv, "cups"sv, "tablespoon"sv, "tablespoons"sv, "teaspoon"sv, "teaspoons"sv, "quart"sv, "quarts"sv, "second"sv, "seconds"sv, "minute"sv, "minutes"sv, "hour"sv, "hours"sv, "day"sv, "days"sv, "week"sv, "weeks"sv, "month"sv, "months"sv, "byte"sv, "bytes"sv, "kb"sv, "mb"sv, "gb"sv, "tb"sv, "megabytes"sv, "gigabytes"sv, "acre"sv, "acres"sv, "hectare"sv, "hectares"sv, "celsius"sv, "fahrenheit"sv, "kelvin"sv, "degrees"sv, "dollar"sv, "dollars"sv, "naira"sv, "euro"sv, "euros"sv, "cedi"sv, "cedis"sv, "yen"sv, "rupee"sv, "rupees"sv, "usd"sv, "ngn"sv, "gbp"sv, "eur"sv, "mph"sv, "kph"sv, "knots"sv, "calories"sv, "kcal"sv, "joules"sv, "watts"sv, "volts"sv, "amps"sv};
constexpr std::array<PackOpener, 125> kPqOpeners = {{{"who be"sv, 4, false}, {"wetin be"sv, 4, false}, {"wetin"sv, 4, false}, {"wia"sv, 4, false}, {"what do you know about"sv, 0, false}, {"who"sv, 0, false}, {"whom"sv, 0, false}, {"whose"sv, 0, false}, {"whats"sv, 0, false}, {"what"sv, 0, false}, {"which"sv, 0, false}, {"when"sv, 0, false}, {"wheres"sv, 0, false}, {"where"sv, 0, false}, {"why"sv, 0, false}, {"how many"sv, 0, false}, {"how much"sv, 0, false}, {"how old"sv, 0, false}, {"how tall"sv, 0, false}, {"how big"sv, 0, false}, {"how long"sv, 0, false}, {"how far"sv, 0, false}, {"how deep"sv, 0, false}, {"how high"sv, 0, false}, {"how large"sv, 0, false}, {"how heavy"sv, 0, false}, {"how hot"sv, 0, false}, {"how cold"sv, 0, false}, {"how fast"sv, 0, false}, {"how does"sv, 0, false}, {"how did"sv, 0, false}, {"how do"sv, 0, false}, {"how is"sv, 0, false}, {"how was"sv, 0, false}, {"how are"sv, 0, false}, {"how were"sv, 0, false}, {"how come"sv, 0, false}, {"tell me about"sv, 0, false}, {"about"sv, 0, false}, {"explain"sv, 0, false}, {"describe"sv, 0, false}, {"facts about"sv, 0, false}, {"history of"sv, 0, false}, {"information about"sv, 0, false}, {"info on"sv, 0, false}, {"is it true that"sv, 0, true}, {"true or false"sv, 0, true}, {"is"sv, 0, true}, {"was"sv, 0, true}, {"are"sv, 0, true}, {"were"sv, 0, true}, {"did"sv, 0, true}, {"does"sv, 0, true}, {"do"sv, 0, true}, {"has"sv, 0, true}, {"have"sv, 0, true}, {"can"sv, 0, true}, {"could"sv, 0, true}, {"qu est ce que"sv, 1, false}, {"qu est ce qui"sv, 1, false}, {"qui"sv, 1, false}, {"quel"sv, 1, false}, {"quelle"sv, 1, false}, {"quels"sv, 1, false}, {"quelles"sv, 1, false}, {"quand"sv, 1, false}, {"ou est"sv, 1, false}, {"ou se"sv, 1, false}, {"ou sont"sv, 1, false}, {"pourquoi"sv, 1, false}, {"combien"sv, 1, false}, {"comment fonctionne"sv, 1, false}, {"parle moi de"sv, 1, false}, {"quien"sv, 1, false}, {"quienes"sv, 1, false}, {"que es"sv, 1, false}, {"que son"sv, 1, false}, {"que fue"sv, 1, false}, {"que est"sv, 1, false}, {"cual"sv, 1, false}, {"cuales"sv, 1, false}, {"cuando"sv, 1, false}, {"donde"sv, 1, false}, {"por que"sv, 1, false}, {"cuanto"sv, 1, false}, {"cuantos"sv, 1, false}, {"cuantas"sv, 1, false}, {"como funciona"sv, 1, false}, {"hablame de"sv, 1, false}, {"quem"sv, 1, false}, {"o que e"sv, 1, false}, {"o que sao"sv, 1, false}, {"o que foi"sv, 1, false}, {"qual"sv, 1, false}, {"quais"sv, 1, false}, {"quando"sv, 1, false}, {"onde"sv, 1, false}, {"porque"sv, 1, false}, {"quanto"sv, 1, false}, {"quantos"sv, 1, false}, {"quantas"sv, 1, false}, {"fale me sobre"sv, 1, false}, {"ta ni"sv, 2, false}, {"tani"sv, 2, false}, {"kini"sv, 2, false}, {"ki ni"sv, 2, false}, {"kin ni"sv, 2, false}, {"nibo"sv, 2, false}, {"nigba wo"sv, 2, false}, {"igba wo"sv, 2, false}, {"melo"sv, 2, false}, {"kilode"sv, 2, false}, {"wanene"sv, 3, false}, {"wane ne"sv, 3, false}, {"wace ce"sv, 3, false}, {"wacece"sv, 3, false}, {"menene"sv, 3, false}, {"mene ne"sv, 3, false}, {"mece ce"sv, 3, false}, {"me ne"sv, 3, false}, {"yaushe"sv, 3, false}, {"guda nawa"sv, 3, false}, {"me yasa"sv, 3, false}, {"don me"sv, 3, false}, {"ina"sv, 3, false}}};

template <typename List>
bool pq_any_word(const std::vector<std::string>& words, const List& list) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return list_has(list, w); });
}

// Whether the words from `at` on begin with the phrase's words; the phrase's word count.
std::size_t phrase_at(const std::vector<std::string>& words, std::size_t at, std::string_view phrase) {
  const auto parts = split_views(phrase, ' ');
  if (at + parts.size() > words.size()) return 0;
  for (std::size_t k = 0; k < parts.size(); ++k)
    if (words[at + k] != parts[k]) return 0;
  return parts.size();
}

bool phrase_anywhere(const std::vector<std::string>& words, std::string_view phrase) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (phrase_at(words, i, phrase)) return true;
  return false;
}

bool is_digit_char(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0x80 && text::is_numeric(c)); }
bool is_pq_alnum(char32_t c) { return text::is_letter_or_digit(c) || (c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))); }
bool is_pq_upper(char32_t c) { return text::is_upper_letter(c); }

bool digits_only(std::string_view w) {
  if (w.empty()) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An operator character with a digit on each side, white space allowed between.
bool has_operator_between_digits(std::string_view question) {
  const std::u32string c = text::to_scalars(question);
  for (std::size_t i = 0; i < c.size(); ++i) {
    const char32_t ch = c[i];
    const bool op = ch == '*' || ch == '+' || ch == '/' || ch == '=' || ch == '^' || ch == U'\u00D7' || ch == U'\u00F7' ||
                    (i > 0 && (ch == '-' || ch == 'x'));
    if (!op) continue;
    if (ch == 'x' && i + 1 < c.size() && text::is_letter(c[i + 1])) continue;
    std::size_t b = i;
    while (b > 0 && text::is_white_space(c[b - 1])) --b;
    if (b == 0 || !is_digit_char(c[b - 1])) continue;
    std::size_t a = i + 1;
    while (a < c.size() && text::is_white_space(c[a])) ++a;
    if (a < c.size() && is_digit_char(c[a])) return true;
  }
  return false;
}

std::vector<std::string> pq_runs(std::string_view question) {
  std::vector<std::string> out;
  for (const auto run : text::char_runs(question, is_pq_alnum)) out.emplace_back(run);
  return out;
}

bool not_white_space(char32_t c) { return !text::is_white_space(c); }

bool starts_upper(std::string_view s) { return !s.empty() && is_pq_upper(text::decode_char(s, 0).ch); }

}  // namespace

bool is_calculation_question(const std::vector<std::string>& words, std::string_view question) {
  if (has_operator_between_digits(question)) return true;
  if (question.find("% of") != std::string_view::npos || question.find("%of") != std::string_view::npos) return true;
  if (pq_any_word(words, kPqOperatorWords)) return true;
  const bool some_digits = std::any_of(words.begin(), words.end(), [](const std::string& w) { return digits_only(w); });
  if (some_digits && pq_any_word(words, kPqNumberTaskWords)) return true;
  if (words.size() >= 3 && words[0] == "how" && words[1] == "many" && list_has(kPqUnitWords, words[2])) return true;
  if (words.size() >= 4 && words[0] == "how" && words[1] == "much" && (words[2] == "is" || words[2] == "are") && digits_only(words[3]))
    return true;
  if (words.size() >= 3 && words[0] == "what" && words[1] == "is" && digits_only(words[2]) &&
      std::count_if(words.begin(), words.end(), [](const std::string& w) { return digits_only(w); }) >= 2)
    return true;
  if (some_digits && pq_any_word(words, kPqJoiningWords) &&
      std::count_if(words.begin(), words.end(), [](const std::string& w) { return list_has(kPqUnitWords, w); }) >= 2)
    return true;
  return false;
}

bool is_personal_question(int group, const std::vector<std::string>& body, std::string_view question) {
  const auto runs = pq_runs(question);
  bool pronoun = false;
  for (std::size_t i = 0; i < runs.size() && !pronoun; ++i) {
    if (runs[i] != "I") continue;
    pronoun = i < 2 || !starts_upper(runs[i - 1]);
  }
  for (const auto& w : body) {
    if (list_has(kPqPersonal, w) && (w != "i" || pronoun)) return true;
    if ((group == 1 && list_has(kPqPersonal1, w)) || (group == 2 && list_has(kPqPersonal2, w)) ||
        (group == 3 && list_has(kPqPersonal3, w)) || (group == 4 && list_has(kPqPersonal4, w)))
      return true;
  }
  return false;
}

bool is_pack_question(std::string_view asked) {
  const std::string_view question = text::trim_white_space(asked);
  if (question.empty() || text::char_count(question) > 280) return false;
  std::vector<std::string> words = norm_words(expand_abbreviations(question));
  if (words.empty() || words.size() > 36) return false;

  for (bool again = true; again;) {
    again = false;
    for (const auto filler : kPqFillers) {
      if (const std::size_t n = phrase_at(words, 0, filler)) {
        words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n));
        again = true;
        break;
      }
    }
  }
  if (words.empty()) return false;
  if (list_has(words, "vireth")) return false;
  if (list_has(kPqNonQuestionFirst, words[0])) return false;
  if (words.size() >= 2 && (words[0] == "can" || words[0] == "will" || words[0] == "could" || words[0] == "would") &&
      (words[1] == "you" || words[1] == "u"))
    return false;
  for (const auto phrase : kPqExcludedPhrases)
    if (phrase_anywhere(words, phrase)) return false;
  if (pq_any_word(words, kPqExcludedWords)) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "best" && words[i] != "worst") continue;
    if (i + 1 == words.size() || (words[i + 1] != "known" && words[i + 1] != "selling")) return false;
    break;
  }
  if (words.size() >= 2 && (phrase_anywhere(words, "what time") || phrase_anywhere(words, "the time"))) return false;
  if (pq_any_word(words, kPqNowWords) && pq_any_word(words, kPqLiveWords)) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "mean" && words[i] != "means") continue;
    if (i == 0) return false;
    bool capitalised = false;
    for (const auto& run : pq_runs(question))
      if (norm_key(run) == words[i - 1] && starts_upper(run)) capitalised = true;
    if (!capitalised) return false;
    break;
  }
  if (is_calculation_question(words, question)) return false;

  const PackOpener* opener = nullptr;
  std::size_t opener_words = 0, skipped = 0;
  if (words.size() >= 3 && list_has(kPqLeadingPrepositions, words[0])) {
    skipped = 1;
    for (const auto& row : kPqOpeners) {
      if (row.group != 0) continue;
      if (const std::size_t n = phrase_at(words, 1, row.phrase)) {
        opener = &row;
        opener_words = n;
        break;
      }
    }
  } else {
    for (const auto& row : kPqOpeners) {
      if (const std::size_t n = phrase_at(words, 0, row.phrase)) {
        opener = &row;
        opener_words = n;
        break;
      }
    }
  }
  int group = 0;
  bool yes_no = false;
  if (opener) {
    group = opener->group;
    yes_no = opener->yes_no;
    if (opener->phrase == "ina" && skipped + 1 < words.size() && list_has(kPqHausaGreetings, words[skipped + 1])) return false;
  } else if (!(words.size() >= 3 && list_has(kPqEndQuestionWords, words.back()))) {
    return false;
  }
  const std::vector<std::string> body(words.begin() + static_cast<std::ptrdiff_t>(skipped + opener_words), words.end());
  if (is_personal_question(group, body, question)) return false;
  std::size_t content = 0;
  for (const auto& w : body)
    if (!is_stop_word(w) && !list_has(kPqVague, w) && !list_has(kPqExtraQuestionWords, w)) ++content;
  if (content == 0) return false;
  if (!yes_no) return true;

  bool proper = false;
  bool first_piece = true;
  for (const auto piece : text::char_runs(question, not_white_space)) {
    if (first_piece) {
      first_piece = false;
      continue;
    }
    const std::string_view core = text::trim_outside(piece, is_pq_alnum);
    if (core.empty() || !starts_upper(core) || core == "I" || core.starts_with("I'")) continue;
    proper = true;
  }
  bool article = false;
  for (std::size_t i = 0; i < body.size() && i < 3; ++i)
    if (body[i] == "a" || body[i] == "an" || body[i] == "the") article = true;
  const bool choice = list_has(body, "or");
  bool passes = proper || article;
  if (content >= 2 && choice && !passes) passes = !body.empty() && !is_stop_word(body.front());
  if (!passes) return false;
  return !pq_any_word(body, kPqPersonalStatus);
}

}  // namespace vireth::knowledge
