// The pre-warm: after start-up and after the selected speech model changes, a background pass
// waits for a quiet moment, gets the model loaded and either runs a short warm-up decode or, when
// this machine's speed for the model is due, measures it and, on mains power, measures the
// decode-cost table and reloads the model on the configuration the table chose.
//
// Thread rules: a pass runs on its own thread and blocks only that thread; passes never overlap
// (a second one waits for the first). A starting dictation or the quit interrupts a running
// measurement through the self-test registry.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "startup/self_test/hosts.h"

namespace vireth::self_test {

inline constexpr std::string_view kClipResource = "self_test_speech.wav";
inline constexpr auto kQuietAfterDictation = std::chrono::seconds(120);
inline constexpr auto kQuietPoll = std::chrono::seconds(5);
inline constexpr auto kLoadPoll = std::chrono::milliseconds(250);
inline constexpr auto kLoadLimit = std::chrono::seconds(300);

// What a pass reads; every pointer must outlive the pass. Filled by `start_prewarm` in
// src/shell/program/self_test_start.cpp.
struct PrewarmContext {
  HostServices services;  // its clock times the waits, the polls and the load
  const platform::Machine* machine = nullptr;  // the power source
  std::filesystem::path resources_dir;
  // The recording manager's answer.
  std::function<bool()> is_recording = [] { return false; };
  // Publishes the session cut plan again after a measurement was stored.
  std::function<void()> refresh_cut_plan = [] {};
  // Now as Unix seconds.
  std::function<std::int64_t()> unix_now;
};

// The set-up's and the model commands' entry: one pass on a new detached thread.
void spawn_prewarm(PrewarmContext context);

// One pass; everything it does goes to the log and into the settings.
void prewarm_and_speed_selftest(const PrewarmContext& context);

// The clip's samples (16-bit PCM, 16 kHz mono, each divided by 32767); another format is an error.
std::expected<std::vector<float>, std::string> load_clip(const std::filesystem::path& resources_dir);

// Decodes the first 3 s of the clip on the loaded model; the whole call's time, or none when it
// was cancelled, a recording was live or the decode failed.
std::optional<std::chrono::milliseconds> warm_up_decode(const PrewarmContext& context, std::span<const float> clip);

}  // namespace vireth::self_test
