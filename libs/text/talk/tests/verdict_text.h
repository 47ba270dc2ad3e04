// The talk tests' way of writing a verdict down: its kind and payload as one short text.
#pragma once

#include <string>

#include "text/talk/talk_request.h"

namespace vireth::text::talk::testing {

inline std::string step_text(const EditStep& step) {
  if (const auto* i = std::get_if<InstructionStep>(&step)) return i->label;
  if (const auto* f = std::get_if<FormatStep>(&step)) {
    return std::string(f->remove ? "unformat " : "format ") + std::to_string(static_cast<int>(f->style));
  }
  if (const auto* t = std::get_if<TransformStep>(&step)) return "transform " + std::to_string(static_cast<int>(t->kind));
  return "text edit " + std::to_string(static_cast<int>(edit_step_code(step)));
}

inline std::string edit_text(const EditRecognition& edit) {
  if (const auto* q = std::get_if<RecognitionQuickCommand>(&edit)) return "quick " + std::to_string(q->code);
  std::string out;
  if (const auto* s = std::get_if<RecognitionSteps>(&edit)) {
    for (const EditStep& step : s->steps) out += (out.empty() ? "" : " | ") + step_text(step);
  }
  return out;
}

// "edit: Make it shorter.", "ask: what time is it", "unclear: make this bold", "unclear", ...
inline std::string verdict_text(const TalkRequest& r) {
  switch (r.kind) {
    case TalkKind::edit: return "edit: " + edit_text(r.edit);
    case TalkKind::write: return "write: " + r.text;
    case TalkKind::ask: return "ask: " + r.text;
    case TalkKind::small_talk: return "small_talk: " + std::string(small_talk_kind_name(r.small_talk));
    case TalkKind::dictation: return "dictation";
    case TalkKind::unclear: return r.phrasing ? "unclear: " + *r.phrasing : "unclear";
    case TalkKind::read_aloud: return "read_aloud";
    case TalkKind::show_last_answer: return "show_last_answer";
    case TalkKind::stop_speaking: return "stop_speaking";
  }
  return "?";
}

}  // namespace vireth::text::talk::testing
