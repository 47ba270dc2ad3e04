// Rolling capture: cut sources, sealing, sending and the consistency check at the stop.
#include "audio/audio_manager/rolling_capture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/logging/log.h"
#include "audio/audio_manager/log_target.h"

namespace vireth::audio {

std::uint64_t fold_samples(std::uint64_t hash, std::span<const float> samples) {
  for (float s : samples) {
    hash ^= std::bit_cast<std::uint32_t>(s);
    hash *= kFnvPrime;
  }
  return hash;
}

std::optional<std::string> rolling_worker_failure(const transcription::RollingHandle& handle) {
  if (!handle.status || !handle.status->failed.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(handle.status->mutex);
  return handle.status->message.value_or("the rolling worker failed");
}

namespace {

double mean_square(std::span<const float> samples) {
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

}  // namespace

RollingCapture::RollingCapture(transcription::RollingHandle handle, bool fixed_windows)
    : source_(fixed_windows ? decltype(source_)(FixedWindows{}) : decltype(source_)(Segmenter())),
      handle_(std::move(handle)) {
  unsealed_.reserve(kRollingReserve);
  if (auto* segmenter = std::get_if<Segmenter>(&source_)) {
    pause_samples_ = segmenter->config().pause_samples.value_or(kPauseSamples);
    segmenter->set_pause_samples(std::nullopt);  // until the worker asks for pause cuts
  }
}

std::size_t RollingCapture::fed() const {
  if (const auto* w = std::get_if<FixedWindows>(&source_)) return w->samples_fed;
  return std::get<Segmenter>(source_).position();
}

void RollingCapture::seal(std::size_t cut, CutKind kind) {
  // A quiet cut where the segment stands (the quiet-window search cuts earlier) is a pause cut.
  const auto* segmenter = std::get_if<Segmenter>(&source_);
  const bool at_pause = segmenter && kind == CutKind::Quiet && cut == sealed_up_to_ + unsealed_.size();
  const std::size_t length = cut - sealed_up_to_;
  std::vector<float> rest;
  rest.reserve(std::max(kRollingReserve, unsealed_.size() - length));
  rest.assign(unsealed_.begin() + static_cast<std::ptrdiff_t>(length), unsealed_.end());
  unsealed_.resize(length);
  std::vector<float> segment = std::move(unsealed_);
  unsealed_ = std::move(rest);
  const bool fixed = std::holds_alternative<FixedWindows>(source_);
  const auto level = fixed ? log::Level::trace : log::Level::debug;
  VIRETH_LOG(level, kManagerLogTarget, "Rolling segment sealed at sample {} ({} cut, {} samples, {} carried over)", cut,
             cut_kind_name(kind), length, unsealed_.size());
  sealed_hash_ = fold_samples(sealed_hash_, segment);
  pause_limit_.reset();
  if (at_pause) {
    pause_limit_ = segmenter->config().quiet_ratio * mean_square(segment);
    VIRETH_DEBUG(kManagerLogTarget, "Rolling segment sealed at a pause, {:.2f}s into the recording", static_cast<double>(cut) / 16000.0);
  }
  sealed_up_to_ = cut;
  auto& counters = *handle_.counters;
  (kind == CutKind::Onset ? counters.onset : kind == CutKind::Quiet ? counters.quiet : counters.forced) += 1;
  if (!handle_.segment_sender) return;
  counters.segments_sent += 1;
  counters.samples_sent += length;
  // A lost segment would leave a hole in the transcript: it is reported at the stop.
  if (!handle_.segment_sender(std::move(segment)))
    failure_ = fmt::format("the rolling worker did not receive the segment sealed at {}", cut);
}

void RollingCapture::take_block(std::span<const float> block) {
  if (failure_) return;
  if (auto worker = rolling_worker_failure(handle_)) {
    failure_ = std::move(worker);
    return;
  }
  const std::size_t held = sealed_up_to_ + unsealed_.size();
  if (fed() != held) {
    failure_ = fmt::format("the segmenter was fed {} samples while the capture held {}", fed(), held);
    return;
  }
  std::optional<Cut> cut;
  if (auto* w = std::get_if<FixedWindows>(&source_)) {
    if (w->samples_fed >= w->next_boundary) {
      cut = Cut{w->next_boundary, CutKind::Forced};
      w->next_boundary += kRollingWindow;
    }
    w->samples_fed += block.size();
  } else {
    auto& segmenter = std::get<Segmenter>(source_);
    const bool pauses = handle_.status && handle_.status->seal_at_pauses.load(std::memory_order_acquire);
    segmenter.set_pause_samples(pauses ? std::optional<std::size_t>(pause_samples_) : std::nullopt);
    cut = segmenter.find_cut(unsealed_, block);
  }
  if (cut) {
    if (cut->position <= sealed_up_to_ || cut->position > held) {
      failure_ = fmt::format("the segmenter cut at {} outside the held samples {}..={}", cut->position, sealed_up_to_,
                             held);
      return;
    }
    seal(cut->position, cut->kind);
    if (failure_) return;
  }
  unsealed_.insert(unsealed_.end(), block.begin(), block.end());
}

RollingResult RollingCapture::check(std::span<const float> s) && {
  auto fail = [&](std::string message) { return std::unexpected(RollingFailure{std::move(message), std::move(handle_)}); };
  if (failure_) return fail(*failure_);
  if (auto worker = rolling_worker_failure(handle_)) return fail(*worker);
  const std::size_t held = sealed_up_to_ + unsealed_.size();
  if (fed() != held) return fail(fmt::format("the segmenter was fed {} samples but the capture accounts for {}", fed(), held));
  const std::size_t m = s.size();
  if (m < held) return fail(fmt::format("the capture saw {} samples but the buffer holds {}", held, m));
  if (fold_samples(kFnvOffsetBasis, s.first(sealed_up_to_)) != sealed_hash_)
    return fail(fmt::format("the sealed segments differ from the buffer's first {} samples", sealed_up_to_));
  if (!unsealed_.empty() &&
      std::memcmp(unsealed_.data(), s.data() + sealed_up_to_, unsealed_.size() * sizeof(float)) != 0)
    return fail(fmt::format("the unsealed samples differ from the buffer at {}..{}", sealed_up_to_, held));
  if (m > held) {
    const bool padding = m == 20000 && held < 16000 &&
                         std::all_of(s.begin() + static_cast<std::ptrdiff_t>(held), s.end(),
                                     [](float v) { return std::bit_cast<std::uint32_t>(v) == 0; });
    if (!padding) return fail(fmt::format("the buffer holds {} samples after the {} the capture saw", m - held, held));
  }
  // The unsealed samples equal the recording's tail up to `held`: they become the tail, with the
  // padding after them, so that the stop does not copy the tail into fresh memory.
  std::vector<float> tail = std::move(unsealed_);
  unsealed_ = {};
  tail.insert(tail.end(), s.begin() + static_cast<std::ptrdiff_t>(held), s.end());
  bool continues_pause = pause_limit_.has_value();
  for (std::size_t at = 0; continues_pause && at < tail.size(); at += 480)
    continues_pause = mean_square(std::span(tail).subspan(at, std::min<std::size_t>(480, tail.size() - at))) < *pause_limit_;
  if (continues_pause)
    VIRETH_DEBUG(kManagerLogTarget, "Rolling tail of {:.2f}s goes on with the pause sealed at {:.2f}s: nothing left to decode",
                 static_cast<double>(tail.size()) / 16000.0, static_cast<double>(sealed_up_to_) / 16000.0);
  return RollingTail{std::move(handle_), std::move(tail), sealed_up_to_, continues_pause};
}

}  // namespace vireth::audio
