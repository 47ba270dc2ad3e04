// The task kinds of an Ask question, as the request sorting names them: the kind decides how a
// model answer is shaped, which follow-ups the answer card offers and which fixed texts can
// answer without the model. The kinds are the request kinds (their stored values 0–34, "no
// kind" stored as 35); the five cannot-do kinds say what cannot be done.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "text/talk/request_kind.h"

namespace vireth::text::shape {

using AskTask = talk::RequestKind;

// What a cannot-do kind cannot do.
enum class CantKind : std::uint8_t { remind, send, call, book, other };

// The cannot-do kind's `CantKind`; none for the plain kinds.
std::optional<CantKind> cant_kind(AskTask kind);

// The kind's fixed lower-case label ("fact", "long_writing", "cant_book", …).
std::string_view ask_task_kind_label(AskTask kind);

// The kind a label names exactly (the request kinds' own lookup).
using talk::answer_kind_from_name;

}  // namespace vireth::text::shape
