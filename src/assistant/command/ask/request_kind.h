// The kind of a content request corrected by fixed rules about its length and wording: compare,
// chat and plan are explained; a live question is a pick (advice) or a fact when short; a long
// question asks for an explanation.
#pragma once

#include <functional>
#include <string_view>

#include "assistant/command/ask/pipeline.h"

namespace vireth::command::ask {

AskTaskCode refine_request_kind(AskTaskCode kind, std::string_view question, const KindTests& tests = {});

}  // namespace vireth::command::ask
