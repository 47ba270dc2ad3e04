// The language a question wants its answer in, the language the Ask answer is written in (with a
// note when it is not the one asked for), and a question written in Hausa, Yoruba or Igbo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/shape/ask_task.h"

namespace vireth::text::shape {

struct AnswerLanguage {
  std::string code;  // ISO 639-1, or "pcm"
  std::string name;  // "French"
  bool english = false;
  bool operator==(const AnswerLanguage&) const = default;
};

struct LanguageChoice {
  std::optional<std::string> note;
  std::string language;
};

// The language the question asks its answer (or a translation) to be in; none for a question
// about a single word ("how do you say thank you in French").
std::optional<AnswerLanguage> wanted_answer_language(std::string_view question);

// The language the answer is written in: English, with a note when another was asked for.
LanguageChoice translation_language(std::string_view question);

// Hausa, Yoruba or Igbo when the question is written in one of them rather than being English
// with a few of their words.
std::optional<AnswerLanguage> unreadable_question_language(std::string_view question);

// The task kind of a short follow-up ("another one", "make it shorter"): the previous question's
// kind carries over unless the follow-up names a kind of its own; other questions are sorted
// afresh.
std::optional<AskTask> follow_up_task_kind(std::string_view question, std::optional<AskTask> previous);

// Whether the question names a language other than English.
bool names_language_other_than_english(std::string_view question);

}  // namespace vireth::text::shape
