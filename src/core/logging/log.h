// The logging core every module writes through: a target per module ("vireth_app_lib::settings"),
// five levels, and two outputs with a filter each: the console (standard output, or standard
// error in a headless run), filtered by the environment variable VIRETH_LOG (info and above when
// it is unset), and the log file "vireth.log" in the log folder, filtered by the file level
// (info unless set otherwise) and rotated at 1,000,000 bytes. An in-memory capture serves tests.
//
// Use:   inline constexpr std::string_view kLogTarget = "vireth_app_lib::settings";
//        VIRETH_INFO(kLogTarget, "Loaded {} bindings", n);
// Tests: vireth::log::Capture capture;  ...  EXPECT_TRUE(capture.contains(Level::warn, target, "…"));
//
// Thread rules: every function here may be called from any thread at any time, before or after
// init(). Records written before init() go to the console (standard error) only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/logging/log_file.h"

namespace vireth::log {

enum class Level : std::uint8_t { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR": the word written in every log line.
std::string_view level_name(Level level);

// Reads "trace" … "error" in any letter case; anything else gives nothing.
std::optional<Level> parse_level(std::string_view word);

// A value from outside the program (a link, a file name, a window title, model metadata) as it
// may appear inside a record: line feed, carriage return and tab become \n, \r and \t, the other
// control characters (C0, DEL and C1: U+0000 to U+001F, U+007F to U+009F) \u{NN} with the code
// point in hexadecimal, and each byte that is not part of well-formed UTF-8 \xNN; all else is
// kept. Such a value can then neither end a log line nor forge one, nor send a terminal control
// sequence.
//   VIRETH_DEBUG(kLogTarget, "Deep link received: {}", log::escaped(link));
std::string escaped(std::string_view text);

// Name of the environment variable that filters the console, read once. Its value is a comma-separated
// list of directives, each a level word ("off" too), a target, or "target=level"; the longest
// matching target prefix decides, a target no directive matches is not shown, and a list without a
// usable directive shows errors only, e.g. "info,vireth_app_lib::settings=trace". An optional "/"
// ends the list: the pattern after it (RE2 syntax) must match a message for it to be shown. The
// variable never affects the log file.
inline constexpr std::string_view kLevelEnvVar = "VIRETH_LOG";

// Targets whose records reach the log file only at warn and error level, with their sub-paths
// (the target followed by "::"): the keyboard simulation and the ONNX speech models.
inline constexpr std::string_view kNoisyFileTargets[] = {"vireth_platform::keyboard", "onnx_speech"};

struct Options {
  bool console = true;                             // write records to the console
  std::optional<std::filesystem::path> log_dir;    // the log file "vireth.log" inside; none: no file
  Level level = Level::info;                       // the file level (set_file_level)
  bool console_on_stderr = false;                  // the console is standard error (headless runs)
};

// Starts or restarts the outputs. The log folder is created 0700 and the file 0600 when missing;
// a file already at the size limit is rotated. Fails with a message when the folder or the file
// cannot be opened; the console still works.
std::expected<void, std::string> init(const Options& options);

// The file level: records more verbose than it do not reach the log file; none: nothing does.
// A record logged during a change is filtered with the old or the new level.
void set_file_level(std::optional<Level> level);

// When VIRETH_LOG is set but does not parse, the warning to log about it (the value is then
// ignored); nothing when it is unset, blank or valid.
std::optional<std::string> env_filter_problem();

// A text transform applied to every message before it reaches a sink (the home-folder mask).
// Must be thread-safe; nullptr removes it.
using MessageMask = std::string (*)(std::string_view);
void set_message_mask(MessageMask mask);

// Whether a record of this target and level reaches any output (a live Capture counts).
bool enabled(std::string_view target, Level level);

// Writes one record; the caller has checked enabled(). Lines look like
// "[2026-01-31][09:15:02][vireth_app_lib::settings][INFO] message" with the time in UTC.
void write(std::string_view target, Level level, std::string_view message);

// Flushes the log file.
void flush();

// One record as a Capture holds it (message after the mask).
struct Record {
  Level level;
  std::string target;
  std::string message;
  bool operator==(const Record&) const = default;
};

// While alive, receives every record of every thread at `min_level` or above, whatever the level
// filter says. Captures nest; each sees the records written during its own lifetime.
class Capture {
 public:
  explicit Capture(Level min_level = Level::trace);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  // Records of one target only.
  std::vector<Record> records(std::string_view target) const;
  bool contains(Level level, std::string_view target, std::string_view message) const;
  void clear();

  struct State;  // defined in log.cpp

 private:
  State* state_;
};

}  // namespace vireth::log

#define VIRETH_LOG(level, target, ...)                                            \
  do {                                                                            \
    if (::vireth::log::enabled((target), (level)))                                \
      ::vireth::log::write((target), (level), ::fmt::format(__VA_ARGS__));        \
  } while (false)

#define VIRETH_TRACE(target, ...) VIRETH_LOG(::vireth::log::Level::trace, target, __VA_ARGS__)
#define VIRETH_DEBUG(target, ...) VIRETH_LOG(::vireth::log::Level::debug, target, __VA_ARGS__)
#define VIRETH_INFO(target, ...) VIRETH_LOG(::vireth::log::Level::info, target, __VA_ARGS__)
#define VIRETH_WARN(target, ...) VIRETH_LOG(::vireth::log::Level::warn, target, __VA_ARGS__)
#define VIRETH_ERROR(target, ...) VIRETH_LOG(::vireth::log::Level::error, target, __VA_ARGS__)
