// The command line: the record `CliArgs` that every start-up step reads by field name, and the
// parser that fills it (options, value names, help texts, conflicts and requirements).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vireth::cli {

// Flags are false unless given; every other field is absent unless given. No option has a default.
struct CliArgs {
  bool start_hidden = false;
  bool launched_at_login = false;
  bool no_tray = false;
  bool toggle_transcription = false;
  bool toggle_post_process = false;
  bool toggle_command = false;
  bool cancel = false;
  bool debug = false;
  std::optional<std::string> transcribe_file;  // an operating-system path, taken unchanged
  std::optional<std::string> model;
  std::optional<std::uint64_t> device_index;
  bool list_devices = false;
  std::optional<std::string> learn_selftest;
  bool list_models = false;
  std::optional<std::uint64_t> repeat;
  bool json = false;
  bool stream = false;
  bool windows_stored = false;
  bool pieces_stored = false;
  bool pieces = false;
  bool windows = false;
  std::optional<std::uint64_t> c_windows;
  std::optional<std::uint64_t> c_repairs;
  bool c_hook = false;
  std::optional<std::uint64_t> pieces_merge;
  std::optional<double> abort_test;
  bool speed_table = false;
  bool end_pad = false;
  bool repair_endings = false;
  std::optional<std::string> replay;
  std::optional<std::string> replay_line;
  std::optional<double> replay_pace;
  std::optional<std::string> replay_throttle;
  std::optional<double> replay_prior;
  bool replay_no_guard = false;
  std::optional<double> seg_soft_max;
  std::optional<double> seg_floor_db;
  std::optional<std::string> names;  // an operating-system path
  bool no_name_check = false;

  bool operator==(const CliArgs&) const = default;
};

inline constexpr const char* kCommandName = "vireth";
inline constexpr const char* kAboutText = "Vireth - Speech to Text";

// What the parser made of an argument list: the record, or the text to print and the status to
// exit with (help on standard output with 0, a rejected command line on standard error with 2).
struct ParseExit {
  int status = 0;
  std::string text;
  bool to_stdout = false;
};
using ParseOutcome = std::variant<CliArgs, ParseExit>;

// Parses `args`, whose first element is the program name.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

}  // namespace vireth::cli
