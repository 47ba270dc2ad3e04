// audio-bench: microseconds per 30 ms frame of the capture worker's per-frame work on a 48 kHz
// stereo 16-bit stream: input conversion, resampling to 16 kHz, automatic gain and the
// voice-activity detector (Silero model behind the speech gate).
//
// Usage: audio-bench [model.onnx] [seconds of audio]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "audio/audio_toolkit/input_callback.h"
#include "audio/audio_toolkit/input_level.h"
#include "audio/audio_toolkit/resampler.h"
#include "vad/silero_vad.h"
#include "vad/speech_gate.h"

#ifndef VIRETH_VAD_MODEL
#define VIRETH_VAD_MODEL ""
#endif

using namespace vireth::audio;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const std::string model = argc > 1 ? argv[1] : VIRETH_VAD_MODEL;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  constexpr std::uint32_t kRate = 48000;
  constexpr std::size_t kChannels = 2;
  constexpr std::size_t kBlockFrames = 480;  // 10 ms device blocks

  auto vad = vireth::vad::SileroVad::create(model, 0.3f);
  if (!vad) {
    std::fprintf(stderr, "audio-bench: %s\n", vad.error().c_str());
    return 1;
  }
  vireth::vad::SpeechGate gate(std::move(*vad), 15, 15, 2);

  // A tone with noise, switching on and off every second, so the gate runs both ways.
  const std::size_t total = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> input(total * kChannels);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 300.0);
  for (std::size_t i = 0; i < total; ++i) {
    const bool on = (i / kRate) % 2 == 1;
    const double v = (on ? 8000.0 * std::sin(2 * M_PI * 220.0 * double(i) / kRate) : 0.0) + noise(rng);
    input[i * 2] = input[i * 2 + 1] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }

  auto inbox = std::make_shared<CaptureInbox>();
  InputCallback convert(inbox, std::make_shared<EndOfStreamRequest>(), vireth::platform::SampleFormat::I16, kChannels);
  auto resampler = FrameResampler::create(kRate);
  if (!resampler) return 1;
  InputLevel level;

  Clock::duration t_convert{}, t_resample{}, t_gain{}, t_vad{};
  std::size_t frames = 0;
  std::vector<float> gained;
  std::vector<std::vector<float>> pending;
  auto collect = [&](std::span<const float> frame, bool) { pending.emplace_back(frame.begin(), frame.end()); };

  for (std::size_t at = 0; at + kBlockFrames <= total; at += kBlockFrames) {
    auto t0 = Clock::now();
    convert(vireth::platform::InputBlock{input.data() + at * kChannels, kBlockFrames * kChannels});
    auto message = inbox->try_recv_samples();
    auto t1 = Clock::now();
    resampler->push(message->samples, true, collect);
    auto t2 = Clock::now();
    t_convert += t1 - t0;
    t_resample += t2 - t1;
    for (auto& frame : pending) {
      auto a = Clock::now();
      if (!gate.feed_frame(frame)) return 1;
      auto b = Clock::now();
      gained.assign(frame.begin(), frame.end());
      level.process(gained);
      auto c = Clock::now();
      t_vad += b - a;
      t_gain += c - b;
      ++frames;
    }
    pending.clear();
  }
  auto per_frame = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(std::max<std::size_t>(frames, 1));
  };
  std::printf("audio-bench: %zu frames of 30 ms from %.1f s of 48 kHz stereo 16-bit input\n", frames, seconds);
  std::printf("  conversion  %8.2f us/frame\n", per_frame(t_convert));
  std::printf("  resampling  %8.2f us/frame\n", per_frame(t_resample));
  std::printf("  gain        %8.2f us/frame\n", per_frame(t_gain));
  std::printf("  vad         %8.2f us/frame\n", per_frame(t_vad));
  std::printf("  total       %8.2f us/frame (budget 30000)\n", per_frame(t_convert + t_resample + t_gain + t_vad));
  return 0;
}
