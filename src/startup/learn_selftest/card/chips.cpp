// The card chips self-test (see chips.h).
#include "startup/learn_selftest/card/chips.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/card_chips.h"
#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/shortcuts.h"
#include "startup/learn_selftest/targets.h"
#include "text/shape/ask_task.h"
#include "text/shape/follow_up_chips.h"
#include "text/ascii_chars.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {

namespace {
using namespace std::chrono_literals;

constexpr std::string_view kChipsQuestion = "Self-test question";
constexpr std::string_view kChipsWarmUpAnswer = "Warm-up.";
constexpr std::string_view kChipsPrefix = "Card self-test: ";
constexpr std::uint64_t kChipsFirstReady = 20000, kChipsStepReady = 2500;
constexpr auto kChipsFrontPoll = 100ms;
constexpr auto kChipsFrontWait = 3s;
constexpr auto kChipsReadBackPoll = 40ms;
constexpr auto kChipsReadBackWait = 4s;
constexpr auto kChipsChipsBackPoll = 80ms;
constexpr auto kChipsChipsBackWait = 1500ms;
const std::vector<std::string> kChipsLanguages = {"Spanish", "Portuguese"};

// What the read-back compares: the card's current exchange.
struct CardNow {
  std::string question;
  std::size_t exchanges = 0;  // the earlier ones and the current one
  std::optional<std::string> kind;
  std::vector<std::string> chips;
};

std::optional<CardNow> card_now() {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.card) return std::nullopt;
  return CardNow{slot.card->question, slot.card->thread.size() + 1, slot.card->kind, slot.card->chips};
}

class ChipsRun {
 public:
  ChipsRun(const SelftestHost& host, SelftestTarget target) : host_(host), target_(std::move(target)) {}

  void run(unsigned rounds) {
    answer_card::set_canned_chip_responder(answer_card::ChipResponder(canned_chip_answer));
    open_card(kChipsQuestion, std::string(kChipsWarmUpAnswer));
    const bool ready = wait_card_page_ready(host_, kChipsFirstReady);
    close_card();
    host_.clock->sleep_for(400ms);
    selftest_log(fmt::format("{}chips card page ready={}", kChipsPrefix, ready));
    const auto pointer = read_pointer_position(host_);

    bool stopped = false;
    for (const auto& row : chip_rows()) {
      const auto code = static_cast<std::uint32_t>(results_.size());
      auto& result = results_.emplace_back();
      result.entry.name = chip_row_label(code);
      const auto chips = chip_row_chips(row);
      for (std::uint32_t r = 1; r <= rounds && !stopped; ++r) {
        if (!front_wait()) {
          selftest_log(fmt::format("{}chips: the target window left the front; stopping (front app: {})", kChipsPrefix,
                                   front_application_id(host_)));
          stopped = true;
          break;
        }
        const auto failure = round(row, chips, r);
        ++result.entry.runs;
        if (failure) result.fail(*failure);
        else ++result.entry.ok;
      }
      selftest_log(std::string(kChipsPrefix) + chip_row_line(result));
    }

    answer_card::set_canned_chip_responder(std::nullopt);
    close_card();
    if (pointer)
      run_key_action(host_, KeyAction{.kind = KeyAction::Kind::MoveTo, .x = static_cast<std::int32_t>(std::lround(pointer->x)),
                                      .y = static_cast<std::int32_t>(std::lround(pointer->y))});
    std::uint64_t passes = 0, attempts = 0;
    for (const auto& result : results_) {
      passes += result.entry.ok;
      attempts += result.entry.runs;
    }
    selftest_log(fmt::format("{}chips {} types, {}/{} clicks read back, click to chips back {}", kChipsPrefix, results_.size(), passes,
                             attempts, selftest_stats_line(timings_)));
  }

 private:
  void open_card(std::string_view question, std::string answer) {
    if (!host_.app) return;
    last_request_ = answer_card::show_answer_card(*host_.app, question);
    answer_card::finish_answer(*host_.app, last_request_, std::move(answer), answer_card::kNoNote);
  }
  void close_card() {
    if (host_.app) answer_card::close_answer_card(*host_.app);
  }

  bool front_wait() {
    const auto start = host_.clock->now();
    while (true) {
      if (title_in_front(host_, target_.expected_title)) return true;
      if (host_.clock->now() - start >= kChipsFrontWait) return false;
      host_.clock->sleep_for(kChipsFrontPoll);
    }
  }

  std::optional<std::string> click(std::string_view test_id) {
    return click_chip_element(host_, target_.expected_title, test_id);
  }

  // One round of a row; the failure reason, or none when it passed.
  std::optional<std::string> round(const ChipRow& row, const std::vector<std::string>& chips, std::uint32_t r) {
    close_card();
    host_.clock->sleep_for(200ms);
    const std::string chip(row.chip);
    open_card(fmt::format("{} {} {}", kChipsQuestion, chip, r), card_answer_text(chip, r));
    if (host_.app) (void)answer_card::set_card_chips(*host_.app, last_request_, row.kind, chips, kChipsLanguages);
    if (!wait_card_page_ready(host_, kChipsStepReady)) return "shown";

    const auto before = card_now();
    const std::size_t exchanges = before ? before->exchanges : 0;
    const std::string_view language = chip_round_language(r);
    const std::string expected = chip_request_text(chip, language);
    const auto start = host_.clock->now();

    if (chip != "translate") {
      if (auto failure = click("chip-" + chip)) return failure;
    } else {
      if (auto failure = click("chip-translate")) return failure;
      if (auto failure = click("chip-translate-" + text::ascii_lower(language))) {
        if (*failure == "disabled") return "language_disabled";
        if (*failure == "not_found") return "language_not_found";
        return failure;
      }
    }

    if (auto failure = read_back(expected, exchanges + 1, row.kind, chips)) return failure;

    const std::string back = "chip-" + chip;
    const auto looking = host_.clock->now();
    while (true) {
      if (const auto probe = selftest_probe_page(host_); probe && probe->card && card_visible()) {
        const bool found = std::ranges::any_of(probe->buttons, [&](const PageButton& b) { return b.t == back && !b.d; });
        if (found) {
          timings_.push_back(static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::milliseconds>(host_.clock->now() - start).count()));
          return std::nullopt;
        }
      }
      if (host_.clock->now() - looking >= kChipsChipsBackWait) return "page";
      host_.clock->sleep_for(kChipsChipsBackPoll);
    }
  }

  // The four stages in order, each only once the one before holds; the first that still fails
  // after 4 s.
  std::optional<std::string> read_back(const std::string& question, std::size_t exchanges, std::string_view kind,
                                       const std::vector<std::string>& chips) {
    const auto start = host_.clock->now();
    while (true) {
      const auto now = card_now();
      std::optional<std::string> failing;
      if (!now || now->question != question) failing = "question";
      else if (now->exchanges != exchanges) failing = "thread";
      else if (now->kind != std::optional<std::string>(std::string(kind))) failing = "kind";
      else if (now->chips != chips) failing = "chips";
      if (!failing) return std::nullopt;
      if (host_.clock->now() - start >= kChipsReadBackWait) return failing;
      host_.clock->sleep_for(kChipsReadBackPoll);
    }
  }

  bool card_visible() const {
    if (!host_.panels) return false;
    const auto visible = host_.panels->is_visible(kCardWindow);
    return visible && *visible;
  }

  const SelftestHost& host_;
  SelftestTarget target_;
  std::uint64_t last_request_ = 0;
  std::vector<ChipRowResult> results_;
  std::vector<std::uint64_t> timings_;
};

}  // namespace

const std::vector<ChipRow>& chip_rows() {
  static const std::vector<ChipRow> rows = {
      {"another", "joke", {"another", "translate"}},
      {"shorter", "poem", {"another", "shorter", "warmer", "translate"}},
      {"more_formal", "writing", {"shorter", "more_formal", "warmer", "translate"}},
      {"warmer", "wish", {"another", "shorter", "warmer", "translate"}},
      {"simpler", "explain", {"simpler", "example"}},
      {"example", "howto", {"simpler", "example"}},
      {"five_more", "brainstorm", {"five_more", "shorter"}},
      {"translate", "riddle", {"another", "translate"}},
  };
  return rows;
}

std::string chip_row_label(std::uint32_t code) {
  const auto& rows = chip_rows();
  return code < rows.size() ? fmt::format("chip {}", rows[code].chip) : std::string("chip unknown");
}

std::vector<std::string> chip_row_chips(const ChipRow& row) {
  std::vector<std::string> own;
  if (const auto kind = text::shape::answer_kind_from_name(row.kind))
    for (const auto chip : text::shape::chips_for_answer_kind(*kind)) own.emplace_back(text::shape::chip_id(chip));
  return std::ranges::find(own, row.chip) != own.end() ? own : row.fallback;
}

std::string_view chip_round_language(std::uint32_t round) { return round % 2 == 1 ? "Spanish" : "Portuguese"; }

std::string chip_request_text(std::string_view chip, std::string_view language) {
  const auto kind = text::shape::chip_kind_from_id(chip);
  if (!kind) return {};
  return text::shape::follow_up_chip_texts(*kind, std::string(language));
}

std::string canned_chip_answer(std::string_view request) {
  std::size_t letters = 0;
  for (std::size_t at = 0; at < request.size();) {
    const auto c = text::decode_char(request, at);
    if (text::is_alphabetic(c.ch)) ++letters;
    at += c.len;
  }
  return fmt::format("Canned follow-up answer ({} letters asked).", letters);
}

void ChipRowResult::fail(std::string_view reason) {
  const auto it = std::ranges::find(failures, reason, &std::pair<std::string, std::uint32_t>::first);
  if (it != failures.end()) ++it->second;
  else failures.emplace_back(std::string(reason), 1);
}

std::string chip_row_line(const ChipRowResult& row) {
  std::string line = row.entry.runs ? fmt::format("{} {}/{}", row.entry.name, row.entry.ok, row.entry.runs)
                                    : fmt::format("{} not_run", row.entry.name);
  if (row.failures.empty()) return line;
  std::string parts;
  for (const auto& [reason, count] : row.failures) {
    if (!parts.empty()) parts += ", ";
    parts += fmt::format("{} {}", reason, count);
  }
  return line + " (failed: " + parts + ")";
}

void run_card_chips_selftest(const SelftestHost& host) {
  const unsigned rounds = card_selftest_rounds();
  const auto target = open_selftest_target(host);
  if (!target) {
    selftest_log("Card self-test: chips not_run=all (the target window is not in front)");
    return;
  }
  selftest_log(fmt::format("Card self-test: chips target={} rounds={}", target->name, rounds));
  ChipsRun(host, *target).run(rounds);
}

}  // namespace vireth::learn_selftest
