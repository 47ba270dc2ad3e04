// The positioned learn-from-edits test (see positioned.h).
#include "startup/learn_selftest/positioned.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "assistant/answer_card/field_snapshot.h"
#include "common/utf16.h"
#include "core/logging/log.h"
#include "learning/learn/decision.h"
#include "learning/learn/field_watch.h"
#include "learning/learn/fix_store.h"
#include "learning/learn/scripted_transcript.h"
#include "platform/pasteboard.h"
#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/phrase_sets.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/selection.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using K = KeyAction::Kind;
using platform::text_units::to_utf16;
using Duration = runtime::Clock::duration;

constexpr std::size_t kBeforeCaret = 4000;
constexpr auto kFrontWait = 30s;
constexpr auto kFirstLimit = 75s;
constexpr auto kLaterLimit = 55s;
constexpr auto kPoll = 100ms;
constexpr auto kRecordingPoll = 3000ms;
// A dictation is stopped 900 ms after its press, and never sooner than 600 ms after its recording
// was seen: a busy machine starts the recording late, and one stopped at once holds no audio and
// pastes nothing.
constexpr auto kPressToStop = 900ms;
constexpr auto kLeastRecording = 600ms;
// How long a read of the document waits for the editor to take the keys sent before it.
constexpr auto kSettleLimit = 2s;
constexpr auto kSettlePoll = 50ms;
constexpr std::string_view kSettingsReason =
    "VIRETH_SELFTEST_AT must be top, middle, end or here; VIRETH_SELFTEST_ROUNDS 1 or 2";

struct Settings {
  std::optional<std::int64_t> pid;
  std::string title;
  std::string at = "here";
  int rounds = 1;
  bool title_missing = false, invalid = false;
  std::size_t items() const { return 10U * static_cast<std::size_t>(rounds); }
};

Settings read_settings(std::string_view word) {
  Settings s;
  s.pid = parse_target_word(word).pid;
  const char* title = std::getenv("VIRETH_SELFTEST_TITLE");
  s.title = title ? title : "";
  s.title_missing = text::trim_white_space(s.title).empty();
  const char* at = std::getenv("VIRETH_SELFTEST_AT");
  const std::string at_value = at ? std::string(text::trim_white_space(at)) : std::string();
  if (!at_value.empty()) {
    if (at_value == "top" || at_value == "middle" || at_value == "end" || at_value == "here") s.at = at_value;
    else s.invalid = true;
  }
  const char* rounds = std::getenv("VIRETH_SELFTEST_ROUNDS");
  const std::string rounds_value = rounds ? std::string(text::trim_white_space(rounds)) : std::string();
  if (rounds_value == "2") s.rounds = 2;
  else if (!rounds_value.empty() && rounds_value != "1") s.invalid = true;  // the count stays 10
  return s;
}

bool is_invisible_end(char16_t c) { return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF; }

// The text before the caret (at most 4000 units) and whether the reading reached the field's start.
struct BeforeCaret {
  std::u16string text;
  bool complete = false;
};
std::optional<BeforeCaret> read_before_caret(const SelftestHost& host) {
  auto& desktop = host.platform->desktop();
  const auto snapshot = answer_card::focused_field_snapshot(desktop, kBeforeCaret, *host.clock);
  if (!snapshot) return std::nullopt;
  const auto element = desktop.focused_element();
  const auto selection = element ? element->selected_range() : std::nullopt;
  BeforeCaret out{snapshot->text.substr(0, snapshot->before), false};
  out.complete = selection && selection->location == static_cast<std::int64_t>(snapshot->before);
  for (auto& c : out.text)
    if (c == 0xA0) c = u' ';
  return out;
}

KeyAction action_of(const EditStep& step) {
  switch (step.kind) {
    case EditStep::Kind::LeftBy: return KeyAction{.kind = K::LeftRepeat, .count = step.count};
    case EditStep::Kind::RightBy: return KeyAction{.kind = K::RightRepeat, .count = step.count};
    case EditStep::Kind::SelectLeft: return KeyAction{.kind = K::ShiftLeft, .count = step.count};
    case EditStep::Kind::Type: return KeyAction{.kind = K::TypeText, .text = step.text};
    case EditStep::Kind::Return: break;
  }
  return KeyAction{.kind = K::Return};
}

struct Counters {
  std::uint32_t not_run = 0, run = 0, found = 0, right = 0, wrong_learns = 0, shown = 0, r0_total = 0, r0_edited = 0;
  std::uint32_t mismatch = 0, no_recording = 0;
  std::vector<std::string> per;
};

// The word's run once the document is in front.
class Positioned {
 public:
  Positioned(const SelftestHost& host, TargetFocus focus) : host_(host), focus_(std::move(focus)) {}

  bool position(std::string_view at) {
    const auto key = [&](KeyAction a, bool same = true) {
      if (!target_in_front(host_, focus_, same)) return false;
      run_key_action(host_, std::move(a));
      return true;
    };
    const auto pause = [&](Duration d) { host_.clock->sleep_for(d); };
    if (at == "top")
      return key({.kind = K::DocStart}) && (pause(300ms), key({.kind = K::Return})) && (pause(300ms), key({.kind = K::Up}));
    if (at == "end") return key({.kind = K::DocEnd}) && (pause(300ms), key({.kind = K::Return}));
    if (at != "middle") return true;
    if (!key({.kind = K::Find})) return false;
    pause(800ms);
    (void)host_.platform->pasteboard().write({platform::PasteboardItem{{{platform::kPlainTextType, "MIDMARK"}}}});
    pause(100ms);
    if (!key({.kind = K::PasteByKeyCode}, false)) return false;
    pause(400ms);
    if (!key({.kind = K::Return}, false)) return false;
    pause(700ms);
    if (!key({.kind = K::ClickKey, .key = Key::of(platform::NamedKey::Escape)}, false)) return false;
    pause(700ms);
    refresh_focused_element(host_.platform->desktop(), focus_, true);
    if (!key({.kind = K::Right})) return false;
    pause(300ms);
    const auto before = read_before_caret(host_);
    if (!before || !caret_after_marker(before->text, before->complete ? before->text.size() : before->text.size() + 1))
      return false;
    return press_return_in_target(host_, focus_);
  }

  void run_items(int rounds) {
    bool first = true;
    for (int round = 0; round < rounds; ++round) {
      for (const auto& item : positioned_items()) {
        run_item(item, first ? kFirstLimit : kLaterLimit);
        first = false;
      }
    }
  }

  Counters& counters() { return c_; }

 private:
  void not_run(const PositionedItem& item) {
    ++c_.not_run;
    c_.per.push_back(fmt::format("{}:-", item.number));
    stopped_ = true;
  }

  void run_item(const PositionedItem& item, Duration limit) {
    if (stopped_ || !target_in_front(host_, focus_, true)) return not_run(item);
    const auto before = learn::latest_insertion_id();
    if (!target_in_front(host_, focus_, true)) return not_run(item);
    learn::set_selftest_transcript(item.transcript);
    host_.send("transcribe", "selftest");
    const auto pressed = host_.clock->now();
    while (!host_.is_recording() && host_.clock->now() - pressed < kPressToStop + kRecordingPoll)
      host_.clock->sleep_for(kPoll);
    const auto seen = host_.clock->now();
    while (host_.is_recording() && (host_.clock->now() - pressed < kPressToStop || host_.clock->now() - seen < kLeastRecording))
      host_.clock->sleep_for(kPoll);
    if (!host_.is_recording()) {
      host_.cancel_current_operation();
      learn::set_selftest_transcript(std::nullopt);
      ++c_.no_recording;
      return not_run(item);
    }
    if (!target_in_front(host_, focus_, true)) {
      host_.cancel_current_operation();
      host_.clock->sleep_for(800ms);
      learn::set_selftest_transcript(std::nullopt);
      return not_run(item);
    }
    host_.send("transcribe", "selftest");
    const auto waiting = host_.clock->now();
    std::optional<std::uint64_t> dictation;
    bool settled = false, found = false;
    for (;;) {
      const auto latest = learn::latest_insertion_id();
      if (latest.first && (!before.first || latest.second != before.second)) {
        dictation = latest.second;
        const auto trace = learn::find_learn_trace(latest.second);
        if (trace && trace->watch != 2) {
          settled = true;
          found = trace->watch == 1;
          break;
        }
      }
      if (host_.clock->now() - waiting >= limit) {
        settled = dictation.has_value();
        break;
      }
      host_.clock->sleep_for(kPoll);
    }
    learn::set_selftest_transcript(std::nullopt);
    if (!settled) {
      ++c_.run;
      c_.per.push_back(fmt::format("{}:00", item.number));
      if (item.r0) ++c_.r0_total;
      return;
    }
    bool in_front = true;
    if (found) {
      refresh_focused_element(host_.platform->desktop(), focus_, true);
      if (auto dictated = ends_with_transcript(item.transcript)) {
        if (!item.fast) host_.clock->sleep_for(600ms);
        in_front = run_edits(item, std::move(*dictated));
      } else {
        ++c_.mismatch;
      }
    }
    if (host_.learn_watcher) host_.learn_watcher->run_learn_pass(*dictation);
    host_.clock->sleep_for(300ms);
    const auto trace = learn::find_learn_trace(*dictation).value_or(learn::LearnTrace{.dictation = *dictation});
    take_back(*dictation);
    if (!in_front) return not_run(item);
    score(item, trace, found);
  }

  // The text before the caret when it ends with the transcript (trailing spaces and invisible
  // marks aside), as read; none otherwise.
  std::optional<BeforeCaret> ends_with_transcript(std::string_view transcript) {
    auto before = read_before_caret(host_);
    if (!before) return std::nullopt;
    std::u16string_view t = before->text;
    while (!t.empty() && (is_invisible_end(t.back()) || t.back() == u' ')) t.remove_suffix(1);
    if (!t.ends_with(to_utf16(transcript))) return std::nullopt;
    return before;
  }

  // The text before the caret once the editor has taken the keys sent to it. The key steps return
  // when their keys are sent, and a busy editor takes them a while later: a reading made before
  // that shows the caret still on its way (the caret and the text read at different moments, or
  // the old place). When the keys' outcome is known (`expected`, the text they leave before the
  // caret), the field is read again until it shows that outcome, at most 2 s; then the last
  // reading is the one judged.
  std::optional<BeforeCaret> read_settled(const std::optional<std::u16string>& expected) {
    auto before = read_before_caret(host_);
    if (!expected) return before;
    const auto start = host_.clock->now();
    while (!(before && before->complete && before->text == *expected) && host_.clock->now() - start < kSettleLimit) {
      host_.clock->sleep_for(kSettlePoll);
      before = read_before_caret(host_);
    }
    return before;
  }

  // False when a key step found the document no longer in front. `dictated` is the reading that
  // showed the dictation; the text the edits leave before the caret is followed from it, as long
  // as every step's outcome is known (a new line's form is the editor's own).
  bool run_edits(const PositionedItem& item, BeforeCaret dictated) {
    std::uint64_t carried = 0;
    std::optional<std::u16string> expected;
    if (dictated.complete) expected = std::move(dictated.text);
    const auto step = [&](EditStep s) { return perform_edit_step(host_, focus_, s); };
    // Selects the place's text and types `text` over it.
    const auto replace = [&](const Place& place, std::string_view text) {
      if (place.distance > 0 && !step({EditStep::Kind::LeftBy, place.distance, {}})) return false;
      if (!step({EditStep::Kind::SelectLeft, place.length, {}}) || !step({EditStep::Kind::Type, 0, std::string(text)}))
        return false;
      carried = place.distance;
      const auto& read = place.reading;
      const std::size_t end = read.size() - place.distance;
      expected = read.substr(0, end - place.length) + to_utf16(text) + read.substr(end);
      return true;
    };
    for (std::size_t i = 0; i < item.edits.size(); ++i) {
      if (i > 0 && !item.fast) host_.clock->sleep_for(250ms);
      if (carried > 0) {
        if (!step({EditStep::Kind::RightBy, carried, {}})) return false;
        carried = 0;
        host_.clock->sleep_for(120ms);
      }
      const auto& edit = item.edits[i].edit;
      if (const auto* r = std::get_if<ItemEdit::Replace>(&edit)) {
        const auto place = find_place(item.anchor, r->old_text, std::nullopt, expected);
        if (!place) return true;
        if (!replace(*place, r->new_text)) return false;
      } else if (const auto* t = std::get_if<ItemEdit::ReplaceTail>(&edit)) {
        const auto place = find_place(item.anchor, t->word, t->count, expected);
        if (!place) return true;
        if (!replace(*place, t->new_tail)) return false;
      } else if (const auto* a = std::get_if<ItemEdit::Append>(&edit)) {
        if (!step({EditStep::Kind::Type, 0, a->text})) return false;
        if (expected) *expected += to_utf16(a->text);
      } else if (const auto* n = std::get_if<ItemEdit::NewLineThen>(&edit)) {
        if (!step({EditStep::Kind::Return, 0, {}})) return false;
        host_.clock->sleep_for(200ms);
        if (!step({EditStep::Kind::Type, 0, n->text})) return false;
        expected.reset();
      } else if (const auto* p = std::get_if<ItemEdit::Pause>(&edit)) {
        host_.clock->sleep_for(std::chrono::milliseconds(p->ms));
      }
    }
    host_.clock->sleep_for(2200ms);
    if (carried > 0 && !step({EditStep::Kind::RightBy, carried, {}})) return false;
    // The next dictation goes where the caret is: it must be back at the end of this one first.
    if (carried > 0) (void)read_settled(expected);
    return true;
  }

  struct Place {
    std::uint64_t distance = 0;  // from the found text's end to the caret
    std::uint64_t length = 0;    // to select
    std::u16string reading;      // the text before the caret it was found in
  };

  // None counts as a mismatch.
  std::optional<Place> find_place(std::string_view anchor, std::string_view old_text, std::optional<std::size_t> tail,
                                  const std::optional<std::u16string>& expected) {
    const auto before = read_settled(expected);
    if (!before || !before->complete) {
      ++c_.mismatch;
      return std::nullopt;
    }
    const auto& text = before->text;
    const auto anchor_at = text.rfind(to_utf16(anchor));
    const auto old = to_utf16(old_text);
    const auto at = anchor_at == std::u16string::npos ? std::u16string::npos : text.find(old, anchor_at);
    if (at == std::u16string::npos || (tail && *tail > old.size())) {
      ++c_.mismatch;
      return std::nullopt;
    }
    const std::uint64_t end = at + old.size();
    return Place{text.size() - end, tail ? *tail : old.size(), text};
  }

  void take_back(std::uint64_t dictation) {
    const auto trace = learn::find_learn_trace(dictation);
    if (trace && host_.fix_store) {
      for (auto it = trace->decisions.rbegin(); it != trace->decisions.rend(); ++it) {
        const auto undone = host_.fix_store->undo_saved_fix(it->saved);
        if (!undone)
          VIRETH_WARN(kLogTarget, "Learn self-test: a learned pair was not taken back ({} chars)",
                      text::to_scalars(undone.error()).size());
      }
    }
    learn::update_learn_trace(dictation, [](learn::LearnTrace& r) { r.decisions.clear(); });
  }

  void score(const PositionedItem& item, const learn::LearnTrace& trace, bool found) {
    std::uint32_t wrong = 0;
    std::vector<std::pair<std::string, std::string>> learned;
    for (const auto& d : trace.decisions) learned.emplace_back(d.heard, d.written);
    for (const auto& pair : learned)
      if (std::find(item.expected.begin(), item.expected.end(), pair) == item.expected.end()) ++wrong;
    bool all_expected = true;
    for (const auto& pair : item.expected)
      all_expected = all_expected && std::find(learned.begin(), learned.end(), pair) != learned.end();
    const bool edited = trace.edit != 2 && (trace.edit & 1) != 0;
    const bool exact = all_expected && found && wrong == 0 && learned.size() == item.expected.size();
    const bool right = exact && (!item.r0 || edited);
    ++c_.run;
    if (found) ++c_.found;
    if (right) ++c_.right;
    c_.wrong_learns += wrong;
    if (found && ((trace.proof_lines == 0) == item.expected.empty())) ++c_.shown;
    if (item.r0) {
      ++c_.r0_total;
      if (edited) ++c_.r0_edited;
    }
    c_.per.push_back(fmt::format("{}:{}{}", item.number, found ? 1 : 0, right ? 1 : 0));
  }

  const SelftestHost& host_;
  TargetFocus focus_;
  Counters c_;
  bool stopped_ = false;
};

}  // namespace

const std::vector<PositionedItem>& positioned_items() {
  using E = ItemEdit;
  static const std::vector<PositionedItem> items = {
      {1, "Please ask Fenwyl and Ivo Ren to call me.", "Please ask", {{E::Replace{"Ivo Ren", "Ivoren"}}}, {{"Ivo Ren", "Ivoren"}}},
      {2, "Lunch is with Tovalo on Friday.", "Lunch is", {{E::ReplaceTail{"Tovalo", 3, "une"}}}, {{"Tovalo", "Tovune"}}},
      {3, "Remind me to call Imbrelly.", "Remind me", {{E::Replace{"Imbrelly", "Imbrel"}}, {E::Append{" Thanks."}}},
       {{"Imbrelly", "Imbrel"}}, true},
      {4, "Then ask Baveni to call.", "Then ask", {{E::Replace{"Baveni", "Daveni"}}, {E::NewLineThen{"Next line"}}},
       {{"Baveni", "Daveni"}}},
      {5, "Please send the report to Kelmari, then ask Kelmari to call me tomorrow.", "Please send",
       {{E::Replace{"Kelmari", "Kelmare"}}, {E::Replace{"Kelmari", "Kelmare"}}}, {{"Kelmari", "Kelmare"}}},
      {6, "Ask the team to review it with Orlai.", "Ask the",
       {{E::Append{" -> ok"}}, {E::Pause{800}}, {E::Replace{"Orlai", "Orlaime"}}}, {{"Orlai", "Orlaime"}}},
      {7, "We have a meeting. Tomorrow we start early.", "We have", {{E::Replace{". T", " t"}}}, {}, false, true},
      {8, "The quarterly numbers look good.", "The quarterly", {}, {}},
      {9, "Lunch is on Friday with Mary.", "Lunch is", {{E::Replace{"Friday", "Saturday"}}, {E::Replace{"Mary", "John"}}}, {}},
      {10, "Then ask Davenny to call.", "Then ask", {{E::Replace{"Davenny ", "Daveni"}}}, {{"Davenny", "Daveni"}}},
  };
  return items;
}

bool perform_edit_step(const SelftestHost& host, const TargetFocus& focus, const EditStep& step) {
  if (!target_in_front(host, focus, true)) return false;
  run_key_action(host, action_of(step));
  return true;
}

bool press_return_in_target(const SelftestHost& host, const TargetFocus& focus) {
  return perform_edit_step(host, focus, EditStep{EditStep::Kind::Return, 0, {}});
}

bool caret_after_marker(std::u16string_view text, std::size_t caret) {
  if (caret != text.size()) return false;
  while (!text.empty() && is_invisible_end(text.back())) text.remove_suffix(1);
  return text.ends_with(u"MIDMARK");
}

void report_docsreal_not_run(std::size_t items, std::string_view reason) {
  selftest_log(fmt::format("docsreal not_run={} ({})", items, reason));
}

void run_positioned_learn_test(const SelftestHost& host, std::string_view word) {
  const Settings s = read_settings(word);
  if (s.title_missing) return report_docsreal_not_run(s.items(), "VIRETH_SELFTEST_TITLE is not set");
  if (s.invalid) return report_docsreal_not_run(s.items(), kSettingsReason);
  if (!host.learn_from_edits()) return report_docsreal_not_run(s.items(), "Learn from my edits is off");
  selftest_log("docsreal: waiting up to 30 s for the Doc in front");
  auto& desktop = host.platform->desktop();
  const auto reported = host.clock->now();
  const auto holds_title = [&] {
    const auto title = focused_window_title(desktop);
    return title && title->find(s.title) != std::string::npos;
  };
  std::optional<FocusSnapshot> snapshot;
  for (;;) {
    if (holds_title() && !own_app_is_active(host)) {
      host.clock->sleep_for(1s);
      auto taken = capture_focus_snapshot(desktop);
      if (taken && holds_title()) {
        snapshot = std::move(taken);
        break;
      }
    }
    if (host.clock->now() - reported >= kFrontWait) return report_docsreal_not_run(s.items(), "the Doc was not in front");
    host.clock->sleep_for(500ms);
  }
  if (s.pid && *s.pid != snapshot->pid) return report_docsreal_not_run(s.items(), "another app in front");
  learn::start_learn_trace();
  const std::string before = docs_support_label(host);
  Positioned test(host, TargetFocus{std::move(*snapshot), s.title});
  if (!test.position(s.at)) {
    host.clock->sleep_for(300ms);
    learn::stop_learn_trace();
    return report_docsreal_not_run(s.items(), "the first dictation's place was not reached");
  }
  if (s.at != "here") host.clock->sleep_for(300ms);
  test.run_items(s.rounds);
  if (host.is_recording()) host.cancel_current_operation();
  const std::string after = docs_support_label(host);
  learn::stop_learn_trace();
  const auto& c = test.counters();
  std::string per;
  for (std::size_t i = 0; i < c.per.size(); ++i) per += (i > 0 ? "," : "") + c.per[i];
  selftest_log(fmt::format("docsreal at={} rounds={} not_run={} found={}/{} right={}/{} wrong_learns={} shown={}/{} "
                           "r0_edited={}/{} per={} docs_support={}->{} mismatch={} no_recording={}",
                           s.at, s.rounds, c.not_run, c.found, c.run, c.right, c.run, c.wrong_learns, c.shown, c.run,
                           c.r0_edited, c.r0_total, per, before, after, c.mismatch, c.no_recording));
}

}  // namespace vireth::learn_selftest
