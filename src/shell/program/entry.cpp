// The program's first steps before the application builder takes over.
#include "shell/program/entry.h"

#include "startup/learn_selftest/selection.h"
#include "text/utf8_chars.h"

namespace vireth::entry {

bool is_deep_link_argument(std::string_view argument) {
  if (argument.size() < kDeepLinkPrefix.size()) return false;
  for (std::size_t i = 0; i < kDeepLinkPrefix.size(); ++i) {
    char c = argument[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kDeepLinkPrefix[i]) return false;
  }
  return true;
}

bool is_deep_link_launch(const std::vector<std::string>& args) {
  return args.size() == 2 && is_deep_link_argument(args[1]);
}

std::optional<std::string> learn_selftest_from(const char* value) {
  if (!value) return std::nullopt;
  const std::string_view text(value);
  if (!text::is_valid_utf8(text) || text::trim_white_space(text).empty()) return std::nullopt;
  return std::string(text);
}

cli::ParseOutcome command_line_record(const std::vector<std::string>& args, const char* env_value) {
  cli::CliArgs record;
  if (!is_deep_link_launch(args)) {
    auto parsed = cli::parse_command_line(args);
    if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) return *exit;
    record = std::get<cli::CliArgs>(std::move(parsed));
  }
  if (!record.learn_selftest) record.learn_selftest = learn_selftest_from(env_value);
  return record;
}

bool names_app_selftest(std::string_view targets) { return learn_selftest::needs_application(targets); }

bool is_headless(const cli::CliArgs& args) {
  if (args.transcribe_file || args.list_devices || args.list_models) return true;
  if (args.learn_selftest) return !names_app_selftest(*args.learn_selftest);
  return false;
}

}  // namespace vireth::entry
