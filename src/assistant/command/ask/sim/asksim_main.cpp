// asksim "question" [--locale X] [--server URL]: one question through the Ask pipeline, headless,
// with a chat server at a loopback address as the AI editor; prints the outcome, the card's
// events, the card's answer and the log lines.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assistant/answer_card/card.h"
#include "assistant/command/ask/ask_locale.h"
#include "assistant/command/ask/sim/ask_sim.h"
#include "assistant/command/outcome.h"
#include "core/logging/log.h"

int main(int argc, char** argv) {
  using namespace vireth;
  std::optional<std::string> question, locale, server;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--locale" || arg == "--server") && i + 1 < argc) {
      (arg == "--locale" ? locale : server) = argv[++i];
    } else if (!question && !arg.starts_with("--")) {
      question = arg;
    } else {
      std::fprintf(stderr, "usage: asksim \"question\" [--locale X] [--server URL]\n");
      return 2;
    }
  }
  if (!question) {
    std::fprintf(stderr, "usage: asksim \"question\" [--locale X] [--server URL]\n");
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
  {
    command::ask::sim::AskSim sim(folder, server);
    result = sim.ask(*question);
    events = sim.events();
  }
  std::printf("outcome %s\n", std::string(command::command_outcome_name(result.outcome)).c_str());
  for (const auto& event : events) std::printf("event %s\n", event.c_str());
  {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.card && !slot.card->answer.empty()) std::printf("answer %s\n", slot.card->answer.c_str());
  }
  for (const auto& line : lines.records()) std::printf("log %s %s\n", line.target.c_str(), line.message.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
