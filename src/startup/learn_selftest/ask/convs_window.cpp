// The windowed conversations test (see convs.h): each turn through the Talk key, the card's
// microphone or its text box, with an empty scratch document in front; then the highlight cases.
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "assistant/answer_card/card.h"
#include "startup/learn_selftest/eval_channel.h"
#include "startup/learn_selftest/selection.h"
#include "startup/learn_selftest/ask/ask.h"
#include "startup/learn_selftest/ask/convs.h"
#include "startup/learn_selftest/ask/highlight.h"
#include "startup/learn_selftest/ask/scratch.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kConvsStartPause = 4s;
constexpr auto kReadyPoll = 300ms;
constexpr auto kReadyLimit = 60s;
constexpr auto kAfterWarmUp = 800ms;
constexpr auto kBetweenConversations = 400ms;
constexpr std::uint8_t kWarmUpOrigin = 2;
constexpr std::string_view kRootChildren =
    "return (document.getElementById('root') || {}).childElementCount || 0;";

// The card's page has drawn its root; true when the last evaluation gave any value.
bool card_page_ready(const SelftestHost& host) {
  if (host.app) {
    const auto request = answer_card::show_answer_card(*host.app, "warm-up");
    answer_card::finish_answer(*host.app, request, std::string("Ready."), kWarmUpOrigin);
  }
  const auto start = host.clock->now();
  for (;;) {
    const auto value = evaluate_in_window(host, answer_card::kCardLabel, kRootChildren);
    if (value && value->is_number() && value->get<double>() >= 1) return true;
    if (host.clock->now() - start >= kReadyLimit) return evaluate_in_window(host, answer_card::kCardLabel, kRootChildren).has_value();
    host.clock->sleep_for(kReadyPoll);
  }
}

std::string text_of(const json& turn) {
  return turn.is_object() && turn.contains("text") && turn["text"].is_string() ? turn["text"].get<std::string>() : std::string();
}

}  // namespace

AskWay conversation_route(std::size_t conversation, std::size_t turn, const json& via) {
  if (turn == 0) return AskWay::Talk;
  if (via.is_string() && via.get<std::string>() == "typed") return AskWay::Typed;
  return (conversation + turn) % 3 == 0 ? AskWay::Mic : AskWay::Talk;
}

void run_convs_selftest(const SelftestHost& host) {
  (void)host.create_keyboard();
  const std::int32_t pid = ::getpid();
  const ResultFile file = open_result_file();
  host.clock->sleep_for(kConvsStartPause);
  selftest_log(fmt::format("Convs self-test: card page ready {}", card_page_ready(host)));
  close_card(host);
  host.clock->sleep_for(kAfterWarmUp);
  const auto target = open_scratch_document(host, fmt::format("s27-ask-conv-{}", pid), "");
  if (!target) return selftest_log("Convs self-test: not_run (the editor did not open)");
  const char* ids_value = std::getenv(kConvIdsEnv);
  const auto ids = selection_words(ids_value ? ids_value : "");
  std::uint32_t turns = 0, answered = 0, errors = 0;
  const auto conversations = read_selftest_array(kConvsEnv);
  for (std::size_t c = 0; c < conversations.size(); ++c) {
    const json& conversation = conversations[c];
    const std::string id = conversation.is_object() && conversation.contains("id") && conversation["id"].is_string()
                               ? conversation["id"].get<std::string>()
                               : std::string();
    if (!ids.empty() && std::ranges::find(ids, id) == ids.end()) continue;
    close_card(host);
    host.clock->sleep_for(kBetweenConversations);
    if (!bring_scratch_document_front(host, *target)) {
      ++errors;
      continue;
    }
    const json turns_value = conversation.is_object() && conversation.contains("turns") && conversation["turns"].is_array()
                                 ? conversation["turns"]
                                 : json::array();
    for (std::size_t j = 0; j < turns_value.size(); ++j) {
      const json& turn = turns_value[j];
      const std::string text = text_of(turn);
      const AskWay route = conversation_route(c, j, turn.is_object() && turn.contains("via") ? turn["via"] : json());
      const std::string_view route_name = route == AskWay::Dictate ? "" : ask_way_name(route);
      ++turns;
      const auto result = route == AskWay::Typed ? ask_input_selftest(host, *target, text)
                                                 : ask_mic_selftest(host, *target, route, text);
      if (!result) {
        ++errors;
        write_result_record(file, {{"id", id}, {"turn", j}, {"via", route_name}, {"q", text}, {"error", result.error()}});
        break;
      }
      ++answered;
      write_result_record(file, {{"id", id},
                                 {"turn", j},
                                 {"via", route_name},
                                 {"q", text},
                                 {"answer", result->card.answer},
                                 {"thread", result->card.thread},
                                 {"source", result->card.source ? json(*result->card.source) : json(nullptr)},
                                 {"ms", result->ms},
                                 {"keyboard_back", route == AskWay::Typed ? json(result->keyboard_back.value_or(false))
                                                                          : json(nullptr)}});
    }
  }
  HighlightTally highlight;
  run_highlight_cases(host, desktop_highlight_steps(host), file, read_selftest_array(kHighlightCasesEnv), highlight);
  errors += highlight.errors;
  close_card(host);
  selftest_log(fmt::format("Convs self-test: turns {}, answered {}, errors {}; highlight cases {}/{}", turns, answered, errors,
                           highlight.passes, highlight.cases));
}

}  // namespace vireth::learn_selftest
