// The conversation self-tests (see convs.h).
#include "startup/learn_selftest/ask/convs.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "assistant/answer_card/card.h"
#include "dictation/spoken_command/capture.h"
#include "startup/learn_selftest/ask/ask.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kCardSettle = 200ms;
constexpr auto kQueryPoll = 100ms;
constexpr int kQueryPolls = 60;
constexpr std::uint8_t kSeededOrigin = 2;

// Until the card has prepared the web-search query of an answer that offers one (at most 6 s).
CardSnapshot with_search_query(const SelftestHost& host, CardSnapshot held) {
  for (int i = 0; i < kQueryPolls && held.searchable && !held.query; ++i) {
    host.clock->sleep_for(kQueryPoll);
    auto again = answer_card_snapshot();
    if (!again) break;
    held = std::move(*again);
  }
  return held;
}

void play_headless_turn(const SelftestHost& host, const ResultFile& file, const std::string& id, std::size_t number,
                        const json& turn, std::uint32_t& turns, std::uint32_t& answered,
                        std::map<std::string, std::uint32_t>& counts) {
  const std::string text = string_field(turn, "text");
  if (turn.is_object() && turn.contains("seed_answer") && turn["seed_answer"].is_string()) {
    if (host.app) {
      const auto request = answer_card::show_answer_card(*host.app, text);
      answer_card::finish_answer(*host.app, request, turn["seed_answer"].get<std::string>(), kSeededOrigin);
    }
    host.clock->sleep_for(kCardSettle);
    write_result_record(file, {{"id", id}, {"turn", number}, {"q", text}, {"outcome", "seeded"}});
    return;
  }
  const auto before = answer_card_snapshot();
  const auto start = host.clock->now();
  const auto result = host.run_spoken_command(text, command::kTalkTalkKey);
  const std::string outcome(command::command_outcome_name(result.outcome));
  ++turns;
  ++counts[outcome];
  std::optional<CardSnapshot> answer;
  if (outcome == "written" || outcome == "answered")
    answer = wait_for_new_answer(host, before.has_value(), before ? before->answer_id : 0);
  json record = {{"id", id}, {"turn", number}, {"q", text}, {"outcome", outcome}, {"ms", ms_since(host, start)}};
  record["via"] = turn.is_object() && turn.contains("via") ? turn["via"] : json(nullptr);
  if (!answer) {
    record["reply"] = result.reply ? json(*result.reply) : json(nullptr);
  } else {
    const auto held = with_search_query(host, std::move(*answer));
    ++answered;
    record["answer"] = held.answer;
    record["thread"] = held.thread;
    record["search"] = held.searchable;
    record["query"] = held.query ? json(*held.query) : json(nullptr);
  }
  write_result_record(file, std::move(record));
}

}  // namespace

std::string string_field(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<json> turns_of(const json& conversation) {
  if (!conversation.is_object()) return {};
  const auto it = conversation.find("turns");
  if (it == conversation.end() || !it->is_array()) return {};
  return it->get<std::vector<json>>();
}

std::expected<std::vector<json>, std::string> parse_json_array(std::string_view text) {
  json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string("not one JSON value"));
  if (!value.is_array()) return std::unexpected(std::string("not an array"));
  return value.get<std::vector<json>>();
}

std::vector<json> read_selftest_array(const char* env_name) {
  const char* path = std::getenv(env_name);
  if (!path) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto values = parse_json_array(text.str());
  return values ? std::move(*values) : std::vector<json>{};
}

std::string fold_spaceless(std::string_view text) {
  std::string out;
  for (const char32_t c : text::to_scalars(text)) {
    if (c == U'\t' || c == U'\n' || c == U'\r' || c == U' ' || c == 0xA0) continue;
    if (c >= U'A' && c <= U'Z') {
      out += static_cast<char>(c - U'A' + U'a');
    } else if (c >= 0xC0) {
      std::string one;
      text::append_char(one, c);
      out += text::lowercase_full(one);
    } else {
      text::append_char(out, c);
    }
  }
  return out;
}

void write_result_record(const ResultFile& file, json record) {
  if (!file) return;
  const std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), file.get());
  std::fflush(file.get());
}

std::string outcome_counts_text(const std::map<std::string, std::uint32_t>& counts) {
  std::string out = "{";
  for (const auto& [name, count] : counts) out += fmt::format("{}\"{}\": {}", out.size() > 1 ? ", " : "", name, count);
  return out + "}";
}

void run_convs_headless_selftest(const SelftestHost& host) {
  const ResultFile file = open_result_file();
  const auto conversations = read_selftest_array(kConvsEnv);
  std::uint32_t turns = 0, answered = 0;
  std::map<std::string, std::uint32_t> counts;
  for (const auto& conversation : conversations) {
    const std::string id = string_field(conversation, "id");
    close_card(host);
    host.clock->sleep_for(kCardSettle);
    const auto conversation_turns = turns_of(conversation);
    for (std::size_t number = 0; number < conversation_turns.size(); ++number)
      play_headless_turn(host, file, id, number, conversation_turns[number], turns, answered, counts);
  }
  close_card(host);
  selftest_log(fmt::format("Convs headless self-test: turns {}, answered in the card {}, outcomes {}", turns, answered,
                           outcome_counts_text(counts)));
}

}  // namespace vireth::learn_selftest
