// The AI editor's requests beside the chat-completions client: the on-device system model through
// its bridge (`call_apple_intelligence`), and the two thin chat requests `complete_chat` and
// `complete_chat_text`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "models/llm_client/chat_completion.h"
#include "platform/on_device_model.h"

namespace vireth::llm_client {

// The bridge's reply or its error message. Blocks while the model runs; the bridge bounds the wait.
std::expected<std::string, std::string> call_apple_intelligence(platform::OnDeviceModel& bridge,
                                                                std::string_view system_prompt,
                                                                std::string_view text, std::int32_t max_words);

// send_chat_completion without a reply length limit; the reply's content (or none).
std::expected<std::optional<std::string>, std::string> complete_chat(
    const PostProcessProvider& provider, std::string_view api_key, std::string_view model,
    const std::optional<std::string>& system_prompt, std::string_view user_content,
    const std::optional<nlohmann::json>& reply_schema, const std::optional<std::string>& reasoning_effort,
    const std::optional<ReasoningConfig>& reasoning, const std::optional<SamplingOptions>& sampling);

// complete_chat with neither a system prompt nor a reply schema: one user message, plain text.
std::expected<std::optional<std::string>, std::string> complete_chat_text(
    const PostProcessProvider& provider, std::string_view api_key, std::string_view model,
    std::string_view user_content, const std::optional<std::string>& reasoning_effort,
    const std::optional<ReasoningConfig>& reasoning, const std::optional<SamplingOptions>& sampling);

}  // namespace vireth::llm_client
