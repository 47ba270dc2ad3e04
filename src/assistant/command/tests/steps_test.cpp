// The steps an edit plan takes on the simulated desktop (selection reads, Backspace, undo, plain
// and re-selecting pastes, the focus check, shortcuts) with their pauses on a hand-run clock, the
// formatting chord choices, the edges of a replaced text, and the History update of a voice edit.
#include <gtest/gtest.h>

#include "textops/applied_formats.h"

#include <sqlite3.h>

#include "assistant/command/desktop_edit_steps.h"
#include "assistant/command/edit_steps.h"
#include "assistant/command/format_steps.h"
#include "assistant/command/paste_steps.h"
#include "core/history_db/history_db.h"
#include "command_fixture.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;

class StepsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    front_field("hello world", "world");
    keys.keyboard = &sim.platform().keyboard();
    context = std::make_unique<StepContext>(StepContext{sim.platform(), keys, records, world.clock_});
    context->focus = *textops::get_focused_element_role(sim.platform().desktop());
    context->mark_dictation_scratched = [this](std::int64_t id, bool whole) { marked.emplace_back(id, whole); };
    clear_key_log();
  }
  std::vector<std::string> key_log() {
    return sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
  void clear_key_log() {
    sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
  }
  std::string field() { return sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.field_text(100); }); }
  std::vector<runtime::Clock::duration> sleeps() { return world.clock_.sleeps(); }

  textops::KeySimulatorSlot keys;
  std::unique_ptr<StepContext> context;
  std::vector<std::pair<std::int64_t, bool>> marked;
};

TEST_F(StepsTest, ReadSelectionKeepsAPreviousTextUnlessHtmlIsWanted) {
  const SelectionRead previous{SelectionRead::Kind::Text, "earlier", std::nullopt, false};
  EXPECT_EQ(read_selection(*context, previous, false), previous);
  EXPECT_TRUE(key_log().empty());
  const auto fresh = read_selection(*context, previous, true);  // HTML wanted: read again, by copying
  EXPECT_EQ(fresh.kind, SelectionRead::Kind::Text);
  EXPECT_EQ(fresh.text, "world");
  EXPECT_TRUE(fresh.via_copy);
  keys.keyboard = nullptr;
  EXPECT_EQ(read_selection(*context, std::nullopt, false).kind, SelectionRead::Kind::Unreadable);
}

TEST_F(StepsTest, UndoPressesEachWithItsPause) {
  ASSERT_TRUE(press_undo(*context, 3).ok());
  const auto log = key_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "click key 6"), 3) << ::testing::PrintToString(log);  // Z
  EXPECT_EQ(sleeps(), (std::vector<runtime::Clock::duration>{60ms, 60ms, 60ms}));
  keys.keyboard = nullptr;
  EXPECT_EQ(press_undo(*context, 1).kind, KeyboardResult::Kind::NoKeyboard);
  EXPECT_EQ(press_backspace(*context).kind, KeyboardResult::Kind::NoKeyboard);
}

TEST_F(StepsTest, BackspaceDeletesTheSelection) {
  ASSERT_TRUE(press_backspace(*context).ok());
  EXPECT_EQ(field(), "hello ");
}

TEST_F(StepsTest, PlainPasteSavesTheClipboardOnceAndWaits) {
  auto& pb = sim.platform().pasteboard();
  textops::write_text_to_pasteboard(pb, "the user's clip", std::nullopt, std::nullopt, false);
  EXPECT_EQ(paste_plain_text(*context, "planet"), kPasted);
  EXPECT_EQ(field(), "hello planet");
  EXPECT_EQ(paste_plain_text(*context, "!"), kPasted);
  EXPECT_EQ(sleeps(), (std::vector<runtime::Clock::duration>{40ms, 90ms, 40ms, 90ms}));
  ASSERT_EQ(context->clipboard.items.size(), 1u);
  EXPECT_EQ(context->clipboard.items[0].entries[0].data, "the user's clip");
  keys.keyboard = nullptr;
  EXPECT_EQ(paste_plain_text(*context, "x"), kPasteNoKeyboard);
}

TEST_F(StepsTest, PasteAndReselectRecordsTheInsertion) {
  ASSERT_EQ(paste_and_reselect(*context, "planet", std::nullopt), outcome::kDone);
  EXPECT_EQ(field(), "hello planet");
  const auto selected = read_selection(*context, std::nullopt, false);
  EXPECT_EQ(selected.text, "planet");
  const auto last = records.last_insertion();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "planet");
  EXPECT_EQ(last->pid, 100);
  EXPECT_EQ(last->bundle_id, "com.example.editor");
  EXPECT_TRUE(last->by_command);
  EXPECT_TRUE(last->reselected);
  EXPECT_EQ(last->dictation_id, std::nullopt);

  records.clear_last_insertion();
  keys.keyboard = nullptr;
  EXPECT_EQ(paste_and_reselect(*context, "moon", std::nullopt), std::nullopt);
  EXPECT_FALSE(records.last_insertion());
}

// A field that could be read before the paste must show the pasted text before the paste is
// done: an editor that never takes the paste keys (busy, or the click lost) leaves it as it was,
// which is a failed paste after the wait, the record kept. A field that cannot be read is taken
// at its word as before.
TEST_F(StepsTest, PasteAndReselectWaitsForTheFieldToShowThePaste) {
  const struct {
    bool lost_paste;
    bool readable;
    std::optional<OutcomeCode> want;
    std::string field;
  } cases[] = {
      {false, true, outcome::kDone, "hello planet"},
      {true, true, std::nullopt, "hello world"},
      {true, false, outcome::kDone, "hello world"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lost " << c.lost_paste << ", readable " << c.readable);
    front_field("hello world", "world");
    records.clear_last_insertion();
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      s.lost_clicks = c.lost_paste ? 1 : 0;
      s.accessibility = c.readable;
    });
    const auto started = world.clock_.now();
    EXPECT_EQ(paste_and_reselect(*context, "planet", std::nullopt), c.want);
    EXPECT_EQ(field(), c.field);
    EXPECT_EQ(records.last_insertion().has_value(), c.want.has_value());
    // Only the paste that did not show waits the whole look.
    EXPECT_EQ(world.clock_.now() - started >= 1500ms, c.lost_paste && c.readable);
  }
}

TEST_F(StepsTest, FocusUnchangedComparesProcessAndElement) {
  EXPECT_TRUE(focus_unchanged(*context));
  sim.state().desktop->edit([](platform::SimDesktopState& s) {
    s.apps.insert(s.apps.begin(), platform::sim_text_app(200, "com.example.other", "Other"));
  });
  EXPECT_FALSE(focus_unchanged(*context));
}

TEST_F(StepsTest, UnlearnMarksTheLastDictationWhenTheTextsMeet) {
  const struct {
    std::string record_text;
    std::int32_t pid;
    std::optional<std::int64_t> id;
    std::optional<std::string> given;
    bool marks;
  } cases[] = {
      {"see you at noon", 100, 4, std::string("noon"), true},
      {"noon", 100, 4, std::string("  at noon today "), true},
      {"see you at noon", 100, 4, std::nullopt, true},
      {"see you at noon", 100, 4, std::string("midnight"), false},
      {"see you at noon", 200, 4, std::string("noon"), false},
      {"see you at noon", 100, std::nullopt, std::string("noon"), false},
      {"   ", 100, 4, std::string("noon"), false},
  };
  for (const auto& c : cases) {
    marked.clear();
    LastInsertion r;
    r.dictation_id = c.id;
    r.text = c.record_text;
    r.pid = c.pid;
    records.remember_last_insertion(r);
    unlearn_last_dictation(*context, 100, c.given);
    EXPECT_EQ(marked.size(), c.marks ? 1u : 0u) << c.record_text << " / " << c.given.value_or("(none)");
    if (c.marks) EXPECT_EQ(marked[0], (std::pair<std::int64_t, bool>{4, false}));
  }
}

TEST_F(StepsTest, ShortcutsByTheirText) {
  EXPECT_TRUE(send_shortcut(*context, "Cmd+Shift+x"));
  const auto log = key_log();
  EXPECT_EQ(log, (std::vector<std::string>{"press Command", "press Shift", "click key 7", "release Shift", "release Command"}))
      << ::testing::PrintToString(log);  // X
  EXPECT_EQ(context->pastes_and_shortcuts, 1u);
  EXPECT_EQ(sleeps(), (std::vector<runtime::Clock::duration>{90ms}));
  clear_key_log();
  EXPECT_FALSE(send_shortcut(*context, "Cmd+Hyper+x"));
  EXPECT_FALSE(send_shortcut(*context, "Cmd+"));
  // Command is Control on Linux: Teams' strikethrough chord would be Control and X, the cut.
  EXPECT_FALSE(send_shortcut(*context, "Cmd+Ctrl+X"));
  EXPECT_TRUE(key_log().empty());
  EXPECT_EQ(context->pastes_and_shortcuts, 1u);
}

class FormatStepsTest : public StepsTest {
 protected:
  // Sets one style flag on the UTF-16 units [from, to) of the field.
  void style(bool platform::SimTextStyle::*flag, std::size_t from, std::size_t to) {
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      auto& f = s.apps.front().fields.front();
      f.styles.resize(f.value.size());
      for (auto i = from; i < to; ++i) f.styles[i].*flag = true;
    });
  }
  // Whether every unit of "world" (6 to 11) has the flag.
  bool world_has(bool platform::SimTextStyle::*flag) {
    return sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      const auto& f = s.apps.front().fields.front();
      bool all = f.styles.size() >= 11;
      for (std::size_t i = 6; all && i < 11; ++i) all = f.styles[i].*flag;
      return all;
    });
  }
  std::size_t presses() {
    const auto log = key_log();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), "press Command"));
  }
  static FormatStep bold(bool remove) { return {remove, 0, "Cmd+B"}; }
};

TEST_F(FormatStepsTest, BoldAlreadyOnThroughoutPressesNothing) {
  style(&platform::SimTextStyle::bold, 6, 11);
  EXPECT_EQ(apply_format_steps(*context, {bold(false)}), FormatResult(FormatApplied{{0}, {}}));
  EXPECT_EQ(presses(), 0u);
}

TEST_F(FormatStepsTest, ApplyingPressesOnceAndReadsItBack) {
  EXPECT_EQ(apply_format_steps(*context, {bold(false), {false, 1, "Cmd+I"}}), FormatResult(FormatApplied{{0, 1}, {}}));
  EXPECT_EQ(presses(), 2u);
  EXPECT_TRUE(world_has(&platform::SimTextStyle::bold));
  EXPECT_TRUE(world_has(&platform::SimTextStyle::italic));
}

TEST_F(FormatStepsTest, RemovingBoldFromAPartlyBoldSelectionPressesUntilItIsOff) {
  style(&platform::SimTextStyle::bold, 6, 8);  // "wo" bold: on in a part of it
  EXPECT_EQ(format_state(*context, 0, true), kFormatOn);
  EXPECT_EQ(format_state(*context, 0, false), kFormatOff);
  // The first press makes it all bold (as editors do), the second takes it off.
  EXPECT_EQ(apply_format_steps(*context, {bold(true)}), FormatResult(FormatApplied{{}, {0}}));
  EXPECT_EQ(presses(), 2u);
  EXPECT_EQ(format_state(*context, 0, true), kFormatOff);
}

TEST_F(FormatStepsTest, UndeterminedStylesAndFailedShortcuts) {
  // Strikethrough has no key in this editor: pressed twice, read back off, not applied.
  EXPECT_EQ(apply_format_steps(*context, {{false, 3, "Cmd+Shift+X"}}), FormatResult(FormatNotApplied{false, 3}));
  EXPECT_EQ(apply_format_steps(*context, {{false, 0, "Cmd+Nothing"}}), FormatResult(FormatShortcutFailed{}));
  EXPECT_EQ(apply_format_steps(*context, {{false, 4, "Cmd+Alt+1"}}), FormatResult(FormatApplied{{4}, {}}));
  // A field that reports no styles, in an application that is not a browser: undetermined.
  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.front().fields.front().reports_styles = false; });
  EXPECT_EQ(format_state(*context, 0, false), kFormatUndetermined);
  clear_key_log();
  EXPECT_EQ(apply_format_steps(*context, {bold(false)}), FormatResult(FormatApplied{{0}, {}}));
  EXPECT_EQ(presses(), 1u);  // pressed without reading back
  EXPECT_EQ(apply_format_steps(*context, {bold(true)}), FormatResult(FormatNotApplied{true, 0}));
}

// A run that stops part-way still reports, and the runner's steps remember, what it applied.
TEST_F(FormatStepsTest, AStoppedRunKeepsWhatItApplied) {
  const FormatStep strike{false, 3, "Cmd+Shift+X"};  // no key in this editor
  EXPECT_EQ(apply_format_steps(*context, {bold(false), strike}), FormatResult(FormatNotApplied{false, 3, {0}}));
  EXPECT_EQ(apply_format_steps(*context, {{false, 1, "Cmd+I"}, {false, 4, "Cmd+Nothing"}}),
            FormatResult(FormatShortcutFailed{{1}}));

  textops::clear_applied_formats();
  DesktopEditSteps steps(sim.platform(), keys, records, world.clock_, context->mark_dictation_scratched);
  CommandContext run;
  run.focus = context->focus;
  const auto result = steps.apply_format_steps(
      run, {{false, text::FormatStyle::Underline, "Cmd+U"}, {false, text::FormatStyle::Strikethrough, "Cmd+Nothing"}});
  EXPECT_EQ(result.kind, FormatStepsResult::Kind::ShortcutFailed);
  const auto here = textops::read_applied_format_here(sim.platform().desktop());
  ASSERT_TRUE(here);
  EXPECT_TRUE(here->second.at(2));   // underline, applied before the step that failed
  EXPECT_FALSE(here->second.at(3));  // its shortcut failed
  textops::clear_applied_formats();
}

TEST_F(FormatStepsTest, OnlyBrowsersAndDocsAreReadByCopying) {
  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.front().fields.front().reports_styles = false; });
  EXPECT_EQ(format_state(*context, 0, false), kFormatUndetermined);
  EXPECT_TRUE(key_log().empty());
  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.front().app_id = "com.google.chrome"; });
  context->focus = *textops::get_focused_element_role(sim.platform().desktop());
  // The copy brings plain text only: still undetermined, but the selection was copied.
  EXPECT_EQ(format_state(*context, 0, false), kFormatUndetermined);
  EXPECT_GE(presses(), 1u);
}

// The runner's steps over the command steps: the run's focus, clipboard and count go in and
// come back.
TEST_F(FormatStepsTest, TheRunnersStepsActOnTheRunsContext) {
  DesktopEditSteps steps(sim.platform(), keys, records, world.clock_, context->mark_dictation_scratched);
  CommandContext run;
  run.focus = context->focus;
  const auto result = steps.apply_format_steps(run, {{false, text::FormatStyle::Bold, "Cmd+B"}, {true, text::FormatStyle::Italic, "Cmd+I"}});
  EXPECT_EQ(result.kind, FormatStepsResult::Kind::Applied);
  EXPECT_EQ(result.removed, (std::vector<text::FormatStyle>{text::FormatStyle::Italic}));
  EXPECT_TRUE(world_has(&platform::SimTextStyle::bold));
  EXPECT_EQ(run.sent, 1u);  // italic was already off: one shortcut

  const auto read = steps.read_selection(run, std::nullopt, false);
  EXPECT_EQ(read.kind, SelectionOutcome::Kind::Selected);
  EXPECT_EQ(read.text, "world");
  ASSERT_EQ(steps.paste_and_reselect(run, "planet", std::nullopt), outcome::kDone);
  EXPECT_EQ(field(), "hello planet");
  EXPECT_NE(run.clipboard.state, textops::PasteboardRestore::State::None);  // the user's clipboard was kept
  EXPECT_TRUE(steps.undo_last_insertion(run));
  EXPECT_EQ(run.taken_back, "planet");
  EXPECT_TRUE(steps.focus_unchanged(run));
}

TEST(PasteSteps, TextEdgesComeBackAroundTheNewText) {
  EXPECT_EQ(restore_text_edges("  word\n", "new", std::nullopt), (EdgedText{"  new\n", std::nullopt}));
  EXPECT_EQ(restore_text_edges("  word\n", "new", std::string("<b>new</b>")), (EdgedText{"  new\n", "<b>new</b><br>"}));
  EXPECT_EQ(restore_text_edges("\n\nword \n", "new", std::string(" <i>new</i> ")),
            (EdgedText{"\n\nnew \n", "<br><br><i>new</i><br>"}));
  EXPECT_EQ(restore_text_edges("word", " new ", std::nullopt), (EdgedText{"new", std::nullopt}));
}

TEST(PasteSteps, ChordChoices) {
  AppFormatProfile chat;
  chat.markup_style = kMarkupChat;
  chat.chords[0] = "Cmd+B";
  AppFormatProfile plain;
  using text::TransformKind;
  const struct {
    const AppFormatProfile* profile;
    bool remove;
    std::uint8_t style;
    ChordChoice want;
  } cases[] = {
      {&chat, false, 0, std::string("Cmd+B")},
      {&chat, true, 0, std::string("Cmd+B")},
      {&chat, false, 1, MarkupInstead{1}},
      {&chat, true, 1, outcome::kNoFormatting},
      {&chat, false, 2, outcome::kNoUnderline},
      {&plain, false, 2, outcome::kNoFormatting},
      {&plain, false, 3, outcome::kNoFormatting},
      {&plain, false, 6, TransformInstead{TransformKind::Bullets}},
      {&plain, false, 7, TransformInstead{TransformKind::Numbered}},
      {&plain, true, 7, outcome::kNoFormatting},
      {&plain, false, 4, outcome::kNoFormatting},
      {&plain, false, 8, outcome::kNoFormatting},
  };
  for (const auto& c : cases) {
    const auto got = format_chord_for_style(*c.profile, c.remove, c.style);
    ASSERT_EQ(got.index(), c.want.index()) << int(c.style) << " " << c.remove;
    if (const auto* s = std::get_if<std::string>(&got)) EXPECT_EQ(*s, std::get<std::string>(c.want));
    if (const auto* t = std::get_if<TransformInstead>(&got)) EXPECT_EQ(t->kind, std::get<TransformInstead>(c.want).kind);
    if (const auto* m = std::get_if<MarkupInstead>(&got)) EXPECT_EQ(m->style, std::get<MarkupInstead>(c.want).style);
    if (const auto* o = std::get_if<OutcomeCode>(&got)) EXPECT_EQ(*o, std::get<OutcomeCode>(c.want));
  }
  EXPECT_EQ(format_style_name(5), "heading");
  EXPECT_EQ(format_style_name(8), "formatting");
}

TEST(PasteSteps, RemovedFormatNames) {
  using text::FormatStep, text::FormatStyle;
  const std::vector<text::EditStep> removals = {FormatStep{true, FormatStyle::Bold}, FormatStep{true, FormatStyle::Italic},
                                                FormatStep{true, FormatStyle::Bold}};
  EXPECT_EQ(removed_format_names(removals, {0, 1}), (std::vector<std::string>{"bold", "italic"}));
  EXPECT_EQ(removed_format_names(removals, {0}), std::nullopt);  // italic was not removed
  EXPECT_EQ(removed_format_names({FormatStep{false, FormatStyle::Bold}}, {0}), std::nullopt);
  EXPECT_EQ(removed_format_names({FormatStep{true, FormatStyle::Heading}}, {4}), std::nullopt);
  EXPECT_EQ(removed_format_names({}, {0}), std::nullopt);
}

TEST(PasteSteps, PasteMethodsWithoutTheClipboard) {
  using settings::PasteMethod;
  for (const auto [method, without] : {std::pair{PasteMethod::CtrlV, false}, {PasteMethod::Direct, true},
                                       {PasteMethod::None, true}, {PasteMethod::ShiftInsert, false},
                                       {PasteMethod::CtrlShiftV, false}, {PasteMethod::ExternalScript, true}}) {
    settings::AppSettings s;
    s.paste_method = method;
    EXPECT_EQ(paste_without_clipboard(s), without) << static_cast<int>(method);
  }
}

class VoiceEditHistory : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::filesystem::create_directories(dir);
    database = dir / "history.db";
    auto db = history_db::open_history_db(database);
    ASSERT_TRUE(db);
    ASSERT_EQ(sqlite3_exec(db->get(),
                           "CREATE TABLE transcription_history (id INTEGER PRIMARY KEY, transcription_text TEXT NOT NULL,"
                           " post_processed_text TEXT, before_voice_edit TEXT, edited_by_voice INTEGER NOT NULL DEFAULT 0);"
                           "INSERT INTO transcription_history (id, transcription_text, post_processed_text) VALUES"
                           " (1, 'raw one', 'clean one'), (2, 'raw two', NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  // before_voice_edit, post_processed_text and edited_by_voice of a row.
  std::tuple<std::string, std::string, int> row(int id) {
    auto db = history_db::open_history_db(database);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db->get(), "SELECT before_voice_edit, post_processed_text, edited_by_voice FROM transcription_history WHERE id = ?", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, id);
    std::tuple<std::string, std::string, int> out;
    if (sqlite3_step(s) == SQLITE_ROW) {
      const auto text = [&](int col) {
        const auto* t = sqlite3_column_text(s, col);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("(null)");
      };
      out = {text(0), text(1), sqlite3_column_int(s, 2)};
    }
    sqlite3_finalize(s);
    return out;
  }
  std::filesystem::path database;
};

TEST_F(VoiceEditHistory, TwoVoiceEditsKeepTheTextFromBeforeTheFirst) {
  ASSERT_TRUE(update_history_after_voice_edit(database, 1, "first edit"));
  ASSERT_TRUE(update_history_after_voice_edit(database, 1, "second edit"));
  EXPECT_EQ(row(1), std::make_tuple(std::string("clean one"), std::string("second edit"), 1));
  ASSERT_TRUE(update_history_after_voice_edit(database, 2, "edited"));
  EXPECT_EQ(row(2), std::make_tuple(std::string("raw two"), std::string("edited"), 1));
}

TEST_F(VoiceEditHistory, ErrorsAreValues) {
  const auto missing = update_history_after_voice_edit(dir / "no such folder" / "history.db", 1, "x");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
  auto db = history_db::open_history_db(database);
  sqlite3_exec(db->get(), "DROP TABLE transcription_history", nullptr, nullptr, nullptr);
  const auto no_table = update_history_after_voice_edit(database, 1, "x");
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error(), "no such table: transcription_history");
}

}  // namespace
}  // namespace vireth::command
