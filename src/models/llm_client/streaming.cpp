// Streamed chat requests (see the header).
#include "models/llm_client/streaming.h"

#include <mutex>

#include "core/json_wire/wire.h"
#include "core/strings/strings.h"
#include "text/utf8_chars.h"

namespace vireth::llm_client {
namespace {

std::mutex slot_mutex;
RequestCancelToken slot;  // guarded by slot_mutex

std::string text_too_long() {
  return "Stream failed: the answer is longer than " + std::to_string(kMaxStreamTextBytes) + " bytes";
}

std::unexpected<RequestError> failed(std::string text) {
  return std::unexpected(RequestError{RequestError::Kind::failed, std::move(text)});
}

// A request its token stopped; the text is the one the callers have always been given.
std::unexpected<RequestError> stopped() {
  return std::unexpected(RequestError{RequestError::Kind::cancelled, "cancelled"});
}

}  // namespace

RequestCancelToken new_request_cancel_token() {
  auto token = std::make_shared<CancelFlag>();
  std::lock_guard lock(slot_mutex);
  if (slot) slot->set();
  slot = token;
  return token;
}

void clear_request_slot(const RequestCancelToken& token) {
  std::lock_guard lock(slot_mutex);
  if (slot == token) slot.reset();
}

RequestCancelToken current_request_token() {
  std::lock_guard lock(slot_mutex);
  return slot;
}

std::optional<StreamChunk> parse_stream_chunk(std::string_view line) {
  line = strings::trim(line);
  if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
  const std::string_view data = strings::trim(line.substr(5));
  if (data.empty() || data == "[DONE]") return std::nullopt;
  const auto json = nlohmann::json::parse(data, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("choices")) return std::nullopt;
  const auto& choices = json["choices"];
  if (!choices.is_array() || choices.empty()) return std::nullopt;
  const auto& first = choices[0];
  StreamChunk chunk;
  if (first.is_object() && first.contains("delta") && first["delta"].is_object() && first["delta"].contains("content") &&
      first["delta"]["content"].is_string())
    chunk.content = first["delta"]["content"].get<std::string>();
  if (first.is_object() && first.contains("finish_reason") && first["finish_reason"].is_string())
    chunk.finish_reason = first["finish_reason"].get<std::string>();
  return chunk;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string build_streaming_chat_body(std::string_view provider_id, std::string_view model,
                                      const std::optional<std::string>& system_prompt,
                                      const std::vector<ChatMessage>& messages,
                                      const std::vector<std::string>& images,
                                      const std::optional<SamplingOptions>& sampling,
                                      std::optional<std::uint32_t> max_tokens) {
  std::optional<std::size_t> image_message;
  if (!images.empty())
    for (std::size_t i = messages.size(); i-- > 0;)
      if (messages[i].role == "user") {
        image_message = i;
        break;
      }
  nlohmann::ordered_json body;
  body["model"] = model;
  auto list = nlohmann::ordered_json::array();
  if (system_prompt) list.push_back({{"role", "system"}, {"content", *system_prompt}});
  for (std::size_t i = 0; i < messages.size(); ++i) {
    nlohmann::ordered_json message;
    message["role"] = messages[i].role;
    if (image_message == i) {
      auto parts = nlohmann::ordered_json::array();
      parts.push_back({{"type", "text"}, {"text", messages[i].content}});
      for (const auto& image : images) {
        nlohmann::ordered_json part;
        part["type"] = "image_url";
        part["image_url"]["url"] = "data:image/png;base64," + base64_encode(image);
        parts.push_back(std::move(part));
      }
      message["content"] = std::move(parts);
    } else {
      message["content"] = messages[i].content;
    }
    list.push_back(std::move(message));
  }
  body["messages"] = std::move(list);
  body["stream"] = true;
  if (provider_id == "ollama") body["reasoning_effort"] = "none";
  write_sampling(body, sampling, max_tokens);
  return wire::json_text(body);
}

std::expected<StreamedAnswer, RequestError> stream_chat_with_images(
    const PostProcessProvider& provider, std::string_view model, const std::optional<std::string>& system_prompt,
    const std::vector<ChatMessage>& messages, const std::vector<std::string>& images,
    const std::optional<SamplingOptions>& sampling, std::optional<std::uint32_t> max_tokens,
    const PieceConsumer& consumer, const RequestCancelToken& token) {
  auto address = parse_local_address(chat_completions_address(provider.base_url));
  if (!address) return failed(address.error());
  auto client = build_chat_client(provider.id, "");
  if (!client) return failed(client.error());
  const std::string body =
      build_streaming_chat_body(provider.id, model, system_prompt, messages, images, sampling, max_tokens);
  if (token->is_set()) return stopped();
  auto exchange = client->start(*address, "POST", body);
  auto status = exchange->wait_status();
  if (!status) return failed("HTTP request failed: " + status.error());
  if (*status < 200 || *status > 299) return failed(status_failure(*exchange, *status));

  StreamedAnswer answer;
  auto take_line = [&](std::string_view bytes) {
    auto chunk = parse_stream_chunk(text::decode_utf8_lossy(bytes));
    if (!chunk) return;
    if (!chunk->content.empty()) {
      answer.text += chunk->content;
      if (consumer) consumer(chunk->content);
    }
    if (chunk->finish_reason) answer.finish_reason = chunk->finish_reason;
  };
  std::string buffer;
  while (!exchange->ended()) {
    if (token->is_set()) return stopped();
    auto piece = exchange->next_piece(kCancelCheckInterval);
    if (!piece) return failed("Stream failed: " + piece.error());
    buffer += *piece;
    std::size_t start = 0;
    for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
      take_line(std::string_view(buffer).substr(start, end + 1 - start));
      start = end + 1;
    }
    buffer.erase(0, start);
    if (buffer.size() > kMaxStreamLineBytes)
      return failed("Stream failed: a line of the stream is longer than " +
                             std::to_string(kMaxStreamLineBytes) + " bytes");
    if (answer.text.size() > kMaxStreamTextBytes) return failed(text_too_long());
  }
  take_line(buffer);
  if (answer.text.size() > kMaxStreamTextBytes) return failed(text_too_long());
  return answer;
}

std::expected<StreamedAnswer, RequestError> stream_chat_completion(
    const PostProcessProvider& provider, std::string_view model, const std::optional<std::string>& system_prompt,
    const std::vector<ChatMessage>& messages, const std::optional<SamplingOptions>& sampling,
    std::optional<std::uint32_t> max_tokens, const PieceConsumer& consumer, const RequestCancelToken& token) {
  return stream_chat_with_images(provider, model, system_prompt, messages, {}, sampling, max_tokens, consumer, token);
}

void FirstPieceTimer::operator()(const std::string& piece) {
  if (seen_ || strings::trim(piece).empty()) return;
  seen_ = true;
  const auto now = std::chrono::steady_clock::now();
  ms_ = now < start_ ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
}

PieceConsumer first_piece_timer(std::shared_ptr<FirstPieceTimer> timer) {
  return [timer](const std::string& piece) { (*timer)(piece); };
}

}  // namespace vireth::llm_client
