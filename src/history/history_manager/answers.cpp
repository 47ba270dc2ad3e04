// Answer-card conversations and written replies in history.
#include "history/history_manager/answers.h"

#include "core/json_wire/wire.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/retention.h"

namespace vireth::history {
namespace {

bool answer_origin(const std::string& origin) { return origin == "answer" || origin == "screen"; }

constexpr std::string_view kNotAnOrigin = "not a Vireth origin";

}  // namespace

std::string answer_thread_text(const std::vector<AnswerTurn>& turns) {
  Json array = Json::array();
  for (const auto& t : turns) {
    Json o;
    o["answer"] = t.answer;
    o["question"] = t.question;
    array.push_back(std::move(o));
  }
  return wire::json_text(array);
}

std::vector<AnswerTurn> parse_answer_thread(const Json& thread, std::atomic<std::int64_t>& counter) {
  std::vector<AnswerTurn> turns;
  if (!thread.is_array()) return turns;
  for (const auto& element : thread) {
    if (!element.is_object()) continue;
    const auto q = element.find("question");
    const auto a = element.find("answer");
    if (q == element.end() || a == element.end() || !q->is_string() || !a->is_string()) continue;
    turns.push_back({q->get<std::string>(), a->get<std::string>(), ++counter});
  }
  return turns;
}

Result<HistoryEntry> save_answer_entry(const HistoryManager& manager, const std::string& origin,
                                       const std::string& request, const std::string& answer,
                                       const std::optional<std::string>& thread) {
  auto settings = manager.settings().get_settings();
  if (!settings) return std::unexpected(settings.error());
  if (!settings->keep_answers_in_history) return std::unexpected(std::string("not kept: Vireth's answers are not kept in History"));
  const auto now = unix_now();
  const auto title = format_entry_title(now);
  auto db = open_connection(manager.paths().database);
  if (!db) return std::unexpected(db.error());
  if (!answer_origin(origin)) return std::unexpected(std::string(kNotAnOrigin));
  const auto file_name = origin + "-" + std::to_string(now);
  if (auto inserted = execute(db->get(),
                              "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, "
                              "post_process_requested, origin, request, thread) VALUES (?1, ?2, 0, ?3, ?4, 0, ?5, ?6, ?7)",
                              {file_name, now, title, answer, origin, request, optional_text(thread)});
      !inserted) {
    return std::unexpected(inserted.error());
  }
  auto entry = query_history_row(db->get(), select_entry_by_id_sql(), {last_insert_rowid(db->get())});
  if (!entry) return std::unexpected(entry.error());
  if (auto retained = apply_recording_retention(manager); !retained) return std::unexpected(retained.error());
  manager.emit_history_update({HistoryUpdatePayload::Added{*entry}});
  return entry;
}

Result<std::optional<HistoryEntry>> update_answer_row(const HistoryManager& manager, std::int64_t id,
                                                      const std::string& origin, const std::string& answer,
                                                      const std::string& thread) {
  auto db = open_connection(manager.paths().database);
  if (!db) return std::unexpected(db.error());
  if (!answer_origin(origin)) return std::unexpected(std::string(kNotAnOrigin));
  if (auto updated = execute(db->get(),
                             "UPDATE transcription_history\n"
                             "SET transcription_text = ?2,\n"
                             "thread = ?3,\n"
                             "origin = CASE WHEN origin = 'written' THEN origin ELSE ?4 END\n"
                             "WHERE id = ?1 AND origin IS NOT NULL",
                             {id, answer, thread, origin});
      !updated) {
    return std::unexpected(updated.error());
  }
  if (changes(db->get()) == 0) return std::optional<HistoryEntry>{};
  auto entry = query_history_row(db->get(), select_entry_by_id_sql(), {id});
  if (!entry) {
    if (entry.error() == kNoRowsError) return std::optional<HistoryEntry>{};
    return std::unexpected(entry.error());
  }
  manager.emit_history_update({HistoryUpdatePayload::Updated{*entry}});
  return std::optional<HistoryEntry>(std::move(*entry));
}

bool takes_over_written_reply(const WrittenReply& reply, std::uint64_t answer_hash,
                              std::chrono::steady_clock::time_point now) {
  if (reply.text_hash != answer_hash) return false;
  return now < reply.recorded_at || now - reply.recorded_at < std::chrono::seconds(15);
}

}  // namespace vireth::history
