// Spoken requests to write or send something, whose first words speech recognition often mishears
// ("rite a poem", "radish poem", "he wrote a letter"): the request put back to begin with "write",
// and whether an utterance asks the assistant to compose a message, an e-mail, a reply or a note.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/talk/tokens.h"

namespace vireth::text::talk {

// The request reworded to begin with "write" when its first words are a mis-heard "write".
std::optional<std::string> is_write_request(std::string_view text);

// Whether the utterance asks for a message, an e-mail, a reply or another piece of writing.
bool is_compose_request(std::string_view text);

// Whether the words (the talk words of `text`, without the name forms) ask to message, tell, ask,
// thank or remind a person.
bool is_message_request(std::span<const std::string> words, std::string_view text);

// Whether the words (leading fillers removed) ask for an e-mail ("email the staff about ...").
bool is_email_request(std::span<const std::string> words);

// The position just past the recipient named at token k ("my best friend Ada", "John", "her"),
// or nothing; n is the number of tokens taken as words.
std::optional<std::size_t> find_recipient(std::string_view text, std::span<const TalkToken> tokens, std::size_t n,
                                          std::size_t k);

// Whether one of tokens k to k + 3 names a writable thing.
bool has_writable_object(std::span<const TalkToken> tokens, std::size_t k);

// Whether one of the words is exactly "translate".
bool holds_translate_word(std::span<const std::string> words);

}  // namespace vireth::text::talk
