// Paragraphs for a long editor output of the two general modes: a second small request asks the
// local editor after which sentences a new paragraph begins, and blank lines go there. Anything
// doubtful leaves the text as it was.
#pragma once

#include <string>

#include "dictation/actions/editor_app.h"
#include "dictation/actions/editor_readiness.h"

namespace vireth::actions {

struct EditorRequestSettings;

// The fixed instruction of the request.
extern const std::string_view kParagraphInstruction;

// Blocks while the request runs; gives the text with the accepted breaks, or `text` unchanged.
std::string segment_paragraphs(std::string text, const EditorRequestSettings& request, const PostProcessTarget& target,
                               EditorApp& app);

}  // namespace vireth::actions
