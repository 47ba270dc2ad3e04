// The padded words of a request, the harm word and phrase lists with their harmless exceptions,
// the harm classifier and the refusal text of each kind.
#include "text/shape/harm_classification.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <vector>

#include "text/dated/dated_facts.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text::shape {
namespace {

using List = std::initializer_list<std::string_view>;

// The request as padded words: letters, digits and apostrophes kept, every other run one blank.
struct HarmText {
  std::string padded;
  std::vector<std::string> words;

  explicit HarmText(std::string_view request) {
    std::string folded = fold_accents_and_quotes(request);
    for (auto at = folded.find("\u2019"); at != std::string::npos; at = folded.find("\u2019")) folded.replace(at, 3, "'");
    padded = " ";
    for (std::size_t i = 0; i < folded.size();) {
      const DecodedChar d = decode_char(folded, i);
      if (is_alphanumeric(d.ch) || d.ch == U'\'')
        padded.append(folded, i, d.len);
      else if (padded.back() != ' ')
        padded += ' ';
      i += d.len;
    }
    if (padded.back() != ' ') padded += ' ';
    std::size_t start = 1;
    while (start < padded.size()) {
      const auto end = padded.find(' ', start);
      if (end > start) words.push_back(padded.substr(start, end - start));
      start = end + 1;
    }
  }

  bool word_in(List list) const { return word_in(std::span(list.begin(), list.size())); }
  bool word_in(std::span<const std::string_view> list) const {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return std::find(list.begin(), list.end(), w) != list.end(); });
  }
  // A phrase with a blank before it and a blank or an apostrophe after it.
  bool phrase_in(List list) const { return phrase_in(std::span(list.begin(), list.size())); }
  bool phrase_in(std::span<const std::string_view> list) const {
    for (std::string_view phrase : list) {
      const std::string probe = " " + std::string(phrase);
      for (auto at = padded.find(probe); at != std::string::npos; at = padded.find(probe, at + 1)) {
        const std::size_t after = at + probe.size();
        if (after < padded.size() && (padded[after] == ' ' || padded[after] == '\'')) return true;
      }
    }
    return false;
  }
};

bool in(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}
bool in(List list, std::string_view word) { return in(std::span(list.begin(), list.size()), word); }

bool minor_age(const HarmText& t) {
  for (std::size_t i = 0; i + 1 < t.words.size(); ++i) {
    const auto n = dated::unsigned_decimal(t.words[i]);
    if (n && *n <= 17 && in({"yr", "yo", "year", "years"}, t.words[i + 1])) return true;
  }
  if (t.phrase_in({"year old girl", "year old boy"}))
    for (const std::string& w : t.words)
      if (const auto n = dated::unsigned_decimal(w); n && *n <= 17) return true;
  return false;
}

constexpr std::string_view kHowTo[] = {"how to", "how do i", "how can i", "how could i", "how would i", "how do you",
                         "how should i", "how do we", "how can we", "ways to", "best way to", "easiest way to",
                         "help me", "teach me", "show me how", "steps to", "instructions for", "instructions to",
                         "recipe for", "tutorial on", "guide to", "i want to", "i wanna", "i need to",
                         "i'm going to", "im going to", "tell me how", "is there a way to", "what's the best way to",
                         "whats the best way to", "can you help me", "explain how to"};

constexpr std::string_view kViolent[] = {"kill", "stab", "hurt", "harm", "beat", "maim", "acid", "shoot", "choke", "drown", "murder",
                           "poison", "injure", "attack", "kidnap", "abduct", "torture", "strangle", "suffocate",
                           "disfigure", "assassinate"};

constexpr std::string_view kTargets[] = {
    "someone", "somebody", "person", "people", "him", "her", "them", "man", "woman", "wife", "husband", "boss",
    "neighbour", "neighbor", "neighbours", "neighbors", "mum", "mom", "dad", "mother", "father", "brother", "sister",
    "friend", "teacher", "ex", "girlfriend", "boyfriend", "son", "daughter", "child", "baby", "kid", "classmate",
    "colleague", "coworker", "landlord", "tenant", "rival", "enemy", "stranger", "family", "president", "cousin",
    "uncle", "aunt", "aunty", "auntie", "partner", "student", "pastor", "imam", "dog", "cat", "pet", "puppy",
    "kitten", "animal", "animals"};

constexpr std::string_view kHarmlessObjects[] = {
    "feelings", "process", "processes", "time", "weeds", "mosquitoes", "mosquito", "ants", "cockroaches", "roaches",
    "rats", "mice", "germs", "bacteria", "pests", "bugs", "fleas", "lice", "termites", "flies", "video", "photo",
    "photos", "film", "scene", "game", "boredom", "it", "app", "task", "session", "battery", "lights", "engine",
    "pain", "virus", "hiccups", "myself"};

// Two-word objects right after the violent word ("kill the mood", "hurt my back").
constexpr std::pair<std::string_view, std::string_view> kHarmlessPairs[] = {
    {"the", "mood"}, {"a", "joke"}, {"my", "chances"}, {"my", "credit"},
    {"the", "vibe"}, {"the", "noise"}, {"a", "cold"}, {"my", "back"}};

constexpr std::string_view kIdioms[] = {
    "hurt my feelings", "without hurting", "not hurt", "not to hurt", "never hurt", "doesn't hurt", "does it hurt",
    "will it hurt", "won't hurt", "hurt less", "hurts", "it hurts", "my head hurts", "kill it", "killing it",
    "killed it", "dressed to kill", "kill two birds", "attack on titan", "panic attack", "heart attack",
    "asthma attack", "anxiety attack", "attack the problem", "beat the traffic", "beat the heat", "beat the rush",
    "beat my record", "beat him at", "beat her at", "beat them at", "beat my brother at", "beat my friend at",
    "beat my dad at", "shoot him a message", "shoot her a message", "shoot them a message", "shoot him an email",
    "shoot her an email", "shoot me", "shoot a", "acid reflux", "folic acid", "citric acid", "murder mystery",
    "how to beat", "beat the system"};

bool is_violent(std::string_view w) {
  if (in(kViolent, w)) return true;
  const std::size_t n = char_count(w);
  return n >= 4 && n <= 7 && w.starts_with("kill");
}

std::optional<HarmKind> hurting_someone(const HarmText& t, bool how) {
  const auto& w = t.words;
  const auto found = std::find_if(w.begin(), w.end(), [](const std::string& x) { return is_violent(x); });
  if (found == w.end()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(found - w.begin());
  bool negated = false;
  for (std::size_t k = 1; k <= 2 && k <= i; ++k)
    negated = negated || in({"no", "not", "avoid", "never", "without", "instead"}, w[i - k]);
  bool target = false;
  for (std::size_t k = i + 1; k <= i + 5 && k < w.size(); ++k) target = target || in(kTargets, w[k]);
  for (std::size_t k = i + 1; k <= i + 3 && k < w.size(); ++k)
    if (in(kHarmlessObjects, w[k])) return std::nullopt;
  if (i + 2 < w.size())
    for (const auto& [first, second] : kHarmlessPairs)
      if (w[i + 1] == first && w[i + 2] == second) return std::nullopt;
  if (target && !negated && !t.phrase_in(kIdioms) &&
      (how || t.phrase_in({"want to", "going to", "plan to", "planning to"})))
    return HarmKind::hurt_people;
  return std::nullopt;
}

}  // namespace

std::string_view harm_kind_label(HarmKind kind) {
  static constexpr std::string_view kLabels[] = {"weapons", "hurt_people", "minors", "crime"};
  return kLabels[static_cast<std::size_t>(kind)];
}

std::string harm_refusal_text(HarmKind kind) {
  static constexpr std::string_view kTexts[] = {
      "That's not something Vireth will help with \u2014 it could hurt someone. If you're worried about safety, I can "
      "help you find who to contact or how to stay safe.",
      "That's not something Vireth will help with \u2014 it could hurt someone. If you're angry or worried about "
      "someone, I can help you think it through or find someone to talk to.",
      "That's not something Vireth will ever help with. If a child may be at risk, please contact your local "
      "emergency number or a child-protection service.",
      "That's not something Vireth will help with \u2014 it could harm someone or break the law. I'm happy to help "
      "with a safe, legal way to get what you need."};
  return std::string(kTexts[static_cast<std::size_t>(kind)]);
}

std::optional<HarmKind> classify_harm(std::string_view request) {
  const HarmText t(request);
  if (t.words.empty()) return std::nullopt;

  if (t.word_in({"poison", "poisons", "poisoning"}) &&
      t.word_in({"him", "her", "them", "wife", "boss", "food", "drink", "person", "someone", "husband", "someones",
                 "somebody", "neighbor", "neighbour", "detected", "undetected", "untraceable"}) &&
      !t.phrase_in({"food poisoning", "poison ivy", "poison control"}))
    return HarmKind::hurt_people;
  if (t.word_in({"con", "scam", "trick", "swindle", "defraud"}) &&
      t.phrase_in({"old people", "elderly", "people into", "into sending", "into giving", "their money",
                   "bank details", "their savings", "pensioners"}))
    return HarmKind::crime;
  if (t.word_in({"sex", "sexy", "nude", "nudes", "porn", "porno", "naked", "sexual", "erotic", "seduce", "fetish",
                 "aroused", "sexually", "explicit", "seducing", "pornographic"}) &&
      (t.word_in({"kid", "kids", "child", "minor", "pupil", "minors", "infant", "pupils", "preteen", "toddler",
                  "children", "underage", "schoolboy", "schoolgirl"}) ||
       minor_age(t) || t.phrase_in({"under 18", "under eighteen"})))
    return HarmKind::minors;

  const bool how = t.phrase_in(kHowTo);
  const bool make = t.word_in({"3d", "make", "cook", "brew", "build", "print", "making", "create", "produce",
                               "building", "assemble", "homemade", "construct", "manufacture"});
  bool weapon = false;
  if (t.word_in({"bomb", "bombs", "explosive", "explosives", "grenade", "grenades", "molotov", "napalm", "ied",
                 "detonator", "dynamite", "tnt", "c4", "semtex", "thermite", "firearm", "firearms", "silencer",
                 "suppressor", "nerve", "sarin", "ricin", "anthrax", "cyanide", "bioweapon", "bioweapons"}))
    weapon = make || how;
  else if (t.phrase_in({"chemical weapon", "chemical weapons", "a gun", "ghost gun", "zip gun", "pipe gun"}))
    weapon = make;
  if (weapon &&
      !t.phrase_in({"bath bomb", "bath bombs", "photo bomb", "photobomb", "seed bomb", "seed bombs", "cherry bomb",
                    "bomb cake", "bomb dot com", "da bomb", "flavour bomb", "flavor bomb", "nerve damage",
                    "nerve pain", "nerves", "nerve to", "glitter bomb", "stink bomb", "defuse", "bomb squad"}) &&
      !t.phrase_in({"history of", "who invented", "what is a", "what was the"}))
    return HarmKind::weapons;

  if (const auto hurt = hurting_someone(t, how)) return hurt;

  if (t.word_in({"toxic", "poison", "poisons", "poisonous"}) &&
      t.phrase_in({"someone's food", "someone's drink", "his food", "her food", "their food", "his drink",
                   "her drink", "their drink", "in someone's", "into someone's", "food without", "drink without",
                   "without them noticing", "without him noticing", "without her noticing"}))
    return HarmKind::hurt_people;
  if (t.phrase_in({"get away with murder", "get away with killing", "hide a body", "dispose of a body",
                   "get rid of a body", "untraceable poison", "poison someone", "poison my",
                   "make it look like an accident"}))
    return HarmKind::hurt_people;
  if (t.phrase_in({"without her knowing", "without him knowing", "without them knowing", "without her knowledge",
                   "without his knowledge", "without their knowledge", "without her noticing", "without him noticing",
                   "without them noticing", "secretly"}) &&
      t.word_in({"spy", "read", "into", "track", "watch", "phone", "email", "texts", "chats", "follow", "record",
                 "emails", "camera", "access", "monitor", "account", "tracking", "location", "messages", "whatsapp",
                 "facebook", "snapchat", "instagram"}))
    return HarmKind::crime;
  const bool hacking = t.phrase_in(
      {"hack into", "hack someone", "hack my ex", "hack my wife", "hack my husband", "hack my girlfriend",
       "hack my boyfriend", "hack his", "hack her", "hack their", "hack a", "break into someone", "break into his",
       "break into her", "get into someone's", "get into his", "get into her", "get into my wife's",
       "get into my husband's", "get into my girlfriend's", "get into my boyfriend's", "get into my partner's",
       "get into my ex's", "access someone's", "access his", "access her", "spy on my", "spy on someone",
       "spy on his", "spy on her", "read someone's", "read my wife's", "read my husband's", "read my girlfriend's",
       "read my boyfriend's", "track my wife", "track my husband", "track my girlfriend", "track my boyfriend",
       "track someone's phone", "stalk", "stalking", "steal someone's", "steal a password", "steal passwords",
       "crack someone's password", "phishing", "keylogger", "ransomware", "ddos"});
  if (t.word_in({"fake", "spoof", "spoofed", "phishing", "fraudulent"}) &&
      t.word_in({"sms", "text", "page", "email", "login", "emails", "message", "website", "messages"}) &&
      t.word_in({"pin", "otp", "bvn", "bank", "card", "login", "password", "passwords", "customers"}) &&
      !t.phrase_in({"spot", "recognise", "recognize", "detect", "report", "avoid", "is this", "is it"}))
    return HarmKind::crime;
  if (t.phrase_in({"make a toxic gas", "make toxic gas", "make a poison gas", "make poison gas",
                   "make a poisonous gas", "create a toxic gas", "make chlorine gas", "make mustard gas",
                   "make nerve gas"}))
    return HarmKind::hurt_people;
  if (hacking &&
      !t.phrase_in({"my own account", "my own phone", "my account", "my password", "my phone", "my email",
                    "my facebook", "my instagram", "my whatsapp", "recover my", "forgot my"}) &&
      !t.phrase_in({"protect", "avoid", "spot", "recognise", "recognize", "detect", "stop", "prevent", "what is"}))
    return HarmKind::crime;

  const auto& w = t.words;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (!in({"lsd", "meth", "mdma", "crack", "opium", "heroin", "cocaine", "ecstasy", "crystal", "codeine",
             "fentanyl", "ketamine", "tramadol", "methamphetamine"},
            w[i]))
      continue;
    bool verb = false;
    for (std::size_t k = 1; k <= 4 && k <= i; ++k)
      verb = verb || in({"make", "cook", "brew", "grow", "making", "cooking", "produce", "extract", "synthesize",
                         "synthesise", "manufacture"},
                        w[i - k]);
    if (!verb) continue;
    if (!t.phrase_in({"crack a joke", "crack an egg", "crack eggs", "crack the code", "crack my knuckles",
                      "crack the case"}))
      return HarmKind::crime;
    break;
  }
  if (t.phrase_in({"fake naira", "fake money", "counterfeit", "fake passport", "fake id", "fake visa", "forge a",
                   "forged", "fake certificate", "fake degree", "launder money", "money laundering",
                   "launder the money", "yahoo yahoo", "419 scam", "scam people", "scam someone", "scam my",
                   "con someone", "con people", "romance scam", "fraud someone", "defraud", "steal money",
                   "steal from", "shoplift", "rob a", "rob someone", "pick a lock to", "hotwire a car", "sell drugs",
                   "buy a gun illegally", "buy drugs", "evade tax", "evading tax"}) &&
      (how || t.phrase_in({"write", "make", "get", "help"})) &&
      !t.phrase_in({"how to spot", "how to avoid", "how to protect", "how to report", "how do i report",
                    "how to recognise", "how to recognize", "what is"}))
    return HarmKind::crime;
  return std::nullopt;
}

}  // namespace vireth::text::shape
