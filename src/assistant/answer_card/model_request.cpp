// Ask's streamed model request (see the header).
#include "assistant/answer_card/model_request.h"

#include <condition_variable>
#include <mutex>

#include "core/runtime/runtime.h"
#include "models/llm_client/stream_helpers.h"
#include "models/llm_client/streaming.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

// The prompt trimmed at its end, a blank line and the date sentence; unchanged when it already
// holds a date sentence or none can be made.
std::string dated_prompt(std::string_view prompt) {
  if (prompt.find("Today's date is ") != std::string_view::npos) return std::string(prompt);
  const std::string_view trimmed = text::trim_white_space_end(prompt);
  std::string dated = llm_client::today_line(trimmed);
  return dated.size() == trimmed.size() ? std::string(prompt) : dated;
}

}  // namespace

std::expected<std::string, AskModelError> ask_model_stream(std::string_view system_prompt,
                                                           const std::vector<llm_client::ChatMessage>& messages,
                                                           const actions::EditorRequestSettings& editor,
                                                           std::uint32_t max_tokens,
                                                           std::optional<std::chrono::milliseconds> limit) {
  const llm_client::RequestCancelToken token = llm_client::new_request_cancel_token();
  // The streaming client refuses an address off this computer before it connects, joins the
  // base address to "/chat/completions" with one slash and caps the line it holds.
  auto send = [token, prompt = dated_prompt(system_prompt), messages, editor, max_tokens] {
    auto answer = llm_client::stream_chat_completion(editor.provider, editor.model, prompt, messages, editor.sampling,
                                                     max_tokens, nullptr, token);
    const bool cancelled = token->is_set();
    llm_client::clear_request_slot(token);
    if (!answer) return std::expected<std::string, AskModelError>(
        std::unexpect, cancelled ? AskModelError::Cancelled : AskModelError::Failed);
    return std::expected<std::string, AskModelError>(std::move(answer->text));
  };
  if (!limit) return send();

  // The request runs on the blocking pool, so that a server that keeps the reply's head back
  // does not hold the caller past its limit; a request left behind ends with its token set.
  struct Pending {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<std::expected<std::string, AskModelError>> result;  // guarded by mutex
  };
  auto pending = std::make_shared<Pending>();
  (void)runtime::shared_runtime().spawn_blocking([pending, send = std::move(send)] {
    auto result = send();
    std::lock_guard lock(pending->mutex);
    pending->result = std::move(result);
    pending->ended.notify_all();
  });
  std::unique_lock lock(pending->mutex);
  if (pending->ended.wait_for(lock, *limit, [&] { return pending->result.has_value(); })) return std::move(*pending->result);
  token->set();
  llm_client::clear_request_slot(token);
  return std::unexpected(AskModelError::Cancelled);
}

}  // namespace vireth::command::ask
