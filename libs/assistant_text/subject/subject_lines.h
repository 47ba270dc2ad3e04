// The subject line of an e-mail the user dictates: the subject said in the request, the subject
// line at the top of a draft, the word facts the subject check and clean-up rest on (the names
// and continuity words the user said, whether e-mail was mentioned, how a subject word is cased),
// and the helpers around mail compose windows and greetings. Pure functions over text.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::subject {

// The words a draft's subject line may be labelled with, in seven languages.
extern const std::array<std::string_view, 7> kSubjectLabels;

// Calendar words written with a capital inside a subject ("may" and "new" are not among them).
extern const std::array<std::string_view, 22> kCalendarWords;

// The subject the request dictates ("... with the subject line budget review, telling her ..."
// gives "Budget review"), its first letter a capital; nothing when the request names none.
std::optional<std::string> dictated_subject(std::string_view request);

struct DraftSplit {
  std::optional<std::string> subject;
  std::string body;
  bool operator==(const DraftSplit&) const = default;
};

// A "Subject: ..." first line of a draft split off the body; without one, the whole trimmed
// draft is the body.
DraftSplit split_draft_subject(std::string_view draft);

// Whether the request speaks of e-mail ("mail", "email", "correo", "courriel", ...).
bool mentions_email(std::string_view request);

// The continuity words ("again", "still", "anymore") the request says about the e-mail, in the
// order of first use; a word after "try", "write", "it" and the like speaks of the command.
std::vector<std::string> subject_time_words(std::string_view request);

// The capitalised words of a text, at least two characters, cut at an apostrophe, lower-cased.
std::vector<std::string> subject_tokens(std::string_view text);

// Recases the blank-separated words of a subject one per call: names and calendar words get a
// capital, a lone "i" becomes "I", every other word is kept.
class SubjectWords {
 public:
  SubjectWords(std::span<const std::string> names, std::string_view subject);
  std::optional<std::string> next();

 private:
  std::span<const std::string> names_;
  std::string_view rest_;
};
SubjectWords subject_from_words(std::span<const std::string> names, std::string_view subject);

// The lines of a text between line feeds, a carriage return before a line feed dropped, no empty
// piece after a final line feed.
std::vector<std::string> collect_lines(std::string_view text);

// Whether a compose-window field's label names the subject box ("Subject:", "Add a subject").
bool subject_field_label(std::string_view label);

// The name the text's first line greets ("Hi Bob," gives "Bob"); nothing for a group greeting
// ("Hi all"), a lower-case or long name, or no greeting.
std::optional<std::string> greeting_name(std::string_view text);

// Whether a phrase's words and the text's words match regardless of order: every word of the
// shorter list is in the longer one and both end in the same word.
bool phrase_words_match(std::span<const std::string_view> phrases, std::string_view text);

}  // namespace vireth::text::subject
