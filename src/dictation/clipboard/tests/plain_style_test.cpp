// Tests of the read-back after a plain paste where this application had applied formats.
#include "dictation/clipboard/plain_style.h"

#include "learning/user_input/user_input.h"
#include "output_fixture.h"
#include "textops/sent_input.h"

namespace vireth::clipboard {
namespace {

class ReadBack : public Output {
 protected:
  // "Bold more" in bold, the caret after it: " more" was pasted and took the bold.
  void pasted_bold() {
    desktop().edit([](platform::SimDesktopState& s) {
      auto& f = *s.focused_field();
      f.value = u"Bold more";
      platform::SimTextStyle bold;
      bold.bold = true;
      bold.strikethrough = true;
      f.styles.assign(9, bold);
      f.anchor = f.focus = 9;
    });
  }
  textops::FrontApp place() { return *textops::get_frontmost_app(sim_.platform().desktop()); }
};

TEST_F(ReadBack, FormatsThePasteTookAreSwitchedOff) {
  pasted_bold();
  check_plain_style_after_paste(app_, " more", std::chrono::steady_clock::now(), place(),
                                textops::FormatFlags{true, false, false, true});
  const auto& styles = field().styles;
  EXPECT_TRUE(styles[3].bold);   // the text before the paste keeps its format
  EXPECT_FALSE(styles[8].bold);  // the pasted text lost it
  EXPECT_TRUE(styles[8].strikethrough);  // no chord for it in this application
  EXPECT_EQ(field().selection(), (platform::TextRange{9, 0}));
  EXPECT_TRUE(capture_.contains(log::Level::info, kFormattedLogTarget,
                                "Dictation: 1 format(s) the paste took switched off, 1 left on (read back)"));
}

TEST_F(ReadBack, NothingHappensWhereThePasteIsPlainOrTheFocusMoved) {
  desktop().edit([](platform::SimDesktopState& s) {
    auto& f = *s.focused_field();
    f.value = u"Bold more";
    f.styles.assign(9, platform::SimTextStyle{});
    f.anchor = f.focus = 9;
  });
  check_plain_style_after_paste(app_, " more", std::chrono::steady_clock::now(), place(), textops::FormatFlags{true});
  EXPECT_TRUE(key_log().empty());
  pasted_bold();
  auto elsewhere = place();
  elsewhere.pid = 555;
  check_plain_style_after_paste(app_, " more", std::chrono::steady_clock::now(), elsewhere, textops::FormatFlags{true});
  EXPECT_TRUE(key_log().empty());
  EXPECT_TRUE(field().styles[8].bold);
}

// The user typed or clicked after the paste: the field is theirs again, and selecting the paste
// to switch its formats off would undo what they did. Both ways of seeing it count: this
// application's own key tap, and the system's time since the last input.
TEST_F(ReadBack, InputAfterThePasteLeavesTheFieldAlone) {
  struct Case {
    const char* name;
    bool tap;
  };
  for (const auto& c : {Case{"the key tap saw a press", true}, Case{"the system saw input", false}}) {
    SCOPED_TRACE(c.name);
    pasted_bold();
    desktop().edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
    textops::clear_last_sent_input();  // no keys of this application's own since the paste
    auto& taps = learn::input_tap_record();
    const auto pasted_at = std::chrono::steady_clock::now() - std::chrono::seconds(30);
    if (c.tap) {
      taps.running.fetch_add(1);
      learn::note_tap_event(taps, std::chrono::steady_clock::now());
    } else {
      sim_.state().keys->set_seconds_since_input(0.0);
    }
    check_plain_style_after_paste(app_, " more", pasted_at, place(), textops::FormatFlags{true});
    if (c.tap) taps.running.fetch_sub(1);
    sim_.state().keys->set_seconds_since_input(std::nullopt);
    EXPECT_TRUE(key_log().empty()) << key_log().front();
    EXPECT_TRUE(field().styles[8].bold);
  }
}

// A user already at the next dictation when the read-back comes (its reads of the field are slow
// on a busy machine): holding the push-to-talk chord, or recording after a toggle. The read-back
// sends nothing: its selection and chords would go into what the user does, and its clean-up
// would let go of the chord the user holds, which ends the push-to-talk recording.
TEST_F(ReadBack, TheUsersNextDictationIsLeftAlone) {
  struct Case {
    const char* name;
    platform::ModifierFlags held;
    bool recording;
  };
  for (const auto& c : {Case{"push-to-talk held", platform::ModifierFlags{.option = true, .control = true}, false},
                        Case{"recording after a toggle", platform::ModifierFlags{}, true}}) {
    SCOPED_TRACE(c.name);
    pasted_bold();
    desktop().edit([&](platform::SimDesktopState& s) {
      s.key_log.clear();
      s.user_held = c.held;
      s.user_held_polls = -1;
    });
    handle_.is_recording = [&c] { return c.recording; };
    check_plain_style_after_paste(app_, " more", std::chrono::steady_clock::now(), place(), textops::FormatFlags{true});
    EXPECT_TRUE(key_log().empty()) << key_log().front();
    EXPECT_TRUE(field().styles[8].bold);
    const auto held = desktop().edit([](platform::SimDesktopState& s) { return s.user_held; });
    EXPECT_EQ(held.option, c.held.option);
    EXPECT_EQ(held.control, c.held.control);
  }
}

}  // namespace
}  // namespace vireth::clipboard
