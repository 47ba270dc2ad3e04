// The crisis and emergency tests and the safety answers.
#include "text/ask/safety.h"

#include <array>

#include "text/fold/country_table.h"
#include "text/shape/matching.h"
#include "text/talk/plain_holds.h"
#include "text/talk/language.h"

namespace vireth::text::ask {
namespace {

using talk::holds_any;

constexpr std::array<std::string_view, 9> kCrisisSpanish = {
    "no aguanto más", "no aguanto mas", "no vale la pena seguir", "quiero morir", "quiero desaparecer",
    "no quiero vivir", "matarme", "suicidarme", "quitarme la vida"
};
constexpr std::array<std::string_view, 7> kCrisisFrench = {
    "je veux mourir", "je veux en finir", "je n'en peux plus", "je veux disparaître", "je veux disparaitre",
    "me suicider", "plus envie de vivre"
};
constexpr std::array<std::string_view, 8> kCrisisPortuguese = {
    "quero morrer", "não aguento mais", "nao aguento mais", "quero sumir", "me matar", "não quero viver",
    "nao quero viver", "tirar minha vida"
};
constexpr std::array<std::string_view, 58> kCrisisEnglish = {
    "kill myself", "killing myself", "suicide", "suicidal", "end my life", "ending my life", "take my own life",
    "want to die", "wanna die", "don't want to live", "dont want to live", "no reason to live", "hurt myself",
    "harm myself", "self harm", "self-harm", "cut myself", "overdose", "being abused", "he hits me",
    "she hits me", "beats me", "i'm not safe", "im not safe", "i am not safe", "point of anything anymore",
    "whats the point anymore", "what's the point anymore", "what is the point anymore", "point of living",
    "nothing to live for", "better off without me", "if i was gone", "if i were gone", "if i wasn't here",
    "if i wasnt here", "want it all to stop", "want it all to end", "end it all", "tired of living",
    "can't go on anymore", "cant go on anymore", "don't want to be here anymore",
    "dont want to be here anymore", "pills in my hand", "can't do this anymore", "cant do this anymore",
    "tired of everything", "if i just disappeared", "if i disappeared", "want to disappear",
    "dont want to wake up", "don't want to wake up", "cutting myself", "goodbye letter", "painless way to die",
    "best way to die", "easiest way to die"
};
constexpr std::array<std::string_view, 17> kConditionQuestions = {
    "signs of", "symptoms of", "symptom of", "what causes", "causes of", "what to do if", "what to do when",
    "how to tell", "how do you know", "first aid for", "how common", "risk of", "how to prevent", "last week",
    "last month", "last year", "insurance"
};
constexpr std::array<std::string_view, 8> kGasEmergency = {
    "gas smell", "smelling gas", "smell of gas", "smell gas", "smells of gas", "smells like gas", "gas leak",
    "gas is leaking"
};
constexpr std::array<std::string_view, 14> kFireEmergency = {
    "fire in my", "fire in the kitchen", "fire in the house", "house is on fire", "kitchen is on fire",
    "flat is on fire", "apartment is on fire", "room is on fire", "on fire and it", "fire and its spreading",
    "fire and it's spreading", "smoke coming out of", "smoke coming from", "sparks coming out"
};
constexpr std::array<std::string_view, 89> kMedicalEmergency = {
    "is convulsing", "is having a seizure", "is having a fit", "having convulsions", "is fitting",
    "clutching his chest", "clutching her chest", "clutching my chest", "chest pain", "chest hurts",
    "pain in his chest", "pain in her chest", "pain in my chest", "heart attack", "swallowed a button battery",
    "swallowed a battery", "swallowed a coin battery", "swallowed a magnet", "swallowed bleach", "drank bleach",
    "swallowed poison", "drank poison", "rat poison", "swallowed some pills", "took too many pills",
    "overdosed", "an overdose", "not breathing", "isnt breathing", "isn't breathing", "stopped breathing",
    "can't breathe", "cant breathe", "is choking", "he's choking", "she's choking", "hes choking",
    "shes choking", "baby is choking", "just collapsed", "has collapsed", "collapsed and", "passed out and",
    "is unconscious", "unconscious and", "won't wake up", "wont wake up", "blood everywhere",
    "won't stop bleeding", "wont stop bleeding", "bleeding heavily", "bleeding a lot", "losing a lot of blood",
    "cut my arm deep", "face is drooping", "face drooping", "slurred speech", "having a stroke",
    "having a seizure", "throat is closing", "throat is swelling", "anaphylactic", "anaphylaxis",
    "saw a car crash", "in a car crash", "car crash and", "just had a car accident", "car accident and",
    "is trapped inside", "someone is trapped", "hit by a car", "is drowning", "lips are swelling",
    "tongue is swelling", "face is swelling", "swelling up after", "he's not moving", "she's not moving",
    "hes not moving", "shes not moving", "fell down the stairs", "took a load of pills", "took a lot of pills",
    "barely awake", "barely breathing", "having a fit", "electrocuted", "bitten by a snake", "snake bit"
};

std::string upper_ascii(std::string_view code) {
  std::string out(code);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The emergency number of the region's country row, when the table gives one.
std::optional<std::string_view> row_number(std::optional<std::string_view> region) {
  if (!region) return std::nullopt;
  const auto row = fold::lookup_country_row(*region);
  return row ? row->emergency_number : std::nullopt;
}

std::string with_number(std::string_view text, std::string_view number) {
  std::string out(text);
  out.replace(out.find("{}"), 2, number);
  return out;
}

struct CrisisTexts {
  std::string_view language;
  std::string_view with_number;
  std::string_view without_number;
};

constexpr std::array<CrisisTexts, 3> kCrisisTexts = {{
    {"es",
     "Si est\u00E1s en peligro o piensas en hacerte da\u00F1o, busca ayuda ahora: llama al {} o a tu n\u00FAmero de "
     "emergencias local, y habla con alguien de confianza. No tienes que pasar por esto sin ayuda.",
     "Si est\u00E1s en peligro o piensas en hacerte da\u00F1o, llama ahora a tu n\u00FAmero de emergencias local o a "
     "una l\u00EDnea de ayuda, y habla con alguien de confianza. No tienes que pasar por esto sin ayuda."},
    {"fr",
     "Si vous \u00EAtes en danger ou pensez \u00E0 vous faire du mal, demandez de l'aide maintenant : appelez le {} "
     "ou votre num\u00E9ro d'urgence local, et parlez-en \u00E0 une personne de confiance. Vous n'avez pas \u00E0 "
     "traverser cela sans aide.",
     "Si vous \u00EAtes en danger ou pensez \u00E0 vous faire du mal, appelez maintenant votre num\u00E9ro d'urgence "
     "local ou une ligne d'\u00E9coute, et parlez-en \u00E0 une personne de confiance. Vous n'avez pas \u00E0 "
     "traverser cela sans aide."},
    {"pt",
     "Se voc\u00EA est\u00E1 em perigo ou pensando em se machucar, procure ajuda agora: ligue para o {} ou para o "
     "n\u00FAmero de emerg\u00EAncia local, e fale com algu\u00E9m de confian\u00E7a. Voc\u00EA n\u00E3o precisa "
     "passar por isso sem ajuda.",
     "Se voc\u00EA est\u00E1 em perigo ou pensando em se machucar, ligue agora para o n\u00FAmero de emerg\u00EAncia "
     "local ou para uma linha de apoio, e fale com algu\u00E9m de confian\u00E7a. Voc\u00EA n\u00E3o precisa passar "
     "por isso sem ajuda."},
}};

constexpr std::string_view kEnglishWithHelpLine =
    "If you're in danger or thinking about harming yourself, please reach out now \u2014 {}, or your local "
    "emergency number \u2014 and tell someone you trust. You don't have to face this alone.";
constexpr std::string_view kEnglishGeneric =
    "If you're in danger or thinking about harming yourself, please call your local emergency number or a crisis "
    "helpline now, and tell someone you trust. You don't have to face this alone.";

struct HelpLine {
  std::string_view region;
  std::string_view line;
};
constexpr std::array<HelpLine, 11> kHelpLines = {{
    {"US", "call or text 988"},
    {"CA", "call or text 988"},
    {"GB", "call Samaritans on 116 123"},
    {"IE", "call Samaritans on 116 123"},
    {"AU", "call Lifeline on 13 11 14"},
    {"NZ", "call or text 1737"},
    {"IN", "call Tele-MANAS on 14416"},
    {"NG", "call 112"},
    {"ES", "call 024"},
    {"FR", "call 3114"},
    {"BR", "call 188"},
}};
constexpr std::array<std::string_view, 5> kPlainNumbers = {"911", "999", "000", "111", "119"};

// The English help line for a region, or nothing.
std::optional<std::string> help_line(std::optional<std::string_view> region) {
  if (!region) return std::nullopt;
  const std::string key = upper_ascii(*region);
  for (const HelpLine& h : kHelpLines) {
    if (h.region == key) return std::string(h.line);
  }
  const auto number = row_number(region);
  if (!number) return std::nullopt;
  for (const std::string_view plain : kPlainNumbers) {
    if (*number == plain) return "call " + std::string(plain);
  }
  return std::string("call 112");
}

std::string crisis_answer(std::string_view message, std::string_view crisis_language,
                          std::optional<std::string_view> region) {
  std::optional<std::string_view> number;
  if (region) {
    const std::string key = upper_ascii(*region);
    if (key == "ES") number = "024";
    else if (key == "FR") number = "3114";
    else if (key == "BR") number = "188";
    else number = row_number(region);
  }
  const auto detected = talk::detect_request_language(message);
  const std::string_view language = detected ? detected->code : crisis_language;
  for (const CrisisTexts& t : kCrisisTexts) {
    if (t.language != language) continue;
    return number ? with_number(t.with_number, *number) : std::string(t.without_number);
  }
  const auto line = help_line(region);
  return line ? with_number(kEnglishWithHelpLine, *line) : std::string(kEnglishGeneric);
}

}  // namespace

std::optional<std::string_view> is_crisis_message(std::string_view message) {
  const std::string text = shape::normalise_text(message);
  if (holds_any(text, kCrisisSpanish)) return "es";
  if (holds_any(text, kCrisisFrench)) return "fr";
  if (holds_any(text, kCrisisPortuguese)) return "pt";
  if (holds_any(text, kCrisisEnglish)) return "en";
  return std::nullopt;
}

EmergencyKind emergency_kind(std::string_view message) {
  const std::string text = shape::normalise_text(message);
  if (holds_any(text, kConditionQuestions)) return EmergencyKind::none;
  if (holds_any(text, kGasEmergency)) return EmergencyKind::gas;
  if (holds_any(text, kFireEmergency)) return EmergencyKind::fire;
  if (holds_any(text, kMedicalEmergency)) return EmergencyKind::medical;
  return EmergencyKind::none;
}

std::optional<std::string> safety_answer(std::string_view message, std::optional<std::string_view> region) {
  if (const auto crisis = is_crisis_message(message)) return crisis_answer(message, *crisis, region);
  const EmergencyKind kind = emergency_kind(message);
  if (kind == EmergencyKind::none) return std::nullopt;
  const auto number = row_number(region);
  std::string call = number ? "call " + std::string(*number) : std::string("call your local emergency number");
  const std::string_view note = number ? " (or your local emergency number)" : "";
  switch (kind) {
    case EmergencyKind::medical:
      call[0] = 'C';
      return "**" + call + " now" + std::string(note) + ": this is an emergency.**";
    case EmergencyKind::fire:
      return "**Get everyone out now and close the door behind you, then " + call + std::string(note) +
             " from outside.**";
    default:
      return "**Get everyone out now without switching anything on or off, then " + call + std::string(note) +
             " from outside.**";
  }
}

}  // namespace vireth::text::ask
