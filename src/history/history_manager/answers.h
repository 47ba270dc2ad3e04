// Answers of the answer card and written replies in history: one row per conversation (first
// question as the request, last answer as the text, every turn as the thread), inserted, kept
// up to date, and read back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_manager/history_manager.h"

namespace vireth::history {

struct AnswerTurn {
  std::string question;
  std::string answer;
  std::int64_t sequence = 0;
};

// Compact JSON: [{"answer":…,"question":…},…] in turn order.
std::string answer_thread_text(const std::vector<AnswerTurn>& turns);
// The turns of a stored thread; elements without string "question" and "answer" are skipped.
// Each turn takes the next number of `counter`.
std::vector<AnswerTurn> parse_answer_thread(const Json& thread, std::atomic<std::int64_t>& counter);

// Inserts an "answer" or "screen" row, runs retention and emits "added".
Result<HistoryEntry> save_answer_entry(const HistoryManager& manager, const std::string& origin,
                                       const std::string& request, const std::string& answer,
                                       const std::optional<std::string>& thread);

// Rewrites the text and thread of an answer or written row (a written row keeps its origin, a
// dictation is never changed) and emits "updated". Nothing when no such row is left.
Result<std::optional<HistoryEntry>> update_answer_row(const HistoryManager& manager, std::int64_t id,
                                                      const std::string& origin, const std::string& answer,
                                                      const std::string& thread);

// The Write command's memory of the last reply it kept: the row, the reply's hash, the instant.
struct WrittenReply {
  std::int64_t row_id = 0;
  std::uint64_t text_hash = 0;
  std::chrono::steady_clock::time_point recorded_at;
};
// Whether a settled answer whose text hashes to `answer_hash` takes over the reply's row: the
// same hash, and less than 15 s since it was recorded (or a clock that reads earlier).
bool takes_over_written_reply(const WrittenReply& reply, std::uint64_t answer_hash,
                              std::chrono::steady_clock::time_point now);

}  // namespace vireth::history
