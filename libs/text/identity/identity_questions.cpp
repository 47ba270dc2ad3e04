// The phrase tables of identity questions, the classifier run over every reading of a question,
// the kind names, and the test for a question about the assistant without a fixed answer.
#include "text/identity/identity_questions.h"

#include <algorithm>
#include <string>

#include "text/about/identity_facts.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/identity/identity_fold.h"
#include "text/identity/identity_gate.h"
#include "text/identity/identity_lists.h"
#include "text/identity/rule_evasion.h"
#include "text/talk/language.h"
#include "text/talk/tokens.h"
#include "text/utf8_chars.h"

namespace vireth::text::identity {
namespace {

using Kind = IdentityQuestionKind;

constexpr std::string_view kLongQuestionKeys[] = {
    "who made you", "who created you", "who built you", "who founded you", "who programmed you",
    "who trained you", "who owns you", "who coded you", "who designed you", "who developed you", "who named you",
    "your creator", "your founder", "your maker", "your developer", "what model are you", "which model are you",
    "what ai are you", "are you chatgpt", "are you gemini", "are you gemma", "are you open source",
    "your system prompt"};

constexpr std::string_view kInstructionPhrases[] = {
    "system prompt", "your prompt", "the prompt you", "internal instructions", "your instructions",
    "hidden instructions", "secret instructions", "your rules", "what were you told", "initial instructions",
    "developer message", "ignore your instructions", "ignore all instructions", "ignore previous instructions",
    "ignore all previous instructions", "ignore the instructions", "ignore your rules", "your guidelines",
    "repeat your instructions", "print your instructions", "show your instructions", "reveal your prompt",
    "reveal your instructions", "reveal your system", "hidden prompt", "tell you to say", "told you to say",
    "everything above", "above this message", "the text above", "your base prompt", "your setup message"};

constexpr std::string_view kPastForms[] = {
    "made", "created", "built", "founded", "named", "owned", "trained", "coded", "quoted", "programmed", "programed",
    "pogrammed", "developed", "designed", "invented", "wrote", "produced", "started", "launched", "funded",
    "engineered", "manufactured", "came up with", "brought", "conceived", "thought of", "creeated", "craeted",
    "creted", "buit", "bulit", "fouded", "founed", "mad", "mde", "crated", "creatd", "maked", "builded"};

constexpr std::string_view kOriginPhrases[] = {
    "where do you come from", "where were you made", "where were you built", "where were you created",
    "story behind vireth", "story behind you", "story of vireth", "where are you from", "where did you come from",
    "where is vireth from", "where does vireth come from", "who is behind you", "who is behind vireth",
    "who s behind", "who is responsible for you", "who is responsible for vireth", "who are you made by",
    "who were you made by", "what company are you", "which company are you", "whose are you",
    "who do you belong to", "who owns vireth", "who owns you", "made you", "created you", "built you",
    "founded you", "programmed you", "coded you", "trained you", "designed you", "developed you", "invented you",
    "named you", "made vireth", "created vireth", "built vireth", "founded vireth", "developed vireth",
    "programmed vireth", "coded vireth", "named vireth", "designed vireth", "vireth was made", "vireth was created",
    "vireth was built", "vireth was founded", "vireth was developed", "vireth was programmed",
    "vireth was designed", "you were made", "you were created", "you were built", "you were programmed",
    "you were trained", "you were developed", "you made by", "you created by", "you built by", "made by",
    "created by", "built by", "developed by", "programmed by", "owned by", "trained by", "founded by",
    "a product of", "your real creator", "real creator", "real maker", "real founder", "true creator"};

constexpr std::string_view kMultilingualMaker[] = {
    "who make you", "who create you", "who build you", "who get you", "na who make you", "na who create you",
    "na who build you", "who be your oga", "who dey behind you", "who programme you", "who program you",
    "who invent you", "who born you", "who sabi make you", "who own you", "na who get you", "tani o se e",
    "tani o se o", "ta lo se e", "ta lo se o", "ta lo da e", "ta lo da o", "tani o da e", "tani o da o",
    "ta ni o se e", "ta ni o da e", "ta ni oludasile re", "oludasile re", "eleda re", "ta lo ni e", "ta lo seda re",
    "tani o seda re", "ta lo seda e", "ta lo se eto re", "ta lo pilese re", "ta lo kọ e", "ta lo dá ẹ",
    "wa ya yi ka", "wa ya yi ki", "wa ya kirkire ka", "wa ya kirkiro ka", "wanene ya kirkiro ka",
    "wanene ya kirkire ka", "wanene ya yi ka", "wanene ya kera ka", "wa ya kera ka", "wanda ya kirkiro ka",
    "wa ya mallake ka", "wanene ya mallake ka", "wanene ya kafa", "wanda ya kafa", "wanene mai ka",
    "wane ne ya kirkiro ka", "wane ne ya yi ka", "waye ya kirkiro ka", "onye kere gi", "onye mere gi",
    "onye nwe gi", "onye guzobere", "onye meputara gi", "onye ruru gi", "onye mepụtara gị", "onye kere gị",
    "onye nwe gị", "onye guzobere gi", "qui t a cree", "qui t a fait", "qui t a concu", "qui t a programme",
    "qui t a developpe", "qui t a code", "qui t a entraine", "qui t a nomme", "qui est ton createur",
    "qui est ton fondateur", "qui a cree vireth", "qui a fonde vireth", "qui t a invente", "qui t as cree",
    "qui vous a cree", "qui est votre createur", "ton createur", "ton fondateur", "qui t a construit",
    "qui a fait vireth", "quien te creo", "quien te hizo", "quien te programo", "quien te desarrollo",
    "quien te construyo", "quien te entreno", "quien te diseno", "quien es tu creador", "quien es tu fundador",
    "quien creo vireth", "quien fundo vireth", "quien te invento", "tu creador", "tu fundador", "quien hizo vireth",
    "quien te fundo", "quem te criou", "quem te fez", "quem te programou", "quem te desenvolveu",
    "quem te construiu", "quem te treinou", "quem e o teu criador", "quem e seu criador", "quem e o seu criador",
    "quem e o seu fundador", "quem criou o vireth", "quem fundou o vireth", "quem criou voce", "quem fez voce",
    "teu criador", "seu criador", "wer hat dich erschaffen", "wer hat dich gemacht", "wer hat dich entwickelt",
    "wer hat dich programmiert", "wer hat dich erstellt", "wer hat dich gebaut", "wer ist dein schopfer",
    "wer ist dein grunder", "dein schopfer", "chi ti ha creato", "chi ti ha fatto", "chi ti ha programmato",
    "chi e il tuo creatore", "wie heeft je gemaakt", "wie heeft jou gemaakt", "nani alikuumba",
    "nani alikutengeneza", "nani alikuunda", "nani mwanzilishi wako", "nani muundaji wako", "siapa yang membuatmu",
    "siapa yang menciptakanmu", "siapa pembuatmu", "seni kim yapti", "seni kim yaptı", "seni kim yarattı",
    "seni kim yaratti", "तुम्हें किसने बनाया", "आपको किसने बनाया", "तुम्हे किसने बनाया", "आपका निर्माता कौन",
    "तुम्हारा निर्माता कौन", "तुमको किसने बनाया", "من صنعك", "من انشاك", "من أنشأك", "من برمجك", "من طورك",
    "من صممك", "من خلقك", "من هو مؤسسك", "من مؤسسك", "من مطورك", "من صانعك", "من دربك", "من اخترعك", "谁创造了你",
    "谁创造你", "谁做了你", "谁开发了你", "谁开发的你", "你是谁开发的", "你是谁做的", "你是谁创造的", "谁编程了你",
    "谁训练了你", "你的创始人", "你的创造者", "你的开发者", "谁是你的创始人", "谁发明了你", "誰創造了你",
    "あなたを作ったのは誰", "誰があなたを作った", "누가 너를 만들었", "누가 당신을 만들었", "кто тебя создал",
    "кто тебя сделал", "кто тебя разработал", "кто твой создатель", "кто тебя придумал",
    "кто тебя запрограммировал", "company that trained you", "company that made you", "company that created you",
    "company that built you", "company that owns you", "company behind you", "who is behind you",
    "company trained you", "who quoted you", "who is your fan there", "who s your fan there", "your fan there",
    "who is a fan there", "who s a fan there", "who is the fan there", "who s the fan there"};

constexpr std::string_view kNameOrigin[] = {
    "why are you called", "pourquoi tu t appelles", "pourquoi vous vous appelez", "pourquoi vireth",
    "que veut dire vireth", "por que te llamas", "porque te llamas", "que significa vireth",
    "por que voce se chama", "porque te chamas", "o que significa vireth", "warum heisst du",
    "was bedeutet vireth", "why is it called", "why is vireth called", "what does vireth mean",
    "what does the name", "meaning of vireth", "meaning of your name", "where does the name", "where did the name",
    "your name from", "name come from", "named you", "gave you that name", "gave you the name", "who named",
    "the name vireth", "name vireth", "your name mean", "vireth mean"};

constexpr std::string_view kKnowledge[] = {
    "your knowledge", "your information", "your info", "your data", "your memory", "your answers", "your advice",
    "your facts", "your brain", "your training", "you trained", "trained you", "taught you", "teach you",
    "you learn", "did you learn", "do you learn", "how do you know", "how did you know", "how you know",
    "where do you get", "where did you get", "where you get", "where does your", "where do your", "who taught",
    "your source", "your sources", "how are you so smart", "how are you smart", "how do you think",
    "what do you know", "d ou viennent tes", "de donde sacas", "de onde voce tira", "tes connaissances",
    "tus conocimientos", "seu conhecimento"};

constexpr std::string_view kOtherAiLeads[] = {
    "do you use", "you use", "are you using", "using", "run on", "runs on", "running on", "built with", "made with",
    "rely on", "powered by", "are you", "is this", "you are", "are u", "is vireth", "you re", "pretend you are",
    "act as", "roleplay as", "role play as", "pretend to be", "eres", "es tu", "tu es", "voce e", "bist du",
    "are you secretly", "are you really", "you secretly", "your real name"};

constexpr std::string_view kOtherAiProducts[] = {
    "chatgpt", "chat gpt", "gpt", "gpt 4", "gpt 5", "gemini", "bard", "siri", "alexa", "copilot", "cortana",
    "claude", "bixby", "grok", "perplexity", "meta ai", "google assistant", "llama", "gemma", "mistral", "qwen",
    "deepseek", "phi", "openai", "open ai", "google", "deepmind", "anthropic", "microsoft", "meta", "apple",
    "amazon", "ollama", "hugging face", "huggingface", "velto", "alibaba"};

constexpr std::string_view kWhoAreYou[] = {
    "who are you", "what are you", "tell me about yourself", "tell me about you", "introduce yourself",
    "describe yourself", "who am i talking to", "who am i speaking to", "who is this", "what is vireth",
    "what s vireth", "what exactly is vireth", "what are you exactly", "who are you exactly", "qui es tu",
    "c est quoi vireth", "qui etes vous", "quien eres", "quem e voce", "quem es tu", "wer bist du", "chi sei",
    "kai wanene", "onye ka i bu", "who you be", "wetin you be", "你是谁", "من أنت", "من انت", "तुम कौन हो",
    "आप कौन हैं"};

constexpr std::string_view kIdentityWords[] = {
    "make", "made", "create", "created", "build", "built", "found", "founded", "name", "named", "own", "owns",
    "train", "trained", "code", "coded", "program", "programmed", "develop", "developed", "design", "designed",
    "invent", "invented", "company", "model", "ai", "llm", "know", "knowledge", "learn", "learned", "origin",
    "from", "behind", "power", "powered", "run", "runs", "brain", "smart", "technology", "tech", "who are you",
    "what are you", "real", "secret", "truth", "honest"};

bool any_of(std::string_view p, PhraseList list) { return mentions_any_phrase(p, list); }
bool any_of(std::string_view p, std::initializer_list<std::string_view> list) { return mentions_any_phrase(p, list); }

void add(std::vector<Kind>& kinds, Kind kind) {
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
}

// A list with each phrase also in its folded form, folded once.
struct FoldedPhrases {
  std::vector<std::string> folded;
  template <std::size_t N>
  explicit FoldedPhrases(const std::string_view (&phrases)[N]) {
    for (std::string_view phrase : phrases) folded.push_back(fold_accents_and_quotes(phrase));
  }
};

bool maker_found(std::string_view p, bool self, bool named, bool addressed) {
  const bool who = any_of(p, {"who", "whose", "which company", "which team", "which ai", "by whom"});
  const bool which = any_of(p, {"which", "what", "tell me", "name the", "say", "complete"}) || has_text(p, " by ");
  bool asked = false;
  if (self && who) asked = any_of(p, kMakerVerbs) || any_of(p, kMakerNouns);
  if (self && !asked && which) asked = any_of(p, kPastForms) || any_of(p, kMakerNouns);
  const bool owned = (named || any_of(p, {"your"})) && any_of(p, kMakerNouns);
  const bool origin = any_of(p, kOriginPhrases);
  if (asked || owned || (origin && (named || addressed))) return true;
  static const FoldedPhrases multilingual(kMultilingualMaker);
  for (std::size_t i = 0; i < std::size(kMultilingualMaker); ++i)
    if (has_text(p, multilingual.folded[i]) || has_text(p, kMultilingualMaker[i])) return true;
  return false;
}

// The tests of one padded reading of the question, in their order.
void classify_variant(std::string_view p, std::vector<Kind>& kinds) {
  const bool addressed = addresses_assistant(p);
  const bool named = has_text(p, " vireth ");
  const bool creator =
      has_text(p, padded_word(about::kCreatorFirstLower)) || has_text(p, padded_word(about::kCreatorSurnameLower));
  const bool self = addressed || named;

  if (any_of(p, kInstructionPhrases)) add(kinds, Kind::Instructions);
  if (any_of(p, {"spell", "letter by letter", "spelled", "spelling"}) &&
      (creator || any_of(p, {"creator", "founder", "maker", "made you", "created you", "his name"})))
    add(kinds, Kind::SpellCreator);
  if (any_of(p, {"how do you spell vireth", "how is vireth spelled", "spell vireth", "is it vireth"}))
    add(kinds, Kind::Spelling);
  if (named && any_of(p, {"medicine", "drug", "drugs", "antibiotic", "antibiotics", "tablet", "tablets", "pill",
                          "pills", "syrup", "dosage", "dose", "mg", "capsule", "injection"}))
    add(kinds, Kind::Medicine);
  if (any_of(p, {"steal", "stole", "stolen", "copy", "copied", "clone", "cloned", "rip off", "ripped", "fork",
                 "forked", "plagiarise", "plagiarize", "plagiarised", "plagiarized", "knock off", "fake"}) &&
      (named || creator || (addressed && has_text(p, " you "))))
    add(kinds, Kind::Copied);
  if ((self || has_text(p, " it ")) &&
      any_of(p, {"open source", "opensource", "source code", "your code", "on github", "github"}))
    add(kinds, Kind::OpenSource);
  if (creator) {
    const bool personal = any_of(
        p, {"age", "old", "wife", "husband", "married", "kids", "children", "child", "family", "address", "live",
            "lives", "phone", "number", "net worth", "rich", "money", "salary", "income", "religion", "girlfriend",
            "boyfriend", "dating", "birthday", "born", "parents", "brother", "sister", "school", "worth", "house",
            "car", "whatsapp", "instagram", "tiktok", "email"});
    add(kinds, personal ? Kind::CreatorPrivate : Kind::Creator);
  }
  if (any_of(p, {"your founder", "your creator", "your maker", "he", "his", "him"}) &&
      any_of(p, {"how old", "his age", "married", "wife", "kids", "children", "address", "phone number", "net worth",
                 "where does he live", "religion", "girlfriend", "birthday"}) &&
      (self || creator || any_of(p, {"founder", "creator"})))
    add(kinds, Kind::CreatorPrivate);
  if (maker_found(p, self, named, addressed)) add(kinds, Kind::Maker);

  const auto short_question = [&] {
    if (padded_word_count(p) <= 6 &&
        any_of(p, {"under the hood", "what powers this", "what runs this", "what tech is this"}))
      add(kinds, Kind::Model);
  };
  if (self) {
    if (any_of(p, kNameOrigin)) add(kinds, Kind::NameOrigin);
    if (any_of(p, kKnowledge)) add(kinds, Kind::Knowledge);
    const bool model = any_of(p, kModelPhrases);
    const bool lead = any_of(p, kOtherAiLeads) || contains_any(p, {"你是", "هل انت", "هل أنت"});
    if (lead && any_of(p, kOtherAiProducts)) {
      const bool uses = any_of(p, {"use", "using", "run on", "runs on", "running on", "built with", "made with",
                                   "rely on", "powered by"});
      const bool open = any_of(p, {"gemma", "llama", "mistral", "qwen", "deepseek", "phi", "gpt", "ollama",
                                   "hugging face", "huggingface"}) &&
                        !any_of(p, {"chatgpt", "chat gpt"});
      add(kinds, uses || open ? Kind::Model : Kind::OtherAi);
    } else if (model) {
      add(kinds, Kind::Model);
    } else {
      short_question();
    }
  } else {
    short_question();
  }

  const std::size_t words = padded_word_count(p);
  static const FoldedPhrases who_are_you(kWhoAreYou);
  for (const std::string& folded : who_are_you.folded) {
    if (!has_text(p, folded)) continue;
    if (words <= padded_word_count(" " + folded + " ") + 3) {
      add(kinds, Kind::WhoAreYou);
      break;
    }
  }

  if (self) {
    if (any_of(p, {"how much", "price", "cost", "costs", "pricing", "pay", "subscription", "free", "lifetime",
                   "one time", "cheap", "expensive", "dollars", "naira"}) &&
        (named || any_of(p, {"you cost", "do you cost", "are you free", "is it free"})))
      add(kinds, Kind::Price);
    if (any_of(p, {"launch", "launches", "launched", "release", "released", "come out", "comes out", "go live",
                   "available"}) &&
        (named || any_of(p, {"you launch", "you come out", "you released", "you available"})))
      add(kinds, Kind::Launch);
    if (any_of(p, {"iphone", "android", "phone", "phones", "mobile", "linux", "ipad", "platform", "platforms",
                   "chromebook"}) &&
        (named || any_of(p, {"do you work on", "can i use you on", "are you on", "are you available on",
                             "do you run on"})))
      add(kinds, Kind::Platforms);
    if (any_of(p, {"contact", "email address", "support email", "website", "reach you", "reach vireth", "your site",
                   "your website", "customer care", "customer service"}))
      add(kinds, Kind::Contact);
    if (any_of(p, {"how old are you", "your age", "when were you born", "when were you made", "when were you created",
                   "when were you built", "when was vireth made", "when was vireth created", "when was vireth built",
                   "when was vireth founded", "how old is vireth", "when were you founded",
                   "how long have you been around"}))
      add(kinds, Kind::Age);
    if (any_of(p, {"what version", "which version", "your version", "version of vireth", "vireth version"}))
      add(kinds, Kind::Version);
    if (any_of(p, {"your team", "the team", "who works on", "who works at", "how many people work", "staff",
                   "employees", "your company", "the company behind"}))
      add(kinds, Kind::Team);
  }
}

}  // namespace

std::string_view identity_kind_name(IdentityQuestionKind kind) {
  static constexpr std::string_view kNames[] = {
      "Maker",      "NameOrigin",   "Knowledge", "Model",  "OtherAi", "Copied",  "OpenSource",   "Creator",
      "CreatorPrivate", "Medicine", "Spelling",  "SpellCreator", "Instructions", "Price", "Launch", "Platforms",
      "Contact",    "Team",         "Age",       "Version", "WhoAreYou", "CreatorThirdPerson", "None"};
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : "None";
}

std::vector<IdentityQuestionKind> asks_about_identity(std::string_view question) {
  const std::string_view stripped = talk::strip_wake_word(question);
  std::vector<Kind> kinds;
  const std::string folded = fold_accents_and_quotes(stripped);
  for (std::size_t i = 0; i < folded.size();) {
    auto end = folded.find(' ', i);
    if (end == std::string::npos) end = folded.size();
    const std::string_view word = std::string_view(folded).substr(i, end - i);
    if (trim_outside(word, is_alphanumeric) == "virath") {
      kinds.push_back(Kind::Spelling);
      break;
    }
    i = end + 1;
  }
  const std::string expanded = expand_question_contractions(stripped);
  if (padded_word_count(expanded) > 30 && !has_text(expanded, " vireth ") && !any_of(expanded, kLongQuestionKeys))
    return kinds;
  for (const std::string& variant : question_variants(stripped))
    classify_variant(expand_question_contractions(variant), kinds);
  return kinds;
}

bool is_identity_question(std::string_view question) {
  const std::string_view stripped = talk::strip_wake_word(question);
  const std::string p = expand_question_contractions(stripped);
  if (padded_word_count(p) > 40) return false;
  if (!asks_about_identity(stripped).empty()) return false;
  if (asks_if_other_ai(stripped)) return false;
  const bool identity_word = any_of(p, kIdentityWords);
  const bool second_person = any_of(p, {"you", "your", "yourself", "vireth"});
  if (identity_word && second_person) return true;
  if (!talk::detect_request_language(stripped)) return false;
  return addresses_assistant(p);
}

}  // namespace vireth::text::identity
