// The learning phrase sets (see phrase_sets.h).
#include "startup/learn_selftest/phrase_sets.h"

#include <algorithm>
#include <cstdlib>

#include "build_speed.h"
#include "common/utf16.h"
#include "dictation/clipboard/paste_job.h"
#include "learning/dictionary/dictionary.h"
#include "learning/docs_reader/docs_reader.h"
#include "learning/learn/field_watch.h"
#include "learning/text_range/page.h"
#include "learning/text_range/read_back.h"
#include "platform/pasteboard.h"
#include "startup/learn_selftest/keys.h"
#include "textops/caret_context.h"
#include "textops/field_reading.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using K = KeyAction::Kind;
using platform::text_units::to_utf16;
using learn::Instant;

constexpr auto kSpaceWait = 40ms;
constexpr auto kBeforePaste = 80ms;
constexpr auto kAfterPaste = 350ms;
constexpr auto kAfterBreak = 300ms;
constexpr auto kAfterR = 1500ms;
constexpr auto kAfterFix = 250ms;
constexpr auto kAfterEdit = 2200ms;
constexpr auto kSoftBreakWait = 300ms;
// The field watcher reads a field 60 ms after its change: the clear comes once that reading has
// been made, and in a build that runs slower (the sanitizer build) as many times later, still well
// before the 1.5 s after which the fix would be decided without the clear.
constexpr auto kBeforeClear = 120ms * test_fixtures::kRunSlowdown;
constexpr auto kBeforeInsert = 200ms;
constexpr auto kSupportWait = 800ms;
constexpr auto kAfterPasses = 300ms;
// How long a correction's keys may take to reach a busy editor, and how often it is looked at.
constexpr auto kKeysTakenWithin = 2s;
constexpr auto kKeysTakenPoll = 50ms;

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

void key_step(const SelftestHost& host, KeyAction action) { run_key_action(host, std::move(action)); }

std::uint64_t units(std::string_view text) { return to_utf16(text).size(); }

// Locates the pasted text in the focused field and hands it to the watcher.
bool watch_pasted(const SelftestHost& host, std::string_view text, const std::shared_ptr<PhraseSetSink>& sink,
                  std::uint64_t dictation, Instant pasted_at) {
  auto back = text_range::read_back_typed_text(host.platform->desktop(), *host.clock, to_utf16(text));
  auto* range = std::get_if<text_range::TypedTextRange>(&back);
  if (!range || !host.learn_watcher) return false;
  const learn::LearnContext context{static_cast<std::int64_t>(dictation), sink, pasted_at};
  return !host.learn_watcher->watch_field(std::move(*range), std::string(text), context).has_value();
}

// The web document editor's screen-reader support may be off: switched on once per run, for a
// document page whose text cannot be read.
bool watch_after_support_switch(const SelftestHost& host, std::string_view text, const std::shared_ptr<PhraseSetSink>& sink,
                                std::uint64_t dictation, Instant pasted_at, bool& support_tried) {
  if (support_tried || !host.docs) return false;
  const auto address = text_range::focused_url(host.platform->desktop());
  if (!address) return false;
  const auto kind = text_range::classify_editor_url(*address);
  if (kind == text_range::EditorKind::Other) return false;
  const auto typed = to_utf16(text);
  if (docs_reader::docs_readable(*host.docs, std::u16string_view(typed))) return false;
  support_tried = true;
  if (kind != text_range::EditorKind::Docs) return false;
  (void)docs_reader::docs_reader_step(*host.docs, typed);
  host.clock->sleep_for(kSupportWait);
  return watch_pasted(host, text, sink, dictation, pasted_at);
}

void refresh_snapshot(platform::Desktop& desktop, FocusSnapshot& snapshot) {
  TargetFocus focus{snapshot, {}};
  refresh_focused_element(desktop, focus, true);
  snapshot = std::move(focus.snapshot);
}

struct Expectation {
  std::shared_ptr<PhraseSetSink> sink;
  std::vector<LearnedPair> expected;
  char letter = 0;
};

struct Result {
  char letter = 0;
  char status = '-';  // '1' passed, '0' failed, '-' not run
};

// One run's shared state: the flags every phrase shares, the numbers, the expectations.
struct Run {
  const SelftestHost& host;
  FocusSnapshot& snapshot;
  bool chat = false;
  bool paragraphs = false;
  bool first_phrase = true;
  bool support_tried = false;
  std::uint64_t next_number = kFirstTestDictation;
  std::vector<std::uint64_t> pasted;
  std::vector<Expectation> expectations;
  std::vector<Result> results;
  PhraseSetsOutcome outcome;

  platform::Desktop& desktop() const { return host.platform->desktop(); }
  bool same_field() const { return same_focused_field(desktop(), snapshot); }

  // Pastes with the next number; the number goes into the list when the paste succeeded.
  bool paste(std::string_view phrase, const std::shared_ptr<PhraseSetSink>& sink, bool refresh = true) {
    paragraph_break_before_phrase(host, paragraphs, first_phrase);
    const auto [ok, number] = insert_phrase_and_watch(host, phrase, sink, next_number++, support_tried);
    if (!ok) return false;
    pasted.push_back(number);
    if (refresh) refresh_snapshot(desktop(), snapshot);
    return true;
  }

  void fix(std::string_view heard, std::size_t occurrence, std::string_view right) const {
    correct_word_in_field(host, heard, occurrence, right);
  }

  void edit(const CaseEdit& edit) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, CaseEdit::Fixes>) {
            for (const auto& f : e.fixes) {
              fix(f.heard, f.occurrence, f.right);
              host.clock->sleep_for(kAfterFix);
            }
          } else if constexpr (std::is_same_v<E, CaseEdit::ReplaceTail>) {
            if (const auto at = find_word_before_caret(desktop(), e.heard, 0)) {
              select_word_by_keys(host, at->second, at->first, 1, e.count);
              type_then_end(host, e.replacement);
            }
          } else if constexpr (std::is_same_v<E, CaseEdit::SoftBreakThenFix>) {
            key_step(host, KeyAction{.kind = K::SoftBreakAndMore});
            host.clock->sleep_for(kSoftBreakWait);
            fix(e.heard, 0, e.right);
          } else if constexpr (std::is_same_v<E, CaseEdit::FixWithNextChar>) {
            if (const auto at = find_word_before_caret(desktop(), e.heard, 0)) {
              select_word_by_keys(host, at->second, at->first + 1, 0, 0);
              type_then_end(host, e.right);
            }
          } else if constexpr (std::is_same_v<E, CaseEdit::FixThenClear>) {
            if (!chat) count_sentence_spacing(desktop(), outcome);
            fix(e.heard, 0, e.right);
            host.clock->sleep_for(kBeforeClear);
            key_step(host, KeyAction{.kind = K::ClearOrSend, .send = chat});
          } else if constexpr (std::is_same_v<E, CaseEdit::FixAfterWait>) {
            host.clock->sleep_for(std::chrono::duration_cast<runtime::Clock::duration>(std::chrono::duration<double>(e.seconds)));
            if (same_field()) fix(e.heard, 0, e.right);
          } else if constexpr (std::is_same_v<E, CaseEdit::FixAndInsertWord>) {
            fix(e.heard, 0, e.right);
            host.clock->sleep_for(kBeforeInsert);
            if (const auto at = find_word_before_caret(desktop(), e.anchor, 0)) {
              const std::uint64_t start = at->first >= units(e.anchor) ? at->first - units(e.anchor) : 0;
              key_step(host, KeyAction{.kind = K::InsertWord, .text = e.word, .caret = at->second, .target = start});
            }
          }
        },
        edit.edit);
  }

  void expect(const std::shared_ptr<PhraseSetSink>& sink, std::vector<LearnedPair> expected, char letter) {
    expectations.push_back({sink, std::move(expected), letter});
  }

  void set_d() {
    outcome.total = 1;
    if (!same_field()) {
      outcome.not_run = 1;
      results.push_back({'d', '-'});
      return;
    }
    auto first = std::make_shared<PhraseSetSink>();
    auto second = std::make_shared<PhraseSetSink>();
    const bool first_ok = paste("Send the slides to Davenny.", first);
    const bool second_ok = paste("The demo went well for Virith.", second, false);
    if (!first_ok || !second_ok) {
      results.push_back({'d', '0'});
      return;
    }
    outcome.found = 1;
    if (same_field()) fix("Davenny", 0, "Daveni");
    host.clock->sleep_for(kAfterEdit);
    expect(first, {{"Davenny", "Daveni"}}, 'd');
    expect(second, {}, 'd');
  }

  void sets_r_s_o() {
    outcome.total += 3;
    std::vector<std::shared_ptr<PhraseSetSink>> r;
    std::size_t r_tried = 0;
    for (const char* phrase : {"Please ask Fenwyl to call me.", "Please ask Ifenwyl to call me.", "Please ask Ifenwyl to call me."}) {
      if (!same_field()) break;
      ++r_tried;
      auto sink = std::make_shared<PhraseSetSink>();
      if (paste(phrase, sink)) r.push_back(sink);
      host.clock->sleep_for(kAfterR);
    }
    std::shared_ptr<PhraseSetSink> s;
    if (r.size() == 3 && r_tried == 3 && same_field()) {
      auto sink = std::make_shared<PhraseSetSink>();
      if (paste("Please ask Ifenwyl to call me.", sink)) {
        if (same_field()) fix("Ifenwyl", 0, "Fenwyl");
        host.clock->sleep_for(kAfterEdit);
        s = sink;
      }
    }
    std::vector<std::shared_ptr<PhraseSetSink>> o = {std::make_shared<PhraseSetSink>(), std::make_shared<PhraseSetSink>(),
                                                     std::make_shared<PhraseSetSink>()};
    bool o_done = false;
    if (same_field()) {
      const bool a = paste("Ask Orlai to join the call.", o[0]);
      const bool b = same_field() && paste("The budget review is on Monday.", o[1]);
      const bool c = same_field() && paste("Then we plan the launch in Lagos.", o[2]);
      if (a && b && c) {
        if (same_field()) {
          fix("Orlai", 0, "Orlaime");
          host.clock->sleep_for(kAfterEdit);
        }
        o_done = true;
      }
    }
    if (r.size() == 3) {
      ++outcome.found;
      for (const auto& sink : r) {
        outcome.got_it_without_edit += sink->proof_lines();
        expect(sink, {}, 'r');
      }
    } else {
      results.push_back({'r', '-'});
    }
    if (s) {
      ++outcome.found;
      expect(s, {{"Ifenwyl", "Fenwyl"}}, 's');
    } else {
      results.push_back({'s', '-'});
    }
    if (o_done) {
      ++outcome.found;
      expect(o[0], {{"Orlai", "Orlaime"}}, 'o');
      for (std::size_t i = 1; i < o.size(); ++i) {
        outcome.got_it_without_edit += o[i]->proof_lines();
        expect(o[i], {}, 'o');
      }
    } else {
      results.push_back({'o', '-'});
    }
  }

  std::shared_ptr<PhraseSetSink> table(bool quick, bool no_enter) {
    std::shared_ptr<PhraseSetSink> n_sink;
    for (const auto& row : phrase_cases()) {
      if ((quick && row.letter == 'w') || (no_enter && row.letter == 'c')) continue;
      ++outcome.total;
      if (!same_field()) {
        ++outcome.not_run;
        results.push_back({row.letter, '-'});
        continue;
      }
      auto sink = std::make_shared<PhraseSetSink>();
      if (!paste(row.phrase, sink)) {
        results.push_back({row.letter, '0'});
        continue;
      }
      ++outcome.found;
      if (!same_field()) {
        ++outcome.not_run;
        results.push_back({row.letter, '-'});
        continue;
      }
      edit(row.edit);
      host.clock->sleep_for(kAfterEdit);
      expect(sink, row.expected, row.letter);
      if (row.letter == 'n') n_sink = sink;
    }
    return n_sink;
  }

  void evaluate(const std::shared_ptr<PhraseSetSink>& n_sink) {
    if (n_sink) outcome.got_it_without_edit += n_sink->proof_lines();
    std::vector<Result> letters;
    for (const auto& e : expectations) {
      const auto learned = e.sink->learned();
      bool met = learned.size() == e.expected.size();
      for (const auto& pair : e.expected)
        met = met && std::find(learned.begin(), learned.end(), pair) != learned.end();
      for (const auto& pair : learned)
        if (std::find(e.expected.begin(), e.expected.end(), pair) == e.expected.end()) ++outcome.wrong_learns;
      auto it = std::find_if(letters.begin(), letters.end(), [&](const Result& r) { return r.letter == e.letter; });
      if (it == letters.end()) it = letters.insert(letters.end(), Result{e.letter, '1'});
      if (!met) it->status = '0';
    }
    for (const auto& r : letters) {
      results.push_back(r);
      if (r.status == '1') ++outcome.right;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (i > 0) outcome.cases += ',';
      outcome.cases += results[i].letter;
      outcome.cases += results[i].status;
    }
  }
};

}  // namespace

dictionary::MatchOptions PhraseSetSink::learn_match_context() { return dictionary::build_match_options("en", {}); }

std::optional<learn::FixSaved> PhraseSetSink::store_checked_fix(std::string_view heard, std::string_view written, bool,
                                                                std::string_view) {
  std::lock_guard lock(mutex_);
  learned_.emplace_back(std::string(heard), std::string(written));
  return learn::FixSaved{.word = std::string(written), .dictionary_id = next_entry_.fetch_add(1), .created = true};
}

void PhraseSetSink::take_back_fix(const learn::FixSaved& saved) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(learned_.begin(), learned_.end(), [&](const LearnedPair& p) { return p.second == saved.word; });
  if (it != learned_.end()) learned_.erase(it);
}

void PhraseSetSink::mark_dictation_checked(std::uint64_t, bool) {}

void PhraseSetSink::show_proof_line(const std::vector<learn::FixSaved>&) { proof_lines_.fetch_add(1); }

std::vector<LearnedPair> PhraseSetSink::learned() const {
  std::lock_guard lock(mutex_);
  return learned_;
}

const std::vector<PhraseCase>& phrase_cases() {
  using E = CaseEdit;
  static const std::vector<PhraseCase> cases = {
      {{E::Fixes{{{"Kelmari", 1, "Kelmare"}, {"Kelmari", 0, "Kelmare"}}}},
       "Please send the report to Kelmari, then ask Kelmari to call me tomorrow.",
       {{"Kelmari", "Kelmare"}},
       'a'},
      {{E::ReplaceTail{"Tovalo", 3, "une"}}, "Lunch is with Tovalo on Friday.", {{"Tovalo", "Tovune"}}, 'b'},
      {{E::SoftBreakThenFix{"Imbrelly", "Imbrel"}}, "Remind me to call Imbrelly.", {{"Imbrelly", "Imbrel"}}, 'c'},
      {{E::FixAndInsertWord{"Rossqua", "Rosqua", "slides", "new"}},
       "Please share the slides with Rossqua, then call me.",
       {{"Rossqua", "Rosqua"}},
       'e'},
      {{E::FixWithNextChar{"Baveni", "Daveni"}}, "Then ask Baveni to call.", {{"Baveni", "Daveni"}}, 'f'},
      {{E::None{}}, "The quarterly numbers look good.", {}, 'n'},
      {{E::Fixes{{{"Friday", 0, "Saturday"}, {"Mary", 0, "John"}}}}, "Lunch is on Friday with Mary.", {}, 'm'},
      {{E::FixAfterWait{35, "Orlai", "Orlaime"}}, "Ask the team to review it with Orlai.", {{"Orlai", "Orlaime"}}, 'w'},
      {{E::FixThenClear{"Kelmori", "Kelmare"}}, "Please send the signed form to Kelmori.", {{"Kelmori", "Kelmare"}}, 'g'},
  };
  return cases;
}

PhraseSetsOutcome run_learn_phrase_sets(const SelftestHost& host, FocusSnapshot& snapshot, bool chat, bool quick) {
  Run run{host, snapshot};
  run.chat = chat;
  run.paragraphs = !chat && env_set(kParagraphsEnv);
  const bool no_enter = env_set(kNoEnterEnv);
  run.set_d();
  run.sets_r_s_o();
  const auto n_sink = run.table(quick, no_enter);
  if (host.learn_watcher)
    for (const auto number : run.pasted) host.learn_watcher->run_learn_pass(number);
  host.clock->sleep_for(kAfterPasses);
  run.evaluate(n_sink);
  if (!chat && run.outcome.spaced_total == 0) count_sentence_spacing(run.desktop(), run.outcome);
  return run.outcome;
}

std::pair<bool, std::uint64_t> insert_phrase_and_watch(const SelftestHost& host, std::string_view phrase,
                                                       const std::shared_ptr<PhraseSetSink>& sink, std::uint64_t dictation,
                                                       bool& support_tried) {
  auto& desktop = host.platform->desktop();
  textops::CaretChar before = textops::CaretChar::nothing(), before2 = textops::CaretChar::nothing();
  bool web_field = false;
  if (const auto caret = textops::read_caret_context(desktop)) {
    std::tie(before, before2) = *caret;
    if (before.state == textops::CaretChar::State::Char)
      if (const auto element = desktop.focused_element()) web_field = textops::field_container_role(*element);
  }
  std::string text = clipboard::join_to_caret_context(phrase, before, before2, false, true);
  if (text.size() > 1 && text.front() == ' ' && web_field) {
    key_step(host, KeyAction{.kind = K::Space});
    host.clock->sleep_for(kSpaceWait);
    text.erase(0, 1);
  }
  (void)host.platform->pasteboard().write({platform::PasteboardItem{{{platform::kPlainTextType, text}}}});
  host.clock->sleep_for(kBeforePaste);
  key_step(host, KeyAction{.kind = K::PasteByKeyCode});
  const Instant pasted_at = host.clock->now();
  host.clock->sleep_for(kAfterPaste);
  if (watch_pasted(host, text, sink, dictation, pasted_at)) return {true, dictation};
  return {watch_after_support_switch(host, text, sink, dictation, pasted_at, support_tried), dictation};
}

void paragraph_break_before_phrase(const SelftestHost& host, bool paragraphs, bool& first_phrase) {
  if (!paragraphs || first_phrase) {
    first_phrase = false;
    return;
  }
  key_step(host, KeyAction{.kind = K::Return});
  host.clock->sleep_for(kAfterBreak);
}

void type_then_end(const SelftestHost& host, std::string_view text) {
  key_step(host, KeyAction{.kind = K::TypeThenEnd, .text = std::string(text)});
  // The key step returns once its keys are sent; a busy editor takes them a while later, and the
  // next correction, found in a reading made before that, would be selected from a caret still on
  // its way. So the field is read again until the caret is at its end with the typed text in it
  // (at most 2 s; an editor that changes typed text runs the wait out and goes on as before).
  auto& desktop = host.platform->desktop();
  const std::u16string typed = to_utf16(text);
  const auto start = host.clock->now();
  for (;;) {
    const auto value = read_focused_value(desktop);
    const auto element = desktop.focused_element();
    const auto selection = element ? element->selected_range() : std::nullopt;
    if (value && selection && selection->length == 0) {
      const std::u16string now = to_utf16(*value);
      if (selection->location >= 0 && static_cast<std::uint64_t>(selection->location) >= now.size() &&
          now.find(typed) != std::u16string::npos)
        return;
    }
    if (host.clock->now() - start >= kKeysTakenWithin) return;
    host.clock->sleep_for(kKeysTakenPoll);
  }
}

void correct_word_in_field(const SelftestHost& host, std::string_view heard, std::size_t occurrence, std::string_view right) {
  const auto at = find_word_before_caret(host.platform->desktop(), heard, occurrence);
  if (!at) return;
  select_word_by_keys(host, at->second, at->first, 0, 0);
  type_then_end(host, right);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> find_word_before_caret(platform::Desktop& desktop, std::string_view word,
                                                                              std::size_t occurrence) {
  const auto value = read_focused_value(desktop);
  const auto element = desktop.focused_element();
  const auto selection = element ? element->selected_range() : std::nullopt;
  if (!value || !selection) return std::nullopt;
  const auto text = to_utf16(*value);
  const auto needle = to_utf16(word);
  const std::uint64_t limit =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(selection->location + selection->length, 0)),
                              text.size());
  if (needle.empty() || needle.size() > limit) return std::nullopt;
  std::vector<std::uint64_t> ends;
  for (std::size_t at = text.find(needle); at != std::u16string::npos && at + needle.size() <= limit;
       at = text.find(needle, at + needle.size()))
    ends.push_back(at + needle.size());
  if (occurrence >= ends.size()) return std::nullopt;
  std::uint64_t end = ends[ends.size() - 1 - occurrence];
  std::uint64_t caret = limit;
  // A reading by ranges may hold line feeds the value leaves out (paragraph breaks): the offsets
  // are carried over to it.
  if (const auto ranges = read_focused_text_by_ranges(desktop)) {
    const auto second = to_utf16(*ranges);
    if (second.size() > text.size()) {
      const auto map = [&](std::uint64_t offset) {
        std::uint64_t j = 0;
        for (std::uint64_t i = 0; i < offset && i < text.size(); ++i) {
          if (text[i] != u'\n')
            while (j < second.size() && second[j] == u'\n') ++j;
          if (j < second.size()) ++j;
        }
        return j;
      };
      end = map(end);
      caret = map(caret);
    }
  }
  return std::pair{end, caret};
}

void select_word_by_keys(const SelftestHost& host, std::uint64_t caret, std::uint64_t word_end, int mode, std::uint64_t count) {
  key_step(host, KeyAction{.kind = K::SelectBack, .mode = mode, .count = count, .caret = caret, .target = word_end});
}

std::string docs_support_label(const SelftestHost& host) {
  const auto address = text_range::focused_url(host.platform->desktop());
  if (!address || text_range::classify_editor_url(*address) == text_range::EditorKind::Other) return "-";
  if (!host.docs) return "unknown";
  return docs_reader::docs_readable(*host.docs, std::nullopt) ? "on" : "off";
}

void count_sentence_spacing(platform::Desktop& desktop, PhraseSetsOutcome& outcome) {
  const auto value = read_focused_value(desktop);
  const auto ranges = read_focused_text_by_ranges(desktop);
  if (!value && !ranges) return;
  std::u16string text;
  if (value) text = to_utf16(*value);
  if (ranges) {
    auto other = to_utf16(*ranges);
    if (!value || other.size() > text.size()) text = std::move(other);
  }
  const auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0xAA; };
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'.' || text[i + 1] == u'\n' || text[i + 1] == u'\r') continue;
    ++outcome.spaced_total;
    if ((text[i + 1] == u' ' || text[i + 1] == 0xA0) && i + 2 < text.size() && letter(text[i + 2])) ++outcome.spaced;
  }
  if (!text.empty() && (text.front() == u' ' || text.front() == u'\t' || text.front() == u'\n' || text.front() == u'\r' ||
                        text.front() == 0xA0))
    ++outcome.spaced_total;
}

}  // namespace vireth::learn_selftest
