// Retrying the transcription of a stored recording.
#include "history/history_manager/retry.h"

#include "models/model_manager/recording_file.h"

namespace vireth::history {

std::string retry_progress_key(std::int64_t id) { return "retry:" + std::to_string(id); }

Status retry_history_entry_transcription(const HistoryManager& manager, StoredTranscription& transcription,
                                         std::int64_t id) {
  auto entry = read_history_entry(manager.paths().database, id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) return std::unexpected("History entry " + std::to_string(id) + " not found");
  auto samples = model::read_wav_samples(manager.paths().recordings / (*entry)->file_name);
  if (!samples) return std::unexpected("Failed to load audio: " + samples.error());
  if (samples->empty()) return std::unexpected(std::string("Recording has no audio samples"));
  WorkActivity activity(transcription);
  auto text = transcription.transcribe_stored_recording(std::move(*samples), retry_progress_key(id));
  if (!text) return std::unexpected(text.error());
  if (text->empty()) return std::unexpected(std::string("Recording contains no speech"));
  auto outcome = transcription.run_post_process_step(*text, (*entry)->post_process_requested);
  if (!outcome) return std::unexpected(outcome.error());
  auto updated = manager.update_transcription(id, outcome->transcription_text, outcome->post_processed_text,
                                              outcome->prompt_name, outcome->prompt_id);
  if (!updated) return std::unexpected(updated.error());
  return set_dictionary_changes(manager.paths().database, id, outcome->applied_changes);
}

}  // namespace vireth::history
