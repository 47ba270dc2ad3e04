// The fixed word tables of reading text preparation (see reading_tables.h).
#include "audio/voice/text/reading_tables.h"

namespace vireth::voice {

const std::array<std::string_view, 38> READING_ABBREVIATIONS = {
    "mr", "mrs", "ms", "dr", "prof", "sr", "jr", "st", "vs", "etc", "e.g", "i.e", "eg",
    "ie", "no", "fig", "approx", "dept", "inc", "ltd", "co", "mt", "jan", "feb", "mar", "apr",
    "jun", "jul", "aug", "sep", "sept", "oct", "nov", "dec", "u.s", "u.k", "a.m", "p.m"};

const std::array<std::string_view, 142> ENGLISH_WORDS = {
    "the", "be", "to", "of", "and", "a", "an", "in", "that", "have", "i", "it", "for", "not",
    "on", "with", "he", "as", "you", "do", "at", "this", "but", "his", "by", "from", "they", "we",
    "say", "her", "she", "or", "will", "my", "one", "all", "would", "there", "their", "what", "so",
    "up", "out", "if", "about", "who", "get", "which", "go", "me", "when", "make", "can", "like",
    "time", "no", "just", "him", "know", "take", "people", "into", "year", "your", "good", "some",
    "could", "them", "see", "other", "than", "then", "now", "look", "only", "come", "its", "over",
    "think", "also", "back", "after", "use", "two", "how", "our", "work", "first", "well", "way",
    "even", "new", "want", "because", "any", "these", "give", "day", "most", "us", "is", "are",
    "was", "were", "been", "has", "had", "did", "does", "here", "very", "more", "should", "much",
    "why", "where", "per", "may", "must", "let", "got", "yes", "please", "thanks", "thank", "don't",
    "i'm", "it's", "you're", "can't", "won't", "isn't", "there's", "that's", "i'll", "you'll",
    "we're", "they're", "doesn't", "didn't", "i've", "let's"};

namespace {

constexpr std::string_view kFrenchWords[] = {
    "le", "la", "les", "et", "est", "une", "des", "du", "que", "pour", "pas", "vous", "nous", "dans",
    "avec", "je", "ce", "sur", "qui", "mais", "ou", "au", "aux", "sa", "ses", "ma", "tu", "il", "elle",
    "sont", "cette", "ces", "ne", "bien", "aussi", "comme", "moi", "toi", "oui", "merci", "bonjour",
    "c'est", "j'ai", "qu'il", "d'un", "d'une", "l'on"};
constexpr std::string_view kSpanishWords[] = {
    "el", "los", "las", "y", "es", "una", "del", "que", "por", "para", "con", "su", "pero", "como",
    "lo", "yo", "se", "al", "sus", "mi", "tu", "porque", "cuando", "esto", "eso", "este", "esta",
    "gracias", "hola", "bueno", "tiene", "ser", "hacer", "nosotros", "ellos", "usted", "muy"};
constexpr std::string_view kPortugueseWords[] = {
    "o", "os", "e", "uma", "do", "da", "dos", "das", "que", "para", "por", "muito", "mas", "isso",
    "isto", "em", "no", "na", "nos", "ao", "seu", "sua", "ele", "ela", "obrigado", "obrigada", "tem",
    "ser", "fazer", "quando", "porque", "voce"};
constexpr std::string_view kGermanWords[] = {
    "der", "die", "das", "und", "ist", "nicht", "ein", "eine", "ich", "sie", "mit", "auf", "den",
    "sich", "auch", "es", "wir", "zu", "sehr", "dem", "des", "von", "sind", "wie", "aber", "oder",
    "wenn", "noch", "nur", "schon", "kann", "haben", "werden", "wird", "bitte", "danke", "ja", "nein",
    "mein", "dein", "kein"};
constexpr std::string_view kItalianWords[] = {
    "il", "gli", "e", "di", "che", "per", "una", "con", "sono", "lo", "della", "anche", "ma", "molto",
    "questo", "del", "nel", "alla", "delle", "dei", "mi", "ti", "si", "ci", "sei", "siamo", "hanno",
    "grazie", "ciao", "quando", "tutto", "essere"};
constexpr std::string_view kDutchWords[] = {
    "de", "het", "een", "en", "niet", "ik", "dat", "voor", "op", "zijn", "maar", "ook", "je", "wat",
    "wij", "jij", "hij", "zij", "naar", "als", "nog", "wel", "geen", "heb", "heeft", "worden", "bij",
    "uit"};
constexpr std::string_view kSwahiliWords[] = {
    "na", "ya", "wa", "kwa", "ni", "za", "la", "katika", "hii", "huo", "hiyo", "yako", "yangu",
    "wangu", "sana", "habari", "nini", "kama", "lakini", "au", "pia", "sasa", "asante", "karibu",
    "ndiyo", "hapana", "mimi", "wewe", "yeye", "sisi", "wao", "kuwa", "kwamba"};
constexpr std::string_view kYorubaWords[] = {
    "ni", "ti", "si", "ati", "awon", "mo", "ki", "pe", "lati", "sugbon", "nitori", "bawo", "emi",
    "iwo", "awa", "kini", "nibo", "ese", "jowo", "wa", "ko"};
constexpr std::string_view kIgboWords[] = {
    "na", "nke", "ndi", "bu", "ka", "maka", "mana", "ya", "unu", "kedu", "biko", "ihe", "nwere", "ga",
    "eme", "anyi", "gi"};
constexpr std::string_view kHausaWords[] = {
    "da", "ba", "na", "ce", "ne", "wannan", "cewa", "amma", "kuma", "shi", "ita", "mu", "ku", "su",
    "yana", "tana", "suna", "sannu", "nagode", "yaya", "ina", "za", "ga", "daga"};
constexpr std::string_view kPidginWords[] = {
    "dey", "wetin", "abeg", "na", "una", "wey", "dem", "pikin", "sabi", "oya", "abi", "sha", "comot",
    "wan", "sef", "sotey", "wahala"};
constexpr std::string_view kTagalogWords[] = {
    "ang", "ng", "mga", "sa", "na", "ay", "ako", "ikaw", "siya", "kami", "tayo", "sila", "ito", "iyan",
    "po", "salamat", "kumusta", "para"};
constexpr std::string_view kIndonesianWords[] = {
    "yang", "di", "ke", "dari", "ini", "itu", "dengan", "untuk", "tidak", "saya", "kamu", "aku",
    "kami", "mereka", "akan", "sudah", "juga", "bisa", "terima", "kasih", "apa", "tapi"};
constexpr std::string_view kTurkishWords[] = {
    "ve", "bir", "bu", "da", "de", "ile", "biz", "siz", "onlar", "var", "yok", "ne", "ama", "gibi",
    "daha", "merhaba"};
constexpr std::string_view kPolishWords[] = {
    "w", "z", "na", "nie", "jest", "jak", "tak", "po", "od", "dla", "czy", "jestem", "bardzo", "mnie",
    "ty", "wy", "oni"};

}  // namespace

const std::array<ForeignWordList, 15> FOREIGN_WORDS = {{
    {"fr", kFrenchWords},
    {"es", kSpanishWords},
    {"pt", kPortugueseWords},
    {"de", kGermanWords},
    {"it", kItalianWords},
    {"nl", kDutchWords},
    {"sw", kSwahiliWords},
    {"yo", kYorubaWords},
    {"ig", kIgboWords},
    {"ha", kHausaWords},
    {"pcm", kPidginWords},
    {"tl", kTagalogWords},
    {"id", kIndonesianWords},
    {"tr", kTurkishWords},
    {"pl", kPolishWords},
}};

const std::array<CodeRange, 8> LATIN_LETTER_RANGES = {{
    {0x00C0, 0x02AF},
    {0x1D00, 0x1DBF},
    {0x1E00, 0x1EFF},
    {0x2C60, 0x2C7F},
    {0xA720, 0xA7FF},
    {0xAB30, 0xAB6F},
    {0xFF21, 0xFF3A},
    {0xFF41, 0xFF5A},
}};

const std::array<CodeRange, 9> HEAVY_SCRIPT_RANGES = {{
    {0x0E00, 0x0EFF},
    {0x1000, 0x109F},
    {0x1100, 0x11FF},
    {0x1780, 0x17FF},
    {0x3040, 0x30FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xF900, 0xFAFF},
    {0xAC00, 0xD7AF},
}};

}  // namespace vireth::voice
