// The learn session (see learn_session.h).
#include "learning/learn/learn_session.h"

#include <fmt/format.h>

#include "common/utf16.h"
#include "core/logging/log.h"

namespace vireth::learn {
namespace {

using namespace std::chrono_literals;
using text_range::EditorKind;

constexpr auto kShowDelay = 350ms;
constexpr auto kLateLimit = 45s;
constexpr auto kLatePoll = 1s;
constexpr auto kTurnedOnLimit = 12s;
constexpr auto kTurnedOnPoll = 400ms;

std::string reads_text() {
  const auto& r = text_range::caret_read_stats();
  return fmt::format("reads {}, {} units, {:.1f} ms", r.reads, r.units, static_cast<double>(r.micros) / 1000.0);
}

void proof_watched(std::int64_t entry_id, bool watched) {
  update_learn_trace(static_cast<std::uint64_t>(entry_id), [watched](LearnTrace& r) { r.watch = watched ? 1 : 0; });
}

bool learning_on(LearnSessionServices& s) {
  const auto settings = s.settings.get_settings();
  return settings && settings->learn_from_edits;
}

std::optional<std::int32_t> front_pid(platform::Desktop& desktop) {
  const auto front = text_range::front_window_number(desktop);
  if (!front) return std::nullopt;
  return front->pid;
}

bool focused_on_docs(LearnSessionServices& s) {
  const auto url = text_range::focused_url(s.desktop);
  return url && text_range::classify_editor_url(*url) == EditorKind::Docs;
}

std::optional<text_range::TypedTextRange> read_back_any(LearnSessionServices& s, std::u16string_view typed,
                                                         bool* exact = nullptr) {
  auto back = text_range::read_back_typed_text(s.desktop, s.clock, typed);
  if (exact) *exact = true;
  if (auto* range = std::get_if<text_range::TypedTextRange>(&back)) return std::move(*range);
  back = text_range::read_back_fuzzy(s.desktop, s.clock, typed);
  if (exact) *exact = false;
  if (auto* range = std::get_if<text_range::TypedTextRange>(&back)) return std::move(*range);
  return std::nullopt;
}

// A found editor text resets that editor's count of unconfirmed presses.
void reset_editor_failures(LearnSessionServices& s) {
  auto settings = s.settings.get_settings();
  if (!settings) return;
  const auto& known = settings->docs_reader;
  if (known.docs.failed == 0 && known.sheets.failed == 0 && known.slides.failed == 0) return;
  const auto url = text_range::focused_url(s.desktop);
  if (!url) return;
  const auto kind = text_range::classify_editor_url(*url);
  // The record is read again inside the update: the query above may have taken a while.
  (void)s.settings.update_settings([kind](settings::AppSettings& fresh) {
    auto& d = fresh.docs_reader;
    settings::EditorState* editor = nullptr;
    switch (kind) {
      case EditorKind::Docs: editor = &d.docs; break;
      case EditorKind::Sheets: editor = &d.sheets; break;
      case EditorKind::Slides: editor = &d.slides; break;
      case EditorKind::Other: break;
    }
    if (!editor || editor->failed == 0) return false;
    editor->failed = 0;
    return true;
  });
}

void wait_after_turn_on(LearnSessionServices& s, const std::string& typed, const LearnContext& context,
                        std::optional<std::uint64_t> first_print) {
  const auto units = platform::text_units::to_utf16(typed);
  const Instant t0 = s.clock.now();
  std::string reason = "not_found_after_turn_on";
  for (;;) {
    const Instant now = s.clock.now();
    if (now >= t0 && now - t0 >= kTurnedOnLimit) {
      if (focused_on_docs(s) && wait_for_late_text(s, typed, context, first_print)) return;
      VIRETH_INFO(kLearnTarget,
                  "Learn from my edits: typed text not found after the editor's support was turned on ({}; {}; {})", reason,
                  text_range::describe_focused_field(s.desktop, s.clock, units.size()), reads_text());
      proof_watched(context.entry_id, false);
      return;
    }
    s.clock.sleep_for(kTurnedOnPoll);
    if (first_print && text_range::field_fingerprint(s.desktop, s.clock) == first_print) continue;
    bool exact = true;
    auto range = read_back_any(s, units, &exact);
    if (!range) continue;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.clock.now() - t0).count();
    VIRETH_INFO(kLearnTarget, "Learn from my edits: typed text found {} ms after the editor's support was turned on ({}; {})",
                ms, exact ? "exact" : "with a fix already in it", reads_text());
    auto refused = start_watch_if_enabled(s, std::move(*range), typed, context);
    if (!refused) return;
    reason = *refused;
  }
}

}  // namespace

std::optional<std::string> start_watch_if_enabled(LearnSessionServices& s, text_range::TypedTextRange range,
                                                  const std::string& typed, const LearnContext& context) {
  if (!learning_on(s)) {
    proof_watched(context.entry_id, false);
    return std::nullopt;  // the range and its element are released here
  }
  auto refused = s.watcher.watch_field(std::move(range), typed, context);
  if (!refused) {
    proof_watched(context.entry_id, true);
    note_latest_insertion(static_cast<std::uint64_t>(context.entry_id));
  }
  return refused;
}

bool wait_for_late_text(LearnSessionServices& s, const std::string& typed, const LearnContext& context,
                        std::optional<std::uint64_t> paste_fingerprint) {
  const auto units = platform::text_units::to_utf16(typed);
  const Instant start = s.clock.now();
  const auto owner = front_pid(s.desktop);
  const auto address = text_range::focused_url(s.desktop);
  bool docs_step_done = false;
  for (;;) {
    const Instant now = s.clock.now();
    if (now >= start && now - start >= kLateLimit) return false;
    s.clock.sleep_for(kLatePoll);
    if (!learning_on(s)) return false;
    if (front_pid(s.desktop) != owner) return false;
    if (text_range::focused_url(s.desktop) != address) return false;
    if (!docs_step_done && docs_reader::focus_on_docs_descendant(s.docs)) {
      docs_step_done = true;
      (void)docs_reader::docs_reader_step(s.docs, units);
    }
    if (paste_fingerprint && text_range::field_fingerprint(s.desktop, s.clock) == paste_fingerprint) continue;
    auto range = read_back_any(s, units);
    if (!range) continue;
    const auto since = s.clock.now() - start;
    const auto ms = since.count() < 0 ? 350 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count() + 350;
    VIRETH_INFO(kLearnTarget, "Learn from my edits: typed text found {} ms after the paste (Docs' text came late); {}", ms,
                reads_text());
    if (!start_watch_if_enabled(s, std::move(*range), typed, context)) return true;
  }
}

void start_learn_session(LearnSessionServices& s, const LearnSessionRequest& request) {
  s.clock.sleep_for(kShowDelay);
  text_range::caret_read_stats() = {};
  const LearnContext context{request.entry_id, s.host, request.pasted_at};
  const auto units = platform::text_units::to_utf16(request.typed_text);
  auto found = text_range::enable_app_reading(s.desktop, s.clock, units);
  std::string reason;
  if (auto* range = std::get_if<text_range::TypedTextRange>(&found)) {
    VIRETH_INFO(kLearnTarget, "Learn from my edits: found ({})", reads_text());
    reset_editor_failures(s);
    auto refused = start_watch_if_enabled(s, std::move(*range), request.typed_text, context);
    if (!refused) return;
    reason = *refused;
  } else {
    reason = std::get<std::string>(found);
    if (reason == "secure" || reason == "address_bar") {
      VIRETH_INFO(kLearnTarget, "Learn from my edits: not watched ({})", reason);
      proof_watched(request.entry_id, false);
      return;
    }
  }
  const auto first_print = text_range::field_fingerprint(s.desktop, s.clock);
  const auto step = docs_reader::docs_reader_step(s.docs, units);
  if (step == docs_reader::DocsStepResult::Unchanged && focused_on_docs(s) &&
      wait_for_late_text(s, request.typed_text, context, first_print))
    return;
  if (step == docs_reader::DocsStepResult::TurnedOn) {
    wait_after_turn_on(s, request.typed_text, context, first_print);
    return;
  }
  VIRETH_INFO(kLearnTarget, "Learn from my edits: typed text not found ({}; {}); editor step {}; {}", reason,
              text_range::describe_focused_field(s.desktop, s.clock, units.size()), docs_reader::docs_step_name(step),
              reads_text());
  proof_watched(request.entry_id, false);
}

}  // namespace vireth::learn
