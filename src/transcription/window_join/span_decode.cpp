// The span decode of the windowed path and the hand-off of its decodes to the name re-check.
#include "transcription/window_join/span_decode.h"

#include <fmt/format.h>

#include <chrono>

#include "transcription/sentence_marks/word_key.h"
#include "transcription/stitcher/decode_speed.h"
#include "text/utf8_chars.h"

namespace vireth::window_join {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kWindowRecheckSpan = 12.0;
constexpr std::uint64_t kRecheckDeadlineLead = 192000;

}  // namespace

std::uint64_t monotonic_us() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  return us < 2 ? 1 : static_cast<std::uint64_t>(us);
}

std::string* output_entry(DecodedWindow& w, std::uint64_t i) {
  const auto it = w.output.find(i);
  return it == w.output.end() ? nullptr : &it->second;
}

const std::string* output_entry(const DecodedWindow& w, std::uint64_t i) {
  const auto it = w.output.find(i);
  return it == w.output.end() ? nullptr : &it->second;
}

std::optional<std::string> window_invariant_error(const DecodedWindow& w) {
  if (w.kept.empty()) return std::nullopt;
  if (!w.tokens) return std::string("a kept window has tokens");
  for (std::uint64_t i : w.kept)
    if (i >= w.tokens->size() || !w.output.contains(i)) return std::string("no entry found for key");
  return std::nullopt;
}

std::string outside_held_message(std::uint64_t from, std::uint64_t to, std::uint64_t held_start, std::uint64_t held_end) {
  return fmt::format("windowed decode of {}..{} outside the held audio {}..{}", from, to, held_start, held_end);
}

std::optional<std::vector<WindowToken>> tokens_of(const stitcher::Decoded& d, std::int64_t span_ms, std::int32_t decode_no) {
  if (!d.words) return std::nullopt;
  struct Found {
    std::size_t offset;
    std::string word;
    std::int64_t start, end;
  };
  std::vector<Found> found;
  std::size_t p = 0;
  for (const auto& w : *d.words) {
    const std::string_view trimmed = text::trim_white_space(w.text);
    if (trimmed.empty()) continue;
    const std::size_t at = d.text.find(trimmed, p);
    if (at == std::string::npos) return std::nullopt;
    p = at + trimmed.size();
    found.push_back({at, std::string(trimmed), span_ms + w.start_ms, span_ms + std::max(w.start_ms, w.end_ms)});
  }
  std::vector<WindowToken> tokens;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::size_t from = i == 0 ? 0 : found[i].offset;
    const std::size_t to = i + 1 < found.size() ? found[i + 1].offset : d.text.size();
    tokens.push_back({d.text.substr(from, to - from), found[i].word, sentence_marks::word_key(found[i].word), found[i].start,
                      found[i].end, i, decode_no});
  }
  return tokens;
}

std::expected<stitcher::Decoded, std::string> run_span(WindowedSession& s, std::uint64_t from, std::uint64_t to, std::uint64_t zeros,
                                                       DecodeKind kind, const stitcher::Decoder& decoder, RecheckSpan recheck) {
  if (from < s.held_start || to < from || to > s.held_end())
    return std::unexpected(outside_held_message(from, to, s.held_start, s.held_end()));
  const bool may_capture = kind <= DecodeKind::ThirdDecode;
  const auto start = Clock::now();
  const std::span<const float> held(s.held.data() + (from - s.held_start), to - from);
  std::vector<float> padded;
  if (zeros > 0) {
    padded.assign(held.begin(), held.end());
    padded.resize(padded.size() + zeros, 0.0f);
  }
  bool armed = false;
  stitcher::DecodeResult result = [&] {
    std::optional<name_check::CaptureArm> arm;
    if (may_capture && name_check::name_check_available()) {
      arm.emplace();
      armed = arm->armed();
    }
    return decoder(zeros > 0 ? std::span<const float>(padded) : held);
  }();
  if (!result) return std::unexpected(result.error());
  const std::size_t decoded = to - from + zeros;
  if (auto paced = engine_abort::paced_wait(decoded, start); !paced) return std::unexpected(paced.error());
  const double elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
  if (stitcher::report_decode_speed(s.speed_watch.get(), static_cast<double>(decoded) / stitcher::kSampleRate, elapsed_s, s.thread_cap).redecodes_off)
    s.dropout_enabled = false;
  const bool stopping = s.stats->stopping.load(std::memory_order_acquire);
  if (stopping || s.stop_decode_flag) s.stop_decode_ms += elapsed_s * 1000.0;
  if (armed)
    recheck_decode_result(s, *result, from, stopping, recheck.span_seconds, recheck.deadline_seconds);
  else
    name_check::discard_capture();
  const auto k = static_cast<std::size_t>(kind);
  (kind == DecodeKind::Window ? s.stats->windows : s.stats->extra_decodes).fetch_add(1);
  if (stopping) {
    (kind == DecodeKind::Window ? s.stats->windows_at_stop : s.stats->extra_decodes_at_stop).fetch_add(1);
    const auto us = static_cast<std::uint64_t>(elapsed_s * 1e6);
    s.stats->decodes_after_stop[k].fetch_add(1);
    s.stats->us_after_stop[k].fetch_add(us);
    s.stats->us_at_stop.fetch_add(us);
  }
  ++s.decode_count;
  return std::move(*result);
}

std::expected<SpanDecode, std::string> decode_span(WindowedSession& s, std::uint64_t from, std::uint64_t to, std::uint64_t zeros,
                                                   DecodeKind kind, const stitcher::Decoder& decoder) {
  auto result = run_span(s, from, to, zeros, kind, decoder,
                         {kWindowRecheckSpan, static_cast<double>(to + kRecheckDeadlineLead) / stitcher::kSampleRate});
  if (!result) return std::unexpected(result.error());
  SpanDecode out;
  out.tokens = tokens_of(*result, stitcher::samples_to_ms(from), s.decode_count);
  out.text = std::move(result->text);
  return out;
}

void recheck_decode_result(WindowedSession& s, const stitcher::Decoded& result, std::uint64_t start_sample, bool finishing,
                           double span_seconds, double deadline_seconds) {
  std::unique_ptr<name_check::HookCapture> capture = name_check::take_capture();
  if (!capture || !result.words) return;
  name_check::NameCheckState& stats = s.name_checks;
  std::optional<double> budget;
  if (finishing || s.stop_decode_flag) {
    budget = std::max(std::max(s.stop_decode_ms * 0.15, 50.0) - stats.ms_after_stop, 0.0);
  } else {
    bool skipped = false;
    if (s.cost_model) {
      std::lock_guard lock(s.cost_model->mutex);
      skipped = s.cost_model->stepped_down || s.cost_model->dropout_off;
    }
    if (!skipped) {
      budget = span_seconds * 0.2 * 1000.0;
      if (s.recording_clock)
        if (const auto now = s.recording_clock()) budget = std::min(*budget, (deadline_seconds - *now) * 1000.0);
    }
  }
  if (!budget || *budget <= 0) {
    ++stats.skipped_for_budget;
    return;
  }
  const name_check::NameCheckOutcome outcome = name_check::name_check_run(std::move(capture), *result.words, *budget);
  name_check::collect_name_fixes(stats, outcome, *result.words, stitcher::samples_to_ms(start_sample), finishing || s.stop_decode_flag);
}

}  // namespace vireth::window_join
