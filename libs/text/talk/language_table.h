// The language table of the request-language rules: 47 rows of code, English name, the names a
// request calls the language by, and the marker words of the word-count stage (folded, as the
// matching fold writes them).
#pragma once

#include <span>
#include <string_view>

namespace vireth::text::talk {
namespace {

struct LanguageRow {
  std::string_view code;
  std::string_view english_name;
  std::span<const std::string_view> names;
  std::span<const std::string_view> markers;
};

constexpr std::string_view kLangNames_en[] = {"english"};
constexpr std::string_view kLangNames_fr[] = {"french", "francais"};
constexpr std::string_view kLangNames_es[] = {"spanish", "espanol", "castellano"};
constexpr std::string_view kLangNames_pt[] = {"portuguese", "portugues", "brazilian portuguese"};
constexpr std::string_view kLangNames_de[] = {"german", "deutsch"};
constexpr std::string_view kLangNames_it[] = {"italian", "italiano"};
constexpr std::string_view kLangNames_nl[] = {"dutch", "nederlands"};
constexpr std::string_view kLangNames_sw[] = {"swahili", "kiswahili"};
constexpr std::string_view kLangNames_yo[] = {"yoruba"};
constexpr std::string_view kLangNames_ig[] = {"igbo"};
constexpr std::string_view kLangNames_ha[] = {"hausa"};
constexpr std::string_view kLangNames_zu[] = {"zulu", "isizulu"};
constexpr std::string_view kLangNames_xh[] = {"xhosa", "isixhosa"};
constexpr std::string_view kLangNames_af[] = {"afrikaans"};
constexpr std::string_view kLangNames_tl[] = {"tagalog", "filipino"};
constexpr std::string_view kLangNames_id[] = {"indonesian", "bahasa indonesia"};
constexpr std::string_view kLangNames_tr[] = {"turkish", "turkce"};
constexpr std::string_view kLangNames_pl[] = {"polish", "polski"};
constexpr std::string_view kLangNames_sv[] = {"swedish", "svenska"};
constexpr std::string_view kLangNames_ro[] = {"romanian", "romana"};
constexpr std::string_view kLangNames_vi[] = {"vietnamese"};
constexpr std::string_view kLangNames_pcm[] = {"pidgin", "nigerian pidgin", "pidgin english"};
constexpr std::string_view kLangNames_tw[] = {"twi", "akan"};
constexpr std::string_view kLangNames_so[] = {"somali"};
constexpr std::string_view kLangNames_am[] = {"amharic"};
constexpr std::string_view kLangNames_ar[] = {"arabic"};
constexpr std::string_view kLangNames_ur[] = {"urdu"};
constexpr std::string_view kLangNames_fa[] = {"persian", "farsi"};
constexpr std::string_view kLangNames_hi[] = {"hindi"};
constexpr std::string_view kLangNames_bn[] = {"bengali", "bangla"};
constexpr std::string_view kLangNames_pa[] = {"punjabi"};
constexpr std::string_view kLangNames_gu[] = {"gujarati"};
constexpr std::string_view kLangNames_ta[] = {"tamil"};
constexpr std::string_view kLangNames_te[] = {"telugu"};
constexpr std::string_view kLangNames_kn[] = {"kannada"};
constexpr std::string_view kLangNames_ml[] = {"malayalam"};
constexpr std::string_view kLangNames_th[] = {"thai"};
constexpr std::string_view kLangNames_he[] = {"hebrew"};
constexpr std::string_view kLangNames_ko[] = {"korean"};
constexpr std::string_view kLangNames_ja[] = {"japanese"};
constexpr std::string_view kLangNames_zh[] = {"chinese", "mandarin", "cantonese"};
constexpr std::string_view kLangNames_ru[] = {"russian"};
constexpr std::string_view kLangNames_uk[] = {"ukrainian"};
constexpr std::string_view kLangNames_el[] = {"greek"};
constexpr std::string_view kLangNames_ka[] = {"georgian"};
constexpr std::string_view kLangNames_hy[] = {"armenian"};
constexpr std::string_view kLangNames_ms[] = {"malay", "bahasa melayu"};

constexpr std::string_view kLangMarkers_fr[] = {"le", "la", "les", "des", "du", "une", "est", "je", "tu", "nous", "vous", "pour", "avec", "dans", "pas", "qui", "moi", "toi", "c'est", "j'ai", "et", "sur", "blague", "blagues", "raconte", "merci", "bonjour", "s'il", "plait", "peux", "veux", "tres", "faire", "quoi", "pourquoi", "au", "aux", "mes", "ton", "ta", "ca", "va", "salut", "coucou", "mon", "ma", "pote", "potes", "truc", "soir", "ce", "t'as", "suis", "trop", "un", "rigolo", "marrant", "copine", "sympa", "conseilles", "astuces", "preferes"};
constexpr std::string_view kLangMarkers_es[] = {"cuantos", "cuantas", "cuanto", "cuanta", "cual", "cuales", "ya", "mas", "siento", "aguanto", "vale", "pena", "seguir", "tengo", "tiene", "puedo", "hago", "ayudas", "hay que", "el", "los", "las", "una", "es", "por", "para", "con", "que", "como", "yo", "mi", "dime", "cuentame", "chiste", "chistes", "quiero", "puedes", "hola", "gracias", "del", "muy", "pero", "sobre", "favor", "esta", "estoy", "esto", "eso", "hacer", "necesito", "tambien", "donde", "porque", "mis", "algo", "cuenta", "tu", "tal", "hoy", "me", "un", "la", "le", "peli", "finde", "novia", "novio", "amiga", "amigo", "fatal", "hazme", "dame", "escribeme", "escribele", "ayudame", "recomiendas", "prefieres", "consejo"};
constexpr std::string_view kLangMarkers_pt[] = {"qual", "quais", "quantos", "quantas", "quanto", "maior", "mundo", "os", "ultimo", "querendo", "comecar", "alguma", "algum", "tenho", "posso", "ganhou", "jogo", "uma", "nao", "voce", "voces", "com", "para", "isso", "muito", "eu", "quero", "pode", "em", "ola", "obrigado", "obrigada", "piada", "piadas", "conta", "conte", "sobre", "meu", "minha", "esta", "fazer", "preciso", "tambem", "onde", "porque", "uns", "umas", "pra", "pro", "tudo", "bem", "oi", "seu", "sua", "foi", "dia", "do", "dos", "das", "ao", "aos", "vou", "tem", "mais", "mas", "legal", "beleza", "dica", "charada", "nome", "mensagem", "ajuda", "fala", "escreve", "faco", "me", "indica", "prefere", "curiosidade", "historinha"};
constexpr std::string_view kLangMarkers_de[] = {"von", "wann", "welche", "welcher", "hast", "wer", "wieso", "weshalb", "was ist", "der", "das", "und", "ist", "nicht", "ich", "du", "bitte", "mir", "einen", "eine", "ein", "witz", "witze", "erzahl", "erzahle", "erzahlen", "kannst", "mit", "fur", "auf", "wie", "sie", "wir", "mein", "meine", "zu", "dem", "sehr", "auch", "gibt", "danke", "hallo", "uber", "machen", "brauche", "warum", "wo", "dir", "heute", "geht's", "gehts", "geht", "na", "mal", "hab", "noch", "nichts", "vor", "paar", "schreib", "meiner", "meinem", "kann", "furs", "stell", "lustiges", "lustigen", "verruckten", "echt", "lieber", "nie", "wieder", "empfehlen", "tipp"};
constexpr std::string_view kLangMarkers_it[] = {"il", "lo", "gli", "della", "delle", "sono", "per", "che", "non", "ciao", "grazie", "barzelletta", "barzellette", "raccontami", "puoi", "anche", "sei", "molto", "voglio", "perche", "cosa", "questo", "questa", "mio", "mia", "fare", "una", "di", "del"};
constexpr std::string_view kLangMarkers_nl[] = {"het", "een", "ik", "niet", "en", "van", "voor", "met", "wat", "hoe", "dank", "alsjeblieft", "mij", "mijn", "graag", "vertel", "grap", "grappen", "jij", "je", "bent", "zijn", "waarom", "kun", "kunt", "wil", "ook", "dit"};
constexpr std::string_view kLangMarkers_sw[] = {"nifanyeje", "nifanye", "vipi", "mambo", "jambo", "kuanza", "kujifunza", "nishauri", "mji", "mkuu", "upi", "lini", "wapi", "nisaidie", "kwanini", "ninawezaje", "kupika", "kuchekesha", "na", "ya", "wa", "kwa", "ni", "habari", "nini", "mimi", "wewe", "tafadhali", "asante", "nataka", "niambie", "kuhusu", "hii", "hiyo", "sana", "katika", "kama", "mzaha", "utani", "hadithi", "nipe", "naomba", "jinsi", "gani", "yangu", "yako", "leo", "sasa"};
constexpr std::string_view kLangMarkers_yo[] = {"olu", "ilu", "kin", "oruko", "eyin", "iwo", "naa", "jowo", "se", "ati", "kini", "bawo", "awada", "efe", "oro", "mo", "emi", "omo", "yen", "nkan", "ohun", "kan", "fun mi", "mi", "wa", "ni", "si", "lati"};
constexpr std::string_view kLangMarkers_ig[] = {"gini", "isi", "obodo", "otu", "esi", "nye", "achoro", "imu", "biko", "nke", "ka", "onye", "gi", "ihe", "maka", "kedu", "di", "akuko", "njakiri", "nwanne", "bu", "na", "ya", "anyi", "unu", "ndewo"};
constexpr std::string_view kLangMarkers_ha[] = {"don", "allah", "ina", "da", "ka", "ki", "shi", "ita", "wannan", "ne", "ce", "sannu", "yaya", "labari", "barkwanci", "gaya", "mini", "nawa", "yanzu", "kai", "mana", "yi", "zan", "muna"};
constexpr std::string_view kLangMarkers_zu[] = {"ngicela", "ngiyabonga", "sawubona", "ukuthi", "uma", "futhi", "kodwa", "yini", "umuntu", "ngitshele", "ihlaya", "ngiyacela", "mina", "wena", "kanjani", "kakhulu", "lokhu", "yebo"};
constexpr std::string_view kLangMarkers_xh[] = {"ndicela", "enkosi", "molo", "ndixelele", "intlekisa", "kakhulu", "wena"};
constexpr std::string_view kLangMarkers_af[] = {"ek", "jy", "asseblief", "dankie", "vertel", "grap", "nie", "vir", "baie", "ons", "julle", "hoe", "wat"};
constexpr std::string_view kLangMarkers_tl[] = {"paano", "magluto", "ano", "saan", "bakit", "kumusta", "salamat", "ang", "ng", "mga", "ako", "ikaw", "po", "naman", "kwento", "kuwento", "biro", "paki", "pakisabi", "ito", "yung", "talaga", "sabihin", "ko", "mo", "ka", "sa", "nga", "lang", "kwentuhan"};
constexpr std::string_view kLangMarkers_id[] = {"berapa", "jumlah", "dunia", "buat", "buatin", "gimana", "cara", "dong", "kenapa", "dimana", "kapan", "siapa", "singkat", "saya", "aku", "kamu", "dan", "yang", "di", "ini", "itu", "tolong", "ceritakan", "lelucon", "terima", "kasih", "apa", "bagaimana", "untuk", "dengan", "tidak", "bisa", "lucu", "tentang", "mau", "ada"};
constexpr std::string_view kLangMarkers_tr[] = {"bir", "ve", "bu", "ne", "bana", "ben", "sen", "icin", "cok", "lutfen", "fikra", "anlat", "nasil", "degil", "mi", "var", "saka", "benim", "bunu", "nedir"};
constexpr std::string_view kLangMarkers_pl[] = {"nie", "jest", "sie", "ze", "dla", "jak", "czy", "prosze", "dowcip", "kawał", "kawal", "opowiedz", "co", "mnie", "ten", "mi", "zart", "jestem", "moj", "moja", "bardzo", "dlaczego"};
constexpr std::string_view kLangMarkers_sv[] = {"och", "ar", "jag", "inte", "det", "ett", "pa", "for", "med", "beratta", "skamt", "tack", "snalla", "mig", "vad", "hur", "varfor"};
constexpr std::string_view kLangMarkers_ro[] = {"si", "este", "sunt", "pentru", "cu", "nu", "eu", "spune", "gluma", "te", "rog", "multumesc", "ce", "cum", "despre", "foarte"};
constexpr std::string_view kLangMarkers_vi[] = {"toi", "ban", "la", "cua", "va", "khong", "co", "mot", "cho", "ke", "chuyen", "cuoi", "xin", "cam", "on", "gi", "nay", "duoc", "voi"};
constexpr std::string_view kLangMarkers_pcm[] = {"i go take", "abeg", "wetin", "dey", "una", "wey", "comot", "oya", "sabi", "shey", "sef", "abi", "dem", "wahala", "pikin", "oga", "na", "dis", "dat", "wan", "don", "sha", "jare"};
constexpr std::string_view kLangMarkers_tw[] = {"mepaakyew", "medaase", "ye", "se", "wo", "kyere", "anansesem", "maakye"};
constexpr std::string_view kLangMarkers_hi[] = {"mujhe", "mera", "meri", "mere", "hai", "hain", "kya", "kaise", "kitne", "kitna", "kitni", "nahi", "nahin", "hota", "hote", "hoti", "karo", "karna", "bhai", "yaar", "dost", "ke", "ki", "ko", "ek", "chhota", "liye", "batao", "bata", "aap", "tum", "mein", "kuch", "bahut", "accha", "acha", "theek", "kyun", "kyu", "kaun", "kahan", "wala", "wali", "likh", "likhke"};

constexpr LanguageRow kLanguageRows[] = {
    {"en", "English", kLangNames_en, {}},
    {"fr", "French", kLangNames_fr, kLangMarkers_fr},
    {"es", "Spanish", kLangNames_es, kLangMarkers_es},
    {"pt", "Portuguese", kLangNames_pt, kLangMarkers_pt},
    {"de", "German", kLangNames_de, kLangMarkers_de},
    {"it", "Italian", kLangNames_it, kLangMarkers_it},
    {"nl", "Dutch", kLangNames_nl, kLangMarkers_nl},
    {"sw", "Swahili", kLangNames_sw, kLangMarkers_sw},
    {"yo", "Yoruba", kLangNames_yo, kLangMarkers_yo},
    {"ig", "Igbo", kLangNames_ig, kLangMarkers_ig},
    {"ha", "Hausa", kLangNames_ha, kLangMarkers_ha},
    {"zu", "Zulu", kLangNames_zu, kLangMarkers_zu},
    {"xh", "Xhosa", kLangNames_xh, kLangMarkers_xh},
    {"af", "Afrikaans", kLangNames_af, kLangMarkers_af},
    {"tl", "Tagalog", kLangNames_tl, kLangMarkers_tl},
    {"id", "Indonesian", kLangNames_id, kLangMarkers_id},
    {"tr", "Turkish", kLangNames_tr, kLangMarkers_tr},
    {"pl", "Polish", kLangNames_pl, kLangMarkers_pl},
    {"sv", "Swedish", kLangNames_sv, kLangMarkers_sv},
    {"ro", "Romanian", kLangNames_ro, kLangMarkers_ro},
    {"vi", "Vietnamese", kLangNames_vi, kLangMarkers_vi},
    {"pcm", "Nigerian Pidgin", kLangNames_pcm, kLangMarkers_pcm},
    {"tw", "Twi", kLangNames_tw, kLangMarkers_tw},
    {"so", "Somali", kLangNames_so, {}},
    {"am", "Amharic", kLangNames_am, {}},
    {"ar", "Arabic", kLangNames_ar, {}},
    {"ur", "Urdu", kLangNames_ur, {}},
    {"fa", "Persian", kLangNames_fa, {}},
    {"hi", "Hindi", kLangNames_hi, kLangMarkers_hi},
    {"bn", "Bengali", kLangNames_bn, {}},
    {"pa", "Punjabi", kLangNames_pa, {}},
    {"gu", "Gujarati", kLangNames_gu, {}},
    {"ta", "Tamil", kLangNames_ta, {}},
    {"te", "Telugu", kLangNames_te, {}},
    {"kn", "Kannada", kLangNames_kn, {}},
    {"ml", "Malayalam", kLangNames_ml, {}},
    {"th", "Thai", kLangNames_th, {}},
    {"he", "Hebrew", kLangNames_he, {}},
    {"ko", "Korean", kLangNames_ko, {}},
    {"ja", "Japanese", kLangNames_ja, {}},
    {"zh", "Chinese", kLangNames_zh, {}},
    {"ru", "Russian", kLangNames_ru, {}},
    {"uk", "Ukrainian", kLangNames_uk, {}},
    {"el", "Greek", kLangNames_el, {}},
    {"ka", "Georgian", kLangNames_ka, {}},
    {"hy", "Armenian", kLangNames_hy, {}},
    {"ms", "Malay", kLangNames_ms, {}},
};

constexpr std::string_view kLangEnglishWords[] = {"the", "a", "an", "is", "are", "am", "was", "were", "be", "i", "i'm", "im", "me", "my", "you", "your", "we", "our", "it", "it's", "this", "that", "these", "those", "to", "of", "in", "on", "for", "with", "about", "and", "or", "but", "what", "what's", "how", "why", "who", "when", "where", "which", "can", "could", "would", "will", "should", "do", "does", "did", "please", "tell", "give", "make", "write", "need", "want", "like", "some", "one", "from", "at", "by", "so", "if", "not", "no", "yes", "have", "has", "get", "let", "let's", "joke", "jokes", "funny", "laugh", "story", "really", "very", "just", "know", "think"};

}  // namespace
}  // namespace vireth::text::talk
