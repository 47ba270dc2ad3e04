// Streamed chat requests: the answer arrives as server-sent events, each content piece is handed
// to a consumer as it comes, and only the newest request runs: a fresh cancel token stops the
// request that held the slot. No log line is written by a streaming request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/llm_client/chat_completion.h"

namespace vireth::llm_client {

// A shared stop flag: false when made; once set it stays set (release on set, acquire on read).
// With a deadline it also counts as set from that time on: the requests it stops have run out of
// the time their caller gave them.
class CancelFlag {
 public:
  void set() { flag_.store(true, std::memory_order_release); }
  bool is_set() const { return flag_.load(std::memory_order_acquire) || timed_out(); }
  void set_deadline(std::chrono::steady_clock::time_point at) {
    deadline_.store(at.time_since_epoch().count(), std::memory_order_release);
  }
  // Whether the deadline has passed (never without one).
  bool timed_out() const {
    const auto at = deadline_.load(std::memory_order_acquire);
    return at != 0 && std::chrono::steady_clock::now().time_since_epoch().count() >= at;
  }

 private:
  std::atomic<bool> flag_{false};
  std::atomic<std::chrono::steady_clock::rep> deadline_{0};  // 0: none
};
using RequestCancelToken = std::shared_ptr<CancelFlag>;

// A fresh token in the process-wide slot, after setting the token the slot held.
RequestCancelToken new_request_cancel_token();
// Empties the slot if it still holds this very token.
void clear_request_slot(const RequestCancelToken& token);
// The token in the slot, if any (for tests and the answer card's question whether one runs).
RequestCancelToken current_request_token();

struct StreamChunk {
  std::string content;
  std::optional<std::string> finish_reason;
  bool operator==(const StreamChunk&) const = default;
};

// One event line read: a chunk, or nothing for lines that carry no usable event.
std::optional<StreamChunk> parse_stream_chunk(std::string_view line);

struct StreamedAnswer {
  std::string text;
  std::optional<std::string> finish_reason;
};

// Why a streamed request gave no answer: its token stopped it ("cancelled"), or it failed, and
// `text` says how.
struct RequestError {
  enum class Kind : std::uint8_t { cancelled, failed };
  Kind kind = Kind::failed;
  std::string text;
  bool cancelled() const { return kind == Kind::cancelled; }
};

using PieceConsumer = std::function<void(const std::string& piece)>;

// The longest line of a stream held in memory; a longer one fails the stream.
inline constexpr std::size_t kMaxStreamLineBytes = 1024 * 1024;
// The longest answer text held in memory; a longer one fails the stream.
inline constexpr std::size_t kMaxStreamTextBytes = 1024 * 1024;
// How long one wait for the next piece of the body lasts before the token is looked at again.
inline constexpr std::chrono::milliseconds kCancelCheckInterval{150};

// The body of a streaming request; with images, the last "user" message carries them as parts.
std::string build_streaming_chat_body(std::string_view provider_id, std::string_view model,
                                      const std::optional<std::string>& system_prompt,
                                      const std::vector<ChatMessage>& messages,
                                      const std::vector<std::string>& images,
                                      const std::optional<SamplingOptions>& sampling,
                                      std::optional<std::uint32_t> max_tokens);

// RFC 4648 base64 with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

// Streams one answer. Blocks the calling thread; the consumer runs on it between reads.
std::expected<StreamedAnswer, RequestError> stream_chat_completion(
    const PostProcessProvider& provider, std::string_view model, const std::optional<std::string>& system_prompt,
    const std::vector<ChatMessage>& messages, const std::optional<SamplingOptions>& sampling,
    std::optional<std::uint32_t> max_tokens, const PieceConsumer& consumer, const RequestCancelToken& token);

// As stream_chat_completion, with PNG images attached to the last "user" message.
std::expected<StreamedAnswer, RequestError> stream_chat_with_images(
    const PostProcessProvider& provider, std::string_view model, const std::optional<std::string>& system_prompt,
    const std::vector<ChatMessage>& messages, const std::vector<std::string>& images,
    const std::optional<SamplingOptions>& sampling, std::optional<std::uint32_t> max_tokens,
    const PieceConsumer& consumer, const RequestCancelToken& token);

// A consumer that notes the milliseconds from `start` to the first piece that is not only white space.
class FirstPieceTimer {
 public:
  explicit FirstPieceTimer(std::chrono::steady_clock::time_point start) : start_(start) {}
  void operator()(const std::string& piece);
  bool seen() const { return seen_; }
  std::uint64_t milliseconds() const { return ms_; }

 private:
  std::chrono::steady_clock::time_point start_;
  bool seen_ = false;
  std::uint64_t ms_ = 0;
};
// `first_piece_timer`: a consumer sharing its timer state with the caller.
PieceConsumer first_piece_timer(std::shared_ptr<FirstPieceTimer> timer);

}  // namespace vireth::llm_client
