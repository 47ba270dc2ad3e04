// The kind of a content request corrected by fixed rules about its length and wording: compare,
// chat and plan are explained; a live question is a pick (advice) or a fact when short; a long
// question asks for an explanation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/ask/pipeline.h"

namespace vireth::command::ask {

AskTaskCode refine_request_kind(AskTaskCode kind, std::string_view question, const KindTests& tests = {});

// The kind label of the card's answer ("fact", "joke", …) while the card is open or minimised and
// has one; read under the card's lock.
std::optional<std::string> card_kind_label();
// The kind a label names; 35 (none) for no label or one that names no kind.
AskTaskCode kind_from_label(const std::optional<std::string>& label);

// The first guess of a follow-up's kind in a card conversation: a short follow-up ("another one")
// keeps the previous answer's kind unless it names its own; other questions are sorted afresh.
AskTaskCode follow_up_kind(std::string_view question, AskTaskCode previous);

}  // namespace vireth::command::ask
