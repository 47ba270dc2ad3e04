// Paste and re-select, edges, History update and shortcuts (see paste_steps.h).
#include "assistant/command/paste_steps.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "common/utf16.h"
#include "core/history_db/history_db.h"
#include "core/logging/log.h"
#include "learning/text_range/focused_field.h"
#include "learning/text_range/read_back.h"
#include "text/html_transforms.h"
#include "text/text_edges.h"
#include "textops/applied_formats.h"
#include "textops/format_actions.h"
#include "textops/key_chords.h"
#include "textops/selection.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCommandLog = "vireth_app_lib::command";
constexpr std::string_view kExecLog = "vireth_app_lib::command::exec";
constexpr auto kShortcutSettle = 90ms;
// How long a pasted text may take to show in a field that could be read before the paste (a busy
// editor takes the paste keys late), and how often it is looked for meanwhile.
constexpr auto kPasteShowsWithin = 1500ms;
constexpr auto kPasteLookStep = 60ms;

constexpr std::string_view kHistoryUpdate =
    "UPDATE transcription_history\n"
    "             SET before_voice_edit = COALESCE(before_voice_edit, post_processed_text, transcription_text),\n"
    "                 post_processed_text = ?2,\n"
    "                 edited_by_voice = 1\n"
    "             WHERE id = ?1";

constexpr std::array<std::string_view, 9> kStyleNames = {"bold",    "italic",  "underline", "strikethrough", "heading",
                                                          "heading", "bullets", "numbering", "formatting"};
constexpr std::array<std::string_view, 3> kReselectNames = {"Accessibility", "Keys", "NotPossible"};

std::string line_breaks(std::string_view edge) {
  std::string out;
  for (const char c : edge)
    if (c == '\n') out += "<br>";
  return out;
}

// Where Command is the Control key (Linux), a chord that holds both is another one: Command and
// Control with X would cut the selection.
bool has_own_keys(const textops::KeyChord& chord, platform::OsFamily os) {
  return os != platform::OsFamily::Linux || !((chord.primary || chord.command) && chord.control);
}

// Whether the paste went into the field that read as `before` ahead of it: the field shows the
// pasted words and is no longer as it was, looked for until the limit (a reading that fails, as
// a busy application's does, counts as not yet). A field that changed without showing the words
// as pasted (a word processor's own list form) took it too.
bool paste_shows(StepContext& context, std::uint64_t before, std::u16string_view text) {
  auto& desktop = context.platform.desktop();
  const auto changed = [&] {
    const auto now = text_range::field_fingerprint(desktop, context.clock);
    return now && *now != before;
  };
  const auto start = context.clock.now();
  for (;;) {
    if (command::focused_field_text(desktop, context.clock, text) == true && changed()) return true;
    if (context.clock.now() - start >= kPasteShowsWithin) return changed();
    context.clock.sleep_for(kPasteLookStep);
  }
}

}  // namespace

std::optional<OutcomeCode> paste_and_reselect(StepContext& context, std::string_view text,
                                              std::optional<std::string> html) {
  const auto start = context.clock.now();
  if (html) html = text::strip_docs_guid(*html);
  std::uint8_t status = textops::kNotSelected;
  bool pasted = false;
  {
    std::lock_guard lock(context.keys.mutex);
    if (!context.keys.keyboard) return std::nullopt;
    auto& sim = *context.keys.keyboard;
    textops::note_last_paste_instant();
    // The field as it stands before the paste, when it can be read and the text has words to
    // look for: the command is done only once the field shows them, and the user's clipboard
    // (put back after the run) must not be there yet when a busy editor takes the paste late.
    const std::u16string units = platform::text_units::to_utf16(text);
    const auto before = text_range::words_of_utf16(units).empty()
                            ? std::nullopt
                            : text_range::field_fingerprint(context.platform.desktop(), context.clock);
    auto& pb = context.platform.pasteboard();
    context.clipboard.save_once(pb);
    context.clipboard.written(textops::write_text_to_pasteboard(pb, text, html, std::nullopt, true));
    context.clock.sleep_for(40ms);
    auto paste = textops::KeyChord::of_char(U'v');
    paste.primary = true;
    pasted = static_cast<bool>(textops::send_key_chord(sim, paste));
    context.clock.sleep_for(90ms);
    if (pasted && before && !paste_shows(context, *before, units)) {
      VIRETH_INFO(kExecLog, "Command: the paste did not show in the field within {} ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(kPasteShowsWithin).count());
      pasted = false;
    }
    if (pasted) status = textops::set_selected_range(sim, context.platform, context.focus, text, context.clipboard);
  }
  VIRETH_DEBUG(kCommandLog, "Command step: {} in {} ms", "paste and re-select",
               std::chrono::duration_cast<std::chrono::milliseconds>(context.clock.now() - start).count());
  if (!pasted) return std::nullopt;
  if (html) textops::rich_paste_text(context.focus.app, textops::apply_format_actions(*html).all);
  VIRETH_DEBUG(kExecLog, "Command: re-select {}", kReselectNames[std::min<std::uint8_t>(status, 2)]);
  LastInsertion record;
  record.text = std::string(text);
  record.bundle_id = context.focus.app.bundle_id;
  record.window_title = context.focus.app.window_title;
  record.pid = context.focus.app.pid;
  record.time = context.clock.now();
  record.undo_steps = 1;
  record.by_command = true;
  record.reselected = status != textops::kNotSelected;
  context.records.remember_last_insertion(std::move(record));
  return outcome::kDone;
}

EdgedText restore_text_edges(std::string_view source, std::string_view new_text, const std::optional<std::string>& new_html) {
  const auto edges = text::edge_trim(source);
  EdgedText out{text::concat_three(edges.leading, new_text, edges.trailing), std::nullopt};
  if (new_html) {
    const auto core = text::edge_trim(*new_html).core;
    out.html = line_breaks(edges.leading) + std::string(core) + line_breaks(edges.trailing);
  }
  return out;
}

bool reselect_last_insertion(StepContext& context, const LastInsertion& record) {
  std::lock_guard lock(context.keys.mutex);
  if (!context.keys.keyboard) return false;
  textops::note_last_paste_instant();
  return textops::set_selected_range(*context.keys.keyboard, context.platform, context.focus, record.text,
                                     context.clipboard) != textops::kNotSelected;
}

KeyboardResult undo_last_insertion(StepContext& context, const LastInsertion& record) {
  return press_undo(context, record.undo_steps);
}

std::expected<void, std::string> update_history_after_voice_edit(const std::filesystem::path& database,
                                                                 std::int64_t entry_id, std::string_view text) {
  auto db = history_db::open_history_db(database);
  if (!db) return std::unexpected(db.error().message);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db->get(), kHistoryUpdate.data(), static_cast<int>(kHistoryUpdate.size()), &raw, nullptr) != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db->get())));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  sqlite3_bind_int64(raw, 1, entry_id);
  sqlite3_bind_text(raw, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db->get())));
  return {};
}

std::string_view format_style_name(std::uint8_t style) { return kStyleNames[std::min<std::size_t>(style, 8)]; }

ChordChoice format_chord_for_style(const AppFormatProfile& profile, bool remove, std::uint8_t style) {
  if (style > 8) return outcome::kNoFormatting;
  if (const auto& chord = profile.chords[style]) return std::string(*chord);
  const bool chat = profile.markup_style == kMarkupChat;
  switch (style) {
    case 2: return chat ? outcome::kNoUnderline : outcome::kNoFormatting;
    case 6: return remove ? ChordChoice(outcome::kNoFormatting) : TransformInstead{text::TransformKind::Bullets};
    case 7: return remove ? ChordChoice(outcome::kNoFormatting) : TransformInstead{text::TransformKind::Numbered};
    case 0:
    case 1:
    case 3: return chat && !remove ? ChordChoice(MarkupInstead{style}) : outcome::kNoFormatting;
    default: return outcome::kNoFormatting;
  }
}

bool send_shortcut(StepContext& context, std::string_view shortcut) {
  {
    std::lock_guard lock(context.keys.mutex);
    if (!context.keys.keyboard) return false;
    textops::note_last_paste_instant();
    const auto chord = textops::key_chord_steps(shortcut);
    if (!chord || !has_own_keys(*chord, context.platform.machine().os_family())) return false;
    if (!textops::send_key_chord(*context.keys.keyboard, *chord)) return false;
  }
  ++context.pastes_and_shortcuts;
  context.clock.sleep_for(kShortcutSettle);
  return true;
}

std::optional<std::vector<std::string>> removed_format_names(const std::vector<text::EditStep>& done,
                                                             const std::vector<std::uint8_t>& removed) {
  if (done.empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& step : done) {
    const auto* f = std::get_if<text::FormatStep>(&step);
    const auto style = f ? static_cast<std::uint8_t>(f->style) : std::uint8_t{255};
    if (!f || !f->remove || style > 3 || std::find(removed.begin(), removed.end(), style) == removed.end())
      return std::nullopt;
    const std::string name(kStyleNames[style]);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

bool selection_present(StepContext& context) {
  const auto read = read_selection(context, std::nullopt, false);
  return read.kind == SelectionRead::Kind::Text && !read.text.empty();
}

}  // namespace vireth::command
