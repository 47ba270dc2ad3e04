// Recovery sessions: listing, dismissing and transcribing interrupted recordings.
#include "history/history_manager/recovery_sessions.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "audio/audio_toolkit/live_sessions.h"
#include "audio/audio_toolkit/wav.h"
#include "core/logging/log.h"
#include "core/strings/strings.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/log_target.h"
#include "history/history_manager/recovery_files.h"
#include "models/model_manager/recording_file.h"
#include "core/private_files/private_files.h"

namespace vireth::history {
namespace {

std::filesystem::path recovery_wav(const HistoryManager& m, const std::string& id) {
  return m.paths().recovery / ("session_" + id + ".wav");
}

// Samples and channels from the header, nothing when the file cannot be opened as WAV.
std::optional<std::pair<std::uint64_t, std::uint64_t>> wav_size(const std::filesystem::path& path) {
  auto reader = audio::open_wav_reader(path);
  if (!reader) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{reader->len(), reader->spec().channels};
}

// Moves the recovery WAV into the recordings folder (a copy when a rename cannot).
void keep_recovery_audio(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::error_code ec;
  std::filesystem::rename(source, destination, ec);
  if (!ec) return;
  VIRETH_WARN(kCommandsLogTarget, "Could not rename recovery WAV {} -> {} ({}); falling back to copy", source.string(),
              destination.string(), ec.message());
  std::error_code copy_ec;
  std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, copy_ec);
  if (copy_ec) {
    VIRETH_WARN(kCommandsLogTarget,
                "Failed to preserve recovered audio for {} (rename and copy both failed: {}); leaving the recovery WAV "
                "in place -- this entry's audio will be unavailable in the Vault",
                source.string(), copy_ec.message());
    return;
  }
  if (std::filesystem::remove(source, copy_ec); copy_ec) {
    VIRETH_WARN(kCommandsLogTarget, "Copied recovery WAV to {} but failed to remove original {}: {}",
                destination.string(), source.string(), copy_ec.message());
  }
}

std::string still_live_error(std::string_view session_id) {
  return "Recovery session '" + std::string(session_id) +
         "' is a recording still being made or saved; it is not a recording to recover";
}

}  // namespace

Result<std::string> parse_session_uuid(std::string_view text) {
  std::string_view body = text;
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
  } else if (body.size() == 45) {
    std::string prefix(body.substr(0, 9));
    for (auto& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (prefix != "urn:uuid:") return std::unexpected("invalid UUID prefix: expected urn:uuid:");
    body = body.substr(9);
  }
  std::string hex;
  if (body.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash != (body[i] == '-')) return std::unexpected("invalid group separator at position " + std::to_string(i + 1));
      if (!dash) hex += body[i];
    }
  } else if (body.size() == 32) {
    hex = body;
  } else {
    return std::unexpected("invalid length: expected 32, 36, 38 or 45 characters, found " + std::to_string(text.size()));
  }
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) {
      return std::unexpected("invalid character: expected a hexadecimal digit, found '" + std::string(1, hex[i]) + "'");
    }
    hex[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i])));
  }
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::vector<RecoverySession> list_recovery_sessions(const HistoryManager& manager) {
  std::vector<RecoverySession> sessions;
  // A recording of this process that is still going on, or still being saved, is no crash leftover.
  for (const auto& file : list_recovery_files(manager.paths().recovery)) {
    if (!audio::is_live_session(file.session_id)) sessions.push_back(to_recovery_session(file));
  }
  return sessions;
}

Status dismiss_recovered_session(const HistoryManager& manager, std::string_view session_id) {
  auto id = parse_session_uuid(session_id);
  if (!id) return std::unexpected("Invalid recovery session id '" + std::string(session_id) + "': " + id.error());
  if (audio::is_live_session(*id)) return std::unexpected(still_live_error(session_id));
  remove_saved_marker(manager.paths().recovery, *id);
  const auto path = recovery_wav(manager, *id);
  std::error_code ec;
  if (!std::filesystem::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected("Failed to delete recovery file " + path.string() + ": " + ec.message());
  }
  return {};
}

RecoveryAudio choose_recovery_audio(const HistoryManager& manager, const std::string& canonical_id) {
  RecoveryAudio recovery{recovery_wav(manager, canonical_id), "session_" + canonical_id + ".wav", false};
  const auto marker = files::read_file_text(manager.paths().recovery / ("session_" + canonical_id + ".saved"));
  if (!marker) return recovery;
  const std::string name(strings::trim(*marker));
  if (name.empty() || name.find_first_of("/\\") != std::string::npos) return recovery;
  const auto kept_path = manager.paths().recordings / name;
  const auto kept = wav_size(kept_path);
  if (!kept) return recovery;
  const auto [samples, channels] = *kept;
  if (channels == 0 || samples < channels) return recovery;
  if (const auto other = wav_size(recovery.path); other && other->second > 0 && samples / channels < other->first / other->second) {
    return recovery;
  }
  return {kept_path, name, true};
}

Result<HistoryEntry> transcribe_recovered_session(const HistoryManager& manager, StoredTranscription& transcription,
                                                  const std::string& sid) {
  const auto fail = [&](std::string log_line, std::string message) -> Result<HistoryEntry> {
    VIRETH_ERROR(kCommandsLogTarget, "transcribe_recovered_session: {}", log_line);
    return std::unexpected(std::move(message));
  };
  auto id = parse_session_uuid(sid);
  if (!id) {
    return fail("invalid recovery session id '" + sid + "': " + id.error(),
                "Invalid recovery session id '" + sid + "': " + id.error());
  }
  if (audio::is_live_session(*id)) {
    return fail("session '" + sid + "' is still being recorded or saved", still_live_error(sid));
  }
  WorkActivity activity(transcription);
  const auto audio = choose_recovery_audio(manager, *id);
  if (audio.kept) {
    VIRETH_INFO(kCommandsLogTarget, "transcribe_recovered_session: session '{}' recovers from its saved recording {}", sid,
                audio.file_name);
  }
  const auto path = audio.path.string();
  struct stat st{};
  if (stat(audio.path.c_str(), &st) != 0) {
    const std::string error = std::strerror(errno);
    return fail("failed to read recovery file metadata for session '" + sid + "' at " + path + ": " + error,
                "Failed to read recovery file metadata: " + error);
  }
  if (st.st_mtim.tv_sec < 0) {
    const std::string error = "time is before the Unix epoch";
    return fail("recovery file has an invalid modified time for session '" + sid + "': " + error,
                "Recovery file has an invalid modified time: " + error);
  }
  auto samples = model::read_wav_samples(audio.path);
  if (!samples) {
    return fail("failed to load recovery audio for session '" + sid + "' at " + path + ": " + samples.error(),
                "Failed to load recovery audio: " + samples.error());
  }
  if (samples->empty()) {
    return fail("recovery recording for session '" + sid + "' at " + path + " has no audio samples",
                "Recovery recording has no audio samples");
  }
  auto text = transcription.transcribe_stored_recording(std::move(*samples), "recovery:" + sid);
  if (!text) {
    return fail("transcription engine error for session '" + sid + "': " + text.error(), text.error());
  }
  if (text->empty()) {
    return fail("recovery recording for session '" + sid + "' contains no speech (empty transcription)",
                "Recovery recording contains no speech");
  }
  auto outcome = transcription.run_post_process_step(*text, true);
  if (!outcome) return fail("post-processing failed for session '" + sid + "': " + outcome.error(), outcome.error());
  if (auto copied = transcription.write_clipboard(outcome->output_text); !copied) {
    VIRETH_WARN(kCommandsLogTarget, "Failed to copy recovered text to clipboard: {}", copied.error());
  }
  HistoryEntry entry;
  entry.file_name = audio.file_name;
  entry.timestamp = st.st_mtim.tv_sec;
  entry.transcription_text = outcome->transcription_text;
  entry.post_processed_text = outcome->post_processed_text;
  entry.post_process_prompt = outcome->prompt_name;
  entry.post_process_prompt_id = outcome->prompt_id;
  entry.post_process_requested = outcome->ai_editing_requested;
  auto saved = manager.save_recovered_entry(std::move(entry));
  if (!saved) {
    return fail("failed to save recovered entry for session '" + sid + "': " + saved.error(),
                "Failed to save recovered entry: " + saved.error());
  }
  if (auto fixes = set_dictionary_changes(manager.paths().database, saved->id, outcome->applied_changes); !fixes) {
    VIRETH_WARN(kCommandsLogTarget, "Failed to store a recovered entry's dictionary changes: {}", fixes.error());
  }
  const auto wav = recovery_wav(manager, *id);
  if (audio.kept) {
    std::error_code ec;
    if (std::filesystem::remove(wav, ec); ec) {
      VIRETH_WARN(kCommandsLogTarget, "Failed to remove recovery WAV {}: {}", wav.string(), ec.message());
    }
    remove_saved_marker(manager.paths().recovery, *id);
  } else {
    remove_saved_marker(manager.paths().recovery, *id);
    keep_recovery_audio(wav, manager.paths().recordings / saved->file_name);
  }
  return saved;
}

}  // namespace vireth::history
