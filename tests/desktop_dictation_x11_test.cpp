// A user's dictation on an X11 desktop, with the real program: an Xvfb and session bus of the
// test's own, the GTK test window focused, and `vireth` on the linux platform with a home and
// data folder of its own, a speech model selected and its microphone replaced by an espeak-ng
// recording (the audio service's test switch). Push-to-talk pressed and released through XTest,
// the toggle through SIGUSR2 and through a second launch, must each put the dictation into the
// window as History keeps it; Escape (live only while recording) and a second launch's cancel
// keep the recording in History as closed and put nothing into the window; the tray icon must
// show as a StatusNotifier item with its menu, and its icon follow the dictation; SIGTERM during
// a recording, or during the paste delay, quits in order and keeps the dictation in History; a
// quit right after a paste leaves the user's own clipboard with the clipboard manager.
#include "desktop_dictation.h"

namespace vireth {
namespace {

TEST_F(DesktopDictation, PushToTalkThroughTheKeyboard) {
  ASSERT_TRUE(hold_to_talk()) << "Ctrl+Alt+Space started no recording; vireth's output:\n" << output().substr(output_seen_);
  expect_dictation_in_window();
}

TEST_F(DesktopDictation, ToggleThroughSigusr2) {
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  ASSERT_TRUE(recording_started()) << "SIGUSR2 started no recording; vireth's output:\n" << output().substr(output_seen_);
  std::this_thread::sleep_for(recording_time());
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  expect_dictation_in_window();
}

TEST_F(DesktopDictation, ToggleThroughASecondLaunch) {
  ASSERT_EQ(second_launch("--toggle-transcription"), 0);
  ASSERT_TRUE(recording_started()) << "the second launch started no recording; vireth's output:\n"
                                   << output().substr(output_seen_);
  std::this_thread::sleep_for(recording_time());
  ASSERT_EQ(second_launch("--toggle-transcription"), 0);
  expect_dictation_in_window();
}

TEST_F(DesktopDictation, CancelKeepsTheRecordingClosedAndInsertsNothing) {
  struct Case {
    const char* name;
    std::function<void()> cancel;
  };
  const std::vector<Case> cases = {
      {"Escape", [] {
         xtest_key(XK_Escape, true);
         xtest_key(XK_Escape, false);
       }},
      {"second launch --cancel", [] { EXPECT_EQ(second_launch("--cancel"), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wait_until_ready();
    output_seen_ = output().size();
    rows_before_ = rows().size();
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    ASSERT_TRUE(recording_started());
    // The cancel shortcut is live once the recording has begun.
    ASSERT_TRUE(wait_for_output("Registered vireth-keys shortcut: cancel", output_seen_, 10s));
    std::this_thread::sleep_for(500ms);
    c.cancel();
    ASSERT_TRUE(wait_for_output("Operation cancellation completed", output_seen_, 20s))
        << "vireth's output:\n" << output().substr(output_seen_);
    std::vector<history::HistoryEntry> now;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while ((now = rows()).size() <= rows_before_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    ASSERT_GT(now.size(), rows_before_) << "the cancelled recording is not in History";
    EXPECT_TRUE(now.front().closed_by_user);
    EXPECT_EQ(trimmed(now.front().transcription_text), "");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(trimmed(window_text()), "");
    // The cancel shortcut is given back with the recording: Escape now reaches no binding.
    ASSERT_TRUE(wait_for_output("Unregistered vireth-keys shortcut: cancel", output_seen_, 10s));
  }
}

// The second dictation joins the first as text does: the caret context (the full stop before the
// caret, read through AT-SPI) gives it one space before and none after, and the first, into the
// empty field, gets none either.
TEST_F(DesktopDictation, TwoDictationsInARowJoinAsSentences) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  struct Restore {
    ~Restore() { speak(kSentence); }
  } restore;
  for (const char* sentence : {"First sentence.", "Second sentence."}) {
    SCOPED_TRACE(sentence);
    speak(sentence);
    wait_until_ready();
    output_seen_ = output().size();
    rows_before_ = rows().size();
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    ASSERT_TRUE(recording_started()) << output().substr(output_seen_);
    std::this_thread::sleep_for(recording_time());
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    const auto until = std::chrono::steady_clock::now() + 90s;
    while (rows().size() <= rows_before_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    ASSERT_GT(rows().size(), rows_before_) << "no History entry; vireth's output:\n" << output().substr(output_seen_);
    ASSERT_TRUE(wait_for_output("Text pasted successfully", output_seen_, 60s)) << output().substr(output_seen_);
  }
  const std::string want = "First sentence. Second sentence.";
  std::string shown;
  for (int i = 0; i < 50 && (shown = window_text()) != want; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(shown, want) << "vireth's output:\n" << output().substr(output_seen_);
}

// A toggle shortcut stops the dictation at its second press, while the program's key grab holds
// the keyboard and the window in front shows no focused field: the reading of what stands before
// the caret looks again once the key is up, so a dictation into the empty field is just its text
// (it had a trailing space, as for a field that cannot be read).
TEST_F(DesktopDictation, AToggleShortcutsDictationReadsTheFieldItGoesInto) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  // The dictation shortcut becomes `chord`; `was` gets the one it replaces.
  const auto set_binding = [](const std::string& chord, std::string* was) {
    settings::SettingsStore store(settings::StoreContext{
        data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
    ASSERT_TRUE(store.load_settings_at_start().has_value());
    ASSERT_TRUE(store.update_settings([&](settings::AppSettings& s) {
      if (was) *was = s.bindings.at("transcribe").current_binding;
      s.bindings.at("transcribe").current_binding = chord;
      return true;
    }));
  };
  // The running program keeps its settings in memory: it quits first, and starts again with the
  // toggle shortcut; at the end it quits again, and the next test starts it with push-to-talk.
  std::string said, was;
  ASSERT_EQ(quit_vireth(said), 0) << said;
  ASSERT_NO_FATAL_FAILURE(set_binding("ctrl+alt+d", &was));
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] {
    speak(kSentence);
    std::string ignored;
    if (vireth_) (void)quit_vireth(ignored);
    set_binding(was, nullptr);
  }};
  start_vireth({}, std::nullopt, false);
  ASSERT_TRUE(vireth_ready_) << output();
  output_seen_ = output().size();
  speak("Good morning.");
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  // Ctrl+Alt+D pressed and let go, D a moment before Ctrl and Alt as a person's fingers do.
  const auto chord = [x] {
    for (const KeySym sym : {XK_Control_L, XK_Alt_L, XK_d}) {
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), True, CurrentTime);
      XSync(x, False);
      std::this_thread::sleep_for(20ms);
    }
    for (const KeySym sym : {XK_d, XK_Alt_L, XK_Control_L}) {
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), False, CurrentTime);
      XSync(x, False);
      std::this_thread::sleep_for(20ms);
    }
  };
  chord();
  const bool started = recording_started();
  if (started) std::this_thread::sleep_for(recording_time());
  chord();
  XCloseDisplay(x);
  ASSERT_TRUE(started) << "Ctrl+Alt+D started no recording; vireth's output:\n" << output().substr(output_seen_);
  EXPECT_EQ(window_text_once("Good morning."), "Good morning.") << output().substr(output_seen_);
  wait_until_ready();
}

// "Scratch that" takes the last dictation back out of the window: said alone right after it, and
// at the start of the next dictation, whose rest is then typed. The shortcut's own keys are no
// typing of the user's, so the dictation stays the last insertion while the user holds them.
// Whatever a dictation put in goes, its space after it included when it got one.
TEST_F(DesktopDictation, ScratchThatTakesTheLastDictationBackOut) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  struct Restore {
    ~Restore() { speak(kSentence); }
  } restore;
  dictate("Good morning.");
  const std::string morning = pasted_into_empty("Good morning.");
  ASSERT_EQ(window_text_once(morning), morning) << output().substr(output_seen_);
  wait_until_ready();
  const std::size_t kept = rows().size();
  dictate("Scratch that.");
  ASSERT_TRUE(wait_for_output("Command: dictation (scratch) -> ", output_seen_, 60s)) << output().substr(output_seen_);
  EXPECT_EQ(window_text_once(""), "") << output().substr(output_seen_);
  EXPECT_NE(output().find("-> scratched", output_seen_), std::string::npos) << output().substr(output_seen_);
  // The scratch keeps no row of its own; the dictation it took back stays in History.
  wait_until_ready();
  EXPECT_EQ(rows().size(), kept);

  dictate("Good morning.");
  const std::string again = pasted_into_empty("Good morning.");
  ASSERT_EQ(window_text_once(again), again) << output().substr(output_seen_);
  dictate("Scratch that. The weather is nice today.");
  const std::string rest = pasted_into_empty("The weather is nice today.");
  EXPECT_EQ(window_text_once(rest), rest) << output().substr(output_seen_);
  EXPECT_NE(output().find("-> scratched", output_seen_), std::string::npos) << output().substr(output_seen_);
}

// "Make it bold" formats through the application's own chords, with no AI editor: the selected
// text, said as a dictation or with the command key, and the dictation just typed when nothing
// is selected. The word processor is the test window in its rich form under AbiWord's process
// name (Ctrl+B makes the selection bold there); in a plain editor, which has no such chord, the
// command says so.
TEST_F(DesktopDictation, MakeItBoldUsesTheApplicationsChords) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  // The words of "make it bold" that the tree's small speech model hears as said, in a voice in
  // which it hears them so whatever the silence after them. It hears "Make it gold." or "Make it
  // bld." for "Make it bold.", and in the British voice "Make the select section bold." once about
  // a second of silence follows the words: a release the program takes in late on a busy machine
  // adds that much, the recording otherwise the same. In the Caribbean voice at 150 words a minute
  // it hears them as said with anything from 0.5 to 3 s of silence after them.
  constexpr const char* kMakeItBold = "Make the selection bold.";
  constexpr const char* kBoldVoice = "en-029";
  const auto bin = home_ / "bin";
  fs::create_directories(bin);
  std::error_code ignored;
  fs::create_symlink(vireth::test_fixtures::built_program("vireth-test-textapp"), bin / "abiword", ignored);
  testing::Child writer;
  ASSERT_TRUE(open_window(writer, {(bin / "abiword").string(), "--rich"})) << "the word processor window did not start";
  const auto bold = [&writer] {
    return writer.send("bold") ? writer.line().value_or("<no answer>") : std::string("<gone>");
  };
  // Whether the command ended with `outcome`; when not, what it ended with, the words it was
  // given (a command that did nothing keeps them in History; an answer keeps the question as its
  // request) and what the program wrote meanwhile (how it read the words, the recording's length).
  const auto command_said = [&](const std::string& outcome) -> ::testing::AssertionResult {
    const auto at = wait_for_output("Command: ", output_seen_, 60s);
    if (!at) return ::testing::AssertionFailure() << "no command ran:\n" << output().substr(output_seen_);
    if (wait_for_output(" -> " + outcome, *at, 5s)) return ::testing::AssertionSuccess();
    wait_until_ready();
    const auto now = rows();
    const bool kept = now.size() > rows_before_;
    return ::testing::AssertionFailure() << output().substr(*at, output().find('\n', *at) - *at) << " for \""
                                         << (kept ? now.front().transcription_text : "") << "\" (request \""
                                         << (kept ? now.front().request.value_or("") : "") << "\"); vireth's output:\n"
                                         << output().substr(output_seen_);
  };

  struct Case {
    const char* name;
    bool command_key;
  };
  for (const Case c : {Case{"dictated", false}, Case{"command key", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writer.send("set Hello world"));
    ASSERT_EQ(writer.line(), "OK");
    ASSERT_TRUE(writer.send("select 6 11"));
    ASSERT_EQ(writer.line(), "OK");
    dictate(kMakeItBold, 150, c.command_key, kBoldVoice);
    EXPECT_TRUE(command_said("bold"));
    EXPECT_EQ(bold(), "BOLD 6-11");
  }

  SCOPED_TRACE("just typed");
  ASSERT_TRUE(writer.send("set "));
  ASSERT_EQ(writer.line(), "OK");
  dictate("Good morning.");
  wait_until_ready();
  ASSERT_NE(rows().size(), rows_before_);
  // All of what was typed (with the space after it when the caret could not be read).
  const std::string typed = text_of(writer);
  ASSERT_EQ(trimmed(typed), trimmed(rows().front().post_processed_text.value_or(rows().front().transcription_text)));
  dictate(kMakeItBold, 150, false, kBoldVoice);
  EXPECT_TRUE(command_said("bold"));
  EXPECT_EQ(bold(), "BOLD 0-" + std::to_string(typed.size()));

  // "Make it bold." as the small model hears it here ("Make it gold."), with nothing highlighted
  // and no AI editor: what was heard is shown with the command it is nearest to, and the change
  // is never put down to a missing AI editor; heard as said, it makes what was just typed bold.
  SCOPED_TRACE("make it bold");
  ASSERT_TRUE(writer.send("set "));
  ASSERT_EQ(writer.line(), "OK");
  dictate("Good morning.");
  wait_until_ready();
  const std::string morning = text_of(writer);
  dictate("Make it bold.");
  const auto ran = output_line("Command: dictation", output_seen_, 60s);
  ASSERT_TRUE(ran) << output().substr(output_seen_);
  const std::string said = *ran;
  keep_screen("make-it-bold-nothing-selected.png", "make it bold with nothing selected");
  EXPECT_EQ(said.find("editor_not_set_up"), std::string::npos) << said;
  if (said.find("-> bold") != std::string::npos) {
    EXPECT_EQ(bold(), "BOLD 0-" + std::to_string(morning.size()));
  } else {
    EXPECT_NE(said.find("-> not_heard"), std::string::npos) << said;
    EXPECT_TRUE(wait_for_output("nearest command \"make this bold\"", output_seen_, 5s).has_value()) << output().substr(output_seen_);
  }
  (void)writer.send("quit");

  SCOPED_TRACE("plain editor");
  ASSERT_TRUE(window_->send("focus view"));
  ASSERT_EQ(window_->line(), "OK");
  dictate("Good morning.");
  ASSERT_EQ(window_text_once("Good morning."), "Good morning.") << output().substr(output_seen_);
  dictate(kMakeItBold, 150, false, kBoldVoice);
  EXPECT_TRUE(command_said("no_formatting"));
  EXPECT_EQ(window_text(), "Good morning.");
}

// Text highlighted in the field, then the command key held for "read this to me": the request
// reads the highlight. While the key is down the program's key grab holds the keyboard and the
// field shows as not focused; the selection is read once the grab is over. No voice is installed
// here, so the reading ends as "voice unavailable" (with a voice it reads); "highlight first"
// would mean that the highlight was not seen. The user's own keys make the selection, so the
// dictation of an earlier test is no longer the text a request without a highlight acts on.
TEST_F(DesktopDictation, TheCommandKeyReadsTheHighlightedTextAloud) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  ASSERT_TRUE(window_->send("set Hello world"));
  ASSERT_EQ(window_->line(), "OK");
  // Ctrl+Shift+Left from the end of the text selects "world".
  xtest_key(XK_Control_L, true);
  xtest_key(XK_Shift_L, true);
  xtest_key(XK_Left, true);
  xtest_key(XK_Left, false);
  xtest_key(XK_Shift_L, false);
  xtest_key(XK_Control_L, false);
  dictate("Read this to me.", 150, true);
  const auto ran = output_line("Command: talk (talk key) -> ", output_seen_, 60s);
  ASSERT_TRUE(ran) << output().substr(output_seen_);
  const std::string said = *ran;
  keep_screen("read-the-highlight-aloud.png", "read the highlight aloud");
  // How the program found the highlight, and what the request came to.
  if (const auto target = output_line("Command target: ", output_seen_, 1s)) std::printf("%s\n", target->c_str());
  std::printf("%s\n", said.c_str());
  if (said.find("-> voice_unavailable") == std::string::npos && said.find("-> reading_aloud") == std::string::npos) {
    // A request that did nothing keeps the words it was given in History.
    wait_until_ready();
    const auto now = rows();
    ADD_FAILURE() << said << " for \"" << (now.size() > rows_before_ ? now.front().transcription_text : "")
                  << "\"; vireth's output:\n" << output().substr(output_seen_);
  }
  // Reading it left the field as it was.
  EXPECT_EQ(window_text(), "Hello world");
}

// A dictation whose caret the stop could not read (a word processor's page that shows
// accessibility no text) stands right after the dictation just typed while that is the last
// insertion, and joins it as a sentence: in a row of dictations on the page (no space is added
// after any but the first, which had nothing of Vireth's before it), and after a dictation into
// the text view beside it, whose caret was read (it was glued to it, "it.Please", with a space
// after it instead).
TEST_F(DesktopDictation, ADictationWhoseCaretWasNotReadJoinsTheOneJustTyped) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  testing::Child page;
  ASSERT_TRUE(open_window(page, {vireth::test_fixtures::built_program("vireth-test-textapp"), "--canvas"}))
      << "the window did not start";
  const auto send = [&page](const std::string& command) {
    ASSERT_TRUE(page.send(command));
    ASSERT_EQ(page.line(), "OK") << command;
  };
  // The texts the dictations gave, as History keeps them, joined as sentences.
  const auto dictated = [&](std::initializer_list<const char*> sentences) {
    std::string joined;
    for (const char* sentence : sentences) {
      dictate(sentence);
      wait_until_ready();
      const auto now = rows();
      if (now.size() <= rows_before_) return std::string("<no History row>");
      joined += (joined.empty() ? "" : " ") + trimmed(now.front().post_processed_text.value_or(now.front().transcription_text));
    }
    return joined;
  };
  const auto shows = [&](const std::string& want) {
    std::string shown;
    for (int i = 0; i < 50 && (shown = text_of(page)) != want; ++i) std::this_thread::sleep_for(100ms);
    return shown;
  };

  send("focus canvas");
  std::string want = dictated({"The weather is nice today.", "Please send it.", "The weather is nice today."});
  EXPECT_EQ(shows(want), want) << output().substr(output_seen_);

  send("set ");
  xtest_key(XK_Escape, true);  // the user's key: what was typed before is no longer the last insertion
  xtest_key(XK_Escape, false);
  send("focus view");
  want = dictated({"Good morning."});
  ASSERT_EQ(shows(want), want) << output().substr(output_seen_);
  send("focus canvas");
  want += " " + dictated({"Please send it."});
  EXPECT_EQ(shows(want), want) << output().substr(output_seen_);
  (void)page.send("quit");
}

// A vireth: link opened from the desktop, through the entry that scripts/install-desktop writes,
// reaches the running instance as a second launch with it does.
TEST_F(DesktopDictation, LinksOpenedFromTheDesktopReachTheRunningInstance) {
  const auto install = test_fixtures::source_dir() / "scripts" / "install-desktop";
  const auto said = home_ / "opener.out";
  ASSERT_EQ(std::system(("'" + install.string() + "' '" + vireth::test_fixtures::built_program("vireth") + "' >'" + said.string() + "' 2>&1").c_str()), 0)
      << read_file(said);
  struct Case {
    const char* opener;
    std::string command;
  };
  for (const auto& c : {Case{"xdg-open", "/usr/bin/xdg-open"}, Case{"gio", "/usr/bin/gio open"}}) {
    SCOPED_TRACE(c.opener);
    const auto seen = output().size();
    const std::string link = std::string("vireth://open?from=") + c.opener;
    const int raw = std::system((c.command + " '" + link + "' >'" + said.string() + "' 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw << ": " << read_file(said);
    EXPECT_TRUE(wait_for_output("Deep link received: " + link, seen, 20s)) << output().substr(seen);
    test_fixtures::expect_no_glib_complaints(read_file(said), std::string("the vireth that ") + c.opener + " started");
  }
}

TEST_F(DesktopDictation, TrayIconAndItsMenuAppear) {
  ASSERT_TRUE(tray_host_owned_) << "the test's tray host did not get its bus name";
  const auto item = tray_host_->wait_item(20s);
  ASSERT_TRUE(item) << "no tray icon registered; vireth's output:\n" << output();
  // The late connection must have made the indicator miss the host, or this run proves nothing.
  if (preload()) {
    EXPECT_TRUE(wait_for_output("the indicator missed the tray host; registered it", 0, 5s)) << preload() << "\n" << output();
  }
  const std::string title = "Vireth v" + std::string(settings::kAppVersion);
  EXPECT_EQ(testing::StatusNotifierWatcher::item_property(*item, "Title"), title);
  EXPECT_EQ(testing::StatusNotifierWatcher::item_property(*item, "Status"), "Active");
  const auto menu = testing::StatusNotifierWatcher::item_property(*item, "Menu");
  ASSERT_TRUE(menu);
  // The idle menu (its separators have no label).
  EXPECT_EQ(testing::StatusNotifierWatcher::menu_labels(*item, *menu),
            (std::vector<std::string>{title, "Copy Last Transcript", "Fix Last Dictation\xE2\x80\xA6", "Show Last Answer",
                                      "Open Vireth", "Settings...", "Check for Updates...", "Quit"}));
  // No entry shows a key chord: nothing would take it.
  for (const auto& e : testing::StatusNotifierWatcher::menu_entries(*item, *menu)) EXPECT_EQ(e.shortcut, "") << e.label;
}

// The picture the item shows now (the PNG file its icon name gives in the folder it names), and
// whether it is the shipped file `name` (or one of `names`).
struct TrayPicture {
  std::optional<std::string> icon;
  bool is(const std::string& folder, std::initializer_list<const char*> names) const {
    if (!icon) return false;
    const auto shown = platform::read_png(fs::path(folder) / (*icon + ".png"));
    if (!shown) return false;
    for (const char* name : names)
      if (platform::read_png(test_fixtures::source_dir() / "resources" / name) == shown) return true;
    return false;
  }
};

TEST_F(DesktopDictation, TrayIconFollowsTheDictation) {
  ASSERT_TRUE(tray_host_owned_) << "the test's tray host did not get its bus name";
  const auto item = tray_host_->wait_item(20s);
  ASSERT_TRUE(item) << "no tray icon registered";
  // Vireth's own pictures, whatever the icon theme has: PNG files in the folder the item names.
  const auto folder = testing::StatusNotifierWatcher::item_property(*item, "IconThemePath");
  ASSERT_TRUE(folder && !folder->empty());
  // Waits at most 10 s for the icon to show one of `names`.
  const auto shows = [&](std::initializer_list<const char*> names) {
    for (int i = 0; i < 200; ++i) {
      if (TrayPicture{testing::StatusNotifierWatcher::item_property(*item, "IconName")}.is(*folder, names)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  // Xvfb's GTK theme is a light one: the dark artwork.
  EXPECT_TRUE(shows({"tray_idle_dark.png"})) << "shown: " << testing::StatusNotifierWatcher::item_property(*item, "IconName").value_or("none")
      << [&] {
           const TrayPicture now{testing::StatusNotifierWatcher::item_property(*item, "IconName")};
           std::string which;
           for (const char* n : {"tray_idle.png", "tray_recording.png", "tray_recording_dark.png", "tray_transcribing.png",
                                 "tray_transcribing_dark.png", "tray_pulse_0.png", "tray_pulse_5.png"})
             if (now.is(*folder, {n})) which += std::string(" = ") + n;
           return which;
         }();
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  ASSERT_TRUE(recording_started());
  // Recording: the state's icon, then the pulse's pictures of the input level.
  EXPECT_TRUE(shows({"tray_pulse_0.png", "tray_pulse_1.png", "tray_pulse_2.png", "tray_pulse_3.png", "tray_pulse_4.png",
                     "tray_pulse_5.png"}));
  // (The menu is not checked here: the model's first load sends "model-state-changed", which
  // rebuilds the idle menu, without Cancel, during this recording.)
  std::this_thread::sleep_for(recording_time());
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  expect_dictation_in_window();
  EXPECT_TRUE(shows({"tray_idle_dark.png"}));
}

// The tray's menu through many recordings, read by the tray host at each start and stop as a
// panel does: Cancel (and its separator) shows while recording and goes after, and every entry
// keeps its id in the exported menu throughout, so that a host that read the menu once (an open
// menu) still reaches the entry it shows: Cancel picked by the id it had at the first recording
// ends the later ones. The menu stays one for the program's life, changed in place.
TEST_F(DesktopDictation, TheTrayMenuKeepsItsEntriesThroughRecordings) {
  using Entry = testing::StatusNotifierWatcher::MenuEntry;
  ASSERT_TRUE(tray_host_owned_) << "the test's tray host did not get its bus name";
  const auto item = tray_host_->wait_item(20s);
  ASSERT_TRUE(item) << "no tray icon registered";
  const auto menu = testing::StatusNotifierWatcher::item_property(*item, "Menu");
  ASSERT_TRUE(menu);
  const std::string title = "Vireth v" + std::string(settings::kAppVersion);
  const std::vector<std::string> idle{title, "Copy Last Transcript", "Fix Last Dictation\xE2\x80\xA6", "Show Last Answer",
                                      "Open Vireth", "Settings...", "Check for Updates...", "Quit"};
  auto recording = idle;
  recording.insert(recording.begin() + 1, "Cancel");
  const auto labels_of = [](const std::vector<Entry>& entries) {
    std::vector<std::string> labels;
    for (const auto& e : entries) labels.push_back(e.label);
    return labels;
  };
  // The menu as the host reads it, once it shows `labels` (at most 20 s).
  const auto menu_showing = [&](const std::vector<std::string>& labels) {
    std::vector<Entry> entries;
    for (int i = 0; i < 400; ++i) {
      entries = testing::StatusNotifierWatcher::menu_entries(*item, *menu);
      if (labels_of(entries) == labels) break;
      std::this_thread::sleep_for(50ms);
    }
    return entries;
  };
  const auto stop_and_wait = [&] {
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    ASSERT_TRUE(wait_for_output("Dictation finished; ready for the next press", output_seen_, 90s)) << output().substr(output_seen_);
  };
  // A first recording loads the model, whose "model-state-changed" sets the idle menu meanwhile.
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  ASSERT_TRUE(recording_started());
  std::this_thread::sleep_for(1s);
  stop_and_wait();
  std::map<std::string, gint32> ids;
  const auto same_ids = [&](const std::vector<Entry>& entries) {
    for (const auto& e : entries) {
      const auto [known, added] = ids.emplace(e.label, e.id);
      EXPECT_EQ(e.id, known->second) << e.label << " has a new id in the exported menu";
    }
  };
  same_ids(menu_showing(idle));
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("recording " + std::to_string(round + 1));
    wait_until_ready();
    output_seen_ = output().size();
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    ASSERT_TRUE(recording_started());
    const auto shown = menu_showing(recording);
    ASSERT_EQ(labels_of(shown), recording);
    same_ids(shown);
    if (round % 2 == 1) {
      ASSERT_TRUE(testing::StatusNotifierWatcher::click_menu_id(*item, *menu, ids.at("Cancel")))
          << "the Cancel entry of the first recording is gone from the menu";
      EXPECT_TRUE(wait_for_output("Operation cancellation completed", output_seen_, 20s)) << output().substr(output_seen_);
    } else {
      std::this_thread::sleep_for(1s);
      stop_and_wait();
    }
    const auto after = menu_showing(idle);
    EXPECT_EQ(labels_of(after), idle);
    same_ids(after);
  }
}

// The colour of one screen pixel as 0xRRGGBB.
unsigned long screen_pixel(Display* x, int left, int top) {
  XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return p;
}

TEST_F(DesktopDictation, TheOverlayShowsWithoutTakingTheFocus) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  Window focus_before = 0;
  int revert = 0;
  XGetInputFocus(x, &focus_before, &revert);
  // The overlay's page has loaded.
  ASSERT_TRUE(wait_for_output("Page loaded in window recording_overlay", 0, 60s));
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  ASSERT_TRUE(recording_started());
  // The panel appears (mapped) while recording.
  Window panel = 0;
  XWindowAttributes a{};
  for (int i = 0; i < 200; ++i) {
    panel = testing::window_named(x, DefaultRootWindow(x), "Recording");
    if (panel && XGetWindowAttributes(x, panel, &a) && a.map_state == IsViewable) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(panel && a.map_state == IsViewable) << "no overlay window shown; vireth's output:\n" << output().substr(output_seen_);
  Window child = 0;
  int px = 0, py = 0;
  XTranslateCoordinates(x, panel, DefaultRootWindow(x), 0, 0, &px, &py, &child);
  EXPECT_EQ(a.width, 288);
  EXPECT_EQ(a.height, 72);
  EXPECT_EQ(px, (1024 - 288) / 2);  // centred at the bottom of the 1024 × 768 screen
  EXPECT_EQ(py, 768 - 72 - 15);
  // The page draws its recording state (the meter in the accent colour) into the panel.
  bool drawn = false;
  for (int i = 0; i < 400 && !drawn; ++i) {
    drawn = testing::area_shows_accent(x, px, py, 288, 72);
    if (!drawn) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(drawn) << "the overlay panel shows no page content; vireth's output:\n" << output();
  // Around its card the page is transparent: the panel's corner is not the view's white.
  EXPECT_NE(screen_pixel(x, px + 1, py + 1), 0xffffffUL);
  const auto shot = fs::path(::testing::TempDir()) / "overlay-recording.png";
  EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
  std::printf("overlay screenshot: %s\n", shot.c_str());
  // A click on the overlay leaves the focus in the test application.
  XTestFakeMotionEvent(x, -1, px + 144, py + 36, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
  std::this_thread::sleep_for(300ms);
  Window focus_after = 0;
  XGetInputFocus(x, &focus_after, &revert);
  EXPECT_EQ(focus_after, focus_before);
  XTestFakeMotionEvent(x, -1, 10, 10, CurrentTime);
  XSync(x, False);
  XCloseDisplay(x);
  std::this_thread::sleep_for(recording_time());
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  expect_dictation_in_window();
}

// It ends the program; the next test starts another.
TEST_F(DesktopDictation, QuitDuringARecordingKeepsItInHistory) {
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  ASSERT_TRUE(recording_started());
  std::this_thread::sleep_for(1s);
  std::string said;
  ASSERT_EQ(quit_vireth(said), 0) << said;
  EXPECT_NE(said.find("Exit: closing the open recording ("), std::string::npos) << said;
  EXPECT_NE(said.find("Exit: recording done after "), std::string::npos) << said;
  EXPECT_NE(said.find("Exit: teardown done in "), std::string::npos) << said;
  const auto now = rows();
  ASSERT_EQ(now.size(), rows_before_ + 1) << said;
  EXPECT_EQ(trimmed(now.front().transcription_text), "");
  EXPECT_TRUE(fs::exists(data() / "recordings" / now.front().file_name)) << now.front().file_name;
}

// SIGTERM as soon as the dictation is in the window: the paste puts the user's clipboard back a
// moment later, and the quit waits for that before it hands the clipboard to the desktop's
// clipboard manager, so the manager keeps the user's text and not the dictated one.
TEST_F(DesktopDictation, QuitRightAfterAPasteLeavesTheUsersClipboardWithTheManager) {
  testing::PromptClipboardManager manager;
  ASSERT_TRUE(manager.ok()) << "another program holds CLIPBOARD_MANAGER";
  // The user's clipboard, served by this process.
  auto user = platform::make_linux_platform();
  ASSERT_GT(textops::write_text_to_pasteboard(user->pasteboard(), "the user's own", std::nullopt, std::nullopt, false), 0);

  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  ASSERT_TRUE(recording_started()) << output().substr(output_seen_);
  std::this_thread::sleep_for(recording_time());
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (trimmed(window_text()).empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_NE(trimmed(window_text()), "") << "nothing was pasted; vireth's output:\n" << output().substr(output_seen_);
  std::string said;
  ASSERT_EQ(quit_vireth(said), 0) << said;

  EXPECT_EQ(manager.kept(), "the user's own") << said;
  EXPECT_EQ(textops::pasteboard_plain_text(user->pasteboard()), "the user's own");
}

// SIGTERM while the paste waits the longest delay the settings allow: the wait ends, nothing is
// pasted into the window, the dictation is kept in History and the quit finishes in order. It
// ends the program; the next test starts another, with the usual paste delay.
TEST_F(DesktopDictation, QuitDuringThePasteDelayEndsItAndKeepsTheDictationInHistory) {
  const auto set_paste_delay = [](std::uint64_t ms) {
    settings::SettingsStore store(settings::StoreContext{data(), {"en-US"}, 2, nullptr});
    ASSERT_TRUE(store.update_settings([ms](settings::AppSettings& s) {
      s.paste_delay_ms = ms;
      return true;
    }));
  };
  // The running program keeps its settings in memory: it quits first, and starts again with the
  // new delay.
  std::string said;
  ASSERT_EQ(quit_vireth(said), 0) << said;
  set_paste_delay(settings::kMaxPasteDelayMs);
  start_vireth();
  ASSERT_TRUE(vireth_ready_) << output();
  output_seen_ = output().size();

  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  ASSERT_TRUE(recording_started());
  std::this_thread::sleep_for(recording_time());
  ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
  ASSERT_TRUE(wait_for_output("Using paste method: CtrlV, delay: 5000ms", output_seen_, 90s)) << output().substr(output_seen_);
  const auto status = quit_vireth(said);
  set_paste_delay(60);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("Exit: teardown done in "), std::string::npos) << said;
  EXPECT_EQ(trimmed(window_text()), "") << said;
  const auto now = rows();
  ASSERT_EQ(now.size(), rows_before_ + 1) << said;
  EXPECT_NE(trimmed(now.front().transcription_text), "") << said;
}

// What a path holds, as a test compares it: a regular file's bytes, else its kind (and a link's
// target, a folder's names).
std::string contents_of(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec) return "<missing>";
  if (fs::is_symlink(status)) return "<link to " + fs::read_symlink(path, ec).string() + ">";
  if (fs::is_fifo(status)) return "<named pipe>";
  if (fs::is_directory(status)) {
    std::string names = "<folder";
    for (const auto& e : fs::directory_iterator(path, ec)) names += " " + e.path().filename().string();
    return names + ">";
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The names in the data folder of the History files kept aside (their journals left out).
std::vector<std::string> kept_aside(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const auto name = e.path().filename().string();
    if (name.starts_with("history.db.damaged-") && !name.ends_with("-journal")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Overwrites `count` bytes of `file` from `at` with junk that is no database's.
void scribble(const fs::path& file, std::size_t at, std::size_t count) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  std::string junk(count, '\0');
  for (std::size_t i = 0; i < count; ++i) junk[i] = static_cast<char>(0x5A ^ ((i * 131) & 0xff));
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// The page processes of program `pid` (WebKit's web processes, its children), each with its state
// ('R' running, 'S' waiting, 'T' stopped...).
std::vector<std::pair<pid_t, char>> page_processes_of(pid_t pid) {
  std::vector<std::pair<pid_t, char>> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const auto name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid && line.substr(open + 1, close - open - 1) == "WebKitWebProces") found.emplace_back(std::stoi(name), state);
  }
  return found;
}

// Whether program `pid` still runs, and its page processes: what a page that never loaded leaves
// to go on.
std::string page_processes_said(pid_t pid) {
  std::string said = ::kill(pid, 0) == 0 ? "vireth runs" : "vireth has ended";
  const auto pages = page_processes_of(pid);
  if (pages.empty()) said += "; it has no page process";
  for (const auto& [page, state] : pages) said += "; page process " + std::to_string(page) + " state " + state;
  return said + "\n";
}

// Each form a damaged or hostile History database takes, on a History with entries: the program
// starts, keeps the file aside under a new name (its bytes, or the folder, pipe or link, as they
// were), tells the user in the main window (a picture of each in the test's output folder), and
// the next dictation goes into the test window and into a fresh History. A file that can only be
// read stays where it is, as it was, and the dictation still goes into the window. It ends the
// program; the next test starts another.
TEST_F(DesktopDictation, ADamagedHistoryIsKeptAsideAndDictationGoesOn) {
  const auto db = data() / "history.db";
  constexpr std::size_t kPage = 4096;
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string reason;  // as the notice gives it; none for the read-only file, which is not kept aside
  };
  const std::vector<Case> cases = {
      {"damaged pages", [&] { scribble(db, kPage, fs::file_size(db) - kPage); }, "history.db is damaged ("},
      {"an overwritten header", [&] { scribble(db, 0, 100); }, "history.db is not a database"},
      {"a file cut to a third", [&] { fs::resize_file(db, fs::file_size(db) / 3); }, "history.db is damaged ("},
      {"tables of another program",
       [&] {
         fs::remove(db);
         auto other = history::open_plain_connection(db);
         ASSERT_TRUE(other && history::execute_batch(other->get(), "CREATE TABLE transcription_history (x); PRAGMA user_version = 20;"));
       },
       "history.db holds tables that are not History's ("},
      {"a folder",
       [&] {
         fs::remove(db);
         fs::create_directory(db);
         std::ofstream(db / "left here") << "by someone";
       },
       "history.db is a folder"},
      {"a named pipe",
       [&] {
         fs::remove(db);
         ASSERT_EQ(::mkfifo(db.c_str(), 0600), 0);
       },
       "history.db is a named pipe"},
      {"a link to /dev/zero",
       [&] {
         fs::remove(db);
         fs::create_symlink("/dev/zero", db);
       },
       "history.db is a link to a device"},
      {"a read-only file", [&] { fs::permissions(db, fs::perms::owner_read); }, ""},
  };
  if (rows().empty()) {  // a History with entries to damage
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    ASSERT_TRUE(recording_started());
    std::this_thread::sleep_for(recording_time());
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    expect_dictation_in_window();
    wait_until_ready();
  }
  int shot = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool read_only = c.reason.empty();
    std::string said;
    ASSERT_EQ(quit_vireth(said), 0) << said;
    ASSERT_FALSE(rows().empty()) << "the History to damage has entries";
    c.damage();
    if (::testing::Test::HasFatalFailure()) return;
    const auto damaged = contents_of(db);
    const auto kept_before = kept_aside(data());
    // Root may write a file of any mode: for root the file is also mounted read-only, in a mount
    // namespace of the program's own.
    std::vector<std::string> prefix;
    if (read_only && ::getuid() == 0)
      prefix = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", db.string()};
    start_vireth(prefix);
    ASSERT_TRUE(vireth_ready_) << "vireth did not start; its output:\n" << output();
    output_seen_ = 0;
    const auto started = output();
    if (read_only) {
      EXPECT_NE(started.find("History cannot be saved: "), std::string::npos) << started;
      EXPECT_EQ(contents_of(db), damaged) << "the read-only file stays as it was";
      EXPECT_EQ(kept_aside(data()), kept_before);
    } else {
      EXPECT_NE(started.find(": " + c.reason), std::string::npos) << started;
      auto kept = kept_aside(data());
      std::erase_if(kept, [&](const std::string& name) { return std::ranges::count(kept_before, name) > 0; });
      ASSERT_EQ(kept.size(), 1u) << "the damaged file is kept aside once";
      EXPECT_EQ(contents_of(data() / kept.front()), damaged) << kept.front();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(db))) << "History starts on a fresh file";
      EXPECT_TRUE(rows().empty());
    }
    // The main window comes up with the notice (its accent stripe, in the lower right corner of
    // the window at the screen's top left); the test window then takes the focus back.
    EXPECT_TRUE(wait_for_output("History's notice sent to the main window", 0, 30s)) << output();
    ASSERT_TRUE(wait_for_output("Page loaded in window main", 0, 60s))
        << page_processes_said(vireth_->pid()) << "vireth's output:\n" << output();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    bool noticed = false;
    for (int i = 0; i < 300 && !noticed; ++i) {
      noticed = testing::area_shows_accent(x, 280, 380, 400, 150);
      if (!noticed) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(noticed) << "the main window shows no notice";
    std::this_thread::sleep_for(300ms);  // the toast has slid in
    const auto picture = fs::path(::testing::TempDir()) / ("history-notice-" + std::to_string(++shot) + ".png");
    EXPECT_TRUE(testing::save_screen(x, picture)) << picture;
    XCloseDisplay(x);
    std::printf("%s: %s\n", c.what, picture.c_str());
    ASSERT_TRUE(window_->send("focus view"));
    ASSERT_EQ(window_->line(), "OK");
    ASSERT_TRUE(window_->send("set "));
    ASSERT_EQ(window_->line(), "OK");

    output_seen_ = output().size();
    rows_before_ = read_only ? 0 : rows().size();
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    ASSERT_TRUE(recording_started()) << output().substr(output_seen_);
    std::this_thread::sleep_for(recording_time());
    ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    if (!read_only) {
      expect_dictation_in_window();
    } else {
      std::string shown;
      for (int i = 0; i < 900 && (shown = trimmed(window_text())).empty(); ++i) std::this_thread::sleep_for(100ms);
      EXPECT_FALSE(shown.empty()) << "vireth's output:\n" << output().substr(output_seen_);
      if (trained()) {
        EXPECT_LE(test_fixtures::word_errors(shown, kSentence), 1u) << shown;
      }
      EXPECT_TRUE(wait_for_output("Your last dictation could not be added to History", output_seen_, 30s))
          << output().substr(output_seen_);
      EXPECT_EQ(contents_of(db), damaged);
    }
  }
  // The read-only file is writable again, and its dictation's recovery recording goes: the next
  // test starts on a History as usual.
  std::string said;
  ASSERT_EQ(quit_vireth(said), 0) << said;
  fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write);
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(data() / "recovery")) fs::remove(e.path(), ignored);
}


// The windows' pages run in a process of their own, which the system may end (out of memory) or
// which may crash: each window's page then loads again in a new one, and the log says why,
// instead of the windows staying blank until the program is restarted.
TEST_F(DesktopDictation, ThePagesLoadAgainWhenTheirProcessEnds) {
  for (const char* window : {"main", "recording_overlay", "answer_card"})
    ASSERT_TRUE(wait_for_output(std::string("Page loaded in window ") + window, 0, 60s)) << output();
  const auto pages = page_processes_of(vireth_->pid());
  ASSERT_FALSE(pages.empty()) << "the program has no page process";
  const auto from = output().size();
  for (const auto& [page, state] : pages) ASSERT_EQ(::kill(page, SIGKILL), 0);
  EXPECT_TRUE(wait_for_output("The page process of window main ended (crashed); its page loads again", from, 30s))
      << output().substr(from);
  for (const char* window : {"main", "recording_overlay", "answer_card"})
    EXPECT_TRUE(wait_for_output(std::string("Page loaded in window ") + window, from, 60s)) << window << ":\n" << output().substr(from);
}

using testing::viewable_window;

// A question said with the command key opens the answer card over the test window, where the
// user's typing goes on, and the local evaluation answers it on the card (kept in History as the
// card's answer); its minimise button makes it the pill, and the tray's Show Last Answer, which
// finds none before the question, brings the card back.
TEST_F(DesktopDictation, AQuestionOpensTheAnswerCardWithoutTakingTheFocus) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  ASSERT_TRUE(tray_host_owned_) << "the test's tray host did not get its bus name";
  const auto item = tray_host_->wait_item(20s);
  ASSERT_TRUE(item) << "no tray icon registered";
  const auto menu = testing::StatusNotifierWatcher::item_property(*item, "Menu");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(wait_for_output("Page loaded in window answer_card", 0, 60s)) << output();

  // No card yet, and no answer in History.
  const auto before = output().size();
  ASSERT_TRUE(testing::StatusNotifierWatcher::click_menu_entry(*item, *menu, "Show Last Answer"));
  EXPECT_TRUE(wait_for_output("Answer card: no answer to show", before, 10s)) << output().substr(before);

  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  Window focus_before = 0;
  int revert = 0;
  XGetInputFocus(x, &focus_before, &revert);
  ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
  dictate("What is the time in Rome.", 135, true);
  Window card = 0;
  for (int i = 0; i < 600 && !card; ++i) {
    card = viewable_window(x, DefaultRootWindow(x), "Vireth", 420, 500);
    if (!card) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(card) << "no answer card shown; vireth's output:\n" << output().substr(output_seen_);
  Window child = 0;
  int cx = 0, cy = 0;
  XTranslateCoordinates(x, card, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
  EXPECT_EQ(cx, (1024 - 420) / 2);  // centred, its bottom edge 93 points above the screen's
  EXPECT_EQ(cy, 768 - 500 - 93);
  // The card's page draws the question into the panel.
  const auto drawn = [x, cx, cy] {
    XImage* image = XGetImage(x, DefaultRootWindow(x), cx, cy, 420, 500, AllPlanes, ZPixmap);
    if (!image) return false;
    std::size_t lit = 0;
    for (int row = 0; row < 500; row += 4)
      for (int col = 0; col < 420; col += 4) lit += (XGetPixel(image, col, row) & 0xffffff) != 0;
    XDestroyImage(image);
    return lit > 200;
  };
  bool shows = false;
  for (int i = 0; i < 200 && !(shows = drawn()); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(shows) << "the card's panel shows no page content; vireth's output:\n" << output().substr(output_seen_);
  // The answer is the local evaluation's, finished on the card and kept in History from there.
  ASSERT_TRUE(wait_for_output("Ask: evaluated (", output_seen_, 30s)) << output().substr(output_seen_);
  std::optional<history::HistoryEntry> kept;
  for (int i = 0; i < 100 && !kept; ++i) {
    for (const auto& row : rows())
      if (!kept && row.origin == "answer") kept = row;
    if (!kept) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(kept) << "no answer kept in History; vireth's output:\n" << output().substr(output_seen_);
  std::string request = kept->request.value_or("");
  std::transform(request.begin(), request.end(), request.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_TRUE(request.starts_with("what is the time in rome")) << request;
  const std::string answer = kept->post_processed_text.value_or(kept->transcription_text);
  EXPECT_TRUE(answer.starts_with("**It's ")) << answer;
  EXPECT_NE(answer.find(" in Rome ("), std::string::npos) << answer;
  EXPECT_EQ(output().find("chat/completions", output_seen_), std::string::npos) << output().substr(output_seen_);
  std::this_thread::sleep_for(500ms);  // the page draws the answer
  const auto shot = fs::path(::testing::TempDir()) / "answer-card-open.png";
  EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
  std::printf("answer card screenshot: %s\n", shot.c_str());

  // The user's typing still goes into the test window.
  Window focus_after = 0;
  XGetInputFocus(x, &focus_after, &revert);
  EXPECT_EQ(focus_after, focus_before) << main_window_shows() << "vireth's output:\n" << output().substr(before);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_z), True, CurrentTime);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_z), False, CurrentTime);
  XSync(x, False);
  EXPECT_EQ(window_text_once("z", 10s), "z") << main_window_shows();

  // The card's minimise button turns it into the pill (the first time with room for its hint),
  // and the click leaves the keyboard where it was.
  XTestFakeMotionEvent(x, -1, cx + 385, cy + 31, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
  Window pill = 0;
  for (int i = 0; i < 200 && !pill; ++i) {
    pill = viewable_window(x, DefaultRootWindow(x), "Vireth", 300, 92);
    if (!pill) pill = viewable_window(x, DefaultRootWindow(x), "Vireth", 240, 52);
    if (!pill) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(pill) << "the card did not become the pill; vireth's output:\n" << output().substr(output_seen_);
  EXPECT_TRUE(wait_for_output("Answer card: minimised (first time)", output_seen_, 10s));
  XTestFakeMotionEvent(x, -1, 10, 10, CurrentTime);
  XSync(x, False);
  std::this_thread::sleep_for(1s);
  const auto pill_shot = fs::path(::testing::TempDir()) / "answer-card-pill.png";
  EXPECT_TRUE(testing::save_screen(x, pill_shot)) << pill_shot;
  std::printf("answer card pill screenshot: %s\n", pill_shot.c_str());
  XGetInputFocus(x, &focus_after, &revert);
  EXPECT_EQ(focus_after, focus_before) << main_window_shows();

  // The tray's item brings the card back as it was.
  const auto asked = output().size();
  ASSERT_TRUE(testing::StatusNotifierWatcher::click_menu_entry(*item, *menu, "Show Last Answer"));
  EXPECT_TRUE(wait_for_output("Answer card: brought back", asked, 10s)) << output().substr(asked);
  Window back = 0;
  for (int i = 0; i < 200 && !back; ++i) {
    back = viewable_window(x, DefaultRootWindow(x), "Vireth", 420, 500);
    if (!back) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(back) << "the tray's item did not bring the card back";
  std::this_thread::sleep_for(1s);
  const auto back_shot = fs::path(::testing::TempDir()) / "answer-card-back.png";
  EXPECT_TRUE(testing::save_screen(x, back_shot)) << back_shot;
  std::printf("answer card brought back screenshot: %s\n", back_shot.c_str());
  XCloseDisplay(x);
}

// A question said with the command key that the computer works out itself is answered on the
// answer card at once: the time in a city comes from the local evaluation, with no AI editor
// asked, and the command reports it answered. The tree's small speech model hears "What is the
// time in Rome." as said when it is said slowly (numbers and most city names it does not). It runs
// after the card's own test, which needs a History without answers; the card that test left up
// takes this question as a follow-up.
TEST_F(DesktopDictation, AQuestionTheComputerWorksOutIsAnsweredWithoutTheModel) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  const std::string before = window_text();
  dictate("What is the time in Rome.", 135, true);
  const auto ran = wait_for_output("Command: ", output_seen_, 60s);
  ASSERT_TRUE(ran) << "no command ran:\n" << output().substr(output_seen_);
  const std::string said = output().substr(output_seen_);
  EXPECT_NE(said.find("Ask: evaluated ("), std::string::npos) << said;
  const auto answered = wait_for_output(" -> answered", *ran, 5s);
  EXPECT_TRUE(answered) << output().substr(*ran);
  EXPECT_EQ(said.find("Ask: shape "), std::string::npos) << "the question went on to the model stages:\n" << said;
  EXPECT_EQ(said.find("chat/completions"), std::string::npos) << said;
  EXPECT_EQ(window_text(), before) << "the answer was typed into the window";
  // The answer is on the card: the overlay, whose page shows nothing for it, goes with its fade
  // (shown on, it would stand as a black box with no compositor to blend it).
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  const auto overlay_shown = [x] {
    const Window panel = testing::window_named(x, DefaultRootWindow(x), "Recording");
    XWindowAttributes a{};
    return panel && XGetWindowAttributes(x, panel, &a) && a.map_state == IsViewable;
  };
  std::this_thread::sleep_for(1s);
  const bool shown = overlay_shown();
  const auto shot = fs::path(::testing::TempDir()) / "overlay-after-an-answer.png";
  EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
  std::printf("a second after the answer: %s\n", shot.c_str());
  XCloseDisplay(x);
  EXPECT_FALSE(shown) << "the overlay still stands a second after the answer went onto the card";
}

// Whether the X window `window` is `top` or lies inside it.
bool window_inside(Display* x, Window window, Window top) {
  while (window && window != PointerRoot) {
    if (window == top) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    window = parent;
  }
  return false;
}

// The buttons named `name` the program's windows show, counted in a look that read them whole
// (under load a look can run out of its time or meet a page that does not answer yet); looked
// again for at most 10 s, -1 when no look was whole.
int shown_buttons(std::string_view name) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  do {
    int count = 0;
    testing::Page page;
    (void)page.find([&](AtspiRole role, std::string_view shown) {
      count += role == ATSPI_ROLE_PUSH_BUTTON && shown == name;
      return false;
    });
    if (page.whole()) return count;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < until);
  return -1;
}
// The turns the answer card shows under "Earlier": each has a Copy button beside the current
// answer's (-2 when the windows could not be read).
int earlier_turns_shown() { return shown_buttons("Copy") - 1; }

// A click into the open card's follow-up field gives the card the keyboard: the keys typed
// there land on the card, not in the test window, and Return asks them in the card's
// conversation; the keyboard then goes back to the test window, where the user's typing goes on.
// It runs after the card's own tests, which leave the card up; alone, it asks its question first.
TEST_F(DesktopDictation, TypingAFollowUpIntoTheCardTakesTheKeyboardAndGivesItBack) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  ASSERT_TRUE(wait_for_output("Page loaded in window answer_card", 0, 60s)) << output();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  const auto card_window = [x] { return viewable_window(x, DefaultRootWindow(x), "Vireth", 420, 500); };
  Window card = card_window();
  if (!card) {
    dictate("What is the time in Rome.", 135, true);
    for (int i = 0; i < 600 && !(card = card_window()); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(card) << "no answer card shown; vireth's output:\n" << output().substr(output_seen_);
    ASSERT_TRUE(wait_for_output("Ask: evaluated (", output_seen_, 30s)) << output().substr(output_seen_);
    std::this_thread::sleep_for(500ms);  // the page draws the answer
  }
  ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
  ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
  // The earlier tests' questions the card keeps under "Earlier" (none when it runs alone). They
  // ask the same question, so the same answer may stand twice: the card's own and an earlier one.
  const int earlier = earlier_turns_shown();
  ASSERT_GE(earlier, 0) << "the card shows no Copy button; it shows:\n" << testing::Page().text();
  Window focus_before = 0, focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus_before, &revert);
  ASSERT_FALSE(window_inside(x, focus_before, card)) << "the card has the keyboard before the click";
  output_seen_ = output().size();
  const auto focus_in_card = [&] {
    XGetInputFocus(x, &focus, &revert);
    return window_inside(x, focus, card);
  };

  // The follow-up field lies 73 points above the card's bottom edge, across its left part.
  Window child = 0;
  int cx = 0, cy = 0;
  XTranslateCoordinates(x, card, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
  XTestFakeMotionEvent(x, -1, cx + 190, cy + 500 - 73, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(wait_for_output("Answer card: the follow-up field has the keyboard", output_seen_, 10s))
      << output().substr(output_seen_);
  bool taken = false;
  for (int i = 0; i < 100 && !(taken = focus_in_card()); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(taken) << "the card did not get the keyboard; it is with window " << focus;

  const std::string follow_up = "what is the time in paris";
  for (const char c : follow_up) {
    const KeySym sym = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), False, CurrentTime);
    XSync(x, False);
    std::this_thread::sleep_for(15ms);
  }
  const std::string typing_page = testing::wait_shown({follow_up}, 10s);
  EXPECT_NE(typing_page.find(follow_up), std::string::npos) << "the card does not show the typed words; it shows:\n" << typing_page;
  // The answer on the card stays the card's own until the follow-up is asked: nothing more under
  // "Earlier" while the user types.
  EXPECT_EQ(earlier_turns_shown(), earlier) << "the card shows:\n" << testing::Page().text();
  std::this_thread::sleep_for(500ms);  // the page draws the typed text
  const auto typing_shot = fs::path(::testing::TempDir()) / "answer-card-typing.png";
  EXPECT_TRUE(testing::save_screen(x, typing_shot)) << typing_shot;
  std::printf("answer card typing screenshot: %s\n", typing_shot.c_str());
  EXPECT_EQ(window_text(), "") << "the keys typed into the card reached the test window";
  EXPECT_TRUE(focus_in_card()) << "the card lost the keyboard while the user typed";

  // Return asks the typed follow-up in the card's conversation and gives the keyboard back.
  const auto typed = output().size();
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Return), True, CurrentTime);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Return), False, CurrentTime);
  XSync(x, False);
  EXPECT_TRUE(wait_for_output("Answer card: the follow-up field gave the keyboard back", typed, 10s)) << output().substr(typed);
  const auto asked = wait_for_output("Answer card: typed follow-up -> ", typed, 30s);
  ASSERT_TRUE(asked) << output().substr(typed);
  const std::string said = output().substr(typed);
  EXPECT_NE(said.find("Answer card: typed follow-up -> answered"), std::string::npos) << said;
  EXPECT_NE(said.find("Ask: evaluated ("), std::string::npos) << said;
  // The card's History row keeps the answer to the typed words.
  bool paris = false;
  for (int i = 0; i < 100 && !paris; ++i) {
    for (const auto& row : rows())
      paris = paris || (row.origin == "answer" && row.post_processed_text.value_or(row.transcription_text).find(" in Paris (") !=
                                                       std::string::npos);
    if (!paris) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(paris) << "no answer to the typed follow-up in History; vireth's output:\n" << said;
  bool back = false;
  for (int i = 0; i < 100 && !(back = (XGetInputFocus(x, &focus, &revert), focus == focus_before)); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(back) << "the keyboard did not go back to the test window; it is with window " << focus << "\n"
                    << main_window_shows();
  // Once the follow-up is asked, the answer before it is one turn more under "Earlier".
  int earlier_after = -1;
  for (int i = 0; i < 50 && (earlier_after = earlier_turns_shown()) != earlier + 1; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(earlier_after, earlier + 1) << "the card shows:\n" << testing::Page().text();
  std::this_thread::sleep_for(500ms);  // the page draws the follow-up's answer
  const auto answered_shot = fs::path(::testing::TempDir()) / "answer-card-follow-up.png";
  EXPECT_TRUE(testing::save_screen(x, answered_shot)) << answered_shot;
  std::printf("answer card follow-up screenshot: %s\n", answered_shot.c_str());

  // The user's typing goes into the test window again.
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_z), True, CurrentTime);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_z), False, CurrentTime);
  XSync(x, False);
  EXPECT_EQ(window_text_once("z", 10s), "z");

  // Follow-ups typed as a user types them: words, a moment later Ctrl+A and other words over them,
  // Return, and keys pressed on at once while the field gives the keyboard back. Each key the card
  // gets is reported by the toolkit to the accessibility registry over the bus the Talk command
  // reads the focused field over at that time: the program must live through it and answer.
  const auto press = [x](KeySym sym) {
    const KeyCode code = XKeysymToKeycode(x, sym);
    const bool shifted = XkbKeycodeToKeysym(x, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Shift_L), True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Shift_L), False, CurrentTime);
    XSync(x, False);
  };
  const auto type = [&](std::string_view text) {
    for (const char c : text) {
      press(c == ' ' ? XK_space : c == '%' ? XK_percent : XStringToKeysym(std::string(1, c).c_str()));
      std::this_thread::sleep_for(10ms);
    }
  };
  for (const auto pause : {1000ms, 100ms, 300ms}) {
    ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
    const auto clicked = output().size();
    XTestFakeMotionEvent(x, -1, cx + 190, cy + 500 - 73, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(wait_for_output("Answer card: the follow-up field has the keyboard", clicked, 10s)) << output().substr(clicked);
    for (int i = 0; i < 100 && !(taken = focus_in_card()); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(taken) << "the card did not get the keyboard; it is with window " << focus << "\n" << output().substr(clicked);
    type("hello there");
    std::this_thread::sleep_for(pause);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), True, CurrentTime);
    press(XK_a);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), False, CurrentTime);
    type("what is 15% of 80");
    const auto sent = output().size();
    press(XK_Return);
    type("zzzzzzzz");
    const auto answered = wait_for_output("Answer card: typed follow-up -> ", sent, 30s);
    (void)vireth_->wait_exit(1ms);
    ASSERT_GT(vireth_->pid(), 0) << "vireth ended during a typed follow-up; its output:\n" << output().substr(sent);
    ASSERT_TRUE(answered) << output().substr(sent);
    EXPECT_NE(output().find("Answer card: typed follow-up -> answered", *answered), std::string::npos) << output().substr(sent);
    EXPECT_NE(output().find("Talk: ask (", sent), std::string::npos) << output().substr(sent);
    // The keyboard is back in the test window before the next follow-up, as it is for a user.
    for (int i = 0; i < 100 && !(back = (XGetInputFocus(x, &focus, &revert), focus == focus_before)); ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(back) << "the keyboard did not go back to the test window; it is with window " << focus;
  }
  bool twelve = false;
  for (int i = 0; i < 100 && !twelve; ++i) {
    for (const auto& row : rows())
      twelve = twelve || (row.origin == "answer" &&
                          row.post_processed_text.value_or(row.transcription_text).find("15% of 80 is 12") != std::string::npos);
    if (!twelve) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(twelve) << "no answer to the typed-over follow-up in History";
  std::this_thread::sleep_for(500ms);  // the page draws the last answer
  const auto typed_over_shot = fs::path(::testing::TempDir()) / "answer-card-typed-over.png";
  EXPECT_TRUE(testing::save_screen(x, typed_over_shot)) << typed_over_shot;
  std::printf("answer card typed-over follow-up screenshot: %s\n", typed_over_shot.c_str());
  XCloseDisplay(x);
}

bool click_button(Display* x, const std::string& name);

// The AI editor's answer for a question the computer cannot work out itself: the program with
// the editor's model pinned to small blobs the test puts in its store (tests/seamed_vireth.cpp),
// the test server program as the bundled local server "Vireth AI" beside it, streaming a
// scripted answer with pauses: the spoken question opens the card and the answer comes onto it
// sentence by sentence; the request carries the identity rules, and the finished answer is kept
// in History. A chip of that answer asks the model its question, and the answer comes onto the
// card. Esc then closes the card; asked again, Esc while the answer comes closes the card and
// stops the answer. The next test starts the program again without the editor.
TEST_F(DesktopDictation, AQuestionForTheModelStreamsItsAnswerOntoTheCardAndEscClosesIt) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  std::string said;
  ASSERT_EQ(quit_vireth(said), 0) << said;
  const std::vector<std::string> pieces = {
      "Rome is the capital of Italy and one of the oldest cities in Europe. ",
      "People have lived on the hills of Rome for nearly three thousand years. ",
      "Rome was the heart of an empire that reached from Britain to Egypt. ",
      "Its old streets, churches and ruins draw visitors from all over the world."};
  std::string streamed;
  for (const auto& piece : pieces) streamed += piece;
  streamed = trimmed(streamed);

  // The program beside its bundled server, the model's files in the store, the answer scripted.
  // The first words come late enough for the text recogniser to read the overlay meanwhile, on a
  // slow machine too, and the rest slowly enough that the card is seen before it has them all.
  std::optional<ScriptedEditor> editor;
  use_scripted_editor(pieces, static_cast<int>(test_fixtures::scaled_run(700ms).count()),
                      static_cast<int>(test_fixtures::scaled_run(3000ms).count()), editor);
  ASSERT_FALSE(HasFatalFailure());

  start_vireth({}, editor->program);
  ASSERT_TRUE(vireth_ready_) << "vireth did not finish starting; its output:\n" << output();
  ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
  ASSERT_TRUE(wait_for_output("Page loaded in window answer_card", 0, 60s)) << output();
  ASSERT_TRUE(wait_for_output("ollama sidecar: warm-up succeeded for model '" + editor->model + "'", 0, 60s)) << output();

  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  dictate("Tell me about Rome.", 135, true);
  // Until the first words come, the overlay says that Ask is thinking: its panel's text, read
  // by the text recogniser from the screen (scaled up and made dark on light for it).
  auto reader = platform::make_linux_platform();
  bool thinking = false;
  std::string overlay_read;
  const auto thinking_shot = fs::path(::testing::TempDir()) / "overlay-thinking.png";
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       !thinking && std::chrono::steady_clock::now() < until &&
       output().find("Ask: first words in", output_seen_) == std::string::npos;) {
    const Window panel = testing::window_named(x, DefaultRootWindow(x), "Recording");
    XWindowAttributes a{};
    if (panel && XGetWindowAttributes(x, panel, &a) && a.map_state == IsViewable) {
      int px = 0, py = 0;
      Window child = 0;
      XTranslateCoordinates(x, panel, DefaultRootWindow(x), 0, 0, &px, &py, &child);
      if (XImage* image = XGetImage(x, DefaultRootWindow(x), px, py, a.width, a.height, AllPlanes, ZPixmap)) {
        constexpr int kScale = 3;
        platform::WindowImage picture{static_cast<std::uint32_t>(a.width * kScale),
                                      static_cast<std::uint32_t>(a.height * kScale), {}};
        picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
        for (std::uint32_t row = 0; row < picture.height; ++row)
          for (std::uint32_t col = 0; col < picture.width; ++col) {
            const unsigned long pixel = XGetPixel(image, static_cast<int>(col / kScale), static_cast<int>(row / kScale));
            const auto grey = static_cast<std::uint8_t>(
                255 - (((pixel >> 16) & 0xff) * 3 + ((pixel >> 8) & 0xff) * 6 + (pixel & 0xff)) / 10);
            auto* at = &picture.rgba[(std::size_t{row} * picture.width + col) * 4];
            at[0] = at[1] = at[2] = grey;
            at[3] = 255;
          }
        XDestroyImage(image);
        if (const auto words = reader->screen_capture().recognise_text(picture, false)) {
          overlay_read.clear();
          for (const auto& word : *words) overlay_read += word.text + " ";
          thinking = overlay_read.find("Thinking") != std::string::npos;
          if (thinking) {
            EXPECT_TRUE(testing::save_screen(x, thinking_shot)) << thinking_shot;
          }
        }
      }
    }
    if (!thinking) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(thinking) << "the overlay did not say it was thinking; it read: " << overlay_read << "\nvireth's output:\n"
                        << output().substr(output_seen_);
  if (thinking) std::printf("overlay while Ask thinks: %s\n", thinking_shot.c_str());
  const auto first_words = wait_for_output("Ask: first words in", output_seen_, 90s);
  ASSERT_TRUE(first_words) << "no words of the model's answer reached the card; vireth's output:\n" << output();
  Window card = 0;
  for (int i = 0; i < 100 && !card; ++i) {
    card = viewable_window(x, DefaultRootWindow(x), "Vireth", 420, 500);
    if (!card) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(card) << "no answer card shown; vireth's output:\n" << output().substr(output_seen_);
  // The card's pixels where it is now (a slow build may move it into place after showing it).
  const auto card_pixels = [x, card] {
    int cx = 0, cy = 0;
    Window child = 0;
    XTranslateCoordinates(x, card, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
    std::vector<unsigned long> pixels;
    if (XImage* image = XGetImage(x, DefaultRootWindow(x), cx, cy, 420, 500, AllPlanes, ZPixmap)) {
      for (int row = 0; row < 500; row += 2)
        for (int col = 0; col < 420; col += 2) pixels.push_back(XGetPixel(image, col, row) & 0xffffff);
      XDestroyImage(image);
    }
    return pixels;
  };
  std::this_thread::sleep_for(300ms);  // the page draws the first sentence
  const auto while_streaming = card_pixels();
  const auto streaming_shot = fs::path(::testing::TempDir()) / "answer-card-streaming.png";
  EXPECT_TRUE(testing::save_screen(x, streaming_shot)) << streaming_shot;
  std::printf("answer card while the answer streams: %s\n", streaming_shot.c_str());
  EXPECT_EQ(output().find("Ask: answered, ", *first_words), std::string::npos)
      << "the answer was finished before its first words were drawn:\n" << output().substr(output_seen_);

  const auto ran = wait_for_output("Command: ", output_seen_, 60s);
  ASSERT_TRUE(ran) << "the question did not end; vireth's output:\n" << output().substr(output_seen_);
  EXPECT_TRUE(wait_for_output(" -> answered", *ran, 5s)) << output().substr(*ran);
  const std::string asked = output().substr(output_seen_);
  EXPECT_NE(asked.find("Ask: shape "), std::string::npos) << asked;
  EXPECT_EQ(asked.find("Ask: evaluated ("), std::string::npos) << asked;
  std::optional<history::HistoryEntry> kept;
  for (int i = 0; i < 100 && !kept; ++i) {
    for (const auto& row : rows())
      if (!kept && row.origin == "answer" && row.post_processed_text.value_or(row.transcription_text) == streamed) kept = row;
    if (!kept) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(kept) << "the streamed answer is not kept in History; vireth's output:\n" << asked;
  std::this_thread::sleep_for(500ms);  // the page draws the finished answer
  EXPECT_NE(card_pixels(), while_streaming) << "the card showed the whole answer before it had all come in";
  // The finished answer carries the follow-up chips of its kind.
  const std::string page = testing::wait_shown({"simpler", "give an example"}, 10s);
  EXPECT_NE(page.find("Give an example"), std::string::npos) << "no follow-up chips on the card; it shows:\n" << page;
  const auto shot = fs::path(::testing::TempDir()) / "answer-card-streamed.png";
  EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
  std::printf("answer card with the streamed answer: %s\n", shot.c_str());

  // The server saw the request: the identity rules first in its system prompt.
  constexpr std::string_view kChatRequest = "request POST /v1/chat/completions body=";
  const std::string server_log = read_file(editor->requests);
  const auto request = server_log.find(kChatRequest);
  ASSERT_NE(request, std::string::npos) << "no chat request reached the local server:\n" << server_log;
  EXPECT_NE(server_log.find("\"content\":\"NON-NEGOTIABLE (", request), std::string::npos) << server_log.substr(request);

  // A chip of the model's answer, clicked with the pointer where the card's accessible tree places
  // it, asks the model the chip's question: no canned answer stands in outside the card tests.
  const auto before_chip = output().size();
  ASSERT_TRUE(click_button(x, "Give an example")) << "no \"Give an example\" chip to click on the card:\n" << testing::Page().text();
  const auto chip_asked = wait_for_output("Answer card: chip example -> ", before_chip, 90s);
  ASSERT_TRUE(chip_asked) << "the chip's question did not end; vireth's output:\n" << output().substr(before_chip);
  EXPECT_TRUE(wait_for_output("Answer card: chip example -> answered", before_chip, 1s)) << output().substr(before_chip);
  const std::string chip_log = read_file(editor->requests);
  const auto chip_request = chip_log.find(kChatRequest, request + kChatRequest.size());
  ASSERT_NE(chip_request, std::string::npos) << "the chip asked the local server nothing:\n" << chip_log.substr(request);
  EXPECT_NE(chip_log.find("Give me an example.", chip_request), std::string::npos) << chip_log.substr(chip_request);
  // The card shows the chip's question as the conversation's new exchange, with its answer.
  const std::string chip_page = testing::wait_shown({"give me an example."}, 10s);
  EXPECT_NE(chip_page.find("Give me an example."), std::string::npos) << "the card shows:\n" << chip_page;
  std::this_thread::sleep_for(500ms);  // the page draws the chip's answer
  const auto chip_shot = fs::path(::testing::TempDir()) / "answer-card-chip.png";
  EXPECT_TRUE(testing::save_screen(x, chip_shot)) << chip_shot;
  std::printf("answer card after a chip: %s\n", chip_shot.c_str());

  // Esc closes the card.
  const auto press_esc = [x] {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), False, CurrentTime);
    XSync(x, False);
  };
  const auto card_gone = [x] {
    for (int i = 0; i < 100; ++i) {
      if (viewable_window(x, DefaultRootWindow(x), "Vireth", 420, 500) == 0) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  auto before_esc = output().size();
  press_esc();
  EXPECT_TRUE(wait_for_output("Esc: Vireth's writing or answer card", before_esc, 10s)) << output().substr(before_esc);
  EXPECT_TRUE(card_gone()) << "Esc left the card up; vireth's output:\n" << output().substr(before_esc);

  // Asked again, Esc while the answer still comes closes the card and stops the answer: the
  // question ends without the rest of it, and History keeps no copy of it.
  const auto streamed_copies = [&] {
    std::size_t copies = 0;
    for (const auto& row : rows())
      if (row.origin == "answer" && row.post_processed_text.value_or(row.transcription_text) == streamed) ++copies;
    return copies;
  };
  const std::size_t copies_before = streamed_copies();
  std::this_thread::sleep_for(1s);
  dictate("Tell me about Rome.", 135, true);
  const auto again = wait_for_output("Ask: first words in", output_seen_, 90s);
  ASSERT_TRUE(again) << "the second answer did not start; vireth's output:\n" << output().substr(output_seen_);
  before_esc = output().size();
  press_esc();
  EXPECT_TRUE(wait_for_output("Esc: Vireth's writing or answer card", before_esc, 10s)) << output().substr(before_esc);
  EXPECT_TRUE(card_gone()) << "Esc left the streaming card up; vireth's output:\n" << output().substr(before_esc);
  const auto stopped = wait_for_output("Ask: stopped by the user", *again, 10s);
  EXPECT_TRUE(stopped) << "the answer was not stopped; vireth's output:\n" << output().substr(*again);
  EXPECT_TRUE(wait_for_output("Command: ", *again, 10s)) << output().substr(*again);
  EXPECT_EQ(output().find("Ask: answered, ", *again), std::string::npos) << output().substr(*again);
  std::this_thread::sleep_for(3s);  // the rest of the scripted answer would have come by now
  EXPECT_EQ(streamed_copies(), copies_before) << "the stopped answer was finished all the same; vireth's output:\n"
                                              << output().substr(*again);
  XCloseDisplay(x);
  ASSERT_EQ(quit_vireth(said), 0) << said;
}

// Clicks the middle of the program's button named `name` with the pointer, where its accessible
// tree places it on the screen: whether there was such a button.
bool click_button(Display* x, const std::string& name) {
  const testing::Page page;
  AtspiAccessible* button = page.find([&](AtspiRole role, std::string_view shown) {
    return role == ATSPI_ROLE_PUSH_BUTTON && shown == name;
  });
  if (!button) return false;
  AtspiComponent* component = atspi_accessible_get_component_iface(button);
  AtspiRect* box = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
  const bool placed = box && box->width > 0 && box->height > 0;
  if (placed) {
    XTestFakeMotionEvent(x, -1, box->x + box->width / 2, box->y + box->height / 2, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
  }
  g_free(box);
  if (component) g_object_unref(component);
  g_object_unref(button);
  return placed;
}

// The AI editor on the local model server "Vireth AI" that is built beside the program, with the
// hub's SmolLM2-135M-Instruct as scripts/install-editor-model installs it and Clean mode on: the
// sidecar starts and warms up, the dictation is edited by the model, and the edited text is what
// History keeps and what arrives in the test window (photographed into the test's temporary
// folder as "ai-editor-clean.png"); then a dictation in Email mode (`email_mode_on_the_hub_model`),
// and Ask, Write and the AI command answer through the same server (`ask_and_write_on_the_hub_model`). The editor's store and the settings are put back
// afterwards, and the next test starts the program again without the editor. Without the hub this
// fails in CI (CI=true) and skips elsewhere, naming the command that installs the model.
TEST_F(DesktopDictation, TheAiEditorOnTheHubModelEditsADictationInCleanMode) {
  BackToTheTestWindow restore;
  std::string said;
  ASSERT_EQ(quit_vireth(said), 0) << said;
  const fs::path settings_file = data() / "settings_store.json";
  struct PutBack {
    fs::path settings, store;
    std::string text;
    ~PutBack() {
      std::error_code ignored;
      fs::remove_all(store, ignored);
      std::ofstream(settings, std::ios::binary) << text;
    }
  } put_back{settings_file, data() / "ollama" / "models", read_file(settings_file)};
  // A filler that the hub's whisper-base keeps as it hears it from the test voice.
  constexpr const char* kSaid = "basically we need to like finish the report by friday";
  const auto scripts = test_fixtures::source_dir() / "scripts";
  const std::string install = scripts.string() + "/install-user-model '" + test_fixtures::binary_dir().string() +
                              "' > '" + (home_ / "install.out").string() + "' 2>&1 && " + scripts.string() +
                              "/install-editor-model --build '" + test_fixtures::binary_dir().string() +
                              "' --data-dir '" + data().string() + "' --type f16 SmolLM2-135M-Instruct >> '" +
                              (home_ / "install.out").string() + "' 2>&1";
  const int installed = std::system(install.c_str());
  VIRETH_REQUIRE_HUB_MODEL(WIFEXITED(installed) ? WEXITSTATUS(installed) : -1, read_file(home_ / "install.out"),
                           "scripts/install-user-model && scripts/install-editor-model --type f16 SmolLM2-135M-Instruct");
  // The speed is the benchmark's to judge; a busy test machine must not switch the editor off.
  use_clean_mode([](settings::AppSettings& s) { s.ai_editing_on_slow_computers = true; });
  if (HasFatalFailure()) return;
  const auto record = nlohmann::json::parse(read_file(settings_file), nullptr, false);
  ASSERT_TRUE(record.is_object() && record.contains("settings")) << read_file(settings_file);
  EXPECT_EQ(record["settings"]["post_process_models"].value("ollama", ""), "smollm2:135m-instruct");
  start_vireth({}, std::nullopt, true, "whisper-base-q8_0");
  ASSERT_TRUE(vireth_ready_) << "vireth did not finish starting; its output:\n" << output();
  ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
  // The user dictates once the model's speed on the recorded clip is known (the capture path is
  // chosen from it), as the speed table of the new model is being measured: the dictation stops
  // that measurement, the server's warm-up that waited for it follows, and the edit waits for the
  // server's start.
  ASSERT_TRUE(wait_for_output("Speed self-test: ", 0, test_fixtures::scaled_run(120s))) << output();
  dictate(kSaid);
  if (HasFatalFailure()) return;
  // On a starved machine the server may still be warming up when this dictation is done: it is
  // then pasted as heard, the program saying the editor is loading, and the user clears the window
  // and dictates again once the editor is ready.
  if (wait_for_output("Final text: ", output_seen_, 180s) &&
      output().find("AI editing not run (loading)", output_seen_) != std::string::npos) {
    ASSERT_TRUE(wait_for_output("ollama sidecar: warm-up succeeded", 0, 120s)) << output();
    ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
    dictate(kSaid);
    if (HasFatalFailure()) return;
  }
  history::HistoryEntry entry;
  edited_entry(entry);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(output().find("ollama sidecar: warm-up succeeded for model 'smollm2:135m-instruct'") != std::string::npos)
      << output();
  const std::string edited = trimmed(*entry.post_processed_text);
  // The filler went, the rest of the words stayed.
  const auto words = [](const std::string& text) {
    std::string out;
    for (char c : text)
      if (std::isalpha(static_cast<unsigned char>(c)) || c == ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return " " + out + " ";
  };
  ASSERT_NE(words(entry.transcription_text).find(" like "), std::string::npos) << entry.transcription_text;
  EXPECT_EQ(words(edited).find(" like "), std::string::npos) << edited;
  for (const char* kept : {" need ", " finish ", " the report ", " friday "})
    EXPECT_NE(words(edited).find(kept), std::string::npos) << kept << " is gone from: " << edited;
  EXPECT_NE(output().find("Structured output post-processing succeeded", output_seen_), std::string::npos)
      << output().substr(output_seen_);
  expect_window_shows(edited, "ai-editor-clean.png", "the edited dictation");
  if (HasFatalFailure()) return;
  email_mode_on_the_hub_model(settings_file);
  if (HasFatalFailure()) return;
  ask_and_write_on_the_hub_model();
  ASSERT_EQ(quit_vireth(said), 0) << said;
}

// The card's Insert puts the answer where the user was typing, right after a sentence: once, and
// joined to that sentence by a space as a dictation would be; the paste reads back the first
// time.
TEST_F(DesktopDictation, TheCardsInsertPutsTheAnswerInOnceWithItsSpace) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  ASSERT_TRUE(wait_for_output("Page loaded in window answer_card", 0, 60s)) << output();
  const std::string sentence = "I asked for the time.";
  ASSERT_TRUE(window_->send("set " + sentence) && window_->line() == "OK");
  ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
  ASSERT_TRUE(window_->send("caret " + std::to_string(sentence.size())) && window_->line() == "OK");
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  const auto card_window = [x] { return viewable_window(x, DefaultRootWindow(x), "Vireth", 420, 500); };
  // A card the tests before left up holds their answers under "Earlier", each with an Insert of
  // its own: Esc closes it, and the question starts a card of its own.
  if (card_window()) {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), False, CurrentTime);
    XSync(x, False);
    for (int i = 0; i < 200 && card_window(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(card_window()) << "Esc did not close the card";
  }
  dictate("What is the time in Rome.", 135, true);
  ASSERT_TRUE(wait_for_output("Ask: evaluated (", output_seen_, 30s)) << output().substr(output_seen_);
  Window card = 0;
  for (int i = 0; i < 600 && !(card = card_window()); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(card) << "no answer card shown; vireth's output:\n" << output().substr(output_seen_);
  ASSERT_EQ(window_text(), sentence) << "the question went into the test window";
  std::this_thread::sleep_for(500ms);  // the page draws the answer

  const auto clicked = output().size();
  ASSERT_TRUE(click_button(x, "Insert")) << "no Insert button on the card; it shows:\n" << testing::Page().text();
  ASSERT_TRUE(wait_for_output("Answer card: insert pasted in ", clicked, 20s)) << output().substr(output_seen_);
  std::this_thread::sleep_for(1500ms);  // a second paste would come within this
  const std::string field = window_text();
  const std::string said = output().substr(clicked);
  const auto shot = fs::path(::testing::TempDir()) / "answer-card-inserted.png";
  EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
  std::printf("test window after the card's Insert: %s\n", shot.c_str());
  XCloseDisplay(x);
  // "It's 9:41 PM in Rome (UTC+1)": the answer in its plain form, after the sentence and a space.
  EXPECT_TRUE(field.starts_with(sentence + " It's ")) << field << "\nvireth's output:\n" << said;
  std::size_t answers = 0;
  for (auto at = field.find(" in Rome ("); at != std::string::npos; at = field.find(" in Rome (", at + 1)) ++answers;
  EXPECT_EQ(answers, 1u) << field;
  EXPECT_EQ(said.find("Paste: the field did not change; pasting once more"), std::string::npos) << said;
  EXPECT_EQ(said.find("Paste: not read back after the second paste"), std::string::npos) << said;
}

// An e-mail written for a request said with the command key while the keyboard is on no text
// field (the test window's button) comes onto the card with its subject; the user then opens a
// mail compose window and clicks the card's Insert: the body goes into the message body, the
// subject into the Subject box, the caret into the empty To box, and the card closes.
TEST_F(DesktopDictation, AWrittenEmailOnTheCardGoesIntoAComposeWindowWithItsSubject) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  std::string said;
  ASSERT_EQ(quit_vireth(said), 0) << said;
  const std::string subject = "Lunch on Friday";
  const std::vector<std::string> pieces = {"Subject: " + subject + "\n\n", "Hi Sam,\n\nShall we have lunch on Friday?",
                                           "\n\nBest regards,"};
  std::optional<ScriptedEditor> editor;
  use_scripted_editor(pieces, 100, 0, editor);
  ASSERT_FALSE(HasFatalFailure());
  start_vireth({}, editor->program);
  ASSERT_TRUE(vireth_ready_) << "vireth did not finish starting; its output:\n" << output();
  ASSERT_TRUE(wait_for_output("Page loaded in window answer_card", 0, 60s)) << output();
  ASSERT_TRUE(wait_for_output("ollama sidecar: warm-up succeeded for model '" + editor->model + "'", 0, 60s)) << output();
  ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
  ASSERT_TRUE(window_->send("focus button") && window_->line() == "OK");

  // The tree's small speech model hears it as said when it is said slowly (most names it does not).
  dictate("Write an email to Sam about lunch on Friday.", 110, true);
  const auto ran = wait_for_output("Command: ", output_seen_, 90s);
  ASSERT_TRUE(ran) << "the request did not end; vireth's output:\n" << output().substr(output_seen_);
  const std::string asked = output().substr(output_seen_);
  EXPECT_NE(asked.find("Write: "), std::string::npos) << asked;
  const std::string card = testing::wait_shown({"subject", "lunch on friday", "hi sam,", "best regards,"}, 20s);
  ASSERT_NE(card.find("Shall we have lunch on Friday?"), std::string::npos) << "the card does not show the e-mail; it shows:\n"
                                                                             << card << "\nvireth's output:\n" << asked;
  EXPECT_EQ(window_text(), "") << "the e-mail went into the test window";

  // The user opens a compose window; its message body has the keyboard.
  testing::Child compose;
  ASSERT_TRUE(open_window(compose, {test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-compose", "--compose"}));
  ASSERT_TRUE(compose.send("focus body") && compose.line() == "OK");
  const auto ask = [&compose](const std::string& line) {
    if (!compose.send(line)) return std::string("<gone>");
    const auto header = compose.line();
    if (!header || !header->starts_with("TEXT ")) return header.value_or("<no answer>");
    return compose.bytes(std::stoul(header->substr(5))).value_or("<cut>");
  };
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  std::this_thread::sleep_for(500ms);  // the compose window is drawn
  const auto shot = fs::path(::testing::TempDir()) / "answer-card-email.png";
  EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
  std::printf("answer card with the e-mail: %s\n", shot.c_str());

  const auto clicked = output().size();
  ASSERT_TRUE(click_button(x, "Insert")) << "no Insert button on the card; it shows:\n" << testing::Page().text();
  const auto composed = wait_for_output("Answer card: insert with the subject (", clicked, 20s);
  EXPECT_TRUE(composed) << "the insert took another way; vireth's output:\n" << output().substr(clicked);
  EXPECT_TRUE(wait_for_output("Answer card: insert pasted in ", clicked, 20s)) << output().substr(clicked);
  EXPECT_NE(output().find("Answer card: insert with the subject (added)", clicked), std::string::npos) << output().substr(clicked);
  const std::string body = ask("print");
  EXPECT_TRUE(body.starts_with("Hi Sam,")) << body;
  EXPECT_NE(body.find("Shall we have lunch on Friday?"), std::string::npos) << body;
  EXPECT_EQ(body.find(subject), std::string::npos) << "the subject went into the body:\n" << body;
  EXPECT_EQ(ask("print subject"), subject);
  EXPECT_EQ(ask("print to"), "");
  EXPECT_EQ(ask("which"), "FOCUS to");
  EXPECT_EQ(window_text(), "") << "the e-mail went into the test window";
  bool closed = false;
  for (int i = 0; i < 100 && !(closed = viewable_window(x, DefaultRootWindow(x), "Vireth", 420, 500) == 0); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(closed) << "the card stayed up after the insert";
  std::this_thread::sleep_for(500ms);  // the compose window draws what it got
  const auto inserted_shot = fs::path(::testing::TempDir()) / "answer-card-email-inserted.png";
  EXPECT_TRUE(testing::save_screen(x, inserted_shot)) << inserted_shot;
  std::printf("compose window after the insert: %s\n", inserted_shot.c_str());
  XCloseDisplay(x);
  (void)compose.send("quit");
  ASSERT_EQ(quit_vireth(said), 0) << said;
}

}  // namespace
}  // namespace vireth

namespace vireth {
namespace {

// A screen request said with the command key over the test window, which holds two phone
// numbers: the program reads the front window through AT-SPI, puts both numbers on the
// clipboard, leaves the window's text as it was and reports the copy. The tree's small speech
// model hears "Copy the numbers on the screen." as said ("phone" it does not), and numbers are
// phone numbers; naming the screen makes it a screen request even while the card the earlier
// tests left keeps a command session open.
TEST_F(DesktopDictation, ACopyRequestPutsTheWindowsPhoneNumbersOnTheClipboard) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  const std::string shown = "Call Ada on 0803 555 1234 or the office on 0701 234 5678.";
  ASSERT_TRUE(window_->send("set " + shown));
  ASSERT_EQ(window_->line(), "OK");
  dictate("Copy the numbers on the screen.", 135, true);
  ASSERT_TRUE(wait_for_output("Screen: kind copy, source accessibility", output_seen_, 60s)) << output().substr(output_seen_);
  EXPECT_TRUE(wait_for_output("Screen copy: kind phone, 2 items, from picture false", output_seen_, 10s)) << output().substr(output_seen_);
  EXPECT_TRUE(wait_for_output(" -> screen_copied", output_seen_, 10s)) << output().substr(output_seen_);

  auto user = platform::make_linux_platform();
  const auto copied = textops::pasteboard_plain_text(user->pasteboard()).value_or("");
  EXPECT_NE(copied.find("0803 555 1234"), std::string::npos) << copied;
  EXPECT_NE(copied.find("0701 234 5678"), std::string::npos) << copied;
  EXPECT_EQ(trimmed(window_text()), shown);
  // History keeps the copy as a screen answer: the request and what went to the clipboard.
  const auto kept = rows();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front().origin.value_or(""), "screen");
  EXPECT_NE(kept.front().request.value_or("").find("Copy the numbers"), std::string::npos) << kept.front().request.value_or("");
  EXPECT_EQ(kept.front().transcription_text, copied);

  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  std::this_thread::sleep_for(300ms);  // the overlay draws the result
  const auto shot = fs::path(::testing::TempDir()) / "screen-copy-result.png";
  EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
  std::printf("screen copy screenshot: %s\n", shot.c_str());
  XCloseDisplay(x);
}

}  // namespace
}  // namespace vireth

namespace vireth {
namespace {

// History's "Insert at cursor" on the newest answer (the copy the test before kept): the main
// window steps back, and once the application the user was in has the keyboard again (here the
// test gives it back to the test window, as a window manager does when the window above it
// goes), the row's text goes in there.
TEST_F(DesktopDictation, HistorysInsertPutsAnAnswerIntoTheApplicationBehindTheMainWindow) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the earlier tests' answers come from the tree's speech model");
  BackToTheTestWindow restore;
  std::optional<history::HistoryEntry> newest;
  for (const auto& row : rows())
    if (!newest && (row.origin == "answer" || row.origin == "screen")) newest = row;
  ASSERT_TRUE(newest) << "no answer in History to insert";
  const std::string text = trimmed(newest->post_processed_text.value_or(newest->transcription_text));
  ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  const auto main_window = [x] { return viewable_window(x, DefaultRootWindow(x), "Vireth", 680, 570); };

  ASSERT_EQ(second_launch(""), 0);
  ASSERT_TRUE(wait_for_output("Main window shown (a second launch)", output_seen_, 30s)) << output().substr(output_seen_);
  // The main page lists the recordings left for recovery when it first loads (a dictation still
  // being made or saved is not among them); an offer covers the page until it is closed.
  if (testing::Page().holds(testing::named("Transcribe Now"))) (void)testing::press(testing::named("Close"), 2s);
  ASSERT_TRUE(testing::press(testing::named("History"))) << "no History tab; the program shows:\n" << testing::Page().text();
  ASSERT_TRUE(testing::on_element(testing::named("Insert at cursor"), [](AtspiAccessible*) { return true; }))
      << "no answer row with an insert button";
  std::this_thread::sleep_for(500ms);  // the list has drawn
  const auto shot = fs::path(::testing::TempDir()) / "history-answers.png";
  EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
  std::printf("History's answers screenshot: %s\n", shot.c_str());
  const auto pressed = output().size();
  ASSERT_TRUE(testing::press(testing::named("Insert at cursor")));
  bool gone = false;
  for (int i = 0; i < 100 && !(gone = !main_window()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(gone) << "the main window did not step back; vireth's output:\n" << output().substr(pressed);
  ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
  EXPECT_TRUE(wait_for_output("History: inserted at the cursor", pressed, 15s)) << output().substr(pressed);
  EXPECT_EQ(trimmed(window_text_once(text, 10s)), text) << output().substr(pressed);
  XCloseDisplay(x);
}

}  // namespace
}  // namespace vireth
