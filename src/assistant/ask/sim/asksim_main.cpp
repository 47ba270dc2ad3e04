// asksim "question" ["follow-up" ...] [--locale X] [--server URL] [--resources DIR] [--headless]: one question
// through the Ask pipeline, headless, with a chat server at a loopback address as the AI editor; prints the
// outcome, the card's events, the card's answer and the log lines. Further questions are asked in turn on the
// same open card (its conversation), each with its own "outcome" line and the card's answer after it. With --headless the question
// goes through headless Ask instead, which prints its record as one JSON line ("headless …",
// or "headless none" when the editor went away) and shows no card. --resources names the folder
// whose "knowledge" tables (dated facts, established answers, jokes, meaning lists) answer; without it they are
// empty.
#include <cstdio>

#include <nlohmann/json.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "assistant/answer_card/card.h"
#include "assistant/ask/ask_locale.h"
#include "assistant/ask/sim/ask_sim.h"
#include "core/json_wire/wire.h"
#include "dictation/spoken_command/outcome.h"
#include "core/logging/log.h"

namespace {

// The answer the card shows now, if any.
std::optional<std::string> card_answer() {
  auto& slot = vireth::answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.card || slot.card->answer.empty()) return std::nullopt;
  return slot.card->answer;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vireth;
  std::optional<std::string> question, locale, server, resources;
  std::vector<std::string> follow_ups;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      headless = true;
    } else if ((arg == "--locale" || arg == "--server" || arg == "--resources") && i + 1 < argc) {
      (arg == "--locale" ? locale : arg == "--server" ? server : resources) = argv[++i];
    } else if (!arg.starts_with("--")) {
      (question ? follow_ups.emplace_back(arg) : question.emplace(arg));
    } else {
      std::fprintf(stderr, "usage: asksim \"question\" [\"follow-up\" ...] [--locale X] [--server URL] [--resources DIR] [--headless]\n");
      return 2;
    }
  }
  if (!question || (headless && !follow_ups.empty())) {
    std::fprintf(stderr, "usage: asksim \"question\" [\"follow-up\" ...] [--locale X] [--server URL] [--resources DIR] [--headless]\n");
    return 2;
  }
  (void)log::init({.console = false});
  char folder[] = "/tmp/asksim-XXXXXX";
  if (!::mkdtemp(folder)) {
    std::perror("asksim: a data folder");
    return 1;
  }
  if (locale) command::ask::set_locale_override(*locale);
  log::Capture lines(log::Level::debug);
  command::CommandResult result;
  std::vector<std::string> events;
  std::optional<command::ask::HeadlessAnswer> answered;
  {
    std::optional<std::filesystem::path> resource_dir;
    if (resources) resource_dir = std::filesystem::path(*resources);
    // Left to the process's end: an answer task may still be finishing the card when the
    // question's outcome is printed.
    auto* sim = new command::ask::sim::AskSim(folder, server, resource_dir);
    if (headless) {
      answered = sim->ask_headless(*question);
    } else {
      result = sim->ask(*question);
      for (const auto& follow_up : follow_ups) {
        std::printf("outcome %s\n", std::string(command::command_outcome_name(result.outcome)).c_str());
        if (auto answer = card_answer()) std::printf("answer %s\n", answer->c_str());
        result = sim->ask(follow_up);
      }
    }
    events = sim->events();
  }
  if (headless && answered) {
    const nlohmann::ordered_json record = {{"label", answered->label},     {"answer", answered->answer},
                                           {"chips", answered->chips},     {"elapsed", answered->elapsed},
                                           {"retried", answered->retried}, {"fallback", answered->fallback}};
    std::printf("headless %s\n", wire::json_text(record).c_str());
  } else if (headless) {
    std::printf("headless none\n");
  } else {
    std::printf("outcome %s\n", std::string(command::command_outcome_name(result.outcome)).c_str());
  }
  for (const auto& event : events) std::printf("event %s\n", event.c_str());
  if (auto answer = card_answer()) std::printf("answer %s\n", answer->c_str());
  for (const auto& line : lines.records()) std::printf("log %s %s\n", line.target.c_str(), line.message.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
