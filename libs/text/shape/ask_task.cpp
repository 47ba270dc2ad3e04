// Ask task kinds and their labels (see the header).
#include "text/shape/ask_task.h"

namespace vireth::text::shape {

std::optional<CantKind> cant_kind(AskTask kind) {
  switch (kind) {
    case AskTask::cant_remind: return CantKind::remind;
    case AskTask::cant_send: return CantKind::send;
    case AskTask::cant_call: return CantKind::call;
    case AskTask::cant_book: return CantKind::book;
    case AskTask::cant_other: return CantKind::other;
    default: return std::nullopt;
  }
}

std::string_view ask_task_kind_label(AskTask kind) { return talk::request_kind_label(kind); }

}  // namespace vireth::text::shape
