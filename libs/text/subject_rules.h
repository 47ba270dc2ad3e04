// Smallest form of the subject-line rules the Write command uses: the "Subject:" label of an
// answer line, a subject the user dictated, the tidying and the checks of a subject line with
// their verdict names, and the words of a request that matter to a subject. The talk
// understanding rules replace this file in place. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireth::text {

// A first line "Subject: …" (leading "#", "*" and "_" ignored, the label compared without case):
// the subject and the rest of the text after that line; none without such a line.
std::optional<std::pair<std::string, std::string>> split_subject_line(std::string_view text);

// A subject the user dictated in the request ("… with the subject line Lunch on Friday"); none
// when the request names no subject.
std::optional<std::string> split_subject_and_body(std::string_view request);

// The subject trimmed, without surrounding quotes and label, spelled as the flag says.
std::string clean_subject_line(std::string_view given, bool english, bool american, std::string_view subject);

// The verdict names of what is wrong with a subject ("empty", "placeholder", "too_short",
// "too_many_words", "too_long", "all_caps", "prefix", "full_stop"); empty when it passes.
std::vector<std::string> check_subject_line(std::string_view subject, std::string_view request,
                                            std::string_view other_given);

// The fault text of a verdict for the subject request; none for a verdict without one.
std::optional<std::string_view> subject_fault_text(std::string_view verdict);

// Of "again", "still" and "anymore", those the request holds, in that order.
std::vector<std::string> subject_time_words(std::string_view request);

// The words of a text that begin with a capital letter and have at least two characters,
// lower-cased.
std::vector<std::string> subject_tokens(std::string_view text);

// Whether the request holds one of the words "mail", "email", "mails", "emails", "correo",
// "courriel" (ASCII case ignored).
bool mentions_email(std::string_view request);

// Whether an element's label names a mail's subject box ("Subject", "Betreff", "Asunto", "Objet",
// "Oggetto", "Onderwerp", "Assunto"; case ignored, a trailing ":" or "*" allowed).
bool subject_field_label(std::string_view label);

// The name in a text's greeting line ("Hi Dan," → Dan): the words after "Hi", "Hello", "Hey" or
// "Dear" up to the comma, at most three; none without such a line.
std::optional<std::string> greeting_name(std::string_view text);

}  // namespace vireth::text
