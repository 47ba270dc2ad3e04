// The fixed tables of speech normalisation (see speech_tables.h).
#include "audio/voice/natural/g2p/normalize/speech_tables.h"

namespace vireth::voice {

const std::array<std::string_view, 20> ONES_WORDS = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven",
    "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};

const std::array<std::string_view, 10> TENS_WORDS = {
    "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

const std::array<Currency, 5> CURRENCIES = {{
    {U'$', "dollar", "dollars", "cents", "cent"},
    {U'\u00A3', "pound", "pounds", "pence", ""},
    {U'\u20AC', "euro", "euros", "cents", "cent"},
    {U'\u00A5', "yen", "yen", "sen", ""},
    {U'\u20A6', "naira", "naira", "kobo", ""},
}};

const std::array<SuffixWords, 6> MAGNITUDE_SUFFIXES = {{
    {"bn", "billion"},
    {"billion", "billion"},
    {"million", "million"},
    {"m", "million"},
    {"k", "thousand"},
    {"thousand", "thousand"},
}};

const std::array<SuffixWords, 13> UNIT_SUFFIXES = {{
    {"k", "thousand"},
    {"m", "million"},
    {"bn", "billion"},
    {"km", "kilometres"},
    {"kg", "kilograms"},
    {"cm", "centimetres"},
    {"mm", "millimetres"},
    {"mb", "megabytes"},
    {"gb", "gigabytes"},
    {"tb", "terabytes"},
    {"ms", "milliseconds"},
    {"am", "A M"},
    {"pm", "P M"},
}};

const std::array<SpeechAbbreviation, 13> SPEECH_ABBREVIATIONS = {{
    {"dr", "doctor", WithoutStop::Always, false},
    {"mr", "mister", WithoutStop::Always, false},
    {"ms", "miz", WithoutStop::Always, false},
    {"mrs", "missus", WithoutStop::Always, false},
    {"vs", "versus", WithoutStop::Always, false},
    {"etc", "et cetera", WithoutStop::Always, false},
    {"jr", "junior", WithoutStop::BeforeNumber, false},
    {"sr", "senior", WithoutStop::BeforeNumber, false},
    {"st", "street", WithoutStop::BeforeNumber, false},
    {"prof", "professor", WithoutStop::BeforeNumber, false},
    {"approx", "approximately", WithoutStop::BeforeNumber, false},
    {"no", "number", WithoutStop::BeforeNumber, true},
    {"km", "kilometres", WithoutStop::BeforeNumber, true},
}};

const std::array<std::string_view, 12> ACRONYM_EXCEPTIONS = {
    "covid", "laser", "radar", "scuba", "nasa", "nato", "opec", "asap", "fifa", "jamb", "waec", "nepa"};

const std::array<OrdinalEnding, 7> ORDINAL_ENDINGS = {{
    {"one", "first"},
    {"two", "second"},
    {"three", "third"},
    {"five", "fifth"},
    {"eight", "eighth"},
    {"nine", "ninth"},
    {"twelve", "twelfth"},
}};

const std::array<SpeechSymbol, 20> SPEECH_SYMBOLS = {{
    {U'!', SymbolReading::Punct, ""},
    {U'"', SymbolReading::Punct, ""},
    {U'(', SymbolReading::Punct, ""},
    {U')', SymbolReading::Punct, ""},
    {U',', SymbolReading::Punct, ""},
    {U'.', SymbolReading::Punct, ""},
    {U':', SymbolReading::Punct, ""},
    {U';', SymbolReading::Punct, ""},
    {U'?', SymbolReading::Punct, ""},
    {U'\u2014', SymbolReading::Punct, ""},
    {U'\u201C', SymbolReading::Punct, ""},
    {U'\u201D', SymbolReading::Punct, ""},
    {U'\u2026', SymbolReading::Punct, ""},
    {U'=', SymbolReading::Word, "equals"},
    {U'&', SymbolReading::Word, "and"},
    {U'+', SymbolReading::Word, "plus"},
    {U'@', SymbolReading::Word, "at"},
    {U'#', SymbolReading::Word, "number"},
    {U'%', SymbolReading::Word, "percent"},
    {U'\n', SymbolReading::Punct, "."},
}};

}  // namespace vireth::voice
