// One chat-completions request whose whole reply is awaited: the message and option types, the
// request body, the client every language-model request is built with, and the request itself.
// Nothing of the key, the prompt or the reply is ever logged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/llm_client/http_client.h"
#include "core/settings/records.h"

namespace vireth::llm_client {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::llm_client";
inline constexpr std::string_view maker_web_address = "https://vireth.app";

using settings::PostProcessProvider;

struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

struct SamplingOptions {
  std::optional<std::uint64_t> seed;
  std::optional<float> temperature;
  std::optional<float> top_p;
};

struct ReasoningConfig {
  std::optional<std::string> effort;
  std::optional<bool> exclude;
};

struct ChatReply {
  std::optional<std::string> content;
  std::optional<std::string> finish_reason;
  bool operator==(const ChatReply&) const = default;
};

// A 32-bit float as a JSON number in its shortest decimal form; null when not finite.
nlohmann::ordered_json float_json(float value);

// Adds "temperature", "top_p", "seed" and "max_tokens", each only when given.
void write_sampling(nlohmann::ordered_json& body, const std::optional<SamplingOptions>& sampling,
                    std::optional<std::uint32_t> max_tokens);

// The compact JSON body of a request (keys in the protocol's order, absent options left out).
std::string chat_completion_body(std::string_view model, const std::optional<std::string>& system_prompt,
                                 std::string_view user_content, const std::optional<nlohmann::json>& reply_schema,
                                 const std::optional<std::string>& reasoning_effort,
                                 const std::optional<ReasoningConfig>& reasoning,
                                 const std::optional<SamplingOptions>& sampling,
                                 std::optional<std::uint32_t> max_tokens);

// Whether a header value is usable: no byte below 0x20 but horizontal tab, and no 0x7F.
bool valid_header_value(std::string_view value);

// A client for one chat request: the default headers, the key header for the provider, the
// limits (10 s to connect, 300 s in all, unless the caller gives its own), no proxy, no redirects.
std::expected<HttpClient, std::string> build_chat_client(std::string_view provider_id, std::string_view api_key,
                                                         HttpLimits limits = {});

// "API request failed with status 500 Internal Server Error: error body of 120 bytes": reads the
// body of a reply outside 200-299 and names only its length.
std::string status_failure(HttpExchange& exchange, int status);

// Sends one request and waits for the whole reply. Blocks the calling thread (callers run it on
// the task runtime's blocking pool); holds no shared state, so any number may run at once.
std::expected<ChatReply, std::string> send_chat_completion(
    const PostProcessProvider& provider, std::string_view api_key, std::string_view model,
    const std::optional<std::string>& system_prompt, std::string_view user_content,
    const std::optional<nlohmann::json>& reply_schema, const std::optional<std::string>& reasoning_effort,
    const std::optional<ReasoningConfig>& reasoning, const std::optional<SamplingOptions>& sampling,
    std::optional<std::uint32_t> max_tokens, HttpLimits limits = {});

}  // namespace vireth::llm_client
