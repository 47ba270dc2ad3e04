// One chat-completions request (see the header).
#include "models/llm_client/chat_completion.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/json_wire/wire.h"
#include "models/llm_client/text_decode.h"
#include "core/logging/log.h"

namespace vireth::llm_client {
namespace {

// The largest complete reply read into memory.
constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

}  // namespace

nlohmann::ordered_json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // The double nearest to the float's shortest decimal form prints as that form again.
  return std::strtod(std::string(buffer, result.ptr).c_str(), nullptr);
}

std::string chat_completion_body(std::string_view model, const std::optional<std::string>& system_prompt,
                                 std::string_view user_content, const std::optional<nlohmann::json>& reply_schema,
                                 const std::optional<std::string>& reasoning_effort,
                                 const std::optional<ReasoningConfig>& reasoning,
                                 const std::optional<SamplingOptions>& sampling,
                                 std::optional<std::uint32_t> max_tokens) {
  nlohmann::ordered_json body;
  body["model"] = model;
  auto messages = nlohmann::ordered_json::array();
  if (system_prompt) messages.push_back({{"role", "system"}, {"content", *system_prompt}});
  messages.push_back({{"role", "user"}, {"content", user_content}});
  body["messages"] = std::move(messages);
  if (reply_schema) {
    nlohmann::ordered_json format;
    format["type"] = "json_schema";
    format["json_schema"]["name"] = "transcription_output";
    format["json_schema"]["strict"] = true;
    format["json_schema"]["schema"] = nlohmann::ordered_json::parse(reply_schema->dump());
    body["response_format"] = std::move(format);
  }
  if (reasoning_effort) body["reasoning_effort"] = *reasoning_effort;
  if (reasoning) {
    auto object = nlohmann::ordered_json::object();
    if (reasoning->effort) object["effort"] = *reasoning->effort;
    if (reasoning->exclude) object["exclude"] = *reasoning->exclude;
    body["reasoning"] = std::move(object);
  }
  write_sampling(body, sampling, max_tokens);
  return wire::json_text(body);
}

void write_sampling(nlohmann::ordered_json& body, const std::optional<SamplingOptions>& sampling,
                    std::optional<std::uint32_t> max_tokens) {
  if (sampling) {
    if (sampling->temperature) body["temperature"] = float_json(*sampling->temperature);
    if (sampling->top_p) body["top_p"] = float_json(*sampling->top_p);
    if (sampling->seed) body["seed"] = *sampling->seed;
  }
  if (max_tokens) body["max_tokens"] = *max_tokens;
}

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::expected<HttpClient, std::string> build_chat_client(std::string_view provider_id, std::string_view api_key,
                                                         HttpLimits limits) {
  static constexpr std::string_view kInvalidValue = "failed to parse header value";
  std::vector<std::pair<std::string, std::string>> headers = {
      {"content-type", "application/json"},
      {"referer", std::string(maker_web_address)},
      {"user-agent", "Vireth/1.0 (+" + std::string(maker_web_address) + ")"},
      {"X-Title", "Vireth"},
  };
  if (!api_key.empty()) {
    if (provider_id == "anthropic") {
      if (!valid_header_value(api_key))
        return std::unexpected("Invalid API key header value: " + std::string(kInvalidValue));
      headers.emplace_back("x-api-key", std::string(api_key));
      headers.emplace_back("anthropic-version", "2023-06-01");
    } else {
      const std::string bearer = "Bearer " + std::string(api_key);
      if (!valid_header_value(bearer))
        return std::unexpected("Invalid authorization header value: " + std::string(kInvalidValue));
      headers.emplace_back("authorization", bearer);
    }
  }
  auto client = HttpClient::create(std::move(headers), limits);
  if (!client) return std::unexpected("Failed to build HTTP client: " + client.error());
  return client;
}

std::string status_failure(HttpExchange& exchange, int status) {
  auto body = exchange.read_all(kMaxReplyBytes);
  const std::size_t length = body ? decode_body_text(*body, exchange.content_type()).size() : 0;
  return "API request failed with status " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
         ": error body of " + std::to_string(length) + " bytes";
}

namespace {

std::expected<ChatReply, std::string> parse_reply(const std::string& body) {
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("error decoding response body: ") + e.what());
  }
  if (!reply.is_object() || !reply.contains("choices") || !reply["choices"].is_array())
    return std::unexpected(std::string("error decoding response body: missing field `choices`"));
  const auto& choices = reply["choices"];
  for (const auto& choice : choices) {
    if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object())
      return std::unexpected(std::string("error decoding response body: missing field `message`"));
    const auto& message = choice["message"];
    if (message.contains("content") && !message["content"].is_null() && !message["content"].is_string())
      return std::unexpected(std::string("error decoding response body: invalid type of `content`"));
    if (choice.contains("finish_reason") && !choice["finish_reason"].is_null() && !choice["finish_reason"].is_string())
      return std::unexpected(std::string("error decoding response body: invalid type of `finish_reason`"));
  }
  ChatReply out;
  if (choices.empty()) return out;
  const auto& first = choices[0];
  if (first["message"].contains("content") && first["message"]["content"].is_string())
    out.content = first["message"]["content"].get<std::string>();
  if (first.contains("finish_reason") && first["finish_reason"].is_string())
    out.finish_reason = first["finish_reason"].get<std::string>();
  return out;
}

}  // namespace

std::expected<ChatReply, std::string> send_chat_completion(
    const PostProcessProvider& provider, std::string_view api_key, std::string_view model,
    const std::optional<std::string>& system_prompt, std::string_view user_content,
    const std::optional<nlohmann::json>& reply_schema, const std::optional<std::string>& reasoning_effort,
    const std::optional<ReasoningConfig>& reasoning, const std::optional<SamplingOptions>& sampling,
    std::optional<std::uint32_t> max_tokens, HttpLimits limits) {
  auto address = parse_local_address(chat_completions_address(provider.base_url));
  if (!address) return std::unexpected(address.error());
  VIRETH_DEBUG(kLogTarget, "Sending chat completion request to: {}", address->redacted);
  auto client = build_chat_client(provider.id, api_key, limits);
  if (!client) return std::unexpected(client.error());
  auto exchange = client->start(*address, "POST",
                                chat_completion_body(model, system_prompt, user_content, reply_schema, reasoning_effort,
                                                     reasoning, sampling, max_tokens));
  auto status = exchange->wait_status();
  if (!status) return std::unexpected("HTTP request failed: " + status.error());
  if (*status < 200 || *status > 299) return std::unexpected(status_failure(*exchange, *status));
  auto body = exchange->read_all(kMaxReplyBytes);
  if (!body) return std::unexpected("Failed to parse API response: " + body.error());
  auto reply = parse_reply(*body);
  if (!reply) return std::unexpected("Failed to parse API response: " + reply.error());
  return reply;
}

}  // namespace vireth::llm_client
