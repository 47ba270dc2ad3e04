// Retrying the transcription of a stored recording.
#include "managers/history/retry.h"

#include "audio_toolkit/wav.h"

namespace vireth::history {
Result<std::vector<float>> read_wav_samples(const std::filesystem::path& path) {
  auto reader = audio::open_wav_reader(path);
  if (!reader) return std::unexpected(reader.error());
  const auto spec = reader->spec();
  auto samples = reader->read_all();
  if (!samples) return std::unexpected(samples.error());
  if (spec.sample_format == audio::WavSampleFormat::Int && spec.bits_per_sample == 16) {
    for (auto& v : *samples) v = v * 32768.0f / 32767.0f;
  }
  return samples;
}

std::string retry_progress_key(std::int64_t id) { return "retry:" + std::to_string(id); }

Status retry_history_entry_transcription(const HistoryManager& manager, StoredTranscription& transcription,
                                         std::int64_t id) {
  auto entry = read_history_entry(manager.paths().database, id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) return std::unexpected("History entry " + std::to_string(id) + " not found");
  auto samples = read_wav_samples(manager.paths().recordings / (*entry)->file_name);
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
