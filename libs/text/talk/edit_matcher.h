// The core of the local understanding of a spoken request: the verdict on what it asks for,
// after the name, hesitations, a change of mind, vague references, softeners, idioms and wishes
// are peeled away and the edit recogniser has been tried on the forms that are left.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/talk/match_memo.h"
#include "text/talk/talk_request.h"

namespace vireth::text::talk {

// The verdict on a spoken request. `conversational` turns on the question-mark rule and turns off
// the task test; `allow_sound_alike` permits one retry on the sound-alike form of the text.
TalkRequest match_edit_command(std::string_view text, bool conversational, bool allow_sound_alike);

// Whether the text reads as an edit command: its second word points at the text ("bold it"), or
// the matcher's verdict is an edit the catalogue knows.
bool looks_like_edit_command(std::string_view text);

// Whether the text opens with a lead-in such as "based on this:" and the rest is a question.
bool is_labelled_question(std::string_view text, bool conversational);

// The pieces between the clause marks (, ; . ! – —), trimmed, empty ones dropped.
std::vector<std::string_view> split_clauses(std::string_view text);

// Idioms put into plain verbs ("get rid of the bold" reads "remove the bold").
std::optional<std::string> rewrite_verb_phrase(std::span<const std::string> words);

// Wishes, refusals and orders put into canonical commands ("i want it to be shorter" reads "make
// it shorter", "give me a shorter version" reads "make it shorter").
std::optional<std::string> rewrite_wish_phrase(std::span<const std::string> words);

// Whether the words read as ordinary prose rather than as a command.
bool looks_like_prose(std::span<const std::string> words);

}  // namespace vireth::text::talk
