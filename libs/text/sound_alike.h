// Sound-alike repair of spoken commands that the speech model mis-heard: whole mis-heard
// utterances from a fixed table, known mis-heard phrases, a leading third-person verb, and
// single words or word pairs replaced by the command word they sound like, kept only when the
// result is understood as an edit command. Pure functions; the shared tables are built once on
// first use and only read afterwards, so any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::text {

// The repaired command text (lower case, single spaces, "?" kept at the end), or nothing when
// nothing was repaired.
std::optional<std::string> phonetic_alike(std::string_view text);

// The command that a whole mis-heard utterance stands for, or nothing (also when the utterance
// already parses as a plain command).
std::optional<std::string> repair_misheard_command(std::string_view text);

}  // namespace vireth::text
