// The fixed texts filled with words of the user's own request: five slogans or eight business
// names around the request's subject ("slogans for my coffee shop" builds on "coffee"), and for
// the tasks the assistant cannot do itself a text the user can use: the reminder's wording, the
// message to send, a call opener, an order or booking request. Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/shape/ask_task.h"

namespace vireth::text::shape {

// The subject words of a slogan or names request, from the folded request (as
// `fold_hyphens_for_match` gives it): up to three words after " for my ", " for a ", …; none
// without a marker, without a usable word, or when the subject is a person or a pet.
std::optional<std::string> request_subject(std::string_view folded);

// Every word (split at white space) with its first character upper-cased, joined with single
// blanks.
std::string title_case_words(std::string_view text);

// The request's own text after the first phrase of the list that occurs in the lowered copy (at
// its first occurrence), trimmed; none when no phrase occurs or nothing follows.
std::optional<std::string> text_after_phrase(std::span<const std::string_view> phrases, std::string_view request,
                                             std::string_view lowered);

// The filled text of a `slogan`, `names` or cannot-do kind; none for every other kind and where
// the request gives no words to fill it with.
std::optional<std::string> request_filled_template(AskTask kind, std::string_view request);

}  // namespace vireth::text::shape
