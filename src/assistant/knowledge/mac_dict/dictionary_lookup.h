// The meaning of a word, an idiom or a phrasal verb from data on the computer only: the idiom
// list first, then the system dictionary, then all three meaning lists exactly and finally with a
// small tolerance for misspelt phrases. On Linux the system dictionary is a local DICT server
// (dict_server.h); without one the lookup answers from the meaning lists.
// Blocking (call it off the main thread); safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/ask/word_forms.h"

namespace vireth::knowledge {

// A definition text for a word or phrase ("blorf | blɔːf | noun a small sweet cake."), or none.
using DefinitionSource = std::function<std::optional<std::string>(std::string_view)>;

// The system dictionary's definition: the local DICT server's WordNet entry; none without one.
std::optional<std::string> dictionary_definition(std::string_view text);

// The text after a headword or phrase in a definition as one short meaning (3 to 300 bytes).
std::optional<std::string> clean_sense(std::string_view text);

// The answer for the term: `tag` is its source (0 idiom list, 1 WordNet, 2 Wiktionary idioms,
// 3 system dictionary) and `pos` "i" for a phrase from the dictionary. `lists` are the meaning
// lists in the order of the knowledge tables; the dictionary is called at most 8 times.
std::optional<text::ask::MeaningEntry> mac_dictionary_lookup(std::string_view term,
                                                             std::span<const text::ask::MeaningTable> lists,
                                                             const DefinitionSource& dictionary);
// The same over the process's meaning lists and the system dictionary its tables name.
std::optional<text::ask::MeaningEntry> mac_dictionary_lookup(std::string_view term);

}  // namespace vireth::knowledge
