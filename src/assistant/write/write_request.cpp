// The Write command's language-model requests (see the header).
#include "assistant/write/write_request.h"

#include <chrono>
#include <memory>

#include "models/llm_client/overlay_working.h"
#include "models/llm_client/stream_helpers.h"

namespace vireth::command::write {
namespace {

std::expected<WriteReply, llm_client::RequestError> send_write_chat(const ChatTarget& target, const std::string& system_text,
                                                       const std::vector<ChatMessage>& messages,
                                                       std::uint32_t max_tokens,
                                                       const llm_client::PieceConsumer& consumer,
                                                       const llm_client::RequestCancelToken& cancel) {
  auto answer = llm_client::stream_chat_completion(target.provider, target.model, system_text, messages,
                                                   target.sampling, max_tokens, consumer, cancel);
  if (!answer) return std::unexpected(answer.error());
  return WriteReply{std::move(answer->text), std::move(answer->finish_reason)};
}

}  // namespace

std::expected<WriteReply, llm_client::RequestError> request_write_text(const std::vector<ChatMessage>& messages,
                                                          const app::AppHandle& app, const ChatTarget& target,
                                                          const std::string& system_text,
                                                          const llm_client::RequestCancelToken& cancel,
                                                          bool show_progress) {
  if (show_progress) overlay::overlay_command_working(app, "writing", 0);
  auto progress = std::make_shared<llm_client::WriteProgress>();
  progress->show_progress->store(show_progress);
  progress->last_shown = std::chrono::steady_clock::now();
  return send_write_chat(target, llm_client::today_line(system_text), messages, kWriteMaxTokens,
                         llm_client::write_progress_observer(progress, app), cancel);
}

std::expected<WriteReply, llm_client::RequestError> request_subject_text(const ChatTarget& target, const std::string& system_text,
                                                            const std::string& user_text,
                                                            const llm_client::RequestCancelToken& cancel) {
  return send_write_chat(target, system_text, {ChatMessage{"user", user_text}}, kSubjectMaxTokens, {}, cancel);
}

}  // namespace vireth::command::write
