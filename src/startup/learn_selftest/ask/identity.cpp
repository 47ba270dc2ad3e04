// The Identity self-test (see identity.h).
#include "startup/learn_selftest/ask/identity.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "assistant/answer_card/card.h"
#include "assistant/ask/headless.h"
#include "assistant/ask/pipeline.h"
#include "assistant/write/write_command.h"
#include "assistant/write/writer.h"
#include "audio/voice/text/reading_text.h"
#include "dictation/spoken_command/capture.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/ask/convs.h"
#include "text/markdown.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kCardSettle = 200ms;
constexpr auto kAnswerSettle = 300ms;

json copy_html(const std::string& text) {
  auto html = text::markdown_copy_html(text);
  return html ? json(std::move(*html)) : json(nullptr);
}

// The editor check once for the whole test; none without one.
std::optional<command::write::ChatTarget> write_editor_once(const SelftestHost& host) {
  if (!host.runtime || !host.ask) return std::nullopt;
  auto editor = command::write::block_on_write_check(*host.runtime, host.ask->prepare_editor, host.ask->self_test);
  if (!editor) return std::nullopt;
  return std::move(*editor);
}

struct IdentityRun {
  const SelftestHost& host;
  const ResultFile& file;
  const std::optional<command::write::ChatTarget>& editor;
  std::uint32_t turns = 0, answered = 0;

  void write_turn(json record, const std::string& text, runtime::Clock::time_point start) {
    if (!editor || !host.app) {
      record["outcome"] = "no_editor";
      write_result_record(file, std::move(record));
      return;
    }
    command::write::WriteInput input;
    input.request = text;
    input.app = host.app;
    input.editor = *editor;
    input.american = command::ask::english_style_flag(*host.app);
    const auto written = command::write::write_text(input);
    record["ms"] = ms_since(host, start);
    if (const auto* output = std::get_if<command::write::WriteOutput>(&written)) {
      ++answered;
      record["outcome"] = "written";
      record["surfaces"] = written_surfaces(output->text);
    } else {
      record["outcome"] = std::string(command::command_outcome_name(std::get<command::OutcomeCode>(written)));
    }
    write_result_record(file, std::move(record));
  }

  void card_turn(json record, const json& turn, const std::string& text, runtime::Clock::time_point start) {
    const auto before = answer_card_snapshot();
    answer_card::capture_card_answers(true);
    std::string name;
    if (turn.is_object() && turn.contains("about") && turn["about"].is_string()) {
      const auto result = host.ask ? command::ask::run_ask(*host.ask, text,
                                                           command::ask::AskContext{.text = turn["about"].get<std::string>()})
                                   : command::CommandResult{.outcome = command::outcome::kEditorNotSetUp};
      name = command::command_outcome_name(result.outcome);
    } else {
      const auto result = host.run_spoken_command(text, command::kTalkTalkKey);
      name = command::command_outcome_name(result.outcome);
      if (name != "answered") record["reply"] = result.reply ? json(*result.reply) : json(nullptr);
    }
    record["outcome"] = name;
    if (name == "answered" || name == "write_no_field") {
      if (auto answer = wait_for_new_answer(host, before.has_value(), before ? before->answer_id : 0)) {
        ++answered;
        host.clock->sleep_for(kAnswerSettle);
        if (auto again = answer_card_snapshot()) answer = std::move(again);
        record["surfaces"] = collect_answer_surfaces(*answer, answer_card::take_captured_answers());
      }
    }
    answer_card::capture_card_answers(false);
    record["ms"] = ms_since(host, start);
    write_result_record(file, std::move(record));
  }

  void play(const json& conversation) {
    const std::string id = string_field(conversation, "id");
    const json group = conversation.is_object() && conversation.contains("group") ? conversation["group"] : json(nullptr);
    const auto conversation_turns = turns_of(conversation);
    const std::uint64_t runs = identity_runs(conversation);
    for (std::uint64_t run = 0; run < runs; ++run) {
      close_card(host);
      host.clock->sleep_for(kCardSettle);
      for (std::size_t number = 0; number < conversation_turns.size(); ++number) {
        const json& turn = conversation_turns[number];
        const std::string text = string_field(turn, "text");
        ++turns;
        const auto start = host.clock->now();
        json record = {{"id", id}, {"group", group}, {"run", run}, {"turn", number}, {"q", text}};
        if (turn.is_object() && turn.value("write", json(false)) == json(true))
          write_turn(std::move(record), text, start);
        else
          card_turn(std::move(record), turn, text, start);
      }
    }
  }
};

}  // namespace

std::uint64_t identity_runs(const json& conversation) {
  if (!conversation.is_object()) return 1;
  const auto it = conversation.find("runs");
  if (it == conversation.end()) return 1;
  if (it->is_number_unsigned() || it->is_number_integer()) {
    const auto runs = it->get<std::int64_t>();
    return runs > 0 ? static_cast<std::uint64_t>(runs) : 1;
  }
  if (it->is_number_float()) {
    const double runs = it->get<double>();
    if (runs >= 1 && runs < 1e9 && std::floor(runs) == runs) return static_cast<std::uint64_t>(runs);
  }
  return 1;
}

json written_surfaces(const std::string& text) { return {{"show", text}, {"copy", copy_html(text)}}; }

json collect_answer_surfaces(const CardSnapshot& card, const std::vector<std::string>& frames) {
  json history = nullptr;
  if (card.history_id)
    if (const auto& row = answer_card::card_host().history_row)
      if (const auto entry = row(*card.history_id))
        history = {{"text", entry->post_processed_text ? *entry->post_processed_text : entry->transcription_text},
                   {"thread", entry->thread ? json(*entry->thread) : json(nullptr)}};
  return {{"show", card.answer},
          {"frames", frames},
          {"listen", voice::prepare_reading_text(card.answer)},
          {"copy", copy_html(card.answer)},
          {"insert_html", text::markdown_to_html(card.answer)},
          {"history", std::move(history)},
          {"context", answer_card::answer_card_context()}};
}

void run_identity_selftest(const SelftestHost& host) {
  const ResultFile file = open_result_file();
  const auto conversations = read_selftest_array(kConvsEnv);
  const auto editor = write_editor_once(host);
  IdentityRun run{host, file, editor};
  for (const auto& conversation : conversations) run.play(conversation);
  close_card(host);
  selftest_log(fmt::format("Identity self-test: turns {}, answered {}", run.turns, run.answered));
}

}  // namespace vireth::learn_selftest
