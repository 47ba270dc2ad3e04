// The Bench self-test (see bench.h).
#include "startup/learn_selftest/bench.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "assistant/ask/ask_locale.h"
#include "assistant/ask/pipeline.h"
#include "assistant/command/write_checks.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/ask/convs.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"
#include "text/search/web_search.h"
#include "text/talk/request_kind.h"

namespace vireth::learn_selftest {
namespace {

using json = nlohmann::json;

std::optional<std::string> read_set_file(const char* path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Whether the answer card would offer a web search for this answer: always for the table's
// answers, never for the paths that answer from what they know, else the card's own rule.
bool offers_search(std::string_view kind, std::string_view question, std::string_view answer) {
  if (kind == "table") return true;
  static constexpr std::array<std::string_view, 6> kNever = {"about",     "harmful",   "learning",
                                                             "evaluated", "consensus", "cannot_read"};
  if (std::ranges::find(kNever, kind) != kNever.end()) return false;
  return text::search::should_offer_web_search(question, answer, text::talk::classify_request_kind(question));
}

std::uint64_t ms_between(runtime::Clock::time_point from, runtime::Clock::time_point to) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

std::optional<std::string> bench_item_locale(const json& item) {
  std::string lang = string_field(item, "lang");
  if (lang.size() != 2) lang = "en";
  std::string country = string_field(item, "country");
  if (country.size() != 2) return std::nullopt;
  for (char& c : country)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return lang + "-" + country;
}

std::vector<std::string> bench_id_filter(std::string_view value) {
  std::vector<std::string> ids;
  for (const auto piece : text::split_pieces(value, ",")) {
    const auto id = text::trim_white_space(piece);
    if (!id.empty()) ids.emplace_back(id);
  }
  return ids;
}

BenchFirstWords bench_first_words(std::vector<std::uint64_t> ms) {
  if (ms.empty()) return {};
  std::ranges::sort(ms);
  const std::size_t n = ms.size();
  const auto p90 = static_cast<std::size_t>(0.9 * static_cast<double>(n));
  return {ms[std::min(n - 1, n / 2)], ms[std::min(n - 1, p90)], ms.back()};
}

json bench_record(std::string_view id, std::string_view question,
                  const std::optional<command::ask::HeadlessAnswer>& answer, std::uint64_t total_ms) {
  if (!answer) return {{"id", id}, {"error", "no_editor"}, {"total_ms", total_ms}};
  const bool search = offers_search(answer->label, question, answer->answer);
  json query = nullptr;
  if (search)
    if (auto text = text::search::web_search_query(question); !text.empty()) query = std::move(text);
  return {{"id", id},
          {"kind", answer->label},
          {"answer", answer->answer},
          {"first_ms", answer->elapsed},
          {"total_ms", total_ms},
          {"retried", answer->retried},
          {"fallback", answer->fallback},
          {"search", search},
          {"query", std::move(query)}};
}

void BenchTally::add(const std::optional<command::ask::HeadlessAnswer>& answer) {
  ++asked;
  if (!answer) {
    ++empty;
    return;
  }
  if (text::trim_white_space(answer->answer).empty()) ++empty;
  if (answer->answer.find(kHonestLine) != std::string::npos) ++honest;
  if (answer->elapsed != 0) first_words.push_back(answer->elapsed);
}

std::string BenchTally::summary() const {
  const auto times = bench_first_words(first_words);
  return fmt::format("Bench self-test: {} answered, empty {}, honest line {}; first words ms median {} p90 {} max {}",
                     asked, empty, honest, times.median, times.p90, times.max);
}

void run_bench_selftest(const SelftestHost& host) {
  const char* path = std::getenv(kBenchSetEnv);
  if (!path) {
    selftest_log("Bench self-test: not_run (no VIRETH_SELFTEST_SET)");
    return;
  }
  const auto bytes = read_set_file(path);
  if (!bytes) {
    selftest_log("Bench self-test: not_run (the set could not be read)");
    return;
  }
  const auto items = parse_json_array(*bytes);
  if (!items) {
    selftest_log("Bench self-test: not_run (the set is not a JSON array)");
    return;
  }
  const char* ids_value = std::getenv(kBenchIdsEnv);
  const auto filter = bench_id_filter(ids_value ? ids_value : "");
  const auto out = open_result_file_if_set();
  BenchTally tally;
  const bool self_test = host.ask && host.ask->self_test;

  for (const auto& item : *items) {
    const std::string id = string_field(item, "id"), question = string_field(item, "text");
    if (text::trim_white_space(question).empty()) continue;
    if (!filter.empty() && std::ranges::find(filter, id) == filter.end()) continue;
    if (self_test) command::ask::set_locale_override(bench_item_locale(item));

    const auto start = host.clock->now();
    std::optional<command::ask::HeadlessAnswer> answer;
    if (host.ask && command::check_editor_available(host.ask->prepare_editor, host.ask->self_test))
      answer = command::ask::ask_headless(*host.ask, question);
    const std::uint64_t total_ms = ms_between(start, host.clock->now());
    tally.add(answer);
    write_result_record(out, bench_record(id, question, answer, total_ms));
  }

  selftest_log(tally.summary());
}

}  // namespace vireth::learn_selftest
