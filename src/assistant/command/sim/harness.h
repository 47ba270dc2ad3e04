// One spoken command on the simulated desktop, for the command tools: a scenario (the utterance,
// its kind, the focused field's text and selection, the user's first name, learning on or off)
// read from JSON, a settings store and phrasing memory in a folder of the caller's, a hand-run
// clock for the steps' pauses, and the field, key log and log lines afterwards.
//
// Edits made only of formatting steps are run here through the formatting steps with read-back
// (the command runner wants the AI editor's services, which the harness does not set up); every
// other edit gets the runner's stand-in. The Write command runs as in the application when the
// scenario scripts the language model's replies.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dictation/spoken_command/result.h"
#include "core/json_wire/wire.h"

namespace vireth::command::sim {

struct Scenario {
  std::string utterance;
  std::uint8_t kind = 1;
  std::string app_id = "com.apple.TextEdit";
  std::string field;
  std::string selected;  // a part of `field`; empty: the caret at the end
  std::optional<std::string> first_name;
  bool learn_from_edits = true;
  // The language model's replies, in order, from a loopback chat server of the harness's own;
  // with replies the Write command runs as in the application.
  std::vector<std::string> replies;
};

// Keys "utterance" (required), "kind", "app", "field", "selected", "first_name", "learn_from_edits",
// "replies".
std::expected<Scenario, std::string> parse_scenario(const wire::Json& json);

struct Outcome {
  CommandResult result;
  std::string field;
  std::vector<std::string> keys;
  std::vector<std::string> log;
  std::chrono::nanoseconds fixed_waits{};  // the pauses the steps asked for
  std::chrono::nanoseconds elapsed{};      // real time of the command itself (set-up left out)
};

class CommandSim {
 public:
  // `data_dir` holds the settings store and the phrasing memory; it must stay while this lives.
  explicit CommandSim(std::filesystem::path data_dir);
  ~CommandSim();
  CommandSim(const CommandSim&) = delete;
  CommandSim& operator=(const CommandSim&) = delete;

  Outcome run(const Scenario& scenario);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The outcome as JSON: "result" (the overlay's keys), "field", "keys", "log", "fixed_waits_ms".
wire::OrderedJson outcome_json(const Outcome& outcome);

}  // namespace vireth::command::sim
