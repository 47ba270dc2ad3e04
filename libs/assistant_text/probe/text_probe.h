// The probe of the text library: any text function run by name on one text with named options,
// its result given as JSON (the `textprobe` tool prints it). Each module of the library lists its
// own probe functions; `probe_functions` gathers them.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireth::text::probe {

enum class OptionKind { Integer, Number, Text, Flag };

// One option a probe function takes, given on the command line as "--name value" ("--name" alone
// for a flag); a text option may be given more than once.
struct ProbeOption {
  std::string_view name;
  OptionKind kind;
  std::string_view meaning;
};

// The options of one call, each checked against its kind before the function runs.
class ProbeArgs {
 public:
  std::optional<std::int64_t> integer(std::string_view name) const;
  std::optional<double> number(std::string_view name) const;
  std::optional<std::string> text(std::string_view name) const;  // the last one given
  std::vector<std::string> texts(std::string_view name) const;    // every one given, in order
  bool flag(std::string_view name) const;

  // Adds one given option; an error names what is wrong with it.
  std::expected<void, std::string> add(const ProbeOption& option, std::string value);

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

using ProbeResult = std::expected<nlohmann::json, std::string>;

struct ProbeFunction {
  std::string_view name;
  std::string_view takes;  // what the text is ("a question", "a number")
  std::span<const ProbeOption> options;
  ProbeResult (*run)(std::string_view text, const ProbeArgs& args);
};

// The probe functions of each module, and all of them.
std::span<const ProbeFunction> evaluate_probes();
std::span<const ProbeFunction> shape_probes();
std::span<const ProbeFunction> fold_probes();
std::span<const ProbeFunction> screen_probes();
std::span<const ProbeFunction> talk_probes();
std::span<const ProbeFunction> ask_text_probes();
std::span<const ProbeFunction> vetting_probes();
std::span<const ProbeFunction> talk2_probes();
std::span<const ProbeFunction> answer_table_probes();
std::vector<ProbeFunction> probe_functions();

// Runs the function `name` on `text` with the options given as command-line words ("--now",
// "1767225600", "--allow-x"); an error names an unknown function, an unknown option or a value
// that does not read.
ProbeResult run_probe(std::string_view name, std::string_view text, std::span<const std::string> options);

// The usage text: every function with what it takes and its options.
std::string probe_usage();

// The same over another library's probe functions (the knowledge probe's).
ProbeResult run_probe_of(std::span<const ProbeFunction> functions, std::string_view name, std::string_view text,
                         std::span<const std::string> options);
std::string probe_usage_of(std::span<const ProbeFunction> functions, std::string_view program);

}  // namespace vireth::text::probe
