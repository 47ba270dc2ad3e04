// The on-device model's core side and the AI editor's thin chat requests (see the header).
#include "models/llm_client/apple_intelligence.h"

#include <cstring>

#include "text/utf8_chars.h"

namespace vireth::llm_client {

std::expected<std::string, std::string> call_apple_intelligence(platform::OnDeviceModel& bridge,
                                                                std::string_view system_prompt,
                                                                std::string_view text, std::int32_t max_words) {
  for (std::string_view argument : {system_prompt, text}) {
    if (const auto nul = argument.find('\0'); nul != std::string_view::npos)
      return std::unexpected("nul byte found in provided data at position: " + std::to_string(nul));
  }
  const std::string prompt_copy(system_prompt), text_copy(text);
  platform::AppleLLMResponse* record =
      bridge.process_text_with_system_prompt_apple(prompt_copy.c_str(), text_copy.c_str(), max_words);
  if (record == nullptr) return std::unexpected(std::string("Null response from Apple LLM"));
  std::expected<std::string, std::string> result;
  if (record->success == 1) {
    result = record->response ? text::decode_utf8_lossy(record->response) : std::string();
  } else {
    result = std::unexpected(record->error ? text::decode_utf8_lossy(record->error) : std::string("Unknown error"));
  }
  bridge.free_apple_llm_response(record);
  return result;
}

std::expected<std::optional<std::string>, std::string> complete_chat(
    const PostProcessProvider& provider, std::string_view api_key, std::string_view model,
    const std::optional<std::string>& system_prompt, std::string_view user_content,
    const std::optional<nlohmann::json>& reply_schema, const std::optional<std::string>& reasoning_effort,
    const std::optional<ReasoningConfig>& reasoning, const std::optional<SamplingOptions>& sampling) {
  auto reply = send_chat_completion(provider, api_key, model, system_prompt, user_content, reply_schema,
                                    reasoning_effort, reasoning, sampling, std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  return reply->content;
}

std::expected<std::optional<std::string>, std::string> complete_chat_text(
    const PostProcessProvider& provider, std::string_view api_key, std::string_view model,
    std::string_view user_content, const std::optional<std::string>& reasoning_effort,
    const std::optional<ReasoningConfig>& reasoning, const std::optional<SamplingOptions>& sampling) {
  return complete_chat(provider, api_key, model, std::nullopt, user_content, std::nullopt, reasoning_effort, reasoning,
                       sampling);
}

}  // namespace vireth::llm_client
