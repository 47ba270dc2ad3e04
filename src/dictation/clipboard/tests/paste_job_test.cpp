// Tests of the paste job of a dictation, the join to the caret context and the release of a
// command pre-read.
#include "dictation/clipboard/paste_job.h"

#include <thread>

#include "dictation/clipboard/preread.h"
#include "output_fixture.h"

namespace vireth::clipboard {
namespace {

using namespace std::chrono_literals;
using textops::CaretChar;

TEST(JoinToCaret, SpacesFollowWhatStandsBeforeTheCaret) {
  const auto N = CaretChar::nothing();
  const CaretChar unread{};
  const struct {
    std::string text;
    CaretChar before, before2;
    bool no_trailing;
    std::string want;
  } cases[] = {
      {"Next", CaretChar::of(U'd'), CaretChar::of(U'r'), false, " Next"},
      {"Next", CaretChar::of(U'('), N, false, "Next"},
      {"Next", CaretChar::of(U'.'), CaretChar::of(U'd'), false, " Next"},
      {"Next", CaretChar::of(U'"'), CaretChar::of(U' '), false, "Next"},   // an opening quote
      {"Next", CaretChar::of(U'"'), CaretChar::of(U'd'), false, " Next"},  // a closing quote
      {"Next", CaretChar::of(U'"'), N, false, "Next"},
      {"Next", CaretChar::of(U' '), N, false, "Next"},
      {"Next", CaretChar::of(U'\u2019'), CaretChar::of(U's'), false, " Next"},
      {"\u201cNext", CaretChar::of(U'5'), N, false, " \u201cNext"},
      {", next", CaretChar::of(U'd'), N, false, ", next"},
      {"Next", CaretChar::of(U'-'), N, false, "Next"},
      {"Next", N, N, false, "Next"},
      {"Next", unread, N, false, "Next "},
      {"Next", unread, N, true, "Next"},
      {"Next ", unread, N, false, "Next "},
      {"", CaretChar::of(U'd'), N, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_to_caret_context(c.text, c.before, c.before2, false, c.no_trailing), c.want) << c.text;
  }
  EXPECT_EQ(join_to_caret_context("Next", CaretChar::of(U'd'), N, true, false), "Next");
}

// A dictated list starts on a line of its own after text on the caret's line, and what is said
// after a list goes onto the next line, not onto the list's last item.
TEST(JoinToCaret, ListsKeepLinesOfTheirOwn) {
  const auto N = CaretChar::nothing();
  const CaretChar unread{};
  const std::string list = "1. Buy eggs.\n2. Call the bank.";
  const struct {
    std::string text;
    CaretChar before;
    bool after_list_line;
    std::string want;
  } cases[] = {
      {list, CaretChar::of(U'.'), false, "\n" + list},
      {list, CaretChar::of(U' '), false, "\n" + list},
      {"\u2022 Eggs", CaretChar::of(U'd'), false, "\n\u2022 Eggs"},
      {list, N, false, list},                    // at the start of a line
      {list, CaretChar::of(U'\n'), false, list},  // a field that tells no line
      {list, unread, false, list + " "},
      {"Thanks.", CaretChar::of(U'.'), true, "\nThanks."},
      {"Thanks.", N, true, "Thanks."},
      {"Thanks.", CaretChar::of(U'.'), false, " Thanks."},
      {"3 eggs.", CaretChar::of(U'.'), false, " 3 eggs."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_to_caret_context(c.text, c.before, N, false, false, c.after_list_line), c.want) << c.text;
  }
}

// A caret the stop could not read stands after the text just inserted, when there is one: its
// last two characters, whole (UTF-8), become the context; a reading is never replaced.
TEST(JoinToCaret, AnUnreadCaretFollowsTheTextJustInserted) {
  using S = CaretChar::State;
  const struct {
    CaretChar read;
    std::optional<std::string> inserted;
    CaretChar before, before2;
  } cases[] = {
      {CaretChar{}, " Please send it.", CaretChar::of(U'.'), CaretChar::of(U't')},
      {CaretChar{}, "caf\u00e9 \u201cno\u201d", CaretChar::of(U'\u201d'), CaretChar::of(U'o')},
      {CaretChar{}, "\u00e9", CaretChar::of(U'\u00e9'), CaretChar{}},
      {CaretChar{S::Pending, 0}, "Hi ", CaretChar::of(U' '), CaretChar::of(U'i')},
      {CaretChar{}, std::nullopt, CaretChar{}, CaretChar::nothing()},
      {CaretChar{}, "", CaretChar{}, CaretChar::nothing()},
      {CaretChar::of(U'('), "Hi.", CaretChar::of(U'('), CaretChar::nothing()},
      {CaretChar::nothing(), "Hi.", CaretChar::nothing(), CaretChar::nothing()},
  };
  for (const auto& [inserted, list_line] : std::initializer_list<std::pair<std::string, bool>>{
           {"Shopping.\n1. Eggs.\n2. Milk.", true}, {"1. Eggs.\nThat is all.", false}, {"\u2022 Eggs.", true}}) {
    const auto got = caret_context_or_insertion({}, [&] { return std::optional<std::string>(inserted); });
    EXPECT_EQ(got.list_line, list_line) << inserted;
  }
  for (const auto& c : cases) {
    int asked = 0;
    const auto got = caret_context_or_insertion({c.read, CaretChar::nothing(), 7, false}, [&] {
      ++asked;
      return c.inserted;
    });
    EXPECT_EQ(got.first, c.before) << c.inserted.value_or("none");
    EXPECT_EQ(got.second, c.before2) << c.inserted.value_or("none");
    EXPECT_EQ(got.session, 7u);
    EXPECT_FALSE(got.list_line);
    const bool read = c.read.state == S::Char || c.read.state == S::NothingBefore;
    EXPECT_EQ(asked, read ? 0 : 1);
  }
}

TEST(PasteErrorKinds, FirstPrefixNamesTheKind) {
  EXPECT_EQ(paste_error_kind("Failed to press Shift key: x"), "Failed to press");
  EXPECT_EQ(paste_error_kind("External script '/a' failed"), "External script");
  EXPECT_EQ(paste_error_kind("Failed to execute external script '/a': x"), "Failed to execute external script");
  EXPECT_EQ(paste_error_kind("something else"), "other");
}

class PasteJobTest : public Output {
 protected:
  PasteJob job(std::string text) {
    PasteJob j;
    j.app = &app_;
    j.text = std::move(text);
    j.insertion_text = j.text;
    j.session_counter = counter_;
    j.session = 1;
    j.overlay_session = 4;
    j.reference_instant = j.log_instant = std::chrono::steady_clock::now();
    j.completion = [this](std::optional<std::chrono::nanoseconds> d) {
      ++completions_;
      completed_ = d;
    };
    return j;
  }

  std::shared_ptr<std::atomic<std::uint64_t>> counter_ = std::make_shared<std::atomic<std::uint64_t>>(1);
  int completions_ = 0;
  std::optional<std::chrono::nanoseconds> completed_;
};

TEST_F(PasteJobTest, AfterAWordTheDictationJoinsWithOneSpace) {
  desktop().edit([](platform::SimDesktopState& s) {
    auto& f = *s.focused_field();
    f.value = u"a word";
    f.anchor = f.focus = 6;
  });
  textops::mark_caret_context_pending(21);
  textops::store_caret_context(sim_.platform().desktop(), 21);
  std::vector<LastInsertion> insertions;
  app_.remember_last_insertion = [&](const LastInsertion& l) { insertions.push_back(l); };
  std::vector<std::string> notices;
  app_.overlay_notice = [&](std::string_view kind, std::uint64_t) { notices.emplace_back(kind); };
  auto j = job("Next");
  j.caret_session = 21;
  j.editor_hint = true;
  paste_and_record(std::move(j));
  EXPECT_EQ(text(), "a word Next");
  ASSERT_EQ(insertions.size(), 1u);
  EXPECT_EQ(insertions[0].text, " Next");
  EXPECT_EQ(insertions[0].pid, 100);
  EXPECT_EQ(notices, (std::vector<std::string>{"ai_editor_reminder"}));
  EXPECT_EQ(completions_, 1);
  EXPECT_TRUE(completed_);
}

TEST_F(PasteJobTest, AClosedSessionPastesNothing) {
  std::vector<std::string> notices;
  app_.overlay_notice = [&](std::string_view kind, std::uint64_t session) {
    notices.emplace_back(kind);
    EXPECT_EQ(session, 4u);
  };
  counter_->store(2);
  paste_and_record(job("never"));
  EXPECT_EQ(text(), "");
  EXPECT_EQ(notices, (std::vector<std::string>{"closed"}));
  EXPECT_EQ(completions_, 1);
  EXPECT_FALSE(completed_);
}

TEST_F(PasteJobTest, AFailedPasteIsReportedByKindAndLength) {
  desktop().edit([](platform::SimDesktopState& s) { s.failing_event = "press Command"; });
  std::vector<std::string> events, notices;
  app_.emit_event = [&](std::string_view e) { events.emplace_back(e); };
  app_.overlay_notice = [&](std::string_view kind, std::uint64_t) { notices.emplace_back(kind); };
  bool recorded = false;
  app_.remember_last_insertion = [&](const LastInsertion&) { recorded = true; };
  paste_and_record(job("secret words"));
  EXPECT_EQ(events, (std::vector<std::string>{"paste-error"}));
  EXPECT_EQ(notices, (std::vector<std::string>{"paste_failed"}));
  EXPECT_FALSE(recorded);
  EXPECT_TRUE(capture_.contains(log::Level::error, kLogTarget,
                                "Failed to paste transcription: kind Failed to press, 51 chars"));
  for (const auto& r : capture_.records()) EXPECT_EQ(r.message.find("secret"), std::string::npos);
}

TEST_F(PasteJobTest, RichPasteBringsItsFormatsAndIsRemembered) {
  desktop().edit([](platform::SimDesktopState& s) {
    auto& f = *s.focused_field();
    f.value = u"Hi";
    f.anchor = f.focus = 2;
  });
  auto j = job("bold text");
  j.html = "<b>bold text</b>";
  paste_and_record(std::move(j));
  EXPECT_EQ(text(), "Hibold text ");  // no caret reading: no leading space
  EXPECT_TRUE(field().styles.back().bold);
  EXPECT_FALSE(field().styles.front().bold);
  const auto here = textops::read_applied_format_here(sim_.platform().desktop());
  ASSERT_TRUE(here);
  EXPECT_TRUE(here->second.bold);
  const auto html = textops::pasteboard_html(sim_.platform().pasteboard());
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("data-vireth-style"), std::string::npos);
}

TEST_F(PasteJobTest, FirstRunTryIsShownNotPasted) {
  std::vector<FirstRunTryEvent> events;
  app_.emit_first_run_try = [&](const FirstRunTryEvent& e) { events.push_back(e); };
  auto j = job("try text");
  j.first_run_try.emplace(app_, std::string("one two three"), std::string(" "), std::nullopt, true, 1500);
  paste_and_record(std::move(j));
  EXPECT_EQ(text(), "");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].raw, "one two three");
  EXPECT_EQ(events[0].edited, std::nullopt);
  const auto result = store_.get_settings()->first_run_try_result;
  ASSERT_TRUE(result);
  EXPECT_EQ(result->words, 3u);
  EXPECT_EQ(result->seconds, 1.5);
  {
    FirstRunTry dropped(app_, std::string("x"), std::nullopt, std::nullopt, false, 0);
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].raw, std::nullopt);
}

TEST_F(PasteJobTest, HandsOffStillFinishes) {
  textops::HANDS_OFF = true;
  std::vector<std::string> notices;
  app_.overlay_notice = [&](std::string_view kind, std::uint64_t) { notices.emplace_back(kind); };
  auto j = job("x");
  j.html = "<b>x</b>";
  paste_and_record(std::move(j));
  EXPECT_TRUE(key_log().empty());
  EXPECT_EQ(notices, (std::vector<std::string>{""}));
  EXPECT_EQ(completions_, 1);
}

class Preread : public Output {
 protected:
  PrereadHandle start(std::chrono::milliseconds work, std::optional<textops::PasteboardRestore> restore) {
    auto slot = std::make_shared<PrereadShared>();
    std::thread t([slot, work, restore]() mutable {
      std::this_thread::sleep_for(work);
      std::lock_guard lock(slot->mutex);
      slot->result = PrereadResult{"selected", "context", nullptr, std::move(restore)};
    });
    return {std::move(t), std::move(slot)};
  }
  textops::PasteboardRestore copied() {
    textops::PasteboardRestore r;
    r.save_once(sim_.platform().pasteboard());
    r.written(textops::write_text_to_pasteboard(sim_.platform().pasteboard(), "probe", std::nullopt, std::nullopt, true));
    return r;
  }
};

TEST_F(Preread, ReleaseGivesTheClipboardBackWhenUnchanged) {
  release_preread(sim_.platform().pasteboard(), start(10ms, copied()));
  EXPECT_EQ(clipboard(), "the user's clipboard");
  release_preread(sim_.platform().pasteboard(), start(10ms, std::nullopt));  // never wrote
  EXPECT_EQ(clipboard(), "the user's clipboard");
  auto restore = copied();
  textops::write_text_to_pasteboard(sim_.platform().pasteboard(), "copied elsewhere", std::nullopt, std::nullopt, false);
  release_preread(sim_.platform().pasteboard(), start(10ms, restore));
  EXPECT_EQ(clipboard(), "copied elsewhere");
}

TEST_F(Preread, ASlowPrereadIsLeftAlone) {
  auto restore = copied();
  auto handle = start(400ms, restore);
  EXPECT_FALSE(join_with_deadline(std::move(handle), 100ms));
  EXPECT_EQ(clipboard(), "probe");
  std::this_thread::sleep_for(500ms);  // the detached pre-read ends on its own
}

}  // namespace
}  // namespace vireth::clipboard
