// What a dictation leaves in History, and when: the row of a pasted, empty or failed dictation,
// the closed row of a recording that was closed before its text was inserted, and the removal of
// the session's recovery WAV once a row holds the recording.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictation/actions/dictation_app.h"
#include "dictation/actions/dictation_job.h"
#include "audio/audio_toolkit/session_id.h"
#include "history/history_manager/history_manager.h"

namespace vireth::actions {

// The fields of one dictation's row: the record History stores (its `transcription_text` after the
// transcript filter), with what the pipeline keeps beside it.
struct DictationFields : history::DictationToSave {
  std::string final_text;  // after inline commands and post-processing; empty on failure
  std::vector<history::AppliedChange> dictionary_changes;
};

// What a dictation's row became: the stored row's id, nothing (neither a saved recording nor a
// text to keep), or the save's error.
using EntrySave = std::expected<std::optional<std::int64_t>, std::string>;

// Stores the row: with its recording when the WAV was saved, with its text alone when it was not
// (the row then names a file that does not exist); marks it closed when the text was not pasted.
EntrySave save_dictation_entry(const history::HistoryManager& history, const DictationFields& fields, bool wav_saved,
                               bool not_pasted);

// The History step of a dictation: stores the row as save_dictation_entry does, removes the
// session's recovery WAV only once both the recording and its row are stored, and otherwise tells
// the user in a notification what could not be saved and what is kept. `wav_failure` says why the
// WAV was not saved. Gives whether the row was stored (and its id in `entry`, when given).
bool keep_dictation(const DictationApp& app, const DictationFields& fields, bool wav_saved, std::string_view wav_failure,
                    bool not_pasted, const std::optional<audio::SessionId>& session,
                    std::optional<std::int64_t>* entry = nullptr);

// Stores the closed row (when the WAV was saved) and then deletes the recovery WAV; the caller
// finishes the dictation's job.
void insert_dictation_history(const history::HistoryManager& history, const std::string& wav_name, bool wav_saved,
                              const std::string& text, const std::optional<audio::SessionId>& session,
                              std::optional<std::int64_t> duration_ms);

// Removes "session_{}.wav" of the session from the recovery folder.
void delete_recovery_wav(const std::filesystem::path& recovery, const std::optional<audio::SessionId>& session);

}  // namespace vireth::actions
