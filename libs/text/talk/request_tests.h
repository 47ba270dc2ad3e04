// The word tests the edit-command matcher asks before it reads a request as an edit: a request to
// write something new, a request for information, a task for the answer modes, a complaint about
// the text, and a request for several versions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/talk/talk_request.h"

namespace vireth::text::talk {

// Whether the folded words ask for a new piece of writing ("write me a poem", "i need a cover
// letter") rather than an edit of the text there ("make it a poem").
bool is_creation_request(std::span<const std::string> words);

// Whether the folded words of `text` ask for information ("what time is it", "give me some ideas
// for dinner", "is it raining").
bool is_information_request(std::span<const std::string> words, std::string_view text);

// Whether a word can open a yes/no question ("is", "doesn't"; not "can", "will", "could", "would").
bool is_question_auxiliary(std::string_view word);

// Whether a word is "give" or "gimme".
bool is_give_word(std::string_view word);

// Whether the words after "give" ask for ideas, examples or the like ("me three ideas for a toast").
bool asks_for_ideas(std::span<const std::string> words);

// Whether the request is a task for the answer modes (another language, quoted material to work
// on, sums, a joke) rather than an edit of the text there; false at once when `skip` is set.
bool is_task_request(std::string_view text, std::span<const std::string> words, bool skip);

// The catalogue command that fixes a complaint ("it's too long" gives Shorter, "Make it
// shorter."), or EditCommand::None.
EditCommand complaint_edit(std::span<const std::string> words);

// Whether the words ask for several versions ("give me three options").
bool asks_for_alternatives(std::span<const std::string> words);

// The words without the fillers of a "read" request ("now", "for", "back", "again", "please").
std::vector<std::string> read_request_words(std::span<const std::string> words);

// Whether an edit verdict names a step the edit catalogue does not know; false without steps.
bool has_unrecognised_step(const TalkRequest& request);

}  // namespace vireth::text::talk
