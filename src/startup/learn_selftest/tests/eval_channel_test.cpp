// Script evaluation over a stand-in page: the page answers each handed-over script with the
// replies a case gives for its nonce, emitted on the application's events as the bridge would.
#include "startup/learn_selftest/eval_channel.h"

#include <gtest/gtest.h>

#include <regex>

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One bus for the whole process: the channel is added to the first one it sees.
events::EventBus& bus() {
  static events::EventBus* made = new events::EventBus;
  return *made;
}

std::uint64_t nonce_in(std::string_view script) {
  const std::string text(script);
  std::smatch sm;
  if (!std::regex_search(text, sm, std::regex("nonce: ([0-9]+)"))) return ~0ULL;
  return std::stoull(sm[1]);
}

struct Page {
  runtime::ManualClock clock;
  std::vector<std::uint64_t> nonces;  // of the scripts handed over
  bool hand_over = true;
  // The payloads the page emits for a script of nonce n.
  std::function<std::vector<json>(std::uint64_t n)> replies = [](std::uint64_t) { return std::vector<json>{}; };

  SelftestHost host() {
    SelftestHost h{.clock = &clock};
    h.events = &bus();
    h.has_page = [](std::string_view label) { return label == "main" || label == "answer_card"; };
    h.evaluate_script = [this](std::string_view, std::string_view script) -> std::expected<void, std::string> {
      if (!hand_over) return std::unexpected(std::string("refused"));
      const auto n = nonce_in(script);
      nonces.push_back(n);
      for (auto& payload : replies(n)) (void)bus().emit(kEvalEvent, std::move(payload));
      return {};
    };
    return h;
  }
};

TEST(EvalChannel, ResultsOfTheReplies) {
  struct Case {
    std::string name;
    std::function<std::vector<json>(std::uint64_t)> replies;
    std::optional<json> result;
    runtime::Clock::duration waited;
  };
  const std::vector<Case> cases = {
      {"number", [](std::uint64_t n) { return std::vector<json>{{{"nonce", n}, {"r", 42}}}; }, json(42), 0s},
      {"object", [](std::uint64_t n) { return std::vector<json>{{{"nonce", n}, {"r", {{"a", "b"}}}}}; }, json{{"a", "b"}}, 0s},
      {"nothing returned", [](std::uint64_t n) { return std::vector<json>{{{"nonce", n}}}; }, std::nullopt, 0s},
      // The error reply carries the right nonce: the wait ends on it at once.
      {"thrown", [](std::uint64_t n) { return std::vector<json>{{{"nonce", n}, {"error", "TypeError: x"}}}; }, std::nullopt, 0s},
      {"earlier nonce first",
       [](std::uint64_t n) { return std::vector<json>{{{"nonce", n - 1}, {"r", 1}}, {{"nonce", n}, {"r", 2}}}; }, json(2), 0s},
      {"malformed first",
       [](std::uint64_t n) {
         return std::vector<json>{json("text"), json::array({n}), {{"nonce", -1}, {"r", 1}}, {{"nonce", std::to_string(n)}, {"r", 1}},
                                  {{"nonce", static_cast<double>(n) + 0.5}, {"r", 1}}, {{"nonce", n}, {"r", 3}}};
       },
       json(3), 0s},
      {"no answer", [](std::uint64_t) { return std::vector<json>{}; }, std::nullopt, 3s},
  };
  for (const auto& c : cases) {
    Page page;
    page.replies = c.replies;
    const auto host = page.host();
    const auto start = page.clock.now();
    EXPECT_EQ(evaluate_in_window(host, "main", "return 42;"), c.result) << c.name;
    EXPECT_EQ(page.nonces.size(), 1U) << c.name;
    const auto waited = page.clock.now() - start;
    EXPECT_GE(waited, c.waited) << c.name;
    EXPECT_LT(waited, c.waited + 150ms) << c.name;
  }
}

TEST(EvalChannel, LateRepliesAndMissingWindows) {
  Page page;
  const auto host = page.host();
  // The first evaluation gets no answer in time; its reply comes later and waits on the queue.
  EXPECT_EQ(evaluate_in_window(host, "answer_card", "return 1;"), std::nullopt);
  ASSERT_EQ(page.nonces.size(), 1U);
  const auto late = page.nonces[0];
  (void)bus().emit(kEvalEvent, json{{"nonce", late}, {"r", "late"}});
  // A window without a page: nothing at once, no script, no nonce used.
  const auto before = page.clock.now();
  EXPECT_EQ(evaluate_in_window(host, "settings", "return 1;"), std::nullopt);
  EXPECT_EQ(page.clock.now(), before);
  EXPECT_EQ(page.nonces.size(), 1U);
  // A script the page refuses: nothing at once; its nonce is used.
  page.hand_over = false;
  EXPECT_EQ(evaluate_in_window(host, "main", "return 1;"), std::nullopt);
  EXPECT_EQ(page.clock.now(), before);
  page.hand_over = true;
  // The next evaluation drains the late reply before it hands its script over, and its nonce is
  // the one after the refused one's.
  page.replies = [](std::uint64_t n) { return std::vector<json>{{{"nonce", n}, {"r", "mine"}}}; };
  EXPECT_EQ(evaluate_in_window(host, "main", "return 1;"), json("mine"));
  ASSERT_EQ(page.nonces.size(), 2U);
  EXPECT_EQ(page.nonces[1], late + 2);
  // Without the drain the late reply would still be queued: a page that answers with the earlier
  // nonce only gives nothing.
  page.replies = [late](std::uint64_t) { return std::vector<json>{{{"nonce", late}, {"r", "late"}}}; };
  EXPECT_EQ(evaluate_in_window(host, "main", "return 1;"), std::nullopt);
}

TEST(EvalChannel, OtherEventsAreNotReplies) {
  Page page;
  page.replies = [](std::uint64_t n) {
    (void)bus().emit("vireth-selftest-probe", json{{"nonce", n}, {"r", "probe"}});
    (void)bus().emit("voice-state", json{{"nonce", n}, {"r", "voice"}});
    return std::vector<json>{};
  };
  EXPECT_EQ(evaluate_in_window(page.host(), "main", "return 1;"), std::nullopt);
}

}  // namespace
}  // namespace vireth::learn_selftest
