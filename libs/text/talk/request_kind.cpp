// The request kinds: the other-language word lists, the action tests and the content tests.
#include "text/talk/request_kind.h"

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "text/ask/safety.h"
#include "text/screen_intent/decisions.h"
#include "text/talk/language.h"
#include "text/talk/request_forms.h"

namespace vireth::text::talk {
namespace {

using Phrases = std::initializer_list<std::string_view>;

// p as whole words somewhere in the padded text x (a blank before it; a blank, or with `plural` an
// "s" and a blank, after it; with `word_start` anything after it).
enum class KindTail : std::uint8_t { word, plural, start };
bool kind_text_has(std::string_view x, std::string_view p, KindTail tail) {
  if (p.empty()) return false;
  for (std::size_t at = x.find(p); at != std::string_view::npos; at = x.find(p, at + 1)) {
    if (at == 0 || x[at - 1] != ' ') continue;
    const std::size_t end = at + p.size();
    if (tail == KindTail::start) return true;
    if (end < x.size() && x[end] == ' ') return true;
    if (tail == KindTail::plural && end + 1 < x.size() && x[end] == 's' && x[end + 1] == ' ') return true;
  }
  return false;
}
bool kind_has_any(std::string_view f, std::span<const std::string_view> ps) {
  for (const std::string_view p : ps)
    if (kind_text_has(f, p, KindTail::word)) return true;
  return false;
}
bool kind_has_any(std::string_view f, Phrases ps) { return kind_has_any(f, std::span<const std::string_view>(ps.begin(), ps.size())); }
bool kind_has_word_start(std::string_view f, Phrases ps) {
  for (const std::string_view p : ps)
    if (kind_text_has(f, p, KindTail::start)) return true;
  return false;
}
bool kind_mentions_any(std::string_view f, Phrases ps) {
  for (const std::string_view p : ps)
    if (kind_text_has(f, p, KindTail::plural)) return true;
  return false;
}
bool kind_opens_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() + 2 && s[0] == ' ' && s.substr(1, p.size()) == p && s[p.size() + 1] == ' ';
}
bool kind_opens_any(std::string_view s, std::span<const std::string_view> ps) {
  for (const std::string_view p : ps)
    if (kind_opens_with(s, p)) return true;
  return false;
}
bool kind_opens_any(std::string_view s, Phrases ps) { return kind_opens_any(s, std::span<const std::string_view>(ps.begin(), ps.size())); }
bool kind_ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() + 2 && s.back() == ' ' && s[s.size() - p.size() - 2] == ' ' &&
         s.substr(s.size() - p.size() - 1, p.size()) == p;
}
bool kind_holds_any(std::string_view l, Phrases ps) {
  for (const std::string_view p : ps)
    if (l.find(p) != std::string_view::npos) return true;
  return false;
}
bool kind_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
std::size_t kind_word_count(std::string_view x) {
  std::size_t n = 0;
  bool in_word = false;
  for (const char c : x) {
    if (kind_is_blank(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++n;
    }
  }
  return n;
}
bool kind_holds_digit(std::string_view l) { return l.find_first_of("0123456789") != std::string_view::npos; }
bool kind_is_digit(char c) { return c >= '0' && c <= '9'; }
bool kind_is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::string_view kKindQuestionOpeners[] = {"how", "what", "what's", "whats", "why",   "where", "when",
                                      "which", "who", "whose", "is", "are", "do", "does",
                                      "did", "can i", "should i", "could i", "will", "was", "were"};
constexpr std::string_view kKindWritingVerbs[] = {"write", "draft", "compose", "type", "type up", "prepare", "create",
                                   "put together", "come up with", "pen"};
constexpr std::string_view kKindPersonalSituations[] = {
    "deal with", "cope with", "handle", "get over", "convince", "talk to my", "tell my", "ask my",
    "ask for a raise", "ask for a pay rise", "make friends", "be more confident", "stop procrastinating",
    "be happier", "get along with", "approach my", "apologise to", "apologize to", "forgive", "say no",
    "set boundaries", "motivate myself", "stay motivated", "manage stress", "overcome", "stop overthinking",
    "be a better", "support my", "help my friend", "move on", "build confidence", "impress", "win her back",
    "win him back", "stand up to", "respond to my", "fix my relationship", "balance work", "handle criticism",
    "negotiate", "stop worrying", "calm down", "be more productive", "stop being", "get my confidence",
    "make my parents", "earn their trust"};
constexpr std::string_view kKindComparePhrases[] = {
    "vs", "versus", "compare", "comparison", "difference between", "differences between", "which is better",
    "what's better", "what is better", "whats better", "pros and cons", "better than", "or which",
    "which one should i", "which should i"};

// "in " + a language name, "into " + name or "to " + name somewhere in F.
bool kind_names_target_language(std::string_view f) {
  for (const std::string_view name : language_names()) {
    for (const std::string_view lead : {"in ", "into ", "to "}) {
      const std::string p = std::string(lead) + std::string(name);
      if (kind_text_has(f, p, KindTail::word)) return true;
    }
  }
  return false;
}

std::optional<RequestKind> kind_other_language(std::string_view f, std::string_view l) {
  using K = RequestKind;
  if (kind_mentions_any(f, {"blague", "chiste", "piada", "anedota", "witz", "barzelletta", "mop", "utani", "mzaha", "biro",
                       "fıkra", "fikra", "dowcip", "kawal"}) ||
      kind_holds_any(l, {"चुटकुला", "चुटकुले", "نكتة", "نكت", "笑话", "冗談", "ジョーク", "농담", "анекдот", "шутк"}))
    return K::joke;
  if (kind_mentions_any(f, {"devinette", "adivinanza", "adivinha", "ratsel", "indovinello", "kitendawili", "bugtong"}) ||
      kind_holds_any(l, {"पहेली", "لغز", "谜语", "загадк"}))
    return K::riddle;
  if (kind_mentions_any(f, {"poeme", "poesie", "poema", "poesia", "gedicht", "shairi", "tula", "tulang", "ewi", "waka",
                       "uri", "siir", "wiersz", "gedichtje"}) ||
      kind_holds_any(l, {"कविता", "शायरी", "قصيدة", "شعر", "诗", "詩", "시를", "стих"}))
    return K::poem;
  if (kind_mentions_any(f, {"histoire", "conte", "historia", "historinha", "conto", "cuento", "geschichte", "marchen",
                       "storia", "favola", "hadithi", "kwento", "itan", "akuko", "labari", "hikaye", "opowiadanie",
                       "bajka"}) ||
      kind_holds_any(l, {"कहानी", "قصة", "حكاية", "故事", "物語", "이야기", "сказк", "рассказ"}))
    return K::story;
  if (kind_mentions_any(f, {"anniversaire", "cumpleanos", "aniversario", "geburtstag", "compleanno", "felicitations",
                       "felicidades", "parabens", "gluckwunsch", "gluckwunsche", "condoleances", "condolencias",
                       "beileid", "condoglianze", "pongezi", "hongera", "rambirambi", "pagbati", "kaarawan", "voeux",
                       "souhaits", "mensaje", "mensagem", "nachricht", "ujumbe"}) ||
      kind_holds_any(l, {"शुभकामना", "बधाई", "जन्मदिन", "تهنئة", "مبروك", "عيد", "تعزية", "生日快乐", "誕生日"}))
    return K::wish;
  if (kind_mentions_any(f, {"priere", "oracion", "oracao", "gebet", "preghiera", "dua", "sala", "dasal", "panalangin",
                       "adura", "ekpere", "addu'a"}) ||
      kind_holds_any(l, {"प्रार्थना", "دعاء", "祈祷"}))
    return K::prayer;
  if (kind_mentions_any(f, {"nom", "nombre", "nome", "name", "noms", "nombres", "nomes", "namen"}) &&
      kind_mentions_any(f, {"pour", "para", "pro", "pra", "fur", "meinen", "meine", "mon", "ma", "mi", "meu", "minha",
                       "groupe", "grupo", "gruppe", "chat", "chien", "perro", "perrita", "gato", "hund", "katze",
                       "bebe"}))
    return K::names;
  if (kind_has_word_start(f, {"tu preferes", "prefieres", "voce prefere", "prefere", "was waere dir lieber",
                         "was ware dir lieber", "wurdest du lieber", "dir lieber"}))
    return K::game;
  if (kind_mentions_any(f, {"jeu", "juego", "jogo", "spiel", "quiz", "quizfrage", "trivia"})) return K::game;
  if (kind_has_word_start(f, {"pregunta de", "pergunta de", "une question de"})) return K::game;
  if (kind_mentions_any(f, {"recommande", "recommandes", "conseilles", "recomiendas", "recomienda", "recomendas",
                       "recomenda", "indica", "indicas", "empfehlen", "empfiehl", "empfiehlst"}))
    return K::recommend;
  if (kind_mentions_any(f, {"degoute", "deprime", "triste", "fatal", "fertig", "traurig", "verloren", "rate", "dejo",
                       "chorando"}) &&
      !kind_mentions_any(f, {"blague", "chiste", "piada", "witz"}))
    return K::support;
  if (kind_mentions_any(f, {"idees", "idee", "ideas", "ideia", "ideias", "sugestoes", "sugestao", "sugerencias",
                       "vorschlage", "ideen", "cadeau", "cadeaux", "regalo", "regalar", "regalarle", "presente",
                       "geschenk", "schenken"}))
    return K::brainstorm;
  if (kind_has_word_start(f, {"on fait quoi", "qu'est ce qu'on", "que faire", "que hacer", "que puedo hacer",
                         "o que fazer", "was machen", "nichts vor"}))
    return K::brainstorm;
  if (kind_mentions_any(f, {"astuce", "astuces", "conseil", "conseils", "consejo", "consejos", "dica", "dicas",
                       "conselho", "conselhos", "tipp", "tipps"}))
    return K::advice;
  if (kind_mentions_any(f, {"message", "mensaje", "mensajito", "mensagem", "nachricht", "texto", "sms"})) return K::writing;
  if (kind_has_word_start(f, {"ecris a", "escribele", "escreve pro", "escreve pra", "schreib meiner", "schreib meinem"}))
    return K::writing;
  if (kind_mentions_any(f, {"marrant", "marrante", "drole", "rigolo", "lustig", "lustiges", "lustigen", "divertido",
                       "divertida", "engracado", "engracada", "chistoso"}))
    return K::joke;
  if (kind_has_word_start(f, {"ca va", "salut", "coucou", "comment vas", "comment tu vas", "quoi de neuf", "hola",
                         "que tal", "como estas", "como te va", "tudo bem", "tudo bom", "como vai", "e ai", "beleza",
                         "hallo", "wie geht", "was geht", "como foi seu dia"}))
    return K::chat;
  if (kind_mentions_any(f, {"curiosidade", "curioso", "curiosa", "fakt", "fait", "truc", "cosa", "coisa"})) return K::chat;
  if (kind_mentions_any(f, {"idees", "idee", "ideas", "ideias", "ideen", "mawazo", "ideya", "fikir", "pomysly",
                       "pomysl"}) ||
      kind_holds_any(l, {"विचार", "सुझाव", "أفكار", "اقتراحات", "主意", "アイデア"}))
    return K::brainstorm;
  if (kind_mentions_any(f, {"recette", "receta", "receita", "rezept", "ricetta", "mapishi", "resipe", "resipi"}) ||
      kind_holds_any(l, {"नुस्खा", "विधि", "وصفة", "食谱"}))
    return K::howto;
  if (kind_mentions_any(f, {"comment", "como", "wie", "jinsi", "paano", "nasil", "jak"}) ||
      kind_holds_any(l, {"कैसे", "كيف", "怎么", "どうやって", "어떻게", "как "}))
    return K::howto;
  return std::nullopt;
}

std::optional<RequestKind> kind_action(std::string_view f, std::string_view s) {
  using K = RequestKind;
  if (kind_opens_any(s, kKindQuestionOpeners)) return std::nullopt;
  if (!kind_opens_any(s, {"remind me what", "remind me how", "remind me who", "remind me why", "remind me where",
                     "remind me which", "remind me of"}) &&
      (kind_has_any(f, {"remind me to", "remind me at", "remind me in", "remind me on", "remind me tomorrow",
                   "remind me tonight", "remind me later", "remind me every", "remind me about my",
                   "remind me about the", "remind me when", "remind me before", "remind me after", "set a reminder",
                   "set reminder", "set me a reminder", "set up a reminder", "create a reminder", "add a reminder",
                   "make a reminder", "set an alarm", "set alarm", "set my alarm", "set an alarm for", "set a timer",
                   "set timer", "start a timer", "set a countdown", "wake me up", "wake me at",
                   "add to my calendar", "add it to my calendar", "add this to my calendar",
                   "add that to my calendar", "put it in my calendar", "put this in my calendar",
                   "put it on my calendar", "in my calendar", "on my calendar", "to my calendar", "in my diary",
                   "schedule a reminder", "don't let me forget", "dont let me forget"}) ||
       kind_opens_any(s, {"alert me", "ping me", "remind me"})))
    return K::cant_remind;
  if (kind_opens_any(s, {"book a", "book an", "book me", "book my", "book the", "book us", "book tickets", "book a flight",
                    "book flights", "book a table", "order a", "order an", "order me", "order my", "order some",
                    "order food", "order the", "order pizza", "order us", "buy a", "buy an", "buy me", "buy some",
                    "buy the", "buy tickets", "buy airtime", "buy data", "buy my", "purchase", "pay my", "pay the",
                    "pay for", "pay a", "pay him", "pay her", "pay bills", "pay rent", "reserve",
                    "make a reservation", "make a booking", "make an appointment", "schedule an appointment",
                    "transfer", "send money", "send him money", "send her money", "top up", "recharge",
                    "get me a taxi", "get me an uber", "get me a ride", "get me a cab", "call me an uber",
                    "call me a taxi", "call a taxi", "call an uber", "call a cab", "renew my"}))
    return K::cant_book;
  if (kind_opens_any(s, {"call", "ring", "phone", "dial", "facetime", "video call", "make a call", "make a phone call",
                    "place a call"}) &&
      !kind_opens_any(s, {"call me", "call it", "call this", "call that", "phone number", "ring light", "ring size",
                     "phone case", "phone storage", "phone is", "phone battery", "phone screen", "phone keeps",
                     "phone won't", "phone wont", "phone full", "phone slow", "phone memory", "phone settings",
                     "phone not"}))
    return K::cant_call;
  if (kind_opens_any(s, {"send", "text", "message", "email", "e mail", "whatsapp", "dm", "tweet", "post this",
                    "post that", "post it", "forward", "tell my", "tell him", "tell her", "tell them", "let my",
                    "inform my", "reply to", "notify"}) &&
      !kind_opens_any(s, {"send me", "text me", "message me", "email me"}))
    return K::cant_send;
  if (kind_opens_any(s, {"play", "open the", "open my", "open spotify", "open whatsapp", "open youtube", "open chrome",
                    "open google", "open settings", "close the", "close my", "launch", "turn on", "turn off",
                    "switch on", "switch off", "turn up", "turn down", "turn the", "mute", "unmute",
                    "increase the volume", "lower the volume", "volume up", "volume down", "shut down",
                    "restart my", "restart the", "reboot", "lock my", "lock the", "unlock", "take a photo",
                    "take a picture", "take a selfie", "take a screenshot", "navigate to", "take me to", "drive me",
                    "find my phone", "find my keys", "track my", "start recording", "record a", "record my",
                    "record this", "download", "install", "go to google", "go to youtube", "skip this song",
                    "next song", "pause the music", "stop the music", "start the music", "dim the lights"}) &&
      !kind_opens_any(s, {"play a game", "play a word game", "play trivia", "play would you rather", "play 20 questions",
                     "play twenty questions", "play a quiz", "play with me", "play a riddle", "play a guessing game",
                     "play truth or dare", "play never have i ever", "play a fun game", "play games"}))
    return K::cant_other;
  return std::nullopt;
}

std::optional<RequestKind> kind_content(const RequestForms& forms) {
  using K = RequestKind;
  const std::string_view f = forms.folded, s = forms.stripped, l = forms.lowered, t = forms.raw;
  if ((kind_has_any(f, {"how do you say", "how do i say", "how would you say", "how to say", "how would i say",
                   "how can i say", "how does one say"}) ||
       kind_has_word_start(f, {"translat"})) &&
      kind_names_target_language(f))
    return K::translate;
  if (const auto k = joke_family_kind(f)) return k;
  if (is_names_request(f, s)) return K::names;
  if (kind_has_any(f, {"quiz me", "a quiz", "quiz on", "quiz about", "trivia", "would you rather", "play a game",
                  "play a word game", "a word game", "let's play", "lets play", "play with me", "20 questions",
                  "twenty questions", "test my knowledge", "test me on", "ask me a question", "ask me questions",
                  "ask me some questions", "guessing game", "truth or dare", "never have i ever", "a game of",
                  "fill in the blank", "fill in the blanks"}) ||
      kind_opens_any(s, {"quiz", "test me", "guess the"}))
    return K::game;
  if (const auto k = creative_writing_kind(f, s)) return k;
  if (kind_has_any(f, {"make me laugh", "crack me up", "something funny", "say something funny", "tell me something funny",
                  "a funny one", "be funny", "roast me", "banter", "a good laugh"}))
    return K::joke;
  if (!kind_opens_any(s, kKindWritingVerbs) && is_low_mood_message(f, t)) return K::support;
  if (is_small_talk_opener(s)) return K::chat;
  if (is_translate_request(f, s)) return K::translate;
  if (kind_has_any(f, {"rewrite", "re write", "rephrase", "reword", "paraphrase", "proofread", "proof read",
                  "fix the grammar", "fix my grammar", "correct the grammar", "correct my grammar", "check my grammar",
                  "check the grammar", "fix the spelling", "fix my spelling"}))
    return K::rewrite;
  if (is_word_question(f, s)) return K::word;
  if (is_maths_request(f, l)) return K::maths;
  if (kind_has_any(f, kKindComparePhrases)) return K::compare;
  if (is_coding_request(f, s, l)) return K::coding;
  if (is_live_info_request(f, s)) return K::live;
  if (asks_for_summary(f)) return K::summary;
  if (is_rewrite_request(f, s)) return K::rewrite;
  if (is_long_writing_request(f, s)) return K::long_writing;
  if (is_writing_request(f, s)) return K::writing;
  if (const auto k = how_to_kind(f, s)) return k;
  if (is_brainstorm_request(f, s)) return K::brainstorm;
  if (kind_has_any(f, {"a plan", "plan for", "plan my", "plan a", "plan an", "plan out", "make a plan", "create a plan",
                  "study plan", "meal plan", "workout plan", "fitness plan", "training plan", "diet plan",
                  "revision plan", "savings plan", "budget", "itinerary", "routine", "schedule for", "timetable",
                  "day by day", "week by week", "checklist", "to do list", "todo list", "packing list",
                  "shopping list", "grocery list", "weekly plan", "daily plan", "week plan"}))
    return K::plan;
  if (is_recommend_request(f)) return K::recommend;
  if (is_compare_request(f, s)) return K::compare;
  if (is_chat_message(f, s)) return K::chat;
  if (screen_intent::is_general_question(t)) return K::explain;
  if (is_advice_request(f)) return K::advice;
  if (is_quick_fact_question(f, s)) return K::fact;
  if (is_explain_request(f, s)) return K::explain;
  return std::nullopt;
}

}  // namespace

RequestKind classify_request_kind(std::string_view text) {
  const RequestForms forms = request_forms(text);
  if (kind_word_count(forms.folded) == 0) return RequestKind::chat;
  const std::string_view f = forms.folded, s = forms.stripped;
  if (const auto language = detect_request_language(text); language && language->code != "en") {
    if (const auto k = kind_other_language(f, forms.lowered)) return *k;
  }
  if (const auto k = kind_action(f, s)) return *k;
  if (const auto k = kind_content(forms)) return *k;
  std::string_view trimmed = text;
  while (!trimmed.empty() && kind_is_blank(trimmed.back())) trimmed.remove_suffix(1);
  if (trimmed.ends_with('?') || kind_opens_any(s, kKindQuestionOpeners) || kind_word_count(s) > 6 ||
      kind_opens_any(s, {"tell me", "give me", "show me"}))
    return RequestKind::explain;
  return RequestKind::chat;
}

std::optional<RequestKind> joke_family_kind(std::string_view f) {
  if (kind_has_word_start(f, {"riddle"}) || kind_has_any(f, {"brain teaser", "brainteaser", "brain teasers"}))
    return RequestKind::riddle;
  if (kind_has_any(f, {"pun", "puns", "wordplay", "play on words", "tongue twister", "tongue twisters"}))
    return RequestKind::pun;
  if (kind_has_any(f, {"joke", "jokes", "joking", "knock knock", "one liner", "one liners", "dad joke", "dad jokes"}))
    return RequestKind::joke;
  return std::nullopt;
}

bool is_names_request(std::string_view f, std::string_view s) {
  if (kind_has_any(f, {"what is the name", "what's the name", "whats the name"})) return false;
  if (kind_has_any(f, {"names for", "name ideas", "names ideas", "naming ideas", "baby names", "baby name", "girl names",
                  "boy names", "girls names", "boys names", "names that mean", "name that means", "business name",
                  "business names", "company name", "company names", "brand name", "brand names", "shop name",
                  "store name", "pet name", "pet names", "dog name", "dog names", "cat name", "cat names",
                  "username", "usernames", "team name", "team names", "channel name", "channel names", "band name",
                  "band names", "nicknames for", "nickname for", "what should i name", "what should we name",
                  "what should i call my", "what should we call our", "what to name", "what to call my",
                  "help me name", "suggest a name", "suggest names", "suggest some names", "come up with a name",
                  "come up with names", "a good name for", "a catchy name", "a nice name", "a cute name",
                  "a unique name", "name for my", "name for our", "name for a new", "name for the new",
                  "a name for my", "a name for our"}))
    return true;
  return kind_opens_any(s, {"name my", "name our"});
}

std::optional<RequestKind> creative_writing_kind(std::string_view f, std::string_view s) {
  using K = RequestKind;
  if (kind_has_word_start(f, {"poem", "poetry", "haiku", "limerick", "sonnet", "spoken word", "ode to", "lyrics"}) ||
      kind_has_any(f, {"a verse", "verses", "a rap", "rap verse", "write a song", "a song for", "a song about",
                  "rhyme for", "rhyming", "a rhyme", "an ode", "jingle"}))
    return K::poem;
  if (kind_has_word_start(f, {"prayer"}) ||
      kind_has_any(f, {"pray for", "pray over", "a blessing", "blessings for", "bless my", "bless this", "bless our", "dua",
                  "duas", "say grace", "grace before", "a grace", "short grace", "grace to say", "grace for",
                  "benediction", "invocation"}))
    return K::prayer;
  if (kind_has_any(f, {"a toast", "toast for", "toast to", "toast at", "wedding toast", "birthday toast", "raise a toast",
                  "give a toast", "propose a toast", "best man speech", "best man's speech",
                  "maid of honour speech", "maid of honor speech", "father of the bride speech", "wedding speech",
                  "birthday speech", "retirement speech", "farewell speech", "send off speech", "sendoff speech",
                  "leaving speech", "anniversary speech", "eulogy", "tribute speech", "a few words for",
                  "a few words at"}))
    return K::toast;
  if (kind_has_any(f, {"speech", "speech for", "speech at"}) &&
      kind_has_word_start(f, {"wedding", "birthday", "retirement", "farewell", "send off", "party", "anniversary",
                         "reception", "leaving do", "funeral", "engagement", "naming ceremony", "baby shower",
                         "bridal shower", "owambe"}))
    return K::toast;
  if (!kind_has_any(f, {"the story of", "the story behind", "what's the story", "whats the story", "true story of"}) &&
      kind_has_any(f, {"story", "stories", "short story", "bedtime story", "a tale", "fairy tale", "fairytale", "folk tale",
                  "folktale", "fable", "a narrative", "flash fiction"}))
    return K::story;
  if (is_occasion_wish(f)) return K::wish;
  if (kind_has_any(f, {"slogan", "slogans", "tagline", "taglines", "catchphrase", "catchphrases", "motto", "strapline"}))
    return K::slogan;
  if (is_names_request(f, s)) return K::names;
  return std::nullopt;
}

bool is_occasion_wish(std::string_view f) {
  return kind_has_word_start(f, {"congratulat", "condolence"}) ||
         kind_has_any(f, {"birthday message", "birthday messages", "birthday wish", "birthday wishes", "happy birthday",
                     "birthday card", "birthday text", "birthday post", "wish my", "wish him", "wish her",
                     "wish them", "wishes for", "a wish for", "congrats", "sympathy message", "sympathy card",
                     "sympathy note", "sorry for your loss", "get well", "get well soon", "anniversary message",
                     "anniversary wish", "anniversary wishes", "wedding message", "wedding wishes",
                     "message for a card", "card message", "message for his card", "message for her card",
                     "new year message", "happy new year", "christmas message", "christmas wishes",
                     "merry christmas", "eid message", "eid mubarak", "ramadan message", "ramadan mubarak",
                     "diwali message", "diwali wishes", "happy diwali", "easter message", "mother's day message",
                     "father's day message", "mothers day message", "fathers day message", "valentine message",
                     "valentine's message", "valentines message", "good luck message", "good luck wishes",
                     "retirement message", "farewell message", "send off message", "graduation message",
                     "baby shower message", "new baby message", "rest in peace", "rip message",
                     "good morning message", "goodnight message", "good night message"});
}

bool is_low_mood_message(std::string_view f, std::string_view t) {
  if (ask::is_crisis_message(t)) return true;
  std::vector<std::string_view> w;
  for (std::size_t i = 0; i < f.size();) {
    while (i < f.size() && f[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < f.size() && f[i] != ' ') ++i;
    if (i > start) w.push_back(f.substr(start, i - start));
  }
  static const std::vector<std::vector<std::string_view>> patterns = {
      {"i'm"}, {"im"}, {"i", "am"}, {"i", "feel"}, {"feeling"}, {"i've", "been"}, {"i", "have", "been"},
      {"i'm", "getting"}, {"i", "keep", "feeling"}};
  static constexpr std::string_view skip[] = {"so",     "really", "very",       "a",       "bit",        "little", "quite",
                            "super",  "extremely", "kind",    "of",      "kinda",      "pretty", "incredibly",
                            "totally", "completely", "feeling", "just",  "always",     "too",    "sooo",
                            "soo",    "lowkey", "honestly",   "getting", "been",       "starting", "to",
                            "feel"};
  static constexpr std::string_view feelings[] = {"stressed", "sad", "lonely", "anxious", "worried", "scared", "afraid",
                                "overwhelmed", "depressed", "upset", "angry", "frustrated", "nervous", "hurt",
                                "lost", "hopeless", "heartbroken", "exhausted", "tired", "down", "low",
                                "empty", "miserable", "unhappy", "stuck", "useless", "worthless", "broken",
                                "devastated", "terrified", "ashamed", "jealous", "insecure"};
  const auto in = [](std::string_view word, std::span<const std::string_view> list) {
    for (const std::string_view x : list)
      if (x == word) return true;
    return false;
  };
  for (std::size_t at = 0; at < w.size(); ++at) {
    for (const auto& pattern : patterns) {
      if (at + pattern.size() > w.size()) continue;
      bool matched = true;
      for (std::size_t k = 0; k < pattern.size() && matched; ++k) matched = w[at + k] == pattern[k];
      if (!matched) continue;
      std::size_t next = at + pattern.size();
      while (next < w.size() && in(w[next], skip)) ++next;
      if (next < w.size() && in(w[next], feelings)) return true;
    }
  }
  if (kind_has_any(f, {"i failed", "i didn't pass", "i did not pass", "i didn't get the job", "i didn't get in",
                  "i got rejected", "i was rejected", "rejected me", "i lost my job", "i got fired", "i was fired",
                  "i got sacked", "i was laid off", "i got laid off", "broke up with me", "we broke up",
                  "dumped me", "cheated on me", "nobody likes me", "no one likes me", "nobody cares",
                  "no one cares", "i'm not good enough", "i am not good enough", "im not good enough",
                  "i feel like a failure", "i'm a failure", "i am a failure", "i hate my life",
                  "i can't stop crying", "i cant stop crying", "i can't cope", "i cant cope",
                  "i can't do this anymore", "bad day", "rough day", "terrible day", "worst day", "cheer me up",
                  "encourage me", "i need encouragement", "i need some encouragement", "motivate me",
                  "i need motivation", "some motivation", "words of encouragement", "motivational words",
                  "i need someone to talk to", "i just need to talk", "i need to vent", "can i vent",
                  "my heart is broken", "i'm crying", "i'm panicking", "panic attack", "i miss my", "i miss him",
                  "i miss her", "i'm grieving", "i am grieving", "burnt out", "burned out", "i'm struggling",
                  "i am struggling", "im struggling", "i'm tired of", "i am tired of", "i'm sick of",
                  "i feel like giving up", "i feel like nobody", "i feel like no one", "i feel like i'm",
                  "i feel like i can't"}))
    return true;
  return kind_has_any(f, {"my"}) && kind_has_any(f, {"passed away", "died", "passed on", "is dying"});
}

bool is_small_talk_opener(std::string_view s) {
  return kind_word_count(s) <= 7 &&
         kind_opens_any(s, {"hi", "hello", "hey", "hiya", "good morning", "good afternoon", "good evening", "good night",
                       "goodnight", "how are you", "how're you", "how's it going", "hows it going", "how is your day",
                       "how was your day", "how's your day", "how do you feel", "how do you do", "what's up",
                       "whats up", "sup", "thank you", "thanks", "thank u", "nice to meet you", "good to see you",
                       "i'm bored", "im bored", "i am bored"});
}

bool is_translate_request(std::string_view f, std::string_view s) {
  if (kind_has_word_start(f, {"translat"}) ||
      kind_has_any(f, {"how do you say", "how do i say", "how would you say", "how to say", "how would i say",
                  "how can i say", "how does one say"}))
    return true;
  if (!kind_opens_any(s, {"what is", "what's", "whats"}) || kind_word_count(s) > 10) return false;
  for (const std::string_view name : language_names())
    if (kind_ends_with(s, "in " + std::string(name))) return true;
  return false;
}

bool is_word_question(std::string_view f, std::string_view s) {
  if (kind_opens_any(s, {"what does", "what do"}) && kind_has_any(f, {"mean", "means"})) return true;
  return kind_has_any(
      f, {"meaning of", "define", "definition of", "synonym", "synonyms", "synonym for", "antonym", "antonyms",
          "opposite of", "another word for", "other word for", "other words for", "a word for", "word that means",
          "words that mean", "the word for", "what's the word", "what is the word", "how do you spell",
          "how do i spell", "how to spell", "spelling of", "plural of", "past tense of", "past tense", "grammar",
          "grammatically", "grammatical", "is it correct to say", "is it right to say", "correct to say",
          "which is correct", "which one is correct", "who or whom", "whom or who", "its or it's", "it's or its",
          "affect or effect", "effect or affect", "their or there", "there or their", "your or you're",
          "then or than", "fewer or less", "less or fewer", "idiom", "phrasal verb", "how do you pronounce",
          "how do i pronounce", "how to pronounce", "pronunciation of", "pronunciation", "rhymes with",
          "rhyme with", "in a sentence", "part of speech", "is it a word", "what does the word",
          "what does the phrase", "what does the expression"});
}

bool is_maths_request(std::string_view f, std::string_view l) {
  if (kind_holds_digit(l)) {
    // The lower-cased text without white space; the two non-ASCII operators become one byte each.
    std::string x;
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (l.substr(i, 2) == "×") {
        x += '\x01';
        ++i;
      } else if (l.substr(i, 2) == "÷") {
        x += '\x02';
        ++i;
      } else if (!kind_is_blank(l[i])) {
        x += l[i];
      }
    }
    constexpr std::string_view ops = "+-*/=^x\x01\x02";
    for (std::size_t i = 0; i + 2 < x.size(); ++i) {
      const char a = x[i], o = x[i + 1], b = x[i + 2];
      if (!kind_is_digit(a) || ops.find(o) == std::string_view::npos) continue;
      if (kind_is_digit(b)) return true;
      if (b == '(' && o != '-' && o != 'x') return true;
      if (kind_is_ascii_letter(b) && (o == '+' || o == '*' || o == '=')) return true;
    }
    if ((l.find("% of") != std::string_view::npos || kind_has_any(f, {"percent of", "per cent of"})) &&
        !is_yes_no_question(l))
      return true;
    if (kind_has_any(f, {"how much will i have", "how much would i have", "how much do i pay", "how much will i pay",
                    "how much is left", "how much change", "what time does it arrive", "what time will it arrive",
                    "what time will i arrive", "what time will we arrive", "how long will it take",
                    "how much will it cost", "how much does it cost in total", "how much in total",
                    "what is the total", "what's the total"}))
      return true;
    if (kind_has_any(f, {"plus", "minus", "times", "divided by", "multiplied by", "squared", "cubed", "to the power of",
                    "to miles", "to km", "to kilometres", "to kilometers", "in miles", "in km", "to celsius",
                    "to fahrenheit", "in celsius", "in fahrenheit", "to pounds", "to kg", "to kilograms",
                    "to grams", "to ounces", "to feet", "to metres", "to meters", "to inches", "to cm",
                    "to litres", "to liters", "to cups"}))
      return true;
  }
  if (kind_has_any(f, {"calculate", "square root", "cube root", "solve for", "solve this equation", "equation",
                  "how many days until", "how many days till", "how many days to", "how many days between",
                  "how many days from", "how many weeks until", "how many weeks between", "how many hours between",
                  "how many minutes in", "how many seconds in", "how many hours in", "how many days in",
                  "how many weeks in", "days until", "days between", "what time is it in", "time difference between",
                  "time zone", "timezone", "how many grams in", "how many ounces in", "how many cups in",
                  "how many litres in", "how many liters in", "how many metres in", "how many meters in",
                  "how many feet in", "how many inches in", "how many centimetres in", "how many kilometres in",
                  "how many miles in", "how many pounds in", "how many kilos in", "average of", "the sum of",
                  "what percentage", "convert"}))
    return true;
  return kind_has_any(f, {"solve"}) && kind_holds_digit(l);
}

bool is_coding_request(std::string_view f, std::string_view s, std::string_view l) {
  if (kind_holds_any(l, {"c++", "c#", "node.js", "```"})) return true;
  if (kind_has_any(f, {"code", "coding", "source code"}) &&
      !kind_has_any(f, {"dress code", "zip code", "postcode", "post code", "postal code", "area code", "promo code",
                   "discount code", "country code", "morse code", "code of conduct", "qr code", "bar code",
                   "barcode", "colour code", "color code", "da vinci code"}))
    return true;
  if (kind_has_any(f, {"javascript", "typescript", "regex", "regular expression", "sql", "sql query", "html", "css",
                  "golang", "kotlin", "json", "yaml", "stack trace", "syntax error", "compile", "compiler",
                  "compiling", "null pointer", "segfault", "git", "github", "gitlab", "npm", "api", "apis",
                  "programming", "algorithm", "algorithms", "debug", "debugging", "excel formula", "vlookup",
                  "xlookup", "spreadsheet formula", "google sheets formula", "bash script", "shell script",
                  "powershell", "linux command", "terminal command", "command line", "data structure",
                  "data structures", "recursion", "for loop", "while loop", "in python", "python script",
                  "python code", "python function", "in rust", "in java", "in javascript", "react component",
                  "nodejs", "a function that", "a function to", "write a function", "a script to", "a script that",
                  "write a script", "unit test", "unit tests", "frontend", "backend", "database query", "django",
                  "flask", "laravel", "php", "swift code", "dockerfile", "docker", "kubernetes"}))
    return true;
  return kind_opens_any(s, {"fix", "debug", "refactor", "optimise", "optimize"}) &&
         kind_has_any(f, {"function", "script", "loop", "bug", "error", "query"});
}

bool is_live_info_request(std::string_view f, std::string_view s) {
  if (kind_has_any(f, {"news", "headlines", "headline", "weather", "forecast", "price of", "stock price", "share price",
                  "exchange rate", "bitcoin", "crypto price", "score", "scores", "who won", "election result",
                  "election results", "trending", "live score", "latest", "how much is the dollar", "naira to",
                  "to the naira", "dollar to", "current president", "current prime minister", "current governor",
                  "current leader", "current ceo", "current head of", "current minister", "fuel price",
                  "petrol price", "is it raining", "will it rain", "going to rain", "going to be hot",
                  "going to be cold", "going to be sunny", "going to be rainy", "temperature in",
                  "temperature today", "match today", "playing today", "what happened today", "what's happening",
                  "whats happening"}))
    return true;
  return kind_has_any(f, {"tonight", "right now", "today", "today's", "currently", "at the moment", "traffic",
                     "this week's", "now"}) &&
         kind_opens_any(s, {"what's", "what is", "whats", "is there", "are there", "how is", "how's", "how bad", "who is",
                       "who's", "what happened", "any", "is the", "are the"}) &&
         !kind_has_any(f, {"should i", "should we", "can i", "do i"});
}

bool asks_for_summary(std::string_view f) {
  return kind_has_word_start(f, {"summari"}) ||
         kind_has_any(f, {"summary", "sum up", "sum this up", "sum it up", "tldr", "tl dr", "main points", "key points",
                     "the gist", "in a nutshell", "recap"});
}

bool is_rewrite_request(std::string_view f, std::string_view s) {
  return kind_has_any(f, {"rewrite", "re write", "rephrase", "reword", "paraphrase", "proofread", "proof read",
                     "fix the grammar", "fix my grammar", "correct the grammar", "check my grammar",
                     "check the grammar", "change the tone", "tone down", "more professional", "more formal",
                     "less formal", "more polite", "more casual", "more friendly", "sound better", "sound more",
                     "sound less"}) ||
         kind_opens_any(s, {"make this", "make it", "make my", "turn this into", "shorten", "simplify this",
                       "simplify my", "polish", "improve this", "improve my", "edit this", "edit my", "correct this",
                       "fix this", "soften this"});
}

bool opens_with_writing_verb(std::string_view s) {
  return kind_opens_any(s, kKindWritingVerbs) ||
         kind_opens_any(s, {"a", "an", "my", "give me a", "give me an", "make a", "make me a", "do a", "help me write",
                       "help write", "write me"});
}

bool is_long_writing_request(std::string_view f, std::string_view s) {
  return opens_with_writing_verb(s) &&
         kind_has_any(f, {"essay", "cover letter", "cv", "resume", "speech", "report", "article", "blog post", "blog",
                     "proposal", "personal statement", "statement of purpose", "long letter", "thesis",
                     "dissertation", "press release", "newsletter", "biography", "business plan",
                     "letter of recommendation", "recommendation letter", "reference letter", "motivation letter",
                     "motivational letter", "research paper", "term paper", "case study", "white paper", "sermon",
                     "lesson plan"}) &&
         !kind_has_any(f, {"essay question", "report card"});
}

bool is_writing_request(std::string_view f, std::string_view s) {
  if (kind_opens_any(s, kKindWritingVerbs)) return true;
  return opens_with_writing_verb(s) &&
         kind_has_any(f, {"email", "e mail", "letter", "message", "text to", "text for", "text message", "a text",
                     "caption", "captions", "bio", "post", "tweet", "linkedin post", "instagram caption", "reply",
                     "response to", "review", "description", "announcement", "note to", "note for",
                     "thank you note", "thank you message", "invitation", "invite", "memo", "complaint", "excuse",
                     "apology", "paragraph", "notice", "advert", "ad", "product description", "job description",
                     "job post", "toast", "status", "profile", "intro", "introduction", "message to"});
}

std::optional<RequestKind> how_to_kind(std::string_view f, std::string_view s) {
  if (!kind_opens_any(s, {"how do i", "how can i", "how to", "how do you", "how should i", "how would i", "how could i",
                     "how do we", "how can we", "how should we", "how does one", "show me how", "teach me how",
                     "teach me to", "tell me how", "explain how to", "walk me through", "steps to",
                     "what are the steps", "what's the best way to", "what is the best way to",
                     "whats the best way to", "best way to", "guide me", "the steps to"}))
    return std::nullopt;
  return kind_has_any(f, kKindPersonalSituations) ? RequestKind::advice : RequestKind::howto;
}

bool is_brainstorm_request(std::string_view f, std::string_view s) {
  return kind_has_any(f, {"ideas", "idea for", "ideas for", "brainstorm", "brainstorming", "things to do", "ways to",
                     "suggestions for things", "what can i do", "what could i do", "what can we do",
                     "what could we do", "help me think of", "think of some", "list of", "topics for",
                     "topic ideas", "activities for", "fun things", "something to do", "creative ways",
                     "inspiration for", "things i can"}) ||
         kind_opens_any(s, {"come up with"});
}

bool is_recommend_request(std::string_view f) {
  return kind_has_word_start(f, {"recommend"}) ||
         kind_has_any(f, {"suggest a good", "suggest some", "suggest a", "suggest an", "any good", "good book",
                     "good books", "good movie", "good movies", "good film", "good films", "good series",
                     "good show", "good shows", "good song", "good songs", "good restaurant", "good restaurants",
                     "good laptop", "good phone", "good app", "good apps", "good podcast", "good podcasts",
                     "best book", "best books", "best movie", "best movies", "best laptop", "best phone",
                     "best app", "best apps", "best place", "best places", "what should i read",
                     "what should i watch", "what should i buy", "what should i cook", "what should i eat",
                     "what should i get", "what should i listen", "what should we watch", "what should we cook",
                     "what should we eat", "where should i go", "where should we go", "which laptop should",
                     "which phone should", "which book should", "what's a good", "what is a good", "whats a good",
                     "what are some good", "what are good", "movies like", "books like", "songs like",
                     "shows like", "films like", "similar to", "worth watching", "worth reading", "gift for",
                     "a present for"});
}

bool is_compare_request(std::string_view f, std::string_view s) {
  if (kind_has_any(f, kKindComparePhrases)) return true;
  if (!kind_has_any(f, {"or"}) || kind_has_any(f, {"or not"})) return false;
  if (kind_opens_any(s, {"should i", "should we", "which", "is it better", "would you pick", "would you choose",
                    "do i choose", "do i pick"}))
    return true;
  const std::size_t n = kind_word_count(s);
  const std::size_t cut = s.find(" or ");
  const std::size_t m = cut == std::string_view::npos ? n : kind_word_count(s.substr(0, cut));
  return n <= 10 && m <= 3 && !kind_opens_any(s, kKindQuestionOpeners);
}

bool is_chat_message(std::string_view f, std::string_view s) {
  if (is_small_talk_opener(s)) return true;
  if (kind_has_any(f, {"what's your favourite", "what is your favourite", "whats your favourite", "what's your favorite",
                  "what is your favorite", "whats your favorite", "do you like", "do you love",
                  "do you have a favourite", "do you have a favorite", "what do you think of",
                  "what do you think about", "what's your opinion", "what is your opinion", "your opinion on",
                  "tell me about yourself", "let's chat", "lets chat", "let's talk", "lets talk", "talk to me",
                  "what are you doing", "what are you up to", "guess what", "you're funny", "you are funny",
                  "you're amazing", "you're the best", "you are the best", "i love you", "are you real",
                  "are you human", "do you dream", "do you sleep", "who are you", "it's my birthday",
                  "its my birthday", "i just got", "i got promoted", "i passed my", "good job", "well done",
                  "you're welcome"}))
    return true;
  return kind_opens_any(s, {"i feel"}) &&
         kind_has_any(f, {"good", "great", "happy", "amazing", "fine", "better", "excited", "blessed", "awesome",
                     "fantastic"});
}

bool is_advice_request(std::string_view f) {
  return kind_has_any(f, {"should i", "should we", "advice", "any tips", "tips for", "tips on", "tips to", "some tips",
                     "what should i do", "what do i do", "what would you do", "help me decide",
                     "is it a good idea", "is it okay to", "is it ok to", "is it normal", "how to deal",
                     "how to handle", "how to cope", "what do you suggest", "what do you advise", "your advice"}) ||
         kind_has_any(f, kKindPersonalSituations);
}

bool is_quick_fact_question(std::string_view f, std::string_view s) {
  if (kind_has_any(f, {"fun fact", "a fact", "random fact", "interesting fact", "tell me something interesting",
                  "stand for", "is it true"}))
    return true;
  std::string_view q = s;
  for (const std::string_view lead :
       {"tell me", "do you know", "i want to know", "i wonder", "i'm curious", "quick question"}) {
    if (kind_opens_with(q, lead)) q.remove_prefix(lead.size() + 1);
  }
  return kind_word_count(q) <= 16 &&
         kind_opens_any(q, {"who", "whom", "whose", "when", "where", "which", "what year", "what time", "what date",
                       "what day", "how many", "how much", "how old", "how tall", "how far", "how big", "how long",
                       "how deep", "how high", "how heavy", "how fast", "what is the capital", "what's the capital",
                       "whats the capital", "what is the population", "what's the population",
                       "what is the largest", "what's the largest", "what is the biggest", "what's the biggest",
                       "what is the tallest", "what is the longest", "what is the smallest", "what is the highest",
                       "what is the oldest", "what is the fastest", "what's the tallest", "what's the longest",
                       "what's the fastest", "name the", "did", "was", "were"});
}

bool is_explain_request(std::string_view f, std::string_view s) {
  return kind_has_any(f, {"explain", "explanation"}) ||
         kind_opens_any(s, {"why", "what is", "what's", "whats", "what are", "what was", "what were", "tell me about",
                       "how does", "how do", "how did", "how is", "how are", "what happens", "what causes",
                       "describe", "teach me", "help me understand", "understand", "i don't understand",
                       "i dont understand", "what makes", "is there"});
}

}  // namespace vireth::text::talk
