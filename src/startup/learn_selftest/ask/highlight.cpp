// The highlight cases (see highlight.h).
#include "startup/learn_selftest/ask/highlight.h"

#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/targets.h"
#include "startup/learn_selftest/ask/convs.h"
#include "startup/learn_selftest/ask/scratch.h"
#include "startup/learn_selftest/card/probe.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using answer_card::fold_alnum;

constexpr auto kBeforeCase = 400ms;
constexpr auto kAfterAsk = 600ms;
constexpr auto kAfterReplace = 2500ms;
constexpr auto kAfterUndo = 800ms;

struct HighlightCase {
  std::string id, text, q, check;
  bool dictate = false;
};

HighlightCase case_of(const json& element) {
  HighlightCase c{string_field(element, "id"), string_field(element, "text"), string_field(element, "q"),
                  string_field(element, "check"), string_field(element, "via") == "dictate"};
  if (!element.is_object() || !element.contains("check") || !element["check"].is_string()) c.check = "card";
  return c;
}

std::string text_or_empty(const HighlightSteps& steps) { return steps.read_text().value_or(std::string()); }

bool in_front(const HighlightSteps& steps, std::string_view name) {
  if (name.empty()) return false;
  const auto title = steps.front_title();
  return title && title->find(name) != std::string::npos;
}

// With the document in front: the undo key, a pause, and the text read again; none when the
// document is not in front (the undo is not tried).
std::optional<std::string> undo_and_read(const SelftestHost& host, const HighlightSteps& steps, std::string_view name) {
  if (!in_front(steps, name)) return std::nullopt;
  steps.undo();
  host.clock->sleep_for(kAfterUndo);
  return text_or_empty(steps);
}

// Fills the record after the request was answered in the card; whether the case passed.
bool judge_answered(const SelftestHost& host, const HighlightSteps& steps, const HighlightCase& c, std::string_view name,
                    const AskAnswer& answer, const std::string& before, const std::string& after, json& record) {
  const std::string& said = answer.card.answer;
  if (c.check == "replace") {
    record["answer"] = said;
    bool replaced = false, undone = false;
    if (!steps.click_card(name, "replace")) {
      host.clock->sleep_for(kAfterReplace);
      const std::string now = text_or_empty(steps);
      if (fold_alnum(now) != fold_alnum(before) && !text::is_blank(now)) {
        replaced = true;
        const auto back = undo_and_read(host, steps, name);
        undone = back && fold_alnum(*back) == fold_alnum(before);
      }
    }
    record["replaced"] = replaced;
    record["undone"] = undone;
    return replaced && undone;
  }
  if (c.check == "card" || c.check == "screen") {
    record["answer"] = said;
    record["source"] = answer.card.source ? json(*answer.card.source) : json(nullptr);
    return fold_alnum(after) == fold_alnum(before) && !text::is_blank(said);
  }
  if (c.check == "edit") record["answer"] = said;  // an edit must not come as an answer
  return false;
}

// Fills the record after the request got no answer (or failed); whether the case passed.
bool judge_unanswered(const SelftestHost& host, const HighlightSteps& steps, const HighlightCase& c, std::string_view name,
                      const std::string& error, const std::string& before, const std::string& after, json& record) {
  if (c.check != "edit" || error != "no_answer") {
    record["error"] = error;
    return false;
  }
  const bool edited = fold_spaceless(after) != fold_spaceless(before);
  bool undone = false;
  if (edited) {
    const auto back = undo_and_read(host, steps, name);
    undone = back && fold_spaceless(*back) == fold_spaceless(before);
  }
  record["edited"] = edited;
  record["undone"] = undone;
  return undone;
}

}  // namespace

HighlightSteps desktop_highlight_steps(const SelftestHost& host) {
  const SelftestHost* h = &host;
  return HighlightSteps{
      .close_card = [h] { close_card(*h); },
      .open_document = [h](std::string_view name, std::string_view text) { return open_scratch_document(*h, name, text); },
      .select_all = [h](std::string_view name) { return select_all_in_document(*h, name); },
      .ask = [h](std::string_view name, AskWay way, std::string_view q) { return ask_mic_selftest(*h, name, way, q); },
      .read_text = [h] { return read_focused_text(h->platform->desktop(), *h->clock); },
      .click_card = [h](std::string_view name, std::string_view id) { return click_card_element(*h, name, id); },
      .front_title = [h] { return focused_window_title(h->platform->desktop()); },
      .undo = [h] { run_key_action(*h, KeyAction{.kind = KeyAction::Kind::Undo}); },
  };
}

void run_highlight_cases(const SelftestHost& host, const HighlightSteps& steps, const ResultFile& file,
                         std::span<const json> cases, HighlightTally& tally) {
  const std::int32_t pid = ::getpid();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const HighlightCase c = case_of(cases[n]);
    steps.close_card();
    host.clock->sleep_for(kBeforeCase);
    ++tally.cases;
    const auto name = steps.open_document(fmt::format("s27-ask-hl{}-{}", n, pid), c.text);
    if (!name) {
      ++tally.errors;
      continue;
    }
    if (c.check != "screen" && !steps.select_all(*name)) {
      write_result_record(file, {{"id", c.id}, {"error", "no_selection"}});
      continue;
    }
    const std::string before = text_or_empty(steps);
    const auto result = steps.ask(*name, c.dictate ? AskWay::Dictate : AskWay::Talk, c.q);
    host.clock->sleep_for(kAfterAsk);
    const std::string after = text_or_empty(steps);
    json record = {{"id", c.id}, {"q", c.q}, {"check", c.check}, {"via", c.dictate ? "dictate" : "talk"}};
    const bool ok = result ? judge_answered(host, steps, c, *name, *result, before, after, record)
                           : judge_unanswered(host, steps, c, *name, result.error(), before, after, record);
    record["ok"] = ok;
    if (ok) ++tally.passes;
    write_result_record(file, std::move(record));
  }
}

}  // namespace vireth::learn_selftest
