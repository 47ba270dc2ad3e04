// The language-model request of the Write command: one streamed chat-completions request to the
// AI editor's server on this computer (no key, free text), with the overlay's word count while
// the text comes in, and the shorter request that asks for an e-mail's subject line alone.
// Both block the calling thread (run them on a worker); neither logs anything.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/app/app_handle.h"
#include "models/llm_client/chat_completion.h"
#include "models/llm_client/streaming.h"

namespace vireth::command::write {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::command::write";

using llm_client::ChatMessage;

// Where and how the Write command asks: the AI editor's provider, model and sampling settings.
struct ChatTarget {
  std::optional<llm_client::SamplingOptions> sampling;
  settings::PostProcessProvider provider;
  std::string model;
};

struct WriteReply {
  std::string text;
  std::optional<std::string> finish_reason;
};

inline constexpr std::uint32_t kWriteMaxTokens = 1500;
inline constexpr std::uint32_t kSubjectMaxTokens = 40;

// The text, or the request's error (its kind `cancelled` when the flag stopped it). The system
// text gets the date line; with `show_progress` the overlay is told how many words have come in.
std::expected<WriteReply, llm_client::RequestError> request_write_text(const std::vector<ChatMessage>& messages,
                                                          const app::AppHandle& app, const ChatTarget& target,
                                                          const std::string& system_text,
                                                          const llm_client::RequestCancelToken& cancel,
                                                          bool show_progress);

// The subject line's request: the system text exactly as given, one "user" message, at most 40
// tokens, no overlay notices; otherwise as request_write_text.
std::expected<WriteReply, llm_client::RequestError> request_subject_text(const ChatTarget& target, const std::string& system_text,
                                                            const std::string& user_text,
                                                            const llm_client::RequestCancelToken& cancel);

}  // namespace vireth::command::write
