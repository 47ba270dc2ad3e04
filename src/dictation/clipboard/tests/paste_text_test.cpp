// Tests of paste by method on the simulated desktop.
#include "dictation/clipboard/paste_text.h"

#include <fstream>
#include <thread>

#include "dictation/clipboard/paste_job.h"
#include "output_fixture.h"
#include "core/settings/usable_numbers.h"
#include "textops/pause.h"

namespace vireth::clipboard {
namespace {

using namespace std::chrono_literals;
using settings::PasteMethod;

class PasteText : public Output {};

TEST_F(PasteText, CommandVPastesAndTheClipboardComesBack) {
  settings([](auto& s) { s.paste_delay_ms = 0; });
  ASSERT_TRUE(paste_text(app_, "Hello"));
  EXPECT_EQ(text(), "Hello");
  EXPECT_EQ(key_log(), (std::vector<std::string>{"press Command", "click key 9", "release Command"}));
  EXPECT_TRUE(capture_.contains(log::Level::info, kLogTarget, "Using paste method: CtrlV, delay: 0ms"));
  // The dictation was written with the transient markers and the user's text comes back.
  EXPECT_EQ(textops::pasteboard_data(sim_.platform().pasteboard(), platform::kConcealedType), "");
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(clipboard(), "the user's clipboard");
}

// The chord comes the whole paste delay after the write that took, also after failed writes
// and whatever is read while the delay runs.
TEST_F(PasteText, TheChordFollowsTheWriteByThePasteDelay) {
  for (const int failing : {0, 2}) {
    settings([](auto& s) { s.paste_delay_ms = 80; });
    const auto keys_before = desktop().edit([&](platform::SimDesktopState& s) {
      s.failing_pasteboard_writes = failing;
      s.pasteboard_written_at.reset();
      return s.key_times.size();
    });
    ASSERT_TRUE(paste_text(app_, "Hello"));
    desktop().edit([&](platform::SimDesktopState& s) {
      ASSERT_TRUE(s.pasteboard_written_at.has_value());
      ASSERT_GT(s.key_times.size(), keys_before);
      EXPECT_GE(s.key_times[keys_before] - *s.pasteboard_written_at, 80ms) << failing << " failing writes";
    });
  }
}

// Keys the user still holds (a toggle shortcut's, whose press stopped the dictation) would join the
// chord or the typed keys: the paste waits until they are let go, and goes anyway when they stay
// down.
TEST_F(PasteText, TheChordWaitsForTheUsersModifierKeys) {
  const struct {
    PasteMethod method;
    int polls;
    std::vector<std::string> keys;
  } cases[] = {
      {PasteMethod::CtrlV, 4, {"press Command", "click key 9", "release Command"}},
      {PasteMethod::CtrlV, -1, {"press Command", "click key 9", "release Command"}},
      {PasteMethod::Direct, 4, {"text Hello"}},
  };
  for (const auto& c : cases) {
    const int polls = c.polls;
    SCOPED_TRACE(std::string(paste_method_log_name(c.method)) + " " + std::to_string(polls));
    settings([&](auto& s) {
      s.paste_delay_ms = 0;
      s.paste_method = c.method;
    });
    desktop().edit([&](platform::SimDesktopState& s) {
      s.key_log.clear();
      s.user_held = {};
      s.user_held.option = true;
      s.user_held.control = true;
      s.user_held_polls = polls;
    });
    ASSERT_TRUE(paste_text(app_, "Hello"));
    EXPECT_EQ(key_log(), c.keys);
    // Let go before the keys: every poll until then was made.
    if (polls > 0) {
      EXPECT_EQ(desktop().edit([](platform::SimDesktopState& s) { return s.user_held_polls; }), 0);
    }
  }
  desktop().edit([](platform::SimDesktopState& s) { s.user_held = {}; });
}

TEST_F(PasteText, ACopyWithinTheSecondStays) {
  ASSERT_TRUE(paste_text(app_, "Hello"));
  textops::write_text_to_pasteboard(sim_.platform().pasteboard(), "copied meanwhile", std::nullopt, std::nullopt, false);
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(clipboard(), "copied meanwhile");
}

TEST_F(PasteText, EveryMethodWithItsKeys) {
  const struct {
    PasteMethod method;
    std::vector<std::string> keys;
    std::string text;
  } cases[] = {
      {PasteMethod::ShiftInsert, {"press Shift", "click key 118", "release Shift"}, "one "},
      {PasteMethod::CtrlShiftV, {"press Command", "press Shift", "click key 9", "release Shift", "release Command"}, "one "},
      {PasteMethod::Direct, {"text one "}, "one "},
      {PasteMethod::None, {}, ""},
  };
  for (const auto& c : cases) {
    settings([&](auto& s) {
      s.paste_method = c.method;
      s.paste_delay_ms = 0;
      s.append_trailing_space = true;
    });
    desktop().edit([](platform::SimDesktopState& s) {
      s.key_log.clear();
      s.focused_field()->value.clear();
      s.focused_field()->anchor = s.focused_field()->focus = 0;
    });
    ASSERT_TRUE(paste_text(app_, "one")) << paste_method_log_name(c.method);
    EXPECT_EQ(key_log(), c.keys) << paste_method_log_name(c.method);
    EXPECT_EQ(text(), c.text) << paste_method_log_name(c.method);
  }
}

TEST_F(PasteText, AutoSubmitAndCopyToClipboard) {
  desktop().edit([](platform::SimDesktopState& s) { s.focused_field()->multi_line = false; });
  settings([](auto& s) {
    s.paste_method = PasteMethod::Direct;
    s.auto_submit = true;
    s.auto_submit_key = settings::AutoSubmitKey::CmdEnter;
  });
  ASSERT_TRUE(paste_text(app_, "send this"));
  EXPECT_EQ(key_log(), (std::vector<std::string>{"text send this", "press Command", "press Return", "release Return",
                                                 "release Command"}));
  EXPECT_EQ(field().submits, 1);
  EXPECT_EQ(clipboard(), "the user's clipboard");

  settings([](auto& s) {
    s.paste_method = PasteMethod::None;
    s.clipboard_handling = settings::ClipboardHandling::CopyToClipboard;
  });
  ASSERT_TRUE(paste_text(app_, "kept"));
  EXPECT_EQ(clipboard(), "kept");
  EXPECT_EQ(field().submits, 1);  // no submit after "none"
  EXPECT_TRUE(capture_.contains(log::Level::info, kLogTarget, "PasteMethod::None selected - skipping paste action"));
}

TEST_F(PasteText, ClipboardWriteIsTriedFourTimes) {
  desktop().edit([](platform::SimDesktopState& s) { s.failing_pasteboard_writes = 3; });
  ASSERT_TRUE(paste_text(app_, "third time lucky"));
  EXPECT_EQ(text(), "third time lucky");
  desktop().edit([](platform::SimDesktopState& s) {
    s.failing_pasteboard_writes = 4;
    s.key_log.clear();
  });
  const auto r = paste_text(app_, "never");
  EXPECT_EQ(r, std::unexpected(std::string("Failed to write to clipboard: the clipboard is not available")));
  EXPECT_TRUE(key_log().empty());
}

TEST_F(PasteText, AFailedChordStepReleasesWhatItPressed) {
  settings([](auto& s) { s.paste_method = PasteMethod::CtrlShiftV; });
  desktop().edit([](platform::SimDesktopState& s) { s.failing_event = "click key 9"; });
  const auto r = paste_text(app_, "x");
  EXPECT_EQ(r, std::unexpected(std::string("Failed to click V key: simulated key failure")));
  EXPECT_EQ(key_log(), (std::vector<std::string>{"press Command", "press Shift", "release Shift", "release Command"}));
  EXPECT_FALSE(sim_.platform().keyboard().held_modifiers().any());
}

// A keyboard whose every key and text fails with one message, as a typing tool's does.
class FailingKeyboard final : public platform::Keyboard {
 public:
  FailingKeyboard(platform::Keyboard& real, std::string message) : real_(real), message_(std::move(message)) {}
  platform::KeyStatus key(platform::KeyId, platform::KeyAction) override { return std::unexpected(message_); }
  platform::KeyStatus enter_text(std::string_view) override { return std::unexpected(message_); }
  int layout_count() override { return real_.layout_count(); }
  std::span<const std::uint16_t> candidate_key_codes() override { return real_.candidate_key_codes(); }
  std::optional<char32_t> translate(int l, std::uint16_t c, bool p) override { return real_.translate(l, c, p); }
  std::span<const std::pair<char32_t, std::uint16_t>> us_key_codes() override { return real_.us_key_codes(); }
  std::uint16_t us_key_code_of_v() override { return real_.us_key_code_of_v(); }
  platform::ModifierFlags held_modifiers() override { return {}; }
  bool other_key_held() override { return false; }
  std::array<std::uint16_t, 2> modifier_key_codes(platform::NamedKey m) override { return real_.modifier_key_codes(m); }

 private:
  platform::Keyboard& real_;
  std::string message_;
};

// A typing tool's own failure is the paste's failure as it stands, so that its kind names the
// tool; any other key failure is told by the step that met it.
TEST_F(PasteText, ATypingToolsFailureKeepsTheKindThatNamesTheTool) {
  const struct {
    PasteMethod method;
    std::string failure, message, kind;
  } cases[] = {
      {PasteMethod::Direct, "Failed to execute ydotool: ydotool is not installed (Debian package: ydotool)",
       "Failed to execute ydotool: ydotool is not installed (Debian package: ydotool)", "Failed to execute ydotool"},
      {PasteMethod::CtrlV, "wtype failed: exit code 1: Compositor does not support the virtual keyboard protocol",
       "wtype failed: exit code 1: Compositor does not support the virtual keyboard protocol", "wtype failed"},
      {PasteMethod::ShiftInsert, "Typing tool: none found on the PATH for keys in a gnome Wayland session; install ydotool (Debian package: ydotool)",
       "Typing tool: none found on the PATH for keys in a gnome Wayland session; install ydotool (Debian package: ydotool)", "Typing tool"},
      {PasteMethod::Direct, "XTest refused the key press", "Failed to send text directly: XTest refused the key press",
       "Failed to send text directly"},
      {PasteMethod::CtrlV, "XTest refused the key press", "Failed to press modifier key: XTest refused the key press", "Failed to press"},
  };
  for (const auto& c : cases) {
    settings([&](auto& s) {
      s.paste_method = c.method;
      s.paste_delay_ms = 0;
    });
    FailingKeyboard keyboard(sim_.platform().keyboard(), c.failure);
    slot_.keyboard = &keyboard;
    const auto r = paste_text(app_, "x");
    slot_.keyboard = &sim_.platform().keyboard();
    ASSERT_FALSE(r) << c.failure;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(paste_error_kind(r.error()), c.kind);
  }
}

TEST_F(PasteText, HandsOffDoesNothing) {
  settings([](auto& s) { s.clipboard_handling = settings::ClipboardHandling::CopyToClipboard; });
  textops::HANDS_OFF = true;
  ASSERT_TRUE(paste_text(app_, "x"));
  EXPECT_TRUE(key_log().empty());
  EXPECT_EQ(clipboard(), "the user's clipboard");
}

TEST_F(PasteText, MissingSimulatorAndScriptPath) {
  settings([](auto& s) { s.paste_method = PasteMethod::ExternalScript; });
  EXPECT_EQ(paste_text(app_, "x"), std::unexpected(std::string("External script path is not configured")));
  slot_.keyboard = nullptr;
  EXPECT_EQ(paste_text(app_, "x"), std::unexpected(std::string(kSimulatorMissing)));
}

TEST_F(PasteText, ScriptGetsTheTextAsItsOneArgument) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "scripts";
  std::filesystem::create_directories(dir);
  const auto script = dir / "paste.sh";
  const auto out = dir / "args";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  settings([&](auto& s) {
    s.paste_method = PasteMethod::ExternalScript;
    s.external_script_path = script.string();
    s.append_trailing_space = true;
  });
  ASSERT_TRUE(paste_text(app_, "it's $(not run); `me`"));
  std::ifstream in(out);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "1|it's $(not run); `me` ");
  for (const auto& r : capture_.records()) EXPECT_EQ(r.message.find("not run"), std::string::npos) << r.message;
}

// A paste where this application made the text bold: the plain style is pasted instead.
TEST_F(PasteText, PlainStylePasteWhereFormatsWereApplied) {
  desktop().edit([](platform::SimDesktopState& s) {
    auto& f = *s.focused_field();
    f.value = u"Bold";
    f.styles.assign(4, platform::SimTextStyle{});
    for (auto& st : f.styles) st.bold = true;
    f.anchor = f.focus = 4;
  });
  textops::rich_paste_text({"com.example.editor", std::string("Notes"), 100}, textops::FormatFlags{true});
  ASSERT_TRUE(paste_text(app_, " plain"));
  EXPECT_EQ(text(), "Bold plain");
  EXPECT_FALSE(field().styles.back().bold);
  EXPECT_TRUE(capture_.contains(log::Level::info, kFormattedLogTarget,
                                "Dictation: pasted in the paragraph's plain style (the cursor carried a format Vireth applied)"));
}

// A quit asked for while the paste delay runs ends the wait: no chord is sent and the user's
// clipboard comes back. Both pastes that wait for the delay: the plain one and, where this
// application made the text bold, the plain-style one.
class QuitDuringTheDelay : public Output, public ::testing::WithParamInterface<bool> {};

TEST_P(QuitDuringTheDelay, SendsNoChordAndGivesTheClipboardBack) {
  const bool plain_style = GetParam();
  settings([](auto& s) { s.paste_delay_ms = settings::kMaxPasteDelayMs; });
  if (plain_style) {
    desktop().edit([](platform::SimDesktopState& s) {
      auto& f = *s.focused_field();
      f.value = u"Bold";
      f.styles.assign(4, platform::SimTextStyle{.bold = true});
      f.anchor = f.focus = 4;
    });
    textops::rich_paste_text({"com.example.editor", std::string("Notes"), 100}, textops::FormatFlags{true});
  }
  const std::string before = text();
  std::optional<PasteResult> result;
  std::thread paste([&] { result = paste_text(app_, " dictated"); });
  // The delay runs once the dictation is on the clipboard.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (clipboard() != " dictated" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(clipboard(), " dictated");
  handle_.request_quit();
  paste.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, PasteResult(std::unexpected(std::string(textops::kPasteAbandoned))));
  EXPECT_TRUE(key_log().empty());
  EXPECT_EQ(text(), before);
  EXPECT_TRUE(textops::wait_for_detached_tasks(5s));
  EXPECT_EQ(clipboard(), "the user's clipboard");
}

INSTANTIATE_TEST_SUITE_P(Pastes, QuitDuringTheDelay, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PlainStyle" : "Plain"; });

}  // namespace
}  // namespace vireth::clipboard
