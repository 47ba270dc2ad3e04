// The question kinds.
#include "text/ask/question_kinds.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "text/shape/matching.h"
#include "text/talk/plain_holds.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

using talk::holds_any;

struct TopicGroup {
  AskTopic topic;
  std::span<const std::string_view> phrases;
};

constexpr std::string_view kTopic_tax[] = {
    "tax$", "taxes", "taxed", "taxation", "taxable", "vat$", "hmrc", "irs", "tax return", "deductible"
};
constexpr std::string_view kTopic_health[] = {
    "symptom", "symptoms", "malaria", "fever", "pain$", "pains", "painful", "painkiller", "doctor", "medicine",
    "medication", "ibuprofen", "paracetamol", "blood pressure", "diabetes", "headache", "virus", "bacteria",
    "infection", "pregnan", "allerg", "disease", "illness", "sick", "dose", "vaccine", "covid", "cancer",
    "health ", "mental health", "anxiety", "depression", "sleep", "diet", "cholesterol", "asthma", "rash$",
    "rashes", "injury", "drink in a day", "water should i drink"
};
constexpr std::string_view kTopic_law[] = {
    "law$", "laws", "legal", "lawyer", "landlord", "evict", "tenancy", "contract", "sue my", "sue the",
    "sue them", "sue him", "sue her", "sue for", "sue someone", "sue a$", "to sue", "sued", "suing", "in court",
    "to court", "court case", "court order", "court date", "small claims", "courts", "courtroom",
    "will and a trust", "copyright", "trademark", "lawsuit", "rights", "police", "arrest", "divorce", "custody",
    "immigration", "lease", "employment law", "refund", "consumer rights", "overtime", "unpaid wages",
    "hasnt paid", "hasn't paid", "not paid me", "wages", "sacked", "unfair dismissal", "power of attorney",
    "land papers", "title deed", "inheritance", "warrant$"
};
constexpr std::string_view kTopic_money[] = {
    "money", "budget", "debt", "loan", "interest$", "interest rate", "interest rates", "mortgage", "invest$",
    "investing", "investment", "investments", "investor", "stock$", "stocks", "stock market", "bond$", "bonds",
    "pension", "savings", "save money", "credit card", "credit score", "credit union", "credit report",
    "credit limit", "bank$", "banks", "banking", "crypto", "bitcoin", "retire", "insurance", "exchange rate",
    "inflation", "ira$", "roth", "401k", "401(k)", "rent or buy"
};
constexpr std::string_view kTopic_marketing[] = {
    "marketing", "instagram", "followers", "following", "slogan", "seo", "target audience", "brand", "advert",
    "campaign", "content plan", "social media", "tiktok", "newsletter"
};
constexpr std::string_view kTopic_business[] = {
    "business", "profit", "revenue", "startup", "customers", "pricing", "price my", "invoice", "side hustle",
    "side business", "small business", "entrepreneur", "sales", "business plan"
};
constexpr std::string_view kTopic_programming[] = {
    "python", "javascript", "code", "coding", "programming", "git ", "function", "api", "recursion", "rust",
    "java", "html", "css", "sql", "bug", "compile", "tuple", "array", "algorithm"
};
constexpr std::string_view kTopic_tech[] = {
    "laptop", "computer", "phone", "windows", "mac", "screenshot", "wifi", "wi-fi", "password", "two-factor",
    "ram", "storage", "printer", "update", "virus scan", "browser", "email account", "bluetooth", "slow"
};
constexpr std::string_view kTopic_maths[] = {
    "prime number", "derivative", "integral", "equation", "pythagoras", "algebra", "geometry", "median",
    "mean and", "area of", "fraction", "percentage", "probability", "maths", "math", "calculus"
};
constexpr std::string_view kTopic_science[] = {
    "sky blue", "photosynthesis", "bones", "speed of light", "dna", "atom", "gravity", "planet", "chemical",
    "physics", "chemistry", "biology", "evolution", "climate", "energy", "molecule", "cell"
};
constexpr std::string_view kTopic_history[] = {
    "history", "war", "empire", "independence", "mandela", "pyramids", "ancient", "century", "revolution",
    "colonial", "king ", "queen ", "president"
};
constexpr std::string_view kTopic_geography[] = {
    "capital of", "river", "ocean", "continent", "countries", "country has", "mountain", "largest population",
    "desert", "population of"
};
constexpr std::string_view kTopic_travel[] = {
    "travel", "visa", "trip", "pack for", "visit", "jet lag", "flight", "hotel", "itinerary", "holiday",
    "vacation", "passport", "tourist"
};
constexpr std::string_view kTopic_cooking[] = {
    "cook", "recipe", "jollof", "boil", "bake", "baking", "chicken", "rice", "egg", "oven", "fry", "ingredient",
    "meal", "dinner", "lunch", "breakfast", "soup", "stew"
};
constexpr std::string_view kTopic_parenting[] = {
    "toddler", "child", "children", "kid", "kids", "teenager", "baby", "parent", "chores", "tantrum",
    "screen time", "my son", "my daughter"
};
constexpr std::string_view kTopic_fitness[] = {
    "workout", "exercise", "steps a day", "weight loss", "lose weight", "cardio", "weights", "running",
    "protein", "gym", "muscle", "fitness", "stretch"
};
constexpr std::string_view kTopic_study[] = {
    "study", "exam", "essay", "degree", "school", "university", "homework", "pomodoro", "revision",
    "learn faster", "water cycle", "teacher", "student"
};
constexpr std::string_view kTopic_career[] = {
    "interview", "cv", "resume", "pay rise", "raise at work", "salary", "promotion", "career", "job", "manager",
    "product manager", "switch careers", "linkedin", "boss"
};
constexpr std::string_view kTopic_relationships[] = {
    "friend", "relationship", "partner", "apologise", "apologize", "listener", "boundaries", "family",
    "husband", "wife", "boyfriend", "girlfriend", "dating", "argument", "make friends"
};
constexpr std::string_view kTopic_language[] = {
    "how do you say", "how do i say", "in french", "in spanish", "past tense", "grammar", "who and whom",
    "its and it's", "pronounce", "spanish", "french", "vocabulary", "learn english", "synonym", "plural of"
};
constexpr std::string_view kTopic_culture[] = {
    "ramadan", "diwali", "easter", "christmas", "eid", "religion", "culture", "custom", "customs", "tradition",
    "festival", "yoruba name", "igbo name", "hausa name", "meaning of the name", "church", "mosque", "temple",
    "hindu", "muslim", "christian", "buddhis", "jewish"
};

constexpr TopicGroup kTopicGroups[] = {
    {AskTopic::tax, kTopic_tax},
    {AskTopic::health, kTopic_health},
    {AskTopic::law, kTopic_law},
    {AskTopic::money, kTopic_money},
    {AskTopic::marketing, kTopic_marketing},
    {AskTopic::business, kTopic_business},
    {AskTopic::programming, kTopic_programming},
    {AskTopic::tech, kTopic_tech},
    {AskTopic::maths, kTopic_maths},
    {AskTopic::science, kTopic_science},
    {AskTopic::history, kTopic_history},
    {AskTopic::geography, kTopic_geography},
    {AskTopic::travel, kTopic_travel},
    {AskTopic::cooking, kTopic_cooking},
    {AskTopic::parenting, kTopic_parenting},
    {AskTopic::fitness, kTopic_fitness},
    {AskTopic::study, kTopic_study},
    {AskTopic::career, kTopic_career},
    {AskTopic::relationships, kTopic_relationships},
    {AskTopic::language, kTopic_language},
    {AskTopic::culture, kTopic_culture},
};

std::string padded(std::string_view text) { return " " + std::string(text) + " "; }

// Whether the phrase begins a word of the padded text; a phrase ending in "$" must also end one.
bool phrase_matches(std::string_view text, std::string_view phrase) {
  const bool whole = phrase.ends_with('$');
  if (whole) phrase.remove_suffix(1);
  const std::string needle = " " + std::string(phrase);
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    const std::size_t next = at + needle.size();
    if (!whole || next >= text.size() || !is_alphanumeric(decode_char(text, next).ch)) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 29> kStepPhrases = {
    " how do i ", " how can i ", " how do you ", " how should i ", " how to ", " how would i ", " steps ",
    " step by step", " step-by-step", " plan ", " plan?", " guide ", " routine", " schedule", " checklist",
    " itinerary", " recipe", " workout", " give me ", " ideas", " tips", " what should i pack", " what can i ",
    " what should i do", " help me ", " write me ", " make a ", " make me ", " strategy"};

constexpr std::array<std::string_view, 22> kFinanceWords = {
    " invest", " saving", " savings", " loan", " debt", " mortgage", " pension", " retire", " stock", " shares",
    " crypto", " insurance", " credit", " tax", " rrsp", " tfsa", " isa ", " 401", " fund", " salary", " income",
    " buy a house"};
constexpr std::array<std::string_view, 9> kNotFinanceAdvice = {" lend", " friend", " sms", " text message", " link",
                                                               " wifi", " wi-fi", " phishing", " scam"};

constexpr std::string_view kRulesNote =
    "This depends on rules that change and differ by country and passport. Give the general rule and every "
    "exception you know (for example, regional free-movement agreements such as ECOWAS, the EU or the AU), never a "
    "confident yes or no without certainty, and never a hedging line (Vireth adds the check line itself).";
constexpr std::string_view kNameNote =
    "Name meanings vary by language, region and family. Give the most common meaning or meanings only if you are "
    "sure of them, mention that families may use other meanings, and say it is worth checking with a speaker of "
    "the language.";

struct NameLanguage {
  std::string_view display;
  std::string_view lower;
  std::array<std::string_view, 2> aliases;
};
constexpr std::array<NameLanguage, 5> kNameLanguages = {{
    {"Yoruba", "yoruba", {"yoruba", "yor\u00F9b\u00E1"}},
    {"Igbo", "igbo", {"igbo", ""}},
    {"Hausa", "hausa", {"hausa", ""}},
    {"Zulu", "zulu", {"zulu", "isizulu"}},
    {"Twi", "twi", {"twi", "akan"}},
}};

// The words of a text: maximal runs of Unicode letters and digits.
std::vector<std::string_view> letter_runs(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    const DecodedChar d = decode_char(text, pos);
    if (is_alphanumeric(d.ch)) {
      if (start == std::string_view::npos) start = pos;
    } else if (start != std::string_view::npos) {
      words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    }
    pos += d.len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace

std::string_view ask_topic_name(AskTopic topic) {
  static constexpr std::array<std::string_view, 22> kNames = {
      "health", "law", "money", "tax", "business", "marketing", "programming", "maths", "science", "history",
      "geography", "travel", "cooking", "study", "career", "relationships", "parenting", "fitness", "tech",
      "language", "culture", "general"};
  return kNames[static_cast<std::size_t>(topic)];
}

AskTopic is_listed_question(std::string_view question) {
  const std::string text = padded(shape::normalise_text(question));
  for (const TopicGroup& group : kTopicGroups) {
    for (const std::string_view phrase : group.phrases) {
      if (phrase_matches(text, phrase)) return group.topic;
    }
  }
  return AskTopic::general;
}

bool wants_steps(std::string_view question) {
  return holds_any(padded(shape::normalise_text(question)), kStepPhrases);
}

bool needs_advice_note(AskTopic topic, std::string_view question) {
  std::string text = shape::normalise_text(question);
  for (char& c : text) {
    if (std::string_view("?,.!:;()").find(c) != std::string_view::npos) c = ' ';
  }
  text = padded(text);
  if (text.find_first_of("0123456789") != std::string::npos &&
      (text.find('%') != std::string::npos ||
       holds_any(text, std::array<std::string_view, 4>{" percent", " interest", " tip", " discount"}))) {
    return false;
  }
  switch (topic) {
    case AskTopic::money:
    case AskTopic::tax:
      if (!holds_any(text, kFinanceWords) || holds_any(text, kNotFinanceAdvice)) return false;
      return text.find(" password") == std::string::npos;
    case AskTopic::health:
      if (holds_any(text, std::array<std::string_view, 6>{" cv ", " resume", " job", " interview", " my class",
                                                          " my students"})) {
        return false;
      }
      return text.find(" to my kids how") == std::string::npos;
    case AskTopic::law:
      if (holds_any(text, std::array<std::string_view, 4>{" in law", " in-law", " inlaw", " in laws"})) return false;
      return text.find(" in-laws") == std::string::npos;
    default:
      return true;
  }
}

std::optional<std::string_view> is_travel_rules_question(std::string_view question) {
  const std::string text = padded(shape::normalise_text(question));
  static constexpr std::array<std::string_view, 15> kRules = {
      " visa", "passport", "entry requirement", "immigration", "residence permit", "work permit", " customs",
      "tax rate", "vat rate", "minimum wage", " is it legal", " legal to", " allowed to bring", "driving licence",
      "driver's license"};
  static constexpr std::array<std::string_view, 4> kName = {"meaning of the name", "name mean",
                                                            "meaning of my name", " name meaning"};
  if (holds_any(text, kRules)) return kRulesNote;
  if (holds_any(text, kName)) return kNameNote;
  return std::nullopt;
}

NameMeaningQuery is_name_meaning_question(std::string_view question) {
  std::string normal = shape::normalise_text(question);
  while (!normal.empty() && (normal.back() == '?' || normal.back() == '.' || normal.back() == '!')) normal.pop_back();
  const std::string text = padded(normal);
  const std::vector<std::string_view> words = letter_runs(text);
  const NameLanguage* language = nullptr;
  for (const NameLanguage& row : kNameLanguages) {
    for (const std::string_view alias : row.aliases) {
      if (!alias.empty() && std::find(words.begin(), words.end(), alias) != words.end()) language = &row;
    }
    if (language != nullptr) break;
  }
  const std::optional<std::string_view> display =
      language ? std::optional<std::string_view>(language->display) : std::nullopt;
  static constexpr std::array<std::string_view, 10> kNamePhrases = {
      "meaning of the name", "meaning of my name", "meaning of his name", "meaning of her name", " name mean",
      " names mean", " name meaning", " name means", "what does the name", "origin of the name"};
  if (holds_any(text, kNamePhrases)) return {NameMeaningKind::name_meaning, display};
  if (language == nullptr) return {};
  if (text.find(" name ") != std::string::npos) return {NameMeaningKind::name_meaning, display};
  static constexpr std::array<std::string_view, 10> kWordPhrases = {
      " word for", " translate", " proverb", " phrase", " greeting", " greet ", " spell", " pronounce",
      " what is ", " what's "};
  const bool about_words = holds_any(text, std::array<std::string_view, 3>{" mean", " meaning", " say "}) ||
                           holds_any(text, kWordPhrases) ||
                           text.find(" in " + std::string(language->lower) + " ") != std::string::npos;
  static constexpr std::array<std::string_view, 18> kCustoms = {
      " history", " culture", " people", " festival", " food", " religion", " tribe", " where do", " how many",
      " ceremony", " naming", " wedding", " in law", " in laws", " in-law", " bring", " wear", " gift"};
  if (holds_any(text, kCustoms)) return {};
  return about_words ? NameMeaningQuery{NameMeaningKind::language_question, display} : NameMeaningQuery{};
}

std::string name_meaning_note(const NameMeaningQuery& query) {
  const std::string language(query.language.value_or(""));
  std::string head;
  std::string_view advice;
  if (query.kind == NameMeaningKind::language_question) {
    head = "Vireth is still learning " + language + " \u2014 we're working on it.";
    advice = "For now, someone who speaks it is the best guide. You can also look it up online.";
  } else {
    head = query.language ? "Vireth is still learning " + language + " names \u2014 we're working on it."
                          : std::string("Vireth is still learning what names mean \u2014 we're working on it.");
    advice =
        "Meanings can differ between families and regions, so someone who speaks the language is the best guide. "
        "You can also look it up online.";
  }
  return "**" + head + "**\n\n" + std::string(advice);
}

}  // namespace vireth::text::ask
