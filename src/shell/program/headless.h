// The headless command-line modes: list the speech engine's devices and the known models,
// transcribe a WAV file (batch, stored-audio paths, live stream, repeated runs, JSON), the abort
// test and the replay. Results go to standard output, errors and log lines to standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/program/app.h"
#include "models/model_manager/model_info.h"
#include "binding.h"
#include "audio/segmenter/segmenter.h"

namespace vireth::shell {

// Runs the mode the command line asks for; returns the exit code (0, 1 or 2).
int run_cli_mode(App& app);

// The body of the headless thread: runs the mode, unloads the model, flushes the standard
// streams and ends the process with `_exit` (no static destructors under live threads).
[[noreturn]] void run_headless(App& app);

// ---- pieces the modes are made of (tested on their own)

// "index={} kind={} name={} vram={}MB" lines under their heading, or the no-device line.
std::string device_listing(const std::vector<transcribe::binding::BackendDevice>& devices);
// The plain model list with ids padded to the longest.
std::string model_listing(const std::vector<model::ModelInfo>& models);

// The WAV header check: the samples, or the message and the exit code 2.
struct WavFailure {
  std::string message;
};
std::expected<std::vector<float>, WavFailure> read_checked_wav(const std::string& path);

// The switches the stored-audio decode reads, from the command line: --windows-stored and
// --pieces-stored the cut, --end-pad the end decode of 96 000 samples, --repair-endings both
// punctuation repairs. A dictation's session plan sets the same switches.
void set_evaluation_switches(const cli::CliArgs& args);

// The segmenter configuration of --seg-soft-max and --seg-floor-db; none when neither is given.
std::optional<SegmenterConfig> segmenter_config_from(const cli::CliArgs& args);

// The names of a names file: the part before "|" of each line, trimmed; empty and "#" lines skipped.
std::vector<std::string> parse_names_file(std::string_view text);

}  // namespace vireth::shell
