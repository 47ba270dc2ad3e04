// The data of the sound-alike repair: command words, skip words, verb base forms, phrase
// repairs and the whole mis-heard utterances grouped by the command they stand for.
#include "text/sound_alike_tables.h"

#include <array>

namespace vireth::text {

namespace {

constexpr std::array<std::string_view, 52> kCommandWords = {
    "bold", "unbold", "italic", "italics", "italicize", "italicise", "underline", "caps", "uncaps",
    "capitals", "capitalize", "capitalise", "lowercase", "uppercase", "formal", "casual", "shorter",
    "longer", "simpler", "grammar", "spelling", "punctuation", "translate", "summarize", "summarise",
    "paraphrase", "proofread", "delete", "replace", "undo", "redo", "number", "bullet", "bullets",
    "sentence", "paragraph", "professional", "polite", "email", "shorten", "expand", "rewrite",
    "strikethrough", "heading", "yoruba", "igbo", "hausa", "french", "spanish", "german",
    "portuguese", "italian"};
static_assert(kCommandWords.back() == "italian");

constexpr std::array<std::string_view, 37> kSkipWords = {
    "and", "the", "this", "that", "it", "its", "it's", "is", "in", "into", "to", "a", "an",
    "of", "on", "for", "with", "make", "more", "me", "my", "you", "your", "please", "then",
    "than", "them", "there", "their", "what", "when", "all", "now", "can", "could", "would", "will"};
static_assert(kSkipWords.back() == "will");

constexpr std::array<VerbBaseForm, 18> kVerbBaseForms = {{
    {"deletes", "delete"},         {"makes", "make"},           {"removes", "remove"},
    {"translates", "translate"},   {"fixes", "fix"},            {"turns", "turn"},
    {"replaces", "replace"},       {"bolds", "bold"},           {"underlines", "underline"},
    {"italicizes", "italicize"},   {"italicises", "italicise"}, {"numbers", "number"},
    {"summarizes", "summarize"},   {"summarises", "summarise"}, {"shortens", "shorten"},
    {"changes", "change"},         {"capitalizes", "capitalize"}, {"capitalises", "capitalise"},
}};
static_assert(kVerbBaseForms.back().form == "capitalises");

constexpr std::array<PhraseFix, 39> kPhraseFixes = {{
    {"it s the size it is", "italicize this"}, {"its the size it is", "italicize this"},
    {"it's the size it is", "italicize this"}, {"bold in this", "bold this"},
    {"fix the gram", "fix the grammar"},       {"deletes the last", "delete the last"},
    {"make it thick", "make it bold"},         {"make this thick", "make this bold"},
    {"make it upper", "make it uppercase"},    {"make this upper", "make this uppercase"},
    {"make it lower", "make it lowercase"},    {"make this lower", "make this lowercase"},
    {"more for more", "more formal"},          {"bolding this", "bold this"},
    {"all cups", "uncaps"},                    {"into yorub", "into yoruba"},
    {"to yorub", "to yoruba"},                 {"number day", "number this"},
    {"for more", "formal"},                    {"gold this", "bold this"},
    {"build this", "bold this"},               {"build italicize", "bold italicize"},
    {"underlying this", "underline this"},     {"both these", "bold these"},
    {"both this", "bold this"},                {"bowl this", "bold this"},
    {"bowl these", "bold these"},              {"bowl it", "bold it"},
    {"bold dis", "bold this"},                 {"bold disc", "bold this"},
    {"bold is", "bold this"},                  {"unbold is", "unbold this"},
    {"lowercase is", "lowercase this"},        {"uppercase is", "uppercase this"},
    {"underline is", "underline this"},        {"italicize is", "italicize this"},
    {"italic ice", "italicize this"},          {"italic eyes", "italicize this"},
    {"cups", "caps"},
}};
static_assert(kPhraseFixes.back().heard == "cups");

constexpr std::string_view kHeardAllCaps[] = {
    "all", "all cabs", "all camps", "all cap", "all cats", "all counts", "all gaps", "oh chats",
    "oh get us", "oh yes", "old cards",
};
constexpr std::string_view kHeardBold[] = {
    "ball", "bird", "both", "build", "donald", "fold", "old", "well",
};
constexpr std::string_view kHeardBoldThis[] = {
    "all d", "all this", "baldis", "ball this", "balls", "balties", "baltis", "be holding this",
    "bold dis", "bold disc", "bold english", "bold in this", "boldest", "both in this", "both is",
    "both of this", "boulders", "bowling desk", "build this", "building this", "cold dis", "d",
    "eng", "english", "false", "fold in this", "goldies", "gorgeous", "hold", "hold this",
    "holding", "holding this", "oh this", "so this", "so this is this", "told", "upholding",
};
constexpr std::string_view kHeardBulletThis[] = {
    "both this", "bull", "bull at this", "bullet", "bullet base", "bullet is", "bullet list",
    "bullet piece", "bullet piss", "bulletness", "like this", "look at this", "monitor's", "oh it",
    "oh it is", "one of the case", "probably please", "promotes", "pull at", "pull it",
};
constexpr std::string_view kHeardCapitalizeThis[] = {
    "capitalize", "except it's a nice name", "that bit to my list",
};
constexpr std::string_view kHeardCaps[] = {
    "cast", "cat", "cops", "cubs", "cups", "johns",
};
constexpr std::string_view kHeardCasual[] = {
    "cas",
};
constexpr std::string_view kHeardCopyThat[] = {
    "copy", "copy later",
};
constexpr std::string_view kHeardDeleteTheLastSentence[] = {
    "beneath the last sentence", "illegal last sentence", "limit the last sentence",
    "they meet the last sentence", "to meet the last sentence", "to meet the lost sentence",
    "to read the lost sentence", "you need the last sentence",
};
constexpr std::string_view kHeardDeleteTheLastWord[] = {
    "beneath the last word", "delete the last", "delete the last route", "delete the lous word",
    "he needs a nice word", "meet the last word", "silly the last wor", "they meet the last word",
    "they meet the last words", "to meet a lost world", "to read a last word",
    "to read the lost world",
};
constexpr std::string_view kHeardExpandThis[] = {
    "expand", "expound this", "it's found this", "it's that",
};
constexpr std::string_view kHeardExplainThis[] = {
    "it's plainness", "it's play this",
};
constexpr std::string_view kHeardFix[] = {
    "figs", "fixed", "foots", "pix", "six", "tricks", "wish",
};
constexpr std::string_view kHeardFixTheGrammar[] = {
    "fick grammar", "fig", "fit the grammar", "fitch the clamour", "fits the grammar",
    "fix it grammar", "fix the", "fix the grabber", "fix the gram", "fix the primer",
    "fixed the grammar", "remember", "shakes the grab", "switch the clamor",
};
constexpr std::string_view kHeardFixTheSpelling[] = {
    "fits the spelling", "fitz the spelling", "fix the spammy", "fix the spe", "fix the spell",
    "fix the spelly", "fix the stelly", "fix the stemming", "fix the stone", "fix the story",
    "fix this though", "it's the spinning", "six is filling",
};
constexpr std::string_view kHeardFormal[] = {
    "fine", "form", "form of", "formo", "four more", "four no", "phono",
};
constexpr std::string_view kHeardItalic[] = {
    "at alec", "intelligence", "it added", "it had it", "it tells", "it's", "itan", "itanic",
};
constexpr std::string_view kHeardItalicizeThis[] = {
    "it analyses this", "it analyzes this", "it answers this", "it emphasize this",
    "it fancies this", "it fancy this", "it homesize this", "italic ice", "italicize",
    "let's analysize this",
};
constexpr std::string_view kHeardLonger[] = {
    "laura", "lighter", "loga", "loger", "logger", "logo", "love does", "love that", "naga",
    "not that", "water",
};
constexpr std::string_view kHeardLowercase[] = {
    "lord kiskis", "low at least", "low case", "lowcase", "lower", "lower face", "lower his",
    "lower piece", "morgus", "no case", "now it is",
};
constexpr std::string_view kHeardLowercaseThis[] = {
    "locase this", "lord", "lord is this", "low what is this", "low with thisness", "lowcase this",
    "lower is", "lower is this", "lowercase is", "no it is", "no which is this", "or is this",
};
constexpr std::string_view kHeardMakeItCasual[] = {
    "made a casual", "major casual", "major dash", "make it cas", "maybe", "maybe terrible",
};
constexpr std::string_view kHeardMakeItFormal[] = {
    "major", "major for", "make a for", "make a formal", "make formal", "make it follow",
    "make it for", "make it form", "pages", "rich ador", "ulocrophotomia",
};
constexpr std::string_view kHeardMakeItLonger[] = {
    "mage is launcher", "major larger", "make it long", "make longer", "makes it longer", "monger",
    "reach longer", "wait longer",
};
constexpr std::string_view kHeardMakeItMoreFormal[] = {
    "major home", "make it more for", "make it more form", "make it more thorn", "make more formal",
    "makes it more formal", "more formal", "page 44", "reach more formal", "richard mora formal",
};
constexpr std::string_view kHeardMakeItPolite[] = {
    "made it polite", "made light", "major lion", "major the light", "make it collide",
    "make it for life", "make it for light", "make it for night", "make it the light",
    "may should collide", "reach polite", "richard collide",
};
constexpr std::string_view kHeardMakeItProfessional[] = {
    "major professional", "make it provisional", "make professor", "make provisional",
};
constexpr std::string_view kHeardMakeItShorter[] = {
    "mage order", "major sweden", "make a shoulder", "make it sh", "make it shelter",
    "make its order", "make so door", "make sorry", "may catch order", "wait it's order",
};
constexpr std::string_view kHeardMakeItSimpler[] = {
    "make a change", "make it sim", "make it simple", "make simpler", "makes it simpler",
    "much simpler",
};
constexpr std::string_view kHeardMakeItSoundFormal[] = {
    "major songs for all", "major summons for home", "make a chance formal", "make it sound fault",
    "make it sound for", "make its own formal", "make some formal", "rich sounds horrible",
};
constexpr std::string_view kHeardMakeThisBold[] = {
    "made this gold", "maintenance bold", "maintenance stalls", "make his board", "make response",
    "make this", "make this b", "make this ball", "make this board", "make this bowl",
    "make this forth", "make this forward", "make this gold", "make this look", "make us gold",
    "mate let's go", "wait it was gold",
};
constexpr std::string_view kHeardNoCaps[] = {
    "bocats", "bow caps", "no cabs", "no cap", "no cats", "no gaps",
};
constexpr std::string_view kHeardNoUnderline[] = {
    "beladen", "bo underline", "bonderline", "no i'm doing", "no other line", "no under",
    "no underl", "no underly", "no underlying", "the love of the line", "the other line",
    "the underline", "you hurt your",
};
constexpr std::string_view kHeardNormal[] = {
    "mob", "mobile", "no no", "norm",
};
constexpr std::string_view kHeardNumberThis[] = {
    "bumblies", "memories", "non", "now for this", "num", "number", "number is", "numberless",
    "numbers", "pimoshambra", "remember this",
};
constexpr std::string_view kHeardParaphraseThis[] = {
    "airphr", "arrow basis", "arrow praises", "farrow business", "feral business",
    "however is this", "i love made his", "i love made this", "paraphrase", "parrow raises",
    "pharaoh phrase this", "pharaoh phrases", "pharaoh praises",
};
constexpr std::string_view kHeardPlain[] = {
    "flame", "land", "lane", "left", "line", "made", "me", "nine", "plane", "played", "playing",
    "please", "slain",
};
constexpr std::string_view kHeardProofreadThis[] = {
    "appropriate this", "appropriateness", "brought me this", "help me please", "milk meet this",
    "prod is", "produces", "proof at this", "proof read this", "proofre", "proofread",
    "prove read this", "prove red list", "provere", "real breath is", "real brief",
    "real free please", "real free this", "real freedom", "real freedom is", "real read this",
    "reread", "through red list", "to feed", "too free", "true press", "true redistrict",
};
constexpr std::string_view kHeardRedoThat[] = {
    "knew that", "pursu that", "red", "redo", "renew that", "we do that",
};
constexpr std::string_view kHeardRemoveTheBold[] = {
    "move the board", "remove that part", "remove the", "remove the board", "remove the boat",
    "remove the bolt", "remove the bolts", "remove the both", "remove the bow", "remove the bowl",
    "remove the bowls", "remove the bulk", "remove the fold", "remove the force", "remove the gold",
    "remove the old",
};
constexpr std::string_view kHeardRemoveTheCapitals[] = {
    "most", "remove the capicles", "remove the capit", "remove the capital", "remove the tapules",
};
constexpr std::string_view kHeardRemoveTheItalics[] = {
    "remove the advantage", "remove the atomics", "remove the ital", "remove the itanics",
};
constexpr std::string_view kHeardScratchThat[] = {
    "grad", "scratch", "scratch lad", "scratch out",
};
constexpr std::string_view kHeardShortenThis[] = {
    "short and this", "short of this", "short than this", "shorten", "shorten list",
    "shorter than this", "shorter this", "shortness", "shot in this", "sure do this",
    "sure than this",
};
constexpr std::string_view kHeardShorter[] = {
    "be acting mukampara", "so do i do it", "sorry",
};
constexpr std::string_view kHeardSimpler[] = {
    "same club", "same mat", "same platform", "sampler", "she looks", "sheila", "super",
};
constexpr std::string_view kHeardSummarizeThis[] = {
    "consumerize this", "cumorize this", "humaniz", "humor like this", "summarize",
    "summerize this", "sumorize this",
};
constexpr std::string_view kHeardTranslateThisIntoFrench[] = {
    "let's translate this into french", "ramselle this into french", "ramsulate this into french",
};
constexpr std::string_view kHeardTranslateThisIntoHausa[] = {
    "let's translate this into asa", "let's translate this into awesome",
    "let's translate this into poss", "translate this into", "translate this into also",
    "translate this into asa", "translate this into author", "translate this into authors",
    "translate this into auto", "translate this into awesome", "translate this into h",
    "translate this into haus", "translate this into hauser", "translate this into hausta",
    "translate this into house", "translate this into housing", "translate this into osa",
    "translate this into possibly", "try",
};
constexpr std::string_view kHeardTranslateThisIntoIgbo[] = {
    "let's translate this into icpo", "let's translate this into igpo", "p",
    "pulop pisharvani jandhil", "ramsey this into igbo", "translate this into 8 bold",
    "translate this into echo", "translate this into evil", "translate this into i",
    "translate this into ico", "translate this into ig", "translate this into igb",
    "translate this into igba", "translate this into iko", "translate this into it though",
    "translate this into repo", "translate this into rico", "translates this into ico",
    "translates this into rico",
};
constexpr std::string_view kHeardTranslateThisIntoYoruba[] = {
    "let's translate this into aruba", "let's translate this into yoruba",
    "translate this into a robot", "translate this into a rubber", "translate this into a rubric",
    "translate this into all", "translate this into an ol", "translate this into aruba",
    "translate this into euro", "translate this into the rubber", "translate this into yor",
    "translate this into yorub", "translate this into your", "translate this into your uber",
    "translate vision in the rubber", "translated since we are", "translates this into yoruba",
};
constexpr std::string_view kHeardTurnThisIntoAnEmail[] = {
    "don't listen to any", "serve this into an email", "this into an email",
    "transition to any language", "turn this into any", "turned this into an email",
    "turns this into an email",
};
constexpr std::string_view kHeardUnbold[] = {
    "a ball", "a bo", "a board", "a bold", "above", "and bold", "and both", "and gold", "i'm bold",
    "i'm bored", "i'm both", "i'm going to go", "on board", "on bold", "on both", "uh oh", "unb",
    "undolented", "unfold",
};
constexpr std::string_view kHeardUnboldThis[] = {
    "adbald is", "add all this", "and all this", "and bald is", "and bolt is", "and both this",
    "and bought this", "and mortgage", "boombold this", "dunbold this", "hold all this",
    "i go this", "i know this", "i told this", "on all this", "on both this", "unbaldness",
    "unboard it", "unbold is", "unbold this", "unboldness", "unbolt this", "unhold this",
    "unto this",
};
constexpr std::string_view kHeardUncaps[] = {
    "and camps", "and cats", "blue caps", "chest", "hung gaps", "look out", "oh get up", "on",
    "on cabs", "on caps", "on cats", "on cubs", "on curbs", "on the curbs", "test", "uncast",
    "uncats",
};
constexpr std::string_view kHeardUnderline[] = {
    "i'd like to like", "i'm de", "of the mind", "under", "under 9", "up the mind",
};
constexpr std::string_view kHeardUnderlineThis[] = {
    "and", "of the mind is", "of the mindage", "under 90s", "underlined", "underlying this",
    "undermine this",
};
constexpr std::string_view kHeardUndoThat[] = {
    "aburat", "i'll do that", "oh no that", "uh do that", "und",
};
constexpr std::string_view kHeardUnitalic[] = {
    "anital", "i'm intelligent", "in italian", "in italic", "in metallic", "metallic", "on it",
    "on ital", "on italic", "on the te", "on the television", "panitalic", "unetall",
    "unetallically", "unit added", "unit alec", "unital", "unitalical", "unitanic", "unitarians",
};
constexpr std::string_view kHeardUnitalicizeThis[] = {
    "anitalicize", "anitalicize this", "misanthis", "on italicize this", "on the hell is i",
    "run italicize this", "uniformicize this", "unit analysis", "unit analysize this",
    "unit anesize this", "unitally size", "you initialicize this", "you initialize",
    "you need tolicize this", "you needalicize this", "you nitalicize this", "you nitlicize this",
    "you utilize this",
};

constexpr std::array<MishearingGroup, 60> kMishearingGroups = {{
    {"all caps", kHeardAllCaps},
    {"bold", kHeardBold},
    {"bold this", kHeardBoldThis},
    {"bullet this", kHeardBulletThis},
    {"capitalize this", kHeardCapitalizeThis},
    {"caps", kHeardCaps},
    {"casual", kHeardCasual},
    {"copy that", kHeardCopyThat},
    {"delete the last sentence", kHeardDeleteTheLastSentence},
    {"delete the last word", kHeardDeleteTheLastWord},
    {"expand this", kHeardExpandThis},
    {"explain this", kHeardExplainThis},
    {"fix", kHeardFix},
    {"fix the grammar", kHeardFixTheGrammar},
    {"fix the spelling", kHeardFixTheSpelling},
    {"formal", kHeardFormal},
    {"italic", kHeardItalic},
    {"italicize this", kHeardItalicizeThis},
    {"longer", kHeardLonger},
    {"lowercase", kHeardLowercase},
    {"lowercase this", kHeardLowercaseThis},
    {"make it casual", kHeardMakeItCasual},
    {"make it formal", kHeardMakeItFormal},
    {"make it longer", kHeardMakeItLonger},
    {"make it more formal", kHeardMakeItMoreFormal},
    {"make it polite", kHeardMakeItPolite},
    {"make it professional", kHeardMakeItProfessional},
    {"make it shorter", kHeardMakeItShorter},
    {"make it simpler", kHeardMakeItSimpler},
    {"make it sound formal", kHeardMakeItSoundFormal},
    {"make this bold", kHeardMakeThisBold},
    {"no caps", kHeardNoCaps},
    {"no underline", kHeardNoUnderline},
    {"normal", kHeardNormal},
    {"number this", kHeardNumberThis},
    {"paraphrase this", kHeardParaphraseThis},
    {"plain", kHeardPlain},
    {"proofread this", kHeardProofreadThis},
    {"redo that", kHeardRedoThat},
    {"remove the bold", kHeardRemoveTheBold},
    {"remove the capitals", kHeardRemoveTheCapitals},
    {"remove the italics", kHeardRemoveTheItalics},
    {"scratch that", kHeardScratchThat},
    {"shorten this", kHeardShortenThis},
    {"shorter", kHeardShorter},
    {"simpler", kHeardSimpler},
    {"summarize this", kHeardSummarizeThis},
    {"translate this into french", kHeardTranslateThisIntoFrench},
    {"translate this into hausa", kHeardTranslateThisIntoHausa},
    {"translate this into igbo", kHeardTranslateThisIntoIgbo},
    {"translate this into yoruba", kHeardTranslateThisIntoYoruba},
    {"turn this into an email", kHeardTurnThisIntoAnEmail},
    {"unbold", kHeardUnbold},
    {"unbold this", kHeardUnboldThis},
    {"uncaps", kHeardUncaps},
    {"underline", kHeardUnderline},
    {"underline this", kHeardUnderlineThis},
    {"undo that", kHeardUndoThat},
    {"unitalic", kHeardUnitalic},
    {"unitalicize this", kHeardUnitalicizeThis},
}};
static_assert(kMishearingGroups.back().command == "unitalicize this");

}  // namespace

std::span<const std::string_view> soundalike_command_words() { return kCommandWords; }
std::span<const std::string_view> soundalike_skip_words() { return kSkipWords; }
std::span<const VerbBaseForm> verb_base_forms() { return kVerbBaseForms; }
std::span<const PhraseFix> command_phrase_fixes_as_given() { return kPhraseFixes; }
std::span<const MishearingGroup> command_mishearings() { return kMishearingGroups; }

}  // namespace vireth::text
