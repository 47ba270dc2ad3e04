// The whole-recording pass and the waiting run of second sessions.
#include "transcription/whole_pass/whole_pass.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/logging/log.h"
#include "audio/segmenter/segmenter.h"
#include "transcription/sentence_marks/mark_words.h"
#include "transcription/stitcher/stitched_session.h"
#include "transcription/whole_pass/decode_progress.h"
#include "transcription/whole_pass/language_options.h"
#include "transcription/window_join/windowed_session.h"

namespace vireth::whole_pass {
namespace {

constexpr std::string_view kRunLogTarget = "vireth_app_lib::managers::transcription";
constexpr std::uint64_t kPiecesThreshold = 2880000;
constexpr std::uint64_t kFrame = 480;
constexpr double kWindowProgressCap = 0.99;
constexpr auto kFirstPause = std::chrono::milliseconds(50);
constexpr auto kLongestPause = std::chrono::milliseconds(500);

using Clock = std::chrono::steady_clock;

std::string debug_option(const std::optional<std::string>& v) { return v ? fmt::format("Some(\"{}\")", *v) : "None"; }

// The decoder the assemblers call: one run (waiting when asked), counted and reported.
class PieceRun {
 public:
  PieceRun(const WholePassInput& input, const RunParameters& params, double expected_runs)
      : input_(input), params_(params), expected_(expected_runs) {}

  stitcher::DecodeResult operator()(std::span<const float> samples, bool report) {
    stitcher::DecodeResult out = decode(samples);
    if (report) {
      ++completed_;
      report_decode_progress(std::clamp(std::min(static_cast<double>(completed_) / expected_, kWindowProgressCap), 0.0, 1.0));
    }
    return out;
  }

 private:
  stitcher::DecodeResult decode(std::span<const float> samples) {
    if (input_.wait_for_live_stream)
      return run_waiting_for_live_stream(input_.run, params_, samples, decode_timeout(static_cast<double>(samples.size()) / stitcher::kSampleRate));
    auto r = input_.run(samples, params_);
    if (!r) return std::unexpected(std::string(kRunFailedPrefix) + r.error().text);
    return std::move(*r);
  }

  const WholePassInput& input_;
  const RunParameters& params_;
  double expected_;
  std::uint64_t completed_ = 0;
};

}  // namespace

RunParameters pass_run_parameters(const WholePassInput& input) {
  RunParameters p;
  if (!input.custom_words.empty() && input.model_is_whisper) {
    std::string prompt;
    for (const auto& w : input.custom_words) prompt += (prompt.empty() ? "" : ", ") + w;
    p.initial_prompt = prompt;
  }
  const LanguageOptions lang = engine_language_options(input.translate_to_english, input.language, input.model_languages, input.model_translates);
  p.language = lang.language;
  if (lang.translating) {
    p.task = RunTask::Translate;
    p.target_language = lang.translate_to;
  }
  return p;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> cut_into_pieces(std::span<const float> samples) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
  Segmenter segmenter;
  std::uint64_t last_cut = 0;
  for (std::uint64_t at = 0; at < samples.size(); at += kFrame) {
    const std::uint64_t len = std::min<std::uint64_t>(kFrame, samples.size() - at);
    const auto cut = segmenter.find_cut(samples.subspan(last_cut, at - last_cut), samples.subspan(at, len));
    if (cut && cut->position > last_cut && cut->position <= at) {
      pieces.emplace_back(last_cut, cut->position);
      last_cut = cut->position;
    }
  }
  if (last_cut < samples.size()) pieces.emplace_back(last_cut, samples.size());
  return pieces;
}

std::chrono::milliseconds decode_timeout(double audio_seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::max(4.0 * audio_seconds, 60.0) * 1000.0));
}

std::expected<stitcher::Decoded, std::string> run_waiting_for_live_stream(const EngineRun& run, const RunParameters& params,
                                                                          std::span<const float> samples,
                                                                          std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  auto pause = std::chrono::duration_cast<Clock::duration>(kFirstPause);
  while (true) {
    auto r = run(samples, params);
    if (r) return std::move(*r);
    if (!r.error().model_busy) return std::unexpected(std::string(kRunFailedPrefix) + r.error().text);
    const auto elapsed = Clock::now() - start;
    if (elapsed >= timeout)
      return std::unexpected(fmt::format("A live transcription on this model was still finishing after {:.0f}s; try again once it completes",
                                         std::chrono::duration<double>(elapsed).count()));
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, timeout - elapsed));
    pause = std::min<Clock::duration>(pause * 2, kLongestPause);
  }
}

std::expected<std::string, std::string> whole_recording_pass(const WholePassInput& input) {
  const RunParameters params = pass_run_parameters(input);
  VIRETH_DEBUG(kRunLogTarget, "transcribe run: task={}, language={}, initial_prompt={}",
               params.task == RunTask::Translate ? "Translate" : "Transcribe", debug_option(params.language),
               params.initial_prompt.has_value());
  report_decode_progress(0.0);
  const std::uint64_t n = input.samples.size();
  const double seconds = static_cast<double>(n) / stitcher::kSampleRate;
  std::expected<std::string, std::string> text;
  if (input.w12_windows) {
    const double expected = n <= window_join::kWindowSamples ? 1.0 : std::ceil(static_cast<double>(n) / window_join::kWindowSamples);
    PieceRun runner(input, params, expected);
    const stitcher::Decoder decoder = [&](std::span<const float> s) { return runner(s, true); };
    window_join::WindowedSession session(window_join::WindowedSessionOptions{nullptr, nullptr, nullptr, input.end_decode_span,
                                                                             input.dropout_repair, true});
    auto r = session.add_audio(input.samples, decoder);
    if (r) r = session.finish(decoder);
    if (!r) return std::unexpected(r.error());
    VIRETH_DEBUG(window_join::kLogTarget, "Windowed text (stored audio): {}", session.seam_summary());
    text = session.text();
  } else if (input.rolling_pieces || n > kPiecesThreshold) {
    if (input.rolling_pieces)
      VIRETH_INFO(kLogTarget, "Whole-recording decode: {:.1f}s in pieces (this machine's final text)", seconds);
    else
      VIRETH_INFO(kLogTarget, "Whole-recording decode: {:.1f}s is over {:.0f}s; decoding in pieces", seconds, 180.0);
    PieceRun runner(input, params, 1.0);
    const stitcher::Decoder decoder = [&](std::span<const float> s) { return runner(s, false); };
    stitcher::StitchedSession session(nullptr, input.dropout_repair);
    for (const auto& [start, end] : cut_into_pieces(input.samples)) {
      if (auto r = session.stitch_segments(input.samples.subspan(start, end - start), decoder); !r) return std::unexpected(r.error());
      report_decode_progress(std::min(static_cast<double>(end) / static_cast<double>(n), 1.0));
    }
    VIRETH_DEBUG(kLogTarget, "Whole-recording decode seams: {}", session.rolling_summary());
    text = sentence_marks::add_final_full_stop(session.rolling_text());
  } else {
    PieceRun runner(input, params, 1.0);
    auto r = runner(input.samples, false);
    if (!r) return std::unexpected(r.error());
    text = sentence_marks::add_final_full_stop(r->text);
  }
  report_decode_progress(1.0);
  return text;
}

}  // namespace vireth::whole_pass
