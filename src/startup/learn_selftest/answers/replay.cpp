// The Ask replay self-test (see replay.h).
#include "startup/learn_selftest/answers/replay.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>

#include "assistant/ask/pipeline.h"
#include "startup/learn_selftest/runner.h"
#include "text/talk/request_kind.h"

namespace vireth::learn_selftest {
namespace {

std::string text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The file's bytes; none when the variable is not set or the file cannot be read.
std::optional<std::string> replay_file_bytes() {
  const char* path = std::getenv(kReplayFileEnv);
  std::error_code error;
  if (!path || std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

command::ask::ReplayInput replay_input_from(const nlohmann::json& file) {
  command::ask::ReplayInput replay;
  replay.question = text_of(file, "question");
  if (!file.is_object()) return replay;
  if (const auto previous = file.find("previous"); previous != file.end() && previous->is_string())
    replay.previous = text::talk::answer_kind_from_name(previous->get<std::string>());
  const auto thread = file.find("thread");
  if (thread == file.end() || !thread->is_array()) return replay;
  for (const auto& turn : *thread)
    replay.turns.push_back({text_of(turn, "question"), text_of(turn, "answer"), replay.turns.size() + 1});
  return replay;
}

nlohmann::json replay_record(const std::expected<command::ask::ReplayedExchange, command::OutcomeCode>& replayed) {
  if (!replayed) return {{"error", "no_editor"}};
  return {{"first", replayed->first},
          {"now", replayed->now.answer},
          {"now_fallback", replayed->now.fallback},
          {"now_retried", replayed->now.retried},
          {"s27_retry", replayed->retried}};
}

void run_replay_selftest(const SelftestHost& host) {
  const auto bytes = replay_file_bytes();
  if (!bytes) {
    selftest_log("Replay self-test: not_run (no VIRETH_SELFTEST_REPLAY)");
    return;
  }
  const auto file = nlohmann::json::parse(*bytes, nullptr, false);
  if (file.is_discarded()) {
    selftest_log("Replay self-test: not_run (unreadable)");
    return;
  }
  const auto replay = replay_input_from(file);
  const auto replayed = host.ask ? command::ask::replay_ask_exchange(*host.ask, replay)
                                 : std::expected<command::ask::ReplayedExchange, command::OutcomeCode>(
                                       std::unexpect, command::outcome::kEditorNotSetUp);
  if (const auto out = open_result_file_if_set()) {
    const std::string line = replay_record(replayed).dump() + "\n";
    (void)std::fwrite(line.data(), 1, line.size(), out.get());
  }
  selftest_log("Replay self-test: done");
}

}  // namespace vireth::learn_selftest
