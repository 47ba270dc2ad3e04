// Ask's own short requests to the AI editor: one streamed chat request on the loopback server,
// read to its end, with the date line added to the system prompt. Starting it cancels whatever AI
// request ran before; a newer request cancels it within about 150 ms. Blocks the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/actions/editor_request.h"
#include "models/llm_client/chat_completion.h"

namespace vireth::command::ask {

enum class AskModelError : std::uint8_t { Cancelled, Failed };

// The whole reply (possibly empty) or why there is none. Only a loopback address is asked. With
// a `limit`, a request still running when it runs out ends `Cancelled` at once.
std::expected<std::string, AskModelError> ask_model_stream(std::string_view system_prompt,
                                                           const std::vector<llm_client::ChatMessage>& messages,
                                                           const actions::EditorRequestSettings& editor,
                                                           std::uint32_t max_tokens,
                                                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace vireth::command::ask
