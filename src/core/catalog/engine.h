// The speech engine the user chose in the settings (`speech_engine`): its variants and names.
#pragma once

#include <array>
#include <string_view>

#include "core/json_wire/wire.h"

namespace vireth::catalog {

enum class SpeechEngineChoice { Automatic, English, EnglishLight, ManyLanguages, ManyLanguagesExtended, Custom };

// Accepted strings in message order; the written one of each variant is marked.
inline constexpr wire::EnumName kSpeechEngineChoiceNames[] = {
    {"automatic", 0, true},      {"english", 1, true},
    {"english_light", 2, true},  {"many_languages", 3, true},
    {"many_languages_extended", 4, true}, {"custom", 5, true},
};

wire::Status read_value(const wire::Json& j, SpeechEngineChoice& out);
wire::OrderedJson write_value(SpeechEngineChoice v, wire::FloatForm);
std::string_view wire_name(SpeechEngineChoice v);

}  // namespace vireth::catalog
