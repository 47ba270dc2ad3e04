// The History rows of a dictation.
#include "dictation/actions/history_handoff.h"

#include "transcription/session_switches/session_switches.h"
#include "audio/audio_toolkit/capture_loop.h"
#include "audio/audio_toolkit/live_sessions.h"
#include "audio/audio_toolkit/wav.h"
#include "core/logging/log.h"
#include "history/history_manager/sql.h"

namespace vireth::actions {

EntrySave save_dictation_entry(const history::HistoryManager& history, const DictationFields& f, bool wav_saved,
                               bool not_pasted) {
  if (!wav_saved && f.transcription_text.empty() && f.final_text.empty()) return std::optional<std::int64_t>{};
  auto saved = history.save_transcription_entry(f);
  if (!saved) {
    VIRETH_ERROR(kLogTarget, "Failed to save history entry: {}", saved.error());
    return std::unexpected(saved.error());
  }
  if (!wav_saved) VIRETH_WARN(kLogTarget, "History entry {} keeps the text without its recording", saved->id);
  const std::int64_t id = saved->id;
  const auto& db_path = history.paths().database;
  if (!f.dictionary_changes.empty()) {
    if (auto stored = history::set_dictionary_changes(db_path, id, f.dictionary_changes); !stored)
      VIRETH_WARN(kLogTarget, "Failed to store the dictionary changes of entry {}: {}", id, stored.error());
  }
  if (not_pasted) {
    auto marked = [&]() -> history::Status {
      auto db = history::open_connection(db_path);
      if (!db) return std::unexpected(db.error());
      if (auto updated = history::execute(db->get(), "UPDATE transcription_history SET closed_by_user = 1 WHERE id = ?1", {id});
          !updated)
        return updated;
      auto entry = history::query_history_row(db->get(), history::select_entry_by_id_sql(), {id});
      if (!entry) return std::unexpected(entry.error());
      history.emit_history_update({history::HistoryUpdatePayload::Updated{*entry}});
      return {};
    }();
    if (!marked) VIRETH_WARN(kLogTarget, "Failed to mark entry {} closed: {}", id, marked.error());
  }
  return id;
}

bool keep_dictation(const DictationApp& app, const DictationFields& fields, bool wav_saved, std::string_view wav_failure,
                    bool not_pasted, const std::optional<audio::SessionId>& session, std::optional<std::int64_t>* entry) {
  const auto& history = *app.history;
  const auto row = save_dictation_entry(history, fields, wav_saved, not_pasted);
  const bool stored = row && row->has_value();
  if (entry && stored) *entry = **row;
  if (wav_saved && stored) {
    delete_recovery_wav(history.paths().recovery, session);
    return true;
  }
  // Something was not stored: the recovery WAV stays, and the user learns what is kept.
  std::string body;
  if (!wav_saved && !row) {
    body = fmt::format("Your last dictation could not be saved: {}; History: {}.", wav_failure, row.error());
  } else if (!wav_saved) {
    body = fmt::format("The recording of your last dictation could not be saved: {}.", wav_failure);
  } else {
    body = fmt::format("Your last dictation could not be added to History: {}.", row.error());
  }
  if (stored) body += " Its text is in History.";
  // A recovery WAV is offered at the next start; with a saved recording beside it, the recovery
  // takes that one (its saved marker names it).
  bool recoverable = false;
  if (session) {
    const auto recovery = audio::recovery_file_path(history.paths().recovery, *session);
    std::error_code ec;
    if (wav_saved) {
      recoverable = std::filesystem::exists(recovery, ec);
    } else {
      const auto reader = audio::open_wav_reader(recovery);
      recoverable = reader && reader->frames() > 0;
    }
  }
  if (recoverable) {
    body += " Its recording is kept and offered for recovery at the next start.";
  } else if (wav_saved) {
    body += fmt::format(" Its recording is kept in the recordings folder as {}.", fields.file_name);
  } else {
    body += " Its recording could not be kept.";
  }
  VIRETH_WARN(kLogTarget, "Dictation not fully saved; telling the user: {}", body);
  app.notify(app.app_name, body);
  return stored;
}

void insert_dictation_history(const history::HistoryManager& history, const std::string& wav_name, bool wav_saved,
                              const std::string& text, const std::optional<audio::SessionId>& session,
                              std::optional<std::int64_t> duration_ms) {
  if (!wav_saved) {
    VIRETH_WARN(kLogTarget, "Closed recording's WAV was not saved; its recovery WAV stays");
    return;
  }
  // The insert emits "history-update-payload" (added) itself.
  auto saved = history.save_closed_entry(wav_name, text, duration_ms);
  if (!saved) {
    VIRETH_WARN(kLogTarget, "Closed recording not kept in History ({}); its recovery WAV stays", saved.error());
    return;
  }
  VIRETH_DEBUG(kLogTarget, "Saved closed history entry with id {}", saved->id);
  VIRETH_INFO(kLogTarget, "Closed recording kept in History as entry {}", saved->id);
  delete_recovery_wav(history.paths().recovery, session);
}

void delete_recovery_wav(const std::filesystem::path& recovery, const std::optional<audio::SessionId>& session) {
  if (!session) return;
  const auto path = audio::recovery_file_path(recovery, *session);
  std::error_code ec;
  const bool removed = std::filesystem::remove(path, ec);
  audio::leave_live_session(*session);  // its dictation is done with the file, whichever way
  if (ec) {
    // The recording stays on offer for recovery, and so does its marker.
    VIRETH_WARN(kLogTarget, "Failed to delete recovery WAV {}: {}", path.string(), ec.message());
    return;
  }
  if (!removed) VIRETH_DEBUG(kLogTarget, "No recovery WAV to delete at {} (already absent)", path.string());
  // With nothing left to recover, the marker that names its kept recording has no use.
  history::remove_saved_marker(recovery, session->to_string());
}

}  // namespace vireth::actions
