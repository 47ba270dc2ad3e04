// The joke vocabulary and subject tables, the shared word helpers, the specific-request test and
// the everyday subject of a request.
#include "text/humour/joke_requests.h"

#include <algorithm>
#include <unordered_set>

#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::humour {
namespace {

constexpr std::string_view kJokeGenericWords[] = {
    "a", "an", "the", "and", "or", "but", "so", "of", "to", "in", "on", "at", "by", "for", "with", "from", "up",
    "out", "off", "as", "is", "it", "its", "be", "been", "being", "am", "are", "was", "were", "i", "me", "my",
    "mine", "myself", "we", "us", "our", "you", "your", "yours", "u", "ur", "he", "him", "his", "she", "her",
    "they", "them", "their", "this", "that", "these", "those", "there", "here", "what", "whats", "which", "how",
    "why", "when", "where", "then", "than", "if", "not", "no", "yes", "yeah", "yep", "ok", "okay", "alright",
    "hey", "hi", "hello", "please", "pls", "plz", "kindly", "abeg", "biko", "oya", "jare", "sha", "o", "oo", "ooo",
    "na", "now", "nau", "ehn", "ehen", "joor", "um", "uh", "erm", "hmm", "mm", "ah", "oh", "eh", "lol", "lmao",
    "haha", "hahaha", "about", "regarding", "related", "involving", "featuring", "around", "into", "over", "under",
    "after", "before", "because", "while", "since", "until", "also", "though", "although", "just", "only", "still",
    "yet", "t", "s", "m", "ll", "ve", "d", "re", "don", "doesn", "didn", "won", "isn", "aren", "wasn", "can",
    "could", "would", "will", "shall", "should", "may", "might", "must", "do", "does", "did", "have", "has", "had",
    "got", "get", "gets", "give", "gimme", "tell", "telling", "say", "share", "send", "make", "made", "makes",
    "making", "write", "create", "come", "bring", "drop", "hit", "crack", "cracks", "cracking", "know", "hear",
    "heard", "want", "wanna", "need", "needs", "like", "love", "help", "think", "let", "lets", "try", "show",
    "find", "read", "laugh", "laughing", "laughs", "smile", "smiling", "cheer", "brighten", "lift", "entertain",
    "amuse", "amused", "entertained", "impress", "blow", "mind", "die", "dying", "roll", "rolling", "floor",
    "stitches", "tears", "cry", "crying", "keep", "go", "going", "see", "hope", "wish", "wondering", "wonder",
    "ask", "asking", "take", "takes", "taking", "took", "brings", "brought", "goes", "went", "gone", "comes",
    "came", "having", "doing", "getting", "using", "use", "used", "trying", "wait", "waiting", "start", "starts",
    "started", "happen", "happens", "happened", "talk", "talking", "put", "turn", "turned", "joke", "jokes",
    "joking", "jokey", "pun", "puns", "punny", "riddle", "riddles", "humour", "humor", "humorous", "funny",
    "funnier", "funniest", "fun", "comedy", "comic", "comedian", "laughter", "giggle", "chuckle", "gag", "banter",
    "quip", "wisecrack", "liner", "oneliner", "one", "ones", "dad", "beautiful", "amazing", "amazingly", "highly",
    "interesting", "hilarious", "hilariously", "good", "great", "best", "better", "nice", "cool", "clever",
    "smart", "witty", "clean", "short", "shorter", "quick", "original", "fresh", "random", "silly", "cute",
    "lovely", "awesome", "fantastic", "brilliant", "epic", "wonderful", "sweet", "simple", "dry", "corny",
    "cheesy", "lame", "bad", "terrible", "awful", "groan", "worthy", "friendly", "safe", "decent", "proper",
    "real", "really", "true", "typical", "classic", "popular", "famous", "crazy", "wild", "mad", "serious",
    "seriously", "totally", "absolutely", "very", "super", "extremely", "too", "much", "more", "most", "little",
    "bit", "quite", "pretty", "rather", "actually", "truly", "genuinely", "even", "ever", "again", "another",
    "other", "different", "new", "next", "some", "any", "few", "couple", "two", "three", "four", "five", "several",
    "many", "lot", "lots", "all", "every", "each", "something", "anything", "thing", "things", "kind", "sort",
    "type", "style", "way", "big", "time", "times", "hard", "harder", "hardest", "day", "days", "today", "tonight",
    "morning", "evening", "night", "week", "right", "moment", "light", "hearted", "local", "bored", "boring",
    "sad", "down", "stressed", "low", "feeling", "feel", "mood", "happy", "cheerful", "upset", "gloomy", "rough",
    "friends", "audience", "crowd", "guests", "everyone", "everybody", "people", "someone", "somebody", "anyone",
    "anybody", "group", "chat", "culture", "cultural", "country", "home"
};
constexpr std::string_view kJokePlaceWords[] = {
    "nigeria", "nigerian", "nigerians", "naija", "ghana", "ghanaian", "ghanaians", "kenya", "kenyan", "kenyans",
    "south", "africa", "african", "africans", "saffa", "india", "indian", "indians", "desi", "uk", "britain",
    "british", "brit", "brits", "england", "english", "scotland", "scottish", "wales", "welsh", "irish", "ireland",
    "usa", "america", "american", "americans", "brazil", "brazilian", "brazilians", "filipino", "filipina",
    "filipinos", "pinoy", "pinay", "philippines", "arab", "arabic", "arabian", "arabs", "gulf", "emirati", "saudi",
    "egypt", "egyptian", "lebanon", "lebanese", "jordan", "jordanian", "morocco", "moroccan", "qatar", "qatari",
    "kuwait", "kuwaiti", "oman", "omani", "bahrain", "bahraini", "iraq", "iraqi", "syria", "syrian", "yemen",
    "yemeni", "sudan", "sudanese", "algeria", "algerian", "tunisia", "tunisian", "uae", "dubai", "cairo", "riyadh",
    "beirut", "doha", "abu", "dhabi", "lagos", "abuja", "ibadan", "port", "harcourt", "kano", "enugu", "accra",
    "kumasi", "nairobi", "mombasa", "kisumu", "joburg", "johannesburg", "durban", "pretoria", "soweto", "cape",
    "town", "mumbai", "delhi", "bangalore", "bengaluru", "chennai", "kolkata", "hyderabad", "london", "manchester",
    "birmingham", "glasgow", "new", "york", "chicago", "texas", "california", "la", "los", "angeles", "rio", "são",
    "sao", "paulo", "manila", "cebu", "davao", "west", "east", "world"
};
constexpr std::string_view kJokeCommonCapitalised[] = {
    "vireth", "french", "spanish", "portuguese", "german", "italian", "dutch", "hindi", "swahili", "tagalog",
    "yoruba", "igbo", "hausa", "zulu", "xhosa", "pidgin", "chinese", "japanese", "korean", "russian", "turkish",
    "urdu", "bengali", "tamil", "amharic", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
    "sunday", "january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
    "november", "december", "christmas", "easter", "eid", "diwali", "ramadan", "thanksgiving", "halloween",
    "valentine", "valentines", "hey", "hi", "hello", "please", "ok", "okay"
};

struct JokeTopic {
  std::string_view name;
  std::string_view keywords;  // separated by "|"
};
constexpr JokeTopic kJokeTopics[] = {
    {"boss", "boss|bosses|manager|supervisor|oga|ceo|employer"},
    {"meetings", "meeting|zoom|video call|conference call|teams call|standup"},
    {"exams", "exam|jamb|waec|neco|utme|test|revision|revising|gcse|a level|board exam"
     "|result day|results day|exam result"},
    {"power", "nepa|phcn|power cut|power outage|outage|blackout|power|electricity|load shedding"
     "|loadshedding|eskom|dumsor|generator|inverter|prepaid meter|light bill"},
    {"traffic", "traffic|danfo|okada|matatu|jeepney|tro tro|trotro|keke|boda|boda boda|go slow"
     "|hold up|traffic jam|conductor|rush hour|pothole|road|driving|driver|roundabout"},
    {"weddings", "wedding|owambe|bride|groom|aso ebi|asoebi|gele|marriage|married|marry|engagement"
     "|honeymoon"},
    {"football", "football|soccer|world cup|premier league|striker|goalkeeper|referee|super eagle"
     "|black star|harambee star|bafana|arsenal|chelsea|liverpool|barcelona|madrid"},
    {"sport", "sport|cricket|rugby|basketball|tennis|athletic|marathon|olympic|springbok|golf"
     "|nba|ipl"},
    {"school", "school|teacher|class|classroom|homework|student|university|uni|college|lecture"
     "|lecturer|campus|assignment|principal|headmaster|headteacher|school fee"},
    {"parents", "mum|mom|mother|mama|mummy|mommy|dad|father|papa|daddy|parent|aunty|auntie|aunt"
     "|tita"},
    {"kids", "kid|children|child|son|daughter|baby|toddler|teenager|teen"},
    {"family", "family|sibling|brother|sister|cousin|uncle|tito|grandma|grandmother|grandpa"
     "|grandfather|granny|nan|gogo|avo|avó|lola|lolo|relative|in law|husband|wife"
     "|nephew|niece"},
    {"cooking", "cooking|cook|recipe|kitchen|bake|baking|chef|oven"},
    {"food", "food|jollof|rice|eat|eating|hungry|dinner|lunch|breakfast|ugali|chapati|fufu"
     "|kenkey|waakye|suya|shawarma|braai|nyama choma|pizza|snack|small chop|restaurant"
     "|chai|tea|coffee|plantain|dodo|pepper|soup|stew|biryani|curry|lechon|adobo"
     "|feijoada|churrasco|kunafa|meat|buffet|menu"},
    {"phones", "phone|smartphone|iphone|android|whatsapp|text message|texting|battery|charger"
     "|data|data bundle|airtime|voice note|ringtone|group chat|selfie|instagram|tiktok"
     "|facebook|twitter|social media"},
    {"tech", "wifi|wi fi|internet|computer|laptop|ai|artificial intelligence|tech|technology"
     "|printer|software|app|password|email|robot|website|keyboard|router|bluetooth"
     "|programmer|developer|coder|code|bug"},
    {"money", "money|salary|pay|payday|pay day|bank|broke|budget|rent|landlord|landlady|naira"
     "|cedi|shilling|rand|rupee|dollar|peso|dirham|riyal|cash|saving|debt|loan|mpesa"
     "|m pesa|price|expensive|cheap|bill|atm|wallet|spending"},
    {"monday", "monday"},
    {"gym", "gym|workout|work out|exercise|fitness|diet|lose weight|jogging|running|treadmill"
     "|yoga"},
    {"weather", "weather|rain|raining|rainy|sun|sunny|hot|heat|heatwave|cold|winter|summer|snow"
     "|harmattan|monsoon|humid|humidity|storm|fog|umbrella|forecast"},
    {"time", "late|lateness|always late|on time|punctual|punctuality|on my way|nigerian time"
     "|african time|filipino time|ghana time|five minute"},
    {"travel", "travel|trip|holiday|vacation|flight|airport|plane|passport|visa|hotel|tourist"
     "|road trip|abroad|japa"},
    {"shopping", "shopping|shop|market|mall|supermarket|online shopping|delivery|parcel"
     "|black friday|sale|cashier|haggle|haggling"},
    {"pets", "pet|dog|cat|puppy|kitten|parrot|goldfish|hamster"},
    {"animals", "animal|goat|chicken|cow|monkey|lion|elephant|giraffe|zebra|snake|bird|mosquito"},
    {"neighbours", "neighbour|neighbor|neighbourhood|neighborhood"},
    {"sleep", "sleep|sleeping|alarm|nap|bed|bedtime|snore|snoring|insomnia"},
    {"music", "music|song|karaoke|videoke|singing|sing|dj|concert|band|afrobeat|amapiano"},
    {"events", "party|birthday|christmas|festival|carnival|fiesta|celebration|naming ceremony"
     "|graduation|thanksgiving|new year|halloween|anniversary|picnic|barbecue|bbq"},
    {"transport", "transport|taxi|bus|train|uber|bolt|car|bike|motorbike|public transport|commute"
     "|commuting|minibus"},
    {"work", "work|job|office|colleague|coworker|co worker|career|interview|employee|overtime"
     "|nine to five|9 to 5|promotion|deadline|workplace|intern|internship"},
    {"numbers", "math|maths|mathematics|number|algebra|calculator"},
    {"nature", "plant|garden|gardening|tree|flower"},
    {"language", "grammar|spelling|accent|pronunciation|slang|language"},
};

constexpr std::string_view kLightNotPowerNext[] = {
    "one",   "pun",   "fun",   "and",   "joke",  "ones",  "puns",   "read",  "mood",   "chat",    "jokes",   "heart",
    "humor", "story", "laugh", "funny", "humour", "riddle", "weight", "banter", "hearted", "riddles", "stories"};
constexpr std::string_view kLightNotPowerPrevious[] = {"a",     "it",     "bit",    "and",    "very",
                                                       "nice",  "some",   "keep",   "quite",  "fairly",
                                                       "really", "traffic", "something"};

using WordSet = std::unordered_set<std::string_view>;


template <std::size_t N>
WordSet word_set_of(const std::string_view (&words)[N]) {
  return WordSet(std::begin(words), std::end(words));
}

bool in_vocabulary(const WordSet& set, std::string_view word) {
  if (set.contains(word)) return true;
  const std::string singular = singular_form(word);
  return set.contains(singular);
}

// Every blank-separated word of every topic keyword.
const WordSet& topic_word_set() {
  static const WordSet words = [] {
    WordSet out;
    for (const auto& topic : kJokeTopics) {
      for (std::string_view keyword : split_pieces(topic.keywords, "|")) {
        for (std::string_view word : split_pieces(keyword, " "))
          if (!word.empty()) out.insert(word);
      }
    }
    return out;
  }();
  return words;
}

template <std::size_t N>
bool listed_word(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

struct OriginalWord {
  std::string_view text;
  std::size_t at;
};

std::vector<OriginalWord> original_words(std::string_view text) {
  std::vector<OriginalWord> out;
  for (std::string_view run : char_runs(text, is_alphanumeric))
    out.push_back({run, static_cast<std::size_t>(run.data() - text.data())});
  return out;
}

bool skipped_before_name(char32_t c) {
  return is_white_space(c) || c == '"' || c == '\'' || c == '(' || c == U'\u201C' || c == U'\u2018';
}

// The word follows some character that is no sentence end or elision.
bool stands_mid_sentence(std::string_view text, std::size_t at) {
  std::size_t pos = at;
  while (pos > 0) {
    pos = previous_char_start(text, pos);
    const char32_t c = decode_char(text, pos).ch;
    if (skipped_before_name(c)) continue;
    return !(c == '.' || c == '!' || c == '?' || c == ':' || c == U'\u2019');
  }
  return false;
}

bool looks_like_name(std::string_view word) {
  const std::u32string chars = to_scalars(word);
  if (chars.size() < 2 || !is_upper_letter(chars.front())) return false;
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return is_lowercase(c); });
}

std::string padded_join(const std::vector<std::string>& words) {
  std::string out = " ";
  for (const auto& w : words) out += w + " ";
  return out;
}

}  // namespace

std::vector<std::string> lower_words(std::string_view text) {
  const std::string lowered = lowercase_full(text);
  std::vector<std::string> out;
  for (std::string_view run : char_runs(lowered, is_alphanumeric)) out.emplace_back(run);
  return out;
}

std::string singular_form(std::string_view w) {
  if (w.size() >= 5 && w.ends_with("ies")) return std::string(w.substr(0, w.size() - 3)) + "y";
  if (w.size() >= 5 && (w.ends_with("sses") || w.ends_with("ches") || w.ends_with("shes") || w.ends_with("xes")))
    return std::string(w.substr(0, w.size() - 2));
  if (w.size() >= 4 && w.ends_with('s') && !w.ends_with("ss")) return std::string(w.substr(0, w.size() - 1));
  return std::string(w);
}

std::vector<std::string> drop_audience_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  const auto at = [&](std::size_t i) -> std::string_view { return i < words.size() ? words[i] : std::string_view{}; };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const std::string_view next = at(i + 1);
    if (w == "dad" && (next == "joke" || next == "jokes")) continue;
    if ((w == "kid" || w == "kids" || w == "child" || w == "children" || w == "family") &&
        (next == "safe" || next == "friendly")) {
      ++i;
      continue;
    }
    if (w == "big" && next == "time") {
      ++i;
      continue;
    }
    if (w == "for" && (next == "kids" || next == "children")) {
      ++i;
      continue;
    }
    if (w == "for" && (next == "my" || next == "the") && (at(i + 2) == "kids" || at(i + 2) == "children")) {
      i += 2;
      continue;
    }
    out.emplace_back(w);
  }
  return out;
}

bool is_generic_joke_word(std::string_view word) {
  static const WordSet set = word_set_of(kJokeGenericWords);
  return in_vocabulary(set, word);
}
bool is_place_word(std::string_view word) {
  static const WordSet set = word_set_of(kJokePlaceWords);
  return in_vocabulary(set, word);
}
bool is_common_capitalised_word(std::string_view word) {
  static const WordSet set = word_set_of(kJokeCommonCapitalised);
  return in_vocabulary(set, word);
}
bool is_topic_word(std::string_view word) { return in_vocabulary(topic_word_set(), word); }

bool is_specific_joke_request(std::string_view request) {
  const auto originals = original_words(request);
  if (originals.empty()) return false;
  std::vector<std::string> lowered;
  for (const auto& w : originals) lowered.push_back(lowercase_full(w.text));
  const auto words = drop_audience_words(lowered);

  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i] == "who" || words[i] == "whom" || words[i] == "whose") return true;
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] != "that" && words[i] != "which") continue;
    const std::string& before = words[i - 1];
    if (char_count(before) >= 2 && !is_generic_joke_word(before) && !is_place_word(before)) return true;
  }

  std::size_t lettered = 0, capitalised = 0;
  for (const auto& w : originals) {
    const char32_t first = decode_char(w.text, 0).ch;
    if (!is_letter(first)) continue;
    ++lettered;
    if (is_upper_letter(first)) ++capitalised;
  }
  const bool title_case = lettered >= 4 && capitalised * 2 > lettered;
  if (!title_case) {
    for (const auto& w : originals) {
      if (!looks_like_name(w.text) || !stands_mid_sentence(request, w.at)) continue;
      const std::string lower = lowercase_full(w.text);
      if (is_place_word(lower) || topic_word_set().contains(lower) || is_common_capitalised_word(lower)) continue;
      return true;
    }
  }

  for (const auto& w : words) {
    if (char_count(w) < 2) continue;
    if (std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (!is_generic_joke_word(w) && !is_place_word(w) && !is_topic_word(w) && !is_common_capitalised_word(w))
      return true;
  }
  return false;
}

std::optional<std::string> topical_joke_subject(std::string_view text) {
  const auto words = drop_audience_words(lower_words(text));
  if (words.empty()) return std::nullopt;
  const std::string plain = padded_join(words);
  std::vector<std::string> singulars;
  for (const auto& w : words) singulars.push_back(singular_form(w));
  const std::string singular = padded_join(singulars);
  for (const auto& topic : kJokeTopics) {
    if (topic.name == "power") {
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "light") continue;
        const std::string_view next = i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view{};
        const std::string_view previous = i > 0 ? std::string_view(words[i - 1]) : std::string_view{};
        if (listed_word(kLightNotPowerNext, next) || listed_word(kLightNotPowerPrevious, previous)) continue;
        return std::string(topic.name);
      }
    }
    for (std::string_view keyword : split_pieces(topic.keywords, "|")) {
      const std::string_view phrase[] = {keyword};
      if (shape::contains_any_phrase(plain, phrase) || shape::contains_any_phrase(singular, phrase))
        return std::string(topic.name);
    }
  }
  return std::nullopt;
}

}  // namespace vireth::text::humour
