// The Ask page self-test (see askpage.h).
#include "startup/learn_selftest/askpage.h"

#include <chrono>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "assistant/answer_card/card.h"
#include "dictation/spoken_command/capture.h"
#include "dictation/spoken_command/outcome.h"
#include "startup/learn_selftest/eval_channel.h"
#include "startup/learn_selftest/runner.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr auto kRetry = 300ms;

constexpr std::string_view kOpenScript = R"(
const entry = document.querySelector('[data-testid=sidebar-ask]');
if (!entry) return false;
entry.click();
await new Promise((done) => setTimeout(done, 700));
return !!document.querySelector('[data-testid=ask-page-input]');)";

constexpr std::string_view kSnapshotScript = R"(
const text = (el) => (el ? (el.textContent || '').trim() : '');
const byPrefix = (prefix) => Array.from(document.querySelectorAll('[data-testid^="' + prefix + '"]'));
return {
  input: !!document.querySelector('[data-testid=ask-page-input]'),
  answers: Array.from(document.querySelectorAll('[data-testid=ask-page-answer]')).map(text),
  finished: byPrefix('ask-page-copy-').length,
  examples: byPrefix('ask-page-example-').length,
  recent: byPrefix('ask-page-recent-').map(text),
  shortcut: text(document.querySelector('[data-testid=ask-page-shortcut]')),
  beta: text(document.querySelector('[data-testid=ask-page-beta]')),
  sidebar: text(document.querySelector('[data-testid=sidebar-ask]')),
  newBtn: !!document.querySelector('[data-testid=ask-page-new]'),
};)";

constexpr std::string_view kStateScript = R"(
const entry = document.querySelector('[data-testid=sidebar-ask]');
const body = ((document.body && document.body.innerText) || '').replace(/\s+/g, ' ');
return { active: entry ? String(entry.className).includes('bg-surface') : null, body: Array.from(body).slice(0, 400).join('') };)";

constexpr std::string_view kCardScript = R"(
const badge = document.querySelector('[data-testid=card-beta]');
const head = badge ? badge.parentElement : null;
return { beta: badge ? (badge.textContent || '').trim() : '', head: head ? (head.textContent || '').trim() : '' };)";

std::string click_script(std::string_view id) {
  return fmt::format(R"(
const el = document.querySelector('[data-testid={}]');
if (!el) return false;
el.click();
return true;)",
                     id);
}

// What a snapshot says, with every missing or odd member as empty.
struct PageView {
  bool input = false;
  std::vector<std::string> answers, recent;
  std::uint64_t finished = 0, examples = 0;
  std::string shortcut, beta, sidebar;
  json raw;  // the script's value; null when it gave none

  std::string latest() const { return answers.empty() ? std::string() : answers.back(); }
};

std::vector<std::string> texts_of(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value) out.push_back(item.is_string() ? item.get<std::string>() : std::string());
  return out;
}

PageView view_of(const std::optional<json>& value) {
  PageView view;
  if (!value || !value->is_object()) return view;
  const json& v = *value;
  view.raw = v;
  const auto text = [&](const char* key) { return v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : std::string(); };
  const auto count = [&](const char* key) -> std::uint64_t {
    return v.contains(key) && v[key].is_number_unsigned() ? v[key].get<std::uint64_t>() : 0;
  };
  view.input = v.value("input", json(false)) == json(true);
  view.answers = texts_of(v.value("answers", json()));
  view.recent = texts_of(v.value("recent", json()));
  view.finished = count("finished");
  view.examples = count("examples");
  view.shortcut = text("shortcut");
  view.beta = text("beta");
  view.sidebar = text("sidebar");
  return view;
}

bool has_digit(std::string_view text) { return text.find_first_of("0123456789") != std::string_view::npos; }
bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

class AskPageRun {
 public:
  explicit AskPageRun(const SelftestHost& host) : host_(host) {}

  std::optional<json> eval(std::string_view label, std::string_view script) const {
    return evaluate_in_window(host_, label, script);
  }
  bool eval_true(std::string_view script) const { return eval("main", script) == std::optional<json>(true); }
  PageView snapshot() const { return view_of(eval("main", kSnapshotScript)); }

  // The waiting rule: try, sleep 300 ms, until `limit` has passed; then one last try.
  template <class Try, class Holds>
  auto wait(std::chrono::seconds limit, Try attempt, Holds condition) const {
    const auto start = host_.clock->now();
    for (;;) {
      auto value = attempt();
      if (condition(value)) return value;
      if (host_.clock->now() - start >= limit) return attempt();
      host_.clock->sleep_for(kRetry);
    }
  }
  PageView wait_view(std::chrono::seconds limit, const std::function<bool(const PageView&)>& condition) const {
    return wait(limit, [this] { return snapshot(); }, condition);
  }

  void check(std::string name, bool ok, std::string detail) { checks_.push_back({std::move(name), ok, std::move(detail)}); }
  const std::vector<AskPageCheck>& checks() const { return checks_; }

  void run() {
    if (host_.show_main_window) host_.show_main_window("askpage self-test");
    if (host_.focus_main_window) host_.focus_main_window();
    host_.clock->sleep_for(1500ms);
    (void)wait(30s, [this] { return eval_true(kOpenScript); }, [](bool opened) { return opened; });

    const auto page = wait_view(8s, [](const PageView& v) { return v.input; });
    std::string opened_detail;
    if (!page.input) {
      const auto state = eval("main", kStateScript);
      opened_detail = json_text(state ? *state : json(nullptr));
    }
    check("opens_from_sidebar", page.input, opened_detail);
    const auto text_value = [&](const char* key) { return page.raw.is_object() && page.raw.contains(key) ? page.raw[key] : json(nullptr); };
    check("sidebar_beta", holds(page.sidebar, "Beta"), json_text(text_value("sidebar")));
    check("page_beta", holds(page.beta, "Beta"), json_text(text_value("beta")));
    check("four_examples", page.raw.is_object() && page.examples == 4, json_text(text_value("examples")));
    check("shortcut_line", page.shortcut.size() > 5, json_text(text_value("shortcut")));

    const bool sent = eval_true(ask_page_script("What is the capital of France?"));
    auto view = wait_view(90s, [](const PageView& v) { return v.finished >= 1; });
    check("answers_a_question", sent && holds(view.latest(), "Paris"), view.latest());
    check("card_stays_hidden", answer_card_hidden(host_), "");

    (void)eval("main", ask_page_script("How many people live there?"));
    view = wait_view(90s, [](const PageView& v) { return v.finished >= 2; });
    check("follow_up_keeps_the_conversation",
          view.answers.size() >= 2 && (holds(view.latest(), "Paris") || has_digit(view.latest())), view.latest());

    (void)eval("main", click_script("ask-page-new"));
    view = wait_view(15s, [](const PageView& v) { return v.raw.is_object() && v.answers.empty() && !v.recent.empty(); });
    const std::string first_recent = view.recent.empty() ? std::string() : view.recent.front();
    check("new_conversation_lists_recent", !first_recent.empty(), first_recent);

    (void)eval("main", click_script("ask-page-recent-0"));
    view = wait_view(15s, [](const PageView& v) { return v.answers.size() >= 2; });
    check("recent_continues", view.answers.size() >= 2, std::to_string(view.answers.size()));

    (void)eval("main", ask_page_script("And what river runs through it?"));
    view = wait_view(90s, [](const PageView& v) { return v.finished >= 3; });
    check("continued_conversation_answers", holds(view.latest(), "Seine"), view.latest());

    (void)eval("main", click_script("ask-page-new"));
    (void)wait_view(10s, [](const PageView& v) { return v.examples == 4; });
    const bool clicked = eval_true(click_script("ask-page-example-0"));
    view = wait_view(90s, [](const PageView& v) { return v.finished >= 1; });
    check("example_answers", clicked && text::char_count(view.latest()) > 2, view.latest());
    check("card_still_hidden", answer_card_hidden(host_), "");

    (void)eval("main", click_script("sidebar-home"));
    host_.clock->sleep_for(800ms);
    if (host_.hide_main_window) host_.hide_main_window();
    host_.clock->sleep_for(800ms);

    const auto result = host_.run_spoken_command("what is the capital of Kenya?", command::kTalkTalkKey);
    const auto card = wait(
        15s, [this] { return eval("answer_card", kCardScript); },
        [](const std::optional<json>& v) {
          return v && v->is_object() && v->contains("beta") && (*v)["beta"].is_string() && !(*v)["beta"].get<std::string>().empty();
        });
    std::string head;
    if (card && card->is_object() && card->contains("head") && (*card)["head"].is_string()) head = (*card)["head"];
    check("card_header_ask_vireth_beta",
          command::command_outcome_name(result.outcome) == "answered" && holds(head, "Ask Vireth") && holds(head, "Beta") &&
              !answer_card_hidden(host_),
          json_text(card ? *card : json(nullptr)));
    if (host_.app) answer_card::close_answer_card(*host_.app);
  }

 private:
  const SelftestHost& host_;
  std::vector<AskPageCheck> checks_;
};

}  // namespace

std::string ask_page_script(std::string_view question) {
  return fmt::format(R"(
const input = document.querySelector('[data-testid=ask-page-input]');
if (!input) return false;
const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
setValue.call(input, {});
input.dispatchEvent(new Event('input', {{ bubbles: true }}));
await new Promise((done) => setTimeout(done, 150));
const send = document.querySelector('[data-testid=ask-page-send]');
if (!send || send.disabled) return false;
send.click();
return true;)",
                     json_text(json(std::string(question))));
}

bool answer_card_hidden(const SelftestHost& host) {
  if (!host.panels || !host.panels->exists("answer_card")) return true;
  const auto visible = host.panels->is_visible("answer_card");
  return !visible || !*visible;
}

std::string ask_page_summary(const std::vector<AskPageCheck>& checks) {
  std::size_t passed = 0;
  std::string failed;
  for (const auto& c : checks) {
    if (c.ok) {
      ++passed;
    } else {
      failed += (failed.empty() ? "" : ", ") + c.name;
    }
  }
  return fmt::format("Ask page self-test: {}/{} checks passed; failed: {}", passed, checks.size(),
                     failed.empty() ? std::string("none") : failed);
}

void run_ask_page_selftest(const SelftestHost& host) {
  const auto out = open_result_file_if_set();
  if (!host.has_page("main")) {
    selftest_log("Ask page self-test: not_run (no main window)");
    return;
  }
  AskPageRun run(host);
  run.run();
  if (out)
    for (const auto& c : run.checks()) {
      const std::string line = json_text(json{{"check", c.name}, {"detail", c.detail}, {"ok", c.ok}}) + "\n";
      (void)std::fwrite(line.data(), 1, line.size(), out.get());
    }
  selftest_log(ask_page_summary(run.checks()));
}

}  // namespace vireth::learn_selftest
