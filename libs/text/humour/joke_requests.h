// Joke requests: whether a request for a joke, pun or riddle is generic ("tell me a joke", "a
// clean one for the kids") and can be answered from the joke bank, or specific (it names a
// person, describes a situation, or holds a word the joke vocabulary does not know); the
// everyday subject a request is about ("boss", "power", "traffic" …); and the word helpers the
// other humour rules share. Pure functions; the one derived word set is built once, on first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::humour {

// The text lower-cased (full Unicode) and split into runs of letters and digits.
std::vector<std::string> lower_words(std::string_view text);
// A crude English singular of a lower-case word ("stories" → "story", "bosses" → "boss",
// "jokes" → "joke"; "bus" and "boss" stay).
std::string singular_form(std::string_view word);
// The words without the audience and style qualifiers ("dad" before "jokes", "kid safe",
// "for my kids", "big time").
std::vector<std::string> drop_audience_words(const std::vector<std::string>& words);

bool is_generic_joke_word(std::string_view word);
bool is_place_word(std::string_view word);
bool is_common_capitalised_word(std::string_view word);
bool is_topic_word(std::string_view word);

// True for a specific request; false for a generic one and for a request with no words.
bool is_specific_joke_request(std::string_view request);

// The first everyday subject the text is about ("boss", "meetings", "power" …); none otherwise.
std::optional<std::string> topical_joke_subject(std::string_view text);

}  // namespace vireth::text::humour
