// The AI editor's rewrite of a text on a spoken instruction (scope check, context-length limit,
// locked spans, at most two attempts through the output checks) and the query of the local
// model server's context length. Both block the calling thread; callers run them on the task
// runtime's blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dictation/actions/editor_request.h"
#include "dictation/spoken_command/outcome.h"

namespace vireth::command {

inline constexpr std::string_view kAiLogTarget = "vireth_app_lib::command::ai";
inline constexpr std::uint64_t kDefaultContextLength = 4096;
// The context-length request: 1 s to connect, 3 s in all.
inline constexpr llm_client::HttpLimits kContextQueryLimits{std::chrono::milliseconds(1000),
                                                           std::chrono::milliseconds(3000)};
// How long one rewrite or polish request may take.
inline constexpr std::chrono::seconds kEditReplyLimit{120};

// The context length once known (0 while unknown); it only goes from unknown to a positive value.
struct ContextLengthCache {
  std::atomic<std::uint64_t> tokens{0};
};
ContextLengthCache& process_context_length_cache();

// The largest "context_length" that the server on 127.0.0.1:`port` lists at "/api/ps"; 4096 (not
// cached) on any failure.
std::uint64_t query_context_length(std::uint16_t port, ContextLengthCache& cache = process_context_length_cache(),
                                   llm_client::HttpLimits limits = kContextQueryLimits);

// The structured reply of every edit request: an object whose one required string is "edited_text".
const nlohmann::json& command_edit_schema();

struct RewriteJob {
  std::optional<std::string> mode_template;  // set when the system prompt is a user mode's template
  std::string system_prompt;
  std::string instruction;  // trimmed
  std::string instruction_line;
  std::string text;
  std::uint64_t context_length = kDefaultContextLength;
  actions::EditorRequestSettings editor;
  std::uint8_t prompt_kind = 4;  // 0 professional, 1 message, 2 clean, 3 note, 4 universal (free-form)
  llm_client::HttpLimits limits{std::chrono::milliseconds(10'000), kEditReplyLimit};
};

struct RewriteSuccess {
  std::string text;
  std::uint64_t millis = 0;
  std::uint8_t attempt = 1;
};

// The largest number of characters of a text that fits beside the prompt:
// min(3 * floor(2 * free / 5), 12000), free = context - (ceil((a + b + 120) / 3) + 128).
std::uint64_t rewrite_char_limit(std::uint64_t context_length, std::uint64_t system_chars,
                                 std::uint64_t instruction_line_chars);
// The reply budget of a text of `chars` characters: 3e - floor(3e / 2) + 80, e = ceil(chars / 3).
std::uint32_t edit_reply_tokens(std::uint64_t chars);
// Whether an instruction asks for an action outside the text (send, print, delete a file ...).
bool instruction_out_of_scope(std::string_view instruction);

std::expected<RewriteSuccess, OutcomeCode> run_rewrite(const RewriteJob& job);

}  // namespace vireth::command
