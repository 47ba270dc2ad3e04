// The capture consumer loop: commands against the block in flight, framing, gating, level,
// buffer, sample callback and recovery file.
#include "audio/audio_toolkit/capture_loop.h"

#include <fmt/format.h>

#include "audio/audio_toolkit/duration_text.h"
#include "audio/audio_toolkit/input_callback.h"
#include "audio/audio_toolkit/input_level.h"
#include "audio/audio_toolkit/spectrum.h"
#include "audio/audio_toolkit/wav.h"
#include "core/logging/log.h"

namespace vireth::audio {
namespace {

using Clock = std::chrono::steady_clock;

class CaptureLoop {
 public:
  CaptureLoop(CaptureSetup setup, FrameResampler resampler)
      : s_(std::move(setup)), resampler_(std::move(resampler)), spectrum_(s_.device_rate),
        speech_counter_(std::make_shared<std::atomic<std::uint64_t>>(0)),
        gating_flag_(std::make_shared<std::atomic<bool>>(false)) {
    handler_ = [this](std::span<const float> frame, bool active) { handle_frame(frame, active); };
  }

  void run(std::stop_token stop) {
    for (;;) {
      const auto wake = s_.inbox->wait(stop);
      if (wake == CaptureInbox::Wake::Stopped) return end();
      if (wake == CaptureInbox::Wake::StreamFailed) {
        s_.inbox->acknowledge_stream_failure();
        if (s_.on_stream_failure) s_.on_stream_failure();
        if (!holds_recording()) return end();
        continue;
      }
      std::optional<std::vector<float>> in_flight;
      if (auto m = s_.inbox->try_recv_samples(); m && m->kind == CaptureMessage::Kind::Samples)
        in_flight = std::move(m->samples);
      while (auto command = s_.inbox->try_recv_command()) {
        if (!apply(*command, in_flight, stop)) return end();
        // A failed stream ends the worker once its last recording has been answered for.
        if (s_.inbox->stream_failed() && !holds_recording()) return end();
      }
      if (in_flight) process_block(*in_flight);
    }
  }

 private:
  bool holds_recording() const { return capturing_ || paused_; }

  double block_ms(std::size_t samples) const {
    return static_cast<double>(samples) * 1000.0 / static_cast<double>(s_.device_rate);
  }

  void process_block(std::span<const float> block) {
    if (!first_chunk_logged_) {
      first_chunk_logged_ = true;
      VIRETH_DEBUG(kRecorderLogTarget, "first audio chunk arrived {} after stream start ({:.1f}ms of audio)",
                   duration_text(Clock::now() - s_.stream_start), block_ms(block.size()));
    }
    if (auto spectrum = spectrum_.feed(block); spectrum && s_.on_spectrum) s_.on_spectrum(std::move(*spectrum));
    resampler_.push(block, capturing_, handler_);
    if (start_pending_) {
      VIRETH_DEBUG(kRecorderLogTarget, "first captured chunk ({:.1f}ms of audio) processed {} after Cmd::Start",
                   block_ms(block.size()), duration_text(Clock::now() - *start_pending_));
      start_pending_.reset();
    }
  }

  void handle_frame(std::span<const float> frame, bool active) {
    if (!active) return;
    if (gating_mode_ == 0 || !s_.detector) return emit(frame);
    gating_flag_->store(true);
    std::lock_guard lock(s_.detector->mutex);
    auto verdict = s_.detector->detector->feed_frame(frame);
    if (!verdict) {  // a failing detector keeps the frame as speech
      speech_counter_->fetch_add(frame.size());
      return emit(frame);
    }
    if (!verdict->is_speech()) return;
    speech_counter_->fetch_add(verdict->samples().size());
    emit(verdict->samples());
  }

  void emit(std::span<const float> samples) {
    block_.assign(samples.begin(), samples.end());
    level_.process(block_);
    recording_.insert(recording_.end(), block_.begin(), block_.end());
    if (s_.on_samples) s_.on_samples(block_);
    if (!writer_) return;
    auto written = writer_->write_samples(block_);
    ++flush_counter_;
    if (written && flush_counter_ % kRecoveryFlushBlocks == 0) written = writer_->flush();
    if (!written) {
      VIRETH_WARN(kRecorderLogTarget, "Recovery WAV write/flush failed; disabling recovery writer for this session");
      drop_writer();
    }
  }

  void drop_writer() {
    if (writer_) writer_->close();
    writer_.reset();
  }

  bool apply(Cmd& command, std::optional<std::vector<float>>& in_flight, std::stop_token stop) {
    if (auto* start = std::get_if<StartCmd>(&command)) {
      on_start(*start);
    } else if (std::holds_alternative<PauseCmd>(command)) {
      if (capturing_ && in_flight) resampler_.push(*in_flight, true, handler_);
      in_flight.reset();
      capturing_ = false;
      paused_ = true;
      if (writer_ && !writer_->flush()) {
        VIRETH_WARN(kRecorderLogTarget, "Recovery WAV flush failed at pause; disabling recovery writer for this session");
        drop_writer();
      }
    } else if (std::holds_alternative<ResumeCmd>(command)) {
      if (paused_) capturing_ = true;
      paused_ = false;
    } else if (auto* stop_cmd = std::get_if<StopCmd>(&command)) {
      on_stop(*stop_cmd, in_flight, stop);
    } else {  // Shutdown
      s_.stop_flag->set();
      return false;
    }
    return true;
  }

  void on_start(const StartCmd& start) {
    VIRETH_DEBUG(kRecorderLogTarget, "Cmd::Start processed {} after send; capture begins with the in-flight chunk",
                 duration_text(Clock::now() - start.sent));
    VIRETH_DEBUG(kRecorderLogTarget, "Recovery dir: {}, session id: {}",
                 s_.recovery_dir ? fmt::format("Some(\"{}\")", s_.recovery_dir->string()) : std::string("None"),
                 start.session.to_string());
    start_pending_ = Clock::now();
    s_.stop_flag->clear();
    recording_.clear();
    level_ = InputLevel();
    speech_counter_ = start.speech_samples ? start.speech_samples : std::make_shared<std::atomic<std::uint64_t>>(0);
    gating_flag_ = start.gating_engaged ? start.gating_engaged : std::make_shared<std::atomic<bool>>(false);
    speech_counter_->store(0);
    gating_flag_->store(false);
    flush_counter_ = 0;
    drop_writer();
    if (s_.recovery_dir) {
      const auto path = recovery_file_path(*s_.recovery_dir, start.session);
      auto writer = WavWriter::create(path);
      if (writer) {
        writer_.emplace(std::move(*writer));
      } else {
        VIRETH_WARN(kRecorderLogTarget, "Failed to create recovery WAV {}: {}; recovery disabled for this session",
                    path.string(), writer.error());
      }
    }
    spectrum_.reset();
    if (start.gating_mode != 0 && s_.detector) {
      std::lock_guard lock(s_.detector->mutex);
      s_.detector->detector->set_hangover(start.gating_mode == 2 ? s_.hangover_long : s_.hangover_short);
      s_.detector->detector->reset();
    }
    capturing_ = true;
    paused_ = false;
    gating_mode_ = start.gating_mode;
  }

  void on_stop(StopCmd& stop_cmd, std::optional<std::vector<float>>& in_flight, std::stop_token stop) {
    s_.stop_flag->set();
    const bool active = !paused_;
    if (in_flight) resampler_.push(*in_flight, active, handler_);
    in_flight.reset();
    // The stream's end is awaited at most the drain timeout in all; a failed stream sends nothing
    // more, so there is nothing to wait for.
    const auto deadline = Clock::now() + s_.drain_timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      auto m = left.count() > 0 ? s_.inbox->recv_samples_for(left, stop) : std::nullopt;
      if (!m) {
        if (!s_.inbox->stream_failed())
          VIRETH_WARN(kRecorderLogTarget, "Timed out waiting for EndOfStream from audio callback");
        break;
      }
      if (m->kind == CaptureMessage::Kind::EndOfStream) break;
      resampler_.push(m->samples, active, handler_);
    }
    resampler_.finish(active, handler_);
    if (writer_) {
      auto finalized = writer_->finalize();
      writer_.reset();
      if (finalized) {
        VIRETH_DEBUG(kRecorderLogTarget, "Recovery WAV finalized for this session");
      } else {
        VIRETH_WARN(kRecorderLogTarget, "Failed to finalize recovery WAV: {}", finalized.error());
      }
    }
    VIRETH_INFO(kRecorderLogTarget, "{}", level_.summary());
    std::vector<float> samples = std::move(recording_);
    recording_ = {};
    if (stop_cmd.reply) stop_cmd.reply->set_value(std::move(samples));
    s_.stop_flag->clear();
    capturing_ = false;
    paused_ = false;
  }

  // The worker ends: an open recovery file keeps its header up to date but is not finalised.
  void end() {
    drop_writer();
    s_.inbox->close();
  }

  CaptureSetup s_;
  FrameResampler resampler_;
  FrameResampler::FrameHandler handler_;
  SpectrumVisualizer spectrum_;
  InputLevel level_;
  std::vector<float> recording_;
  std::vector<float> block_;
  std::optional<WavWriter> writer_;
  std::uint32_t flush_counter_ = 0;
  bool capturing_ = false;
  bool paused_ = false;
  std::uint8_t gating_mode_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> speech_counter_;
  std::shared_ptr<std::atomic<bool>> gating_flag_;
  bool first_chunk_logged_ = false;
  std::optional<Clock::time_point> start_pending_;
};

}  // namespace

std::filesystem::path recovery_file_path(const std::filesystem::path& dir, const SessionId& session) {
  return dir / ("session_" + session.to_string() + ".wav");
}

void consume_input_samples(CaptureSetup setup, FrameResampler resampler, std::stop_token stop) {
  CaptureLoop loop(std::move(setup), std::move(resampler));
  loop.run(stop);
}

}  // namespace vireth::audio
