// The History row of a written text, and the hash the answer card compares it by.
#include "assistant/write/write_command.h"

#include "history/history_manager/local_time.h"
#include "history/history_manager/records.h"
#include "history/history_manager/retention.h"
#include "history/history_manager/sql.h"

#include "assistant/command/plain_text.h"

namespace vireth::command::write {
namespace {

constexpr std::string_view kInsertWritten =
    "INSERT INTO transcription_history (\n                file_name, timestamp, saved, title, transcription_text,\n"
    "                post_process_requested, origin, request\n            ) VALUES (?1, ?2, 0, ?3, ?4, 0, ?5, ?6)";

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

}  // namespace

std::uint64_t text_hash(std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\xFF');
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  const std::size_t full = bytes.size() / 8 * 8;
  auto word = [&](std::size_t at, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return m;
  };
  for (std::size_t at = 0; at < full; at += 8) {
    const std::uint64_t m = word(at, 8);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  const std::uint64_t last = word(full, bytes.size() - full) | (static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::expected<history::HistoryEntry, std::string> keep_written_row(WriteServices& s, const std::string& text,
                                                                   const std::string& request,
                                                                   const std::optional<std::string>& subject) {
  const auto& manager = *s.history;
  auto settings = manager.settings().get_settings();
  if (!settings) return std::unexpected(settings.error());
  if (!settings->keep_answers_in_history)
    return std::unexpected(std::string("not kept: Vireth's answers are not kept in History"));
  const auto now = history::unix_now();
  auto db = history::open_connection(manager.paths().database);
  if (!db) return std::unexpected(db.error());
  const std::string file_name = "written-" + std::to_string(now);
  if (auto inserted = history::execute(db->get(), kInsertWritten,
                                       {file_name, now, history::format_entry_title(now), text,
                                        std::string("written"), request});
      !inserted)
    return std::unexpected(inserted.error());
  const std::int64_t id = history::last_insert_rowid(db->get());
  auto entry = history::query_history_row(db->get(), history::select_entry_by_id_sql(), {id});
  if (!entry) return std::unexpected(entry.error());
  if (subject && !is_blank_text(*subject)) {
    if (auto updated = history::execute(db->get(),
                                        "UPDATE transcription_history SET subject = ?1 WHERE id = ?2 AND origin IS NOT NULL",
                                        {*subject, id});
        !updated)
      return std::unexpected(updated.error());
    entry = history::query_history_row(db->get(), history::select_entry_by_id_sql(), {id});
    if (!entry) return std::unexpected(entry.error());
  }
  s.written_entry.store({id, text_hash(text), s.clock.now()});
  if (auto retained = history::apply_recording_retention(manager); !retained) return std::unexpected(retained.error());
  manager.emit_history_update({history::HistoryUpdatePayload::Added{*entry}});
  return entry;
}

}  // namespace vireth::command::write
