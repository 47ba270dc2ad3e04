// What the writer does when the checks find problems in a written text: the correction note sent
// with the second request, and the clean-ups of the kept text (sentences built on invented
// details, placeholder sentences); and for a creative text the model refused, the firmer request
// and the fixed text. Safe from any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dictation/spoken_command/outcome.h"
#include "assistant/write/write_request.h"
#include "assistant/write/written_checks.h"
#include "text/talk/request_kind.h"

namespace vireth::command::write {

// "\n\n(Write it again. …)" with the correction lines, or empty when there is none.
std::string correction_text(const WriteProblems& problems, std::string_view request);

// The body without the sentences that hold an invented detail, unless that leaves fewer than
// half of its words.
std::string drop_invented_sentences(std::string_view body, const std::vector<std::string>& invented);

// The body without its placeholder sentences, unless that leaves fewer than half of its words.
std::string drop_placeholder_lines(std::string_view body);

// The firmer system prompt for a refused creative text: the harmless-request line with the kind's
// line, a line break, then `system`.
std::string firmer_system_prompt(text::talk::RequestKind kind, std::string_view system);

using AskWithSystem = std::function<std::expected<WriteReply, llm_client::RequestError>(const std::string& system)>;
using FixedText = std::function<std::optional<std::string>()>;

// The model refused a creative text: `system` becomes the firmer prompt (and stays in force for
// the later requests of this Write) and the messages are asked once more through `ask`. Gives
// the new answer; the fixed text when the new one fails, is blank or refuses again; `failed`
// when there is no fixed text; `cancelled` (not logged here) when the request was stopped.
std::variant<WriteReply, OutcomeCode> retry_refused_text(text::talk::RequestKind kind, std::string& system,
                                                         const AskWithSystem& ask, const FixedText& fixed);

// The last refusal test: for a creative kind, a body that refuses gives way to the fixed text
// passed through `shape`, or to `failed` when there is none. Other bodies pass unchanged.
std::variant<std::string, OutcomeCode> settle_final_refusal(std::optional<text::talk::RequestKind> kind, std::string body,
                                                            const FixedText& fixed,
                                                            const std::function<std::string(const std::string&)>& shape);

}  // namespace vireth::command::write
