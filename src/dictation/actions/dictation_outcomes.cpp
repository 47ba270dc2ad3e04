// Failures, notices, the WAV save, the timing line and the measured speed of a dictation.
#include "dictation/actions/dictation_outcomes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "dictation/actions/c_decision.h"
#include "dictation/actions/gpu_reload.h"
#include "dictation/actions/history_handoff.h"
#include "dictation/actions/session_cut_plan.h"
#include "dictation/actions/session_records.h"
#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/transcription_finish.h"
#include "audio/audio_toolkit/capture_loop.h"
#include "audio/audio_toolkit/wav.h"
#include "core/logging/log.h"
#include "core/app/overlay_state.h"
#include "core/private_files/private_files.h"

namespace vireth::actions {

std::atomic<bool> CPU_FALLBACK{false};

namespace {

constexpr double kQuietLevel = 0.00177828;  // -55 dBFS
constexpr std::size_t kFrame = 480;

std::int64_t ms(std::chrono::nanoseconds d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

bool recording_is_quiet(std::span<const float> samples) {
  for (std::size_t at = 0; at < samples.size(); at += kFrame) {
    const auto frame = samples.subspan(at, std::min(kFrame, samples.size() - at));
    double sum = 0;
    for (const float s : frame) sum += static_cast<double>(s) * s;
    if (std::sqrt(sum / static_cast<double>(frame.size())) >= kQuietLevel) return false;
  }
  return true;
}

std::pair<bool, bool> WavSaveSlot::await() {
  if (result_) return *result_;
  if (!save_.valid()) {
    failure_ = "no save was started";
    return {false, false};
  }
  auto ran = save_.get();
  std::expected<WavSaveOutcome, std::string> outcome =
      ran ? std::move(*ran) : std::unexpected(fmt::format("WAV save task panicked: {}", ran.error()));
  if (!outcome) {
    VIRETH_ERROR(kLogTarget, "Failed to save WAV file: {}", outcome.error());
    failure_ = outcome.error();
    result_ = {false, false};
    return *result_;
  }
  bool saved = true;
  if (auto verified = verify_wav_samples(path_, outcome->samples); !verified) {
    VIRETH_ERROR(kLogTarget, "WAV verification failed: {}", verified.error());
    failure_ = verified.error();
    saved = false;
  }
  result_ = {saved, outcome->quiet};
  return *result_;
}

std::expected<WavSaveOutcome, std::string> save_recording(DictationApp& app, std::span<const float> samples,
                                                          std::filesystem::path path,
                                                          std::optional<audio::SessionId> session,
                                                          DictationJobPtr job) {
  WavSaveOutcome outcome{recording_is_quiet(samples), samples.size()};
  (void)files::make_private_folder(path.parent_path());  // a folder that cannot be made fails the save below
  auto written = audio::save_wav_file(path, samples);
  if (!written) {
    if (job) job->set_wav_result(false);
    return std::unexpected(written.error());
  }
  // The file's contents reached the disk before its rename; the folder holds the new name.
  if (const int fd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    if (::fsync(fd) != 0) VIRETH_WARN(kLogTarget, "Saved WAV not synced to disk: {}", std::strerror(errno));
    ::close(fd);
  } else {
    VIRETH_WARN(kLogTarget, "Saved WAV not synced to disk: {}", std::strerror(errno));
  }
  if (session && app.history) {
    const auto& recovery = app.history->paths().recovery;
    const auto marker = recovery / fmt::format("session_{}.saved", session->to_string());
    if (std::error_code ec; std::filesystem::is_directory(recovery, ec)) {
      // The marker names the kept recording, which a recovery then prefers to the recovery WAV.
      if (auto marked = files::write_private_file(marker, path.filename().string()); !marked)
        VIRETH_WARN(kLogTarget, "Failed to mark the saved recording for {}: {}", session->to_string(), marked.error());
    }
  }
  if (job) job->set_wav_result(true);
  if (app.app) recheck_c_decision(*app.app, samples, engine_view(app));
  return outcome;
}

void report_transcription_failure(DictationApp& app, std::string_view error, const std::optional<std::string>& backend) {
  const auto settings = app.settings();
  if (settings.transcribe_accelerator != settings::TranscribeAcceleratorSetting::Auto) return;
  if (!backend || backend->empty() || *backend == "CPU") return;
  if (error.find("backend error") == std::string_view::npos && error.find("out of memory") == std::string_view::npos) return;
  if (CPU_FALLBACK.exchange(true)) return;
  VIRETH_WARN(kLogTarget, "Decoding failed on {} ({}): this session of Vireth decodes on the CPU from now on", *backend,
              error);
  (void)(app.runtime ? *app.runtime : runtime::shared_runtime()).spawn_blocking([&app] { reload_model_after_gpu_failure(app); });
}

void discard_command_recording(const history::HistoryManager& history, const std::optional<std::filesystem::path>& wav,
                               const std::optional<audio::SessionId>& session) {
  if (wav) {
    std::error_code ec;
    if (!std::filesystem::remove(*wav, ec) && ec && ec != std::errc::no_such_file_or_directory)
      VIRETH_WARN(kLogTarget, "Command: could not remove its recording: {}", ec.message());
  }
  delete_recovery_wav(history.paths().recovery, session);
}

void finish_overlay(DictationApp& app) {
  overlay::overlay_state().dictation_owns.store(false);
  app.hide_overlay();
}

std::string dictation_timing_line(const DictationTimings& t, bool pasted) {
  const auto rest = t.stop_wait > t.window_decode ? t.stop_wait - t.window_decode : std::chrono::nanoseconds(0);
  const std::string middle = t.window_counters ? "; " + *t.window_counters : "";
  const std::string tail = fmt::format(
      "; parts: key handler {} ms before; stop_recording {} ms (recorder {} ms, mic close {} ms, split check {} ms), "
      "decode {} ms, text finishing {} ms, main-thread hop {} ms",
      ms(t.key_handler), ms(t.stop_recording), ms(t.recorder), ms(t.mic_close), ms(t.split_check), ms(t.decode),
      ms(t.text_finishing), ms(t.main_thread_hop));
  return fmt::format("Final text: path {}, {} windows ({} decodes at stop), stop wait {} ms{} = window decode {} ms + rest {} ms{}{}",
                     t.path, t.windows, t.stop_decodes, ms(t.stop_wait), middle, ms(t.window_decode), ms(rest), tail,
                     pasted ? "" : " (no paste)");
}

void log_dictation_timings(const DictationTimings& t, bool pasted) {
  VIRETH_INFO(kLogTarget, "{}", dictation_timing_line(t, pasted));
}

void record_measured_speed(DictationApp& app, const std::vector<SpeedRecord>& speeds) {
  if (!app.app) return;
  for (const auto& record : speeds) {
    const std::string_view kind = record.kind == SpeedKind::Stream ? "stream" : "offline";
    if (!record.backend) {
      VIRETH_DEBUG(kLogTarget, "Speed not recorded: the compute backend is unknown");
      continue;
    }
    bool changed = false;
    {
      std::lock_guard lock(SPEED_TABLE_LOCK);
      const auto now = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
      auto written = app.app->store().update_settings([&](settings::AppSettings& settings) {
        auto updated = update_measured_speeds(settings.measured_speeds, record.model_id, *record.backend,
                                              record.kind == SpeedKind::Offline, now, record.audio_s, record.compute_s,
                                              record.audio_s >= 20.0);
        if (!updated) return false;
        settings.measured_speeds = std::move(*updated);
        changed = true;
        return true;
      });
      if (!written) {
        VIRETH_WARN(kLogTarget, "Failed to write settings: {}", written.error());
        changed = false;
      }
    }
    if (changed) {
      VIRETH_INFO(kLogTarget, "Measured {} speed for '{}' on {}: {:.2f}x real time over {:.1f}s of audio", kind,
                  record.model_id, *record.backend, record.audio_s / record.compute_s, record.audio_s);
      session_cut_plan(*app.app, engine_view(app));
    } else {
      VIRETH_DEBUG(kLogTarget, "Speed not recorded ({}, '{}', {:.1f}s of audio, {:.2f}s compute)", kind, record.model_id,
                   record.audio_s, record.compute_s);
    }
  }
}

std::string ms_text(std::chrono::steady_clock::duration d) {
  return fmt::format("{:.3f}ms", std::chrono::duration<double, std::milli>(d).count());
}

}  // namespace vireth::actions
