// The real program on a desktop as a user has it: an Xvfb and session bus of the test's own with a
// window manager (Openbox) on it, a tray host and a notification service, the tests' own sound
// server with a microphone that the test speaks into at the pace a microphone records (silence
// between the words), and the GTK test window as the application being dictated into. `vireth`
// runs with the tree's speech model on the sound server. What a user meets there: spoken
// commands that leave the program running, the main window staying where the user left it
// during a recording, the overlay's word when the microphone goes or is not there, a quiet meter
// and a message for a silent recording, the tray's icon and menu, and a model the user added to
// the models folder chosen in Settings.
#include "desktop_session.h"

namespace vireth {
namespace {

using namespace desktop_session;

// "Make it bold." with nothing selected, twice: each time the overlay asks for a selection and
// the program runs on (the tray's menu is rebuilt at every start and stop of a recording).
TEST_F(DesktopSession, ASpokenCommandTwiceWithNothingSelectedLeavesTheProgramRunning) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    wait_until_ready();
    dictate("Make it bold.");
    ASSERT_TRUE(wait_for_output("Command: ", seen_, 10s)) << "not taken as a spoken command:\n" << said_since();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(alive()) << "vireth ended; its output:\n" << said_since();
  }
  EXPECT_EQ(window_->send("print") ? window_->line() : std::nullopt, "TEXT 0") << "a command typed nothing";
  (void)window_->bytes(0);
}

// The main window, left behind the application the user dictates into, stays behind it for the
// whole recording; only the overlay comes up.
TEST_F(DesktopSession, TheMainWindowStaysBehindTheApplicationDuringARecording) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  ASSERT_EQ(second_launch(""), 0);
  Window main = 0;
  for (int i = 0; i < 200 && !viewable(x, main); ++i) {
    main = testing::window_named(x, DefaultRootWindow(x), "Vireth");
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(viewable(x, main)) << "the main window did not open:\n" << said_since();
  std::this_thread::sleep_for(1s);
  // A window of its own that the user moves and resizes, and that asks for no maximise
  // (functions resize 2, move 4, minimise 8, close 32; no maximise 16, no "all" 1).
  const auto hints = motif_hints(x, main);
  ASSERT_TRUE(hints) << "the main window names no window manager functions";
  EXPECT_EQ(hints->flags & 3u, 3u);
  EXPECT_EQ(hints->functions, 2u | 4u | 8u | 32u);
  EXPECT_EQ(hints->decorations & (1u | 64u), 0u) << "a maximise button";
  activate(x, text_window_);
  const auto text_above_main = [&] {
    const auto stack = stacking(x);
    return stack_place(stack, main) >= 0 && stack_place(stack, text_window_) > stack_place(stack, main);
  };
  for (int i = 0; i < 100 && !text_above_main(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(text_above_main()) << "the window manager did not bring the test window to the front";
  shoot("main-window-before-recording");

  toggle();
  ASSERT_TRUE(recording_started()) << said_since();
  Window overlay = 0;
  for (int i = 0; i < 200 && !viewable(x, overlay); ++i) {
    overlay = testing::window_named(x, DefaultRootWindow(x), "Recording");
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(viewable(x, overlay)) << "no overlay shown";
  // Watched for a while: the raise comes with the overlay's map.
  bool kept = true;
  for (int i = 0; i < 20; ++i) {
    kept = kept && text_above_main();
    std::this_thread::sleep_for(50ms);
  }
  shoot("main-window-during-recording");
  EXPECT_TRUE(kept) << "the main window came up over the application during the recording";
  const auto stack = stacking(x);
  EXPECT_GT(stack_place(stack, overlay), stack_place(stack, text_window_)) << "the overlay is not on top";
  microphone_->say(spoken(home_, "the window stays"));
  ASSERT_TRUE(microphone_->wait_said());
  toggle();
  ASSERT_TRUE(dictation_finished()) << said_since();
  EXPECT_TRUE(text_above_main()) << "the main window came up over the application after the recording";
  XCloseDisplay(x);
}

// The microphone unplugged in the middle of a recording: the dictation ends by itself, what was
// said before is transcribed and kept, the overlay says what happened, and the words go into the
// application the user dictated into, as any stop puts them there. By the shortcut toggled, and
// held for push-to-talk: there the user still holds the keys as the microphone goes, and lets
// go of them only after.
TEST_F(DesktopSession, AMicrophoneUnpluggedDuringARecordingEndsItAndSaysSo) {
  struct Replug {
    ~Replug() {
      if (!microphone_) {
        EXPECT_TRUE(plug_desk_microphone()) << setup_error_;
      }
    }
  };
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  testing::DesktopUser user(x);
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "push-to-talk" : "toggled");
    Replug replug;
    if (held) {
      ASSERT_NO_FATAL_FAILURE(restart_vireth(false, {}, true));
      wait_until_ready();
    }
    ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
    activate(x, text_window_);
    std::this_thread::sleep_for(500ms);
    seen_ = output().size();
    rows_before_ = rows().size();
    user.shortcut_down();
    if (!held) user.shortcut_up();
    ASSERT_TRUE(recording_started()) << said_since();
    microphone_->say(spoken(home_, "hello world this is a test"));
    ASSERT_TRUE(microphone_->wait_said());
    unplug_desk_microphone();
    ASSERT_TRUE(wait_for_output("Stream error: The input stream ended unexpectedly", seen_, 10s)) << said_since();
    if (held) {
      // The user sees the recording end and lets go of the keys a moment later.
      std::this_thread::sleep_for(1500ms);
      shoot("microphone-unplugged-held");
      user.shortcut_up();
    }
    const auto notice = wait_for_output("overlay notice: microphone_lost", seen_, 30s);
    std::this_thread::sleep_for(700ms);  // the page draws the notice
    shoot(held ? "microphone-unplugged-held-notice" : "microphone-unplugged");
    EXPECT_TRUE(notice) << "the overlay said nothing of the lost microphone:\n" << said_since();
    ASSERT_TRUE(dictation_finished(60s)) << "the dictation did not end by itself:\n" << said_since();
    std::vector<history::HistoryEntry> now;
    for (int i = 0; i < 100 && (now = rows()).size() <= rows_before_; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GT(now.size(), rows_before_) << "what was said before the microphone went is lost:\n" << said_since();
    EXPECT_LE(test_fixtures::word_errors(now.front().transcription_text, "hello world this is a test"), 1u)
        << now.front().transcription_text;
    std::string field;
    for (int i = 0; i < 50 && field.empty(); ++i) {
      ASSERT_TRUE(window_->send("print"));
      const auto header = window_->line();
      ASSERT_TRUE(header && header->starts_with("TEXT ")) << "the test window did not answer";
      field = window_->bytes(std::stoul(header->substr(5))).value_or("");
      if (field.empty()) std::this_thread::sleep_for(100ms);
    }
    shoot(held ? "microphone-unplugged-held-pasted" : "microphone-unplugged-pasted");
    EXPECT_LE(test_fixtures::word_errors(field, "hello world this is a test"), 1u)
        << "the words heard before the microphone went did not reach the application: \"" << field << "\"\n" << said_since();
  }
  ASSERT_NO_FATAL_FAILURE(restart_vireth(false, {}, false));
  XCloseDisplay(x);
}

// With no microphone at all, the overlay says so at once instead of showing a recording that
// waits for sound.
TEST_F(DesktopSession, WithNoMicrophoneTheOverlaySaysSo) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  // The recording card first, as it looks with a microphone.
  toggle();
  ASSERT_TRUE(recording_started()) << said_since();
  // The card at its fullest over two seconds: a loaded machine draws it in steps.
  std::optional<std::size_t> recording_card;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(100ms);
    if (const auto now = overlay_accent_pixels(x); now && (!recording_card || *now > *recording_card)) recording_card = now;
  }
  ASSERT_EQ(second_launch("--cancel"), 0);
  ASSERT_TRUE(wait_for_output("Operation cancellation completed", seen_, 20s)) << said_since();
  ASSERT_TRUE(recording_card) << "no overlay during the recording";
  std::this_thread::sleep_for(3500ms);  // the cancel's notice ends

  struct Replug {
    ~Replug() { EXPECT_TRUE(plug_desk_microphone()) << setup_error_; }
  } replug;
  unplug_desk_microphone();
  std::this_thread::sleep_for(500ms);
  seen_ = output().size();
  toggle();
  const auto notice = wait_for_output("overlay notice: no_input_device", seen_, 5s);
  std::this_thread::sleep_for(700ms);  // the page draws the notice
  shoot("no-microphone");
  EXPECT_TRUE(notice) << "the overlay did not say that there is no microphone:\n" << said_since();
  const auto shown = overlay_accent_pixels(x);
  ASSERT_TRUE(shown) << "no overlay shown";
  // The notice's card: the mark alone, without the mode badge and the meter of a recording.
  EXPECT_LT(*shown + 40, *recording_card) << "the overlay shows a recording waiting for sound";
  XCloseDisplay(x);
  wait_until_ready();
  EXPECT_TRUE(alive());
}

// A recording of silence: the tray's level picture stays at its quietest and the overlay's
// meter low, and at the stop the overlay says that nothing was heard.
TEST_F(DesktopSession, ASilentRecordingShowsAQuietMeterAndSaysNothingWasHeard) {
  const auto item = tray_host_->wait_item(20s);
  ASSERT_TRUE(item) << "no tray icon";
  toggle();
  ASSERT_TRUE(recording_started()) << said_since();
  const auto quiet = resource_picture("tray_pulse_0.png");
  std::vector<platform::TrayImage> loud;
  for (const char* name : {"tray_pulse_1.png", "tray_pulse_2.png", "tray_pulse_3.png", "tray_pulse_4.png", "tray_pulse_5.png"})
    loud.push_back(resource_picture(name));
  int quiet_seen = 0, loud_seen = 0;
  const auto until = std::chrono::steady_clock::now() + 4s;
  while (std::chrono::steady_clock::now() < until) {
    if (const auto shown = tray_picture(*item)) {
      quiet_seen += *shown == quiet ? 1 : 0;
      loud_seen += std::count(loud.begin(), loud.end(), *shown) > 0 ? 1 : 0;
    }
    std::this_thread::sleep_for(100ms);
  }
  shoot("silent-recording");
  EXPECT_GT(quiet_seen, 10) << "the tray never showed the quiet level picture";
  EXPECT_EQ(loud_seen, 0) << "the level shows sound in silence";
  toggle();
  const auto notice = wait_for_output("overlay notice: nothing_heard", seen_, 30s);
  std::this_thread::sleep_for(700ms);  // the page draws the notice
  shoot("silent-recording-stopped");
  EXPECT_TRUE(notice) << "the overlay said nothing after a silent recording:\n" << said_since();
  ASSERT_TRUE(dictation_finished()) << said_since();
  EXPECT_EQ(rows().size(), rows_before_) << "a silent recording is kept";
}

// The idle icon stands out from a light panel and from a dark one alike, whatever the theme.
TEST_F(DesktopSession, TheIdleTrayIconReadsOnLightAndDarkPanels) {
  const auto item = tray_host_->wait_item(20s);
  ASSERT_TRUE(item) << "no tray icon";
  std::optional<platform::TrayImage> shown;
  for (int i = 0; i < 100 && !(shown = tray_picture(*item)); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(shown) << "the tray shows no picture";
  struct Panel {
    const char* name;
    std::array<double, 3> colour;
  };
  // Xfce's and GNOME's default dark panels, and light ones.
  for (const auto& panel : {Panel{"dark grey", {0x2b, 0x2b, 0x2b}}, Panel{"black", {0, 0, 0}}, Panel{"Adwaita dark", {0x24, 0x24, 0x24}},
                            Panel{"light grey", {0xf6, 0xf5, 0xf4}}, Panel{"white", {0xff, 0xff, 0xff}}}) {
    SCOPED_TRACE(panel.name);
    // A glyph made out needs more than a speck: a tenth of the 32 × 32 picture.
    EXPECT_GE(standing_out(*shown, panel.colour), 100u);
    // So do the other pictures the tray shows.
    for (const char* file : {"tray_idle.png", "tray_idle_dark.png", "tray_recording.png", "tray_recording_dark.png",
                             "tray_transcribing.png", "tray_transcribing_dark.png", "tray_pulse_0.png", "tray_pulse_5.png"}) {
      EXPECT_GE(standing_out(resource_picture(file), panel.colour), 100u) << file;
    }
  }
}

// "Settings..." opens the main window on the Settings page.
TEST_F(DesktopSession, TheTraysSettingsOpensTheSettingsPage) {
  // The page is read through the accessibility tree, after the dictations of the tests before
  // (each read the field dictated into through AT-SPI, as the program's own windows answer there).
  ASSERT_TRUE(click_tray_entry("Settings...")) << "no tray icon with a Settings... entry";
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  const Window main = testing::wait_for_window(x, "Vireth");
  XCloseDisplay(x);
  ASSERT_TRUE(main) << "the main window did not open:\n" << said_since();
  // The Settings page is the one with tabs; the accessibility tree shows what the page draws.
  ASSERT_EQ(atspi_init(), 0);
  bool settings_shown = false;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!settings_shown && std::chrono::steady_clock::now() < until) {
    settings_shown = testing::Page().holds([](AtspiRole role, std::string_view) { return role == ATSPI_ROLE_PAGE_TAB; });
    if (settings_shown) break;
    // The recording the unplugged microphone cut short is offered for recovery when the main
    // page first loads; its dialog hides the page from the accessibility tree until closed.
    if (testing::Page().holds(testing::named("Transcribe Now"))) (void)testing::press(testing::named("Close"), 2s);
    std::this_thread::sleep_for(500ms);
  }
  std::this_thread::sleep_for(700ms);  // a window shown for the first time paints a moment later
  shoot("tray-settings");
  EXPECT_TRUE(settings_shown) << "the main window does not show the Settings page";
}

// "Show Last Answer" with no answer to show says so where the user sees it.
TEST_F(DesktopSession, TheTraysShowLastAnswerSaysWhenThereIsNone) {
  ASSERT_TRUE(click_tray_entry("Show Last Answer")) << "no tray icon with a Show Last Answer entry";
  const auto said = notifications_->wait_for("Vireth", 10s);
  ASSERT_TRUE(said) << "nothing visible came of it:\n" << said_since();
  EXPECT_EQ(said->body, "There's no answer to bring back yet.");
}

// "Open Vireth" brings the main window back after the user closed it (closing hides it).
TEST_F(DesktopSession, TheTraysOpenVirethBringsBackTheClosedMainWindow) {
  ASSERT_EQ(second_launch(""), 0);
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  // The program's windows come and go while this looks at them (a look at one just gone fails).
  auto* previous = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  const Window main = testing::wait_for_window(x, "Vireth");
  ASSERT_TRUE(main) << "the main window did not open:\n" << said_since();
  // Closed from its title bar, as the window manager asks.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = main;
  e.xclient.message_type = XInternAtom(x, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(x, False);
  bool hidden = false;
  for (int i = 0; i < 100 && !hidden; ++i) {
    hidden = !viewable(x, main);
    if (!hidden) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(hidden) << "the main window did not close:\n" << said_since();
  ASSERT_TRUE(click_tray_entry("Open Vireth")) << "no tray icon with an Open Vireth entry";
  const Window back = testing::wait_for_window(x, "Vireth");
  XCloseDisplay(x);
  XSetErrorHandler(previous);
  EXPECT_TRUE(back) << "the main window did not come back:\n" << said_since();
  std::this_thread::sleep_for(1500ms);  // a window shown again paints a moment later
  shoot("tray-open-vireth");
  EXPECT_TRUE(alive()) << said_since();
}

// The footer's "Check for updates" says when the check could not be made (this copy runs with no
// update check of its own and no update host), instead of showing nothing.
TEST_F(DesktopSession, CheckForUpdatesSaysWhenItCannotCheck) {
  ASSERT_NO_FATAL_FAILURE(open_main_window());
  ASSERT_TRUE(testing::press(testing::named("Check for updates"))) << "no Check for updates in the footer:\n" << testing::Page().text();
  const auto shown = testing::wait_shown({"couldn't check for updates"}, 10s);
  shoot("check-for-updates");
  EXPECT_TRUE(shown.find("Couldn't check for updates") != std::string::npos) << "nothing said after the click:\n" << shown << said_since();
}

// What an element's own text says: less the places of its children (U+FFFC), its spaces and line
// ends one space.
std::string said_by(std::string text) {
  for (std::size_t at; (at = text.find("\uFFFC")) != std::string::npos;) text.erase(at, 3);
  std::string said;
  for (const char c : text) {
    if (c != ' ' && c != '\n') said += c;
    else if (!said.empty() && said.back() != ' ') said += ' ';
  }
  if (!said.empty() && said.back() == ' ') said.pop_back();
  return said;
}

// The texts shown under `node`, each with where it stands on the screen, in the tree's order.
struct ShownText {
  std::string text;
  AtspiRect at{};
};
void shown_texts(AtspiAccessible* node, std::vector<ShownText>& out, int depth = 20) {
  if (depth < 0) return;
  if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
    gchar* shown = atspi_text_get_text(text, 0, 200, nullptr);
    AtspiComponent* component = atspi_accessible_get_component_iface(node);
    AtspiRect* at = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
    std::string said = said_by(shown ? shown : "");
    if (!said.empty() && at) out.push_back({std::move(said), *at});
    g_free(shown);
    if (at) g_free(at);
    if (component) g_object_unref(component);
    g_object_unref(text);
  }
  for (gint i = 0; i < atspi_accessible_get_child_count(node, nullptr); ++i) {
    if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
      shown_texts(child, out, depth - 1);
      g_object_unref(child);
    }
  }
}

// Whether a child or a grandchild of `node` shows `text` within its own.
bool holds_text(AtspiAccessible* node, std::string_view text, int levels = 2) {
  bool held = false;
  for (gint i = 0; i < atspi_accessible_get_child_count(node, nullptr) && !held; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    if (AtspiText* shown = atspi_accessible_get_text_iface(child)) {
      gchar* own = atspi_text_get_text(shown, 0, 200, nullptr);
      held = own && std::string_view(own).contains(text);
      g_free(own);
      g_object_unref(shown);
    }
    held = held || (levels > 1 && holds_text(child, text, levels - 1));
    g_object_unref(child);
  }
  return held;
}
// The landmark under `node` that shows the version at most a level down: the main window's
// footer (About shows the version too, deep in its page). With a reference; null when none is.
AtspiAccessible* footer_under(AtspiAccessible* node, std::string_view version, int depth = 40) {
  if (depth < 0) return nullptr;
  if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_LANDMARK && holds_text(node, version))
    return static_cast<AtspiAccessible*>(g_object_ref(node));
  AtspiAccessible* found = nullptr;
  for (gint i = 0; i < atspi_accessible_get_child_count(node, nullptr) && !found; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    found = footer_under(child, version, depth - 1);
    g_object_unref(child);
  }
  return found;
}
AtspiAccessible* footer_of_main_window(std::string_view version) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  atspi_accessible_clear_cache(desktop);
  AtspiAccessible* found = nullptr;
  for (gint i = 0; i < atspi_accessible_get_child_count(desktop, nullptr) && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    gchar* name = atspi_accessible_get_name(app, nullptr);
    if (name && std::string_view(name) == "vireth") found = footer_under(app, version);
    g_free(name);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

// How far across the rectangle `at` of the screen its text is drawn: the share of its width up to
// the last column holding a light pixel (the pages' text on their dark background).
double drawn_across(Display* x, const AtspiRect& at) {
  XImage* image = XGetImage(x, DefaultRootWindow(x), at.x, at.y, at.width, at.height, AllPlanes, ZPixmap);
  if (!image) return 0.0;
  int last = -1;
  for (int column = 0; column < at.width; ++column) {
    for (int row = 0; row < at.height; ++row) {
      const unsigned long p = XGetPixel(image, column, row);
      if (((p >> 16) & 0xff) > 90 && ((p >> 8) & 0xff) > 90 && (p & 0xff) > 90) last = column;
    }
  }
  XDestroyImage(image);
  return static_cast<double>(last + 1) / at.width;
}

// The footer of each page of the main window, read through the accessibility tree and off the
// screen: the speech engine's state ("Ready") and the version, each drawn whole
// where the page lays it out (a footer cut to its first letter was seen on a desktop).
TEST_F(DesktopSession, EveryPageOfTheMainWindowShowsItsWholeFooter) {
  ASSERT_NO_FATAL_FAILURE(open_main_window());
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  activate(x, testing::wait_for_window(x, "Vireth"));
  const std::string version = "v" + std::string(VIRETH_VERSION);
  for (const std::string section : {"Home", "Ask", "History", "Modes", "Settings", "About", "Support"}) {
    SCOPED_TRACE(section);
    ASSERT_TRUE(testing::press([&](AtspiRole role, std::string_view shown) {
      return role == ATSPI_ROLE_PUSH_BUTTON && (shown == section || shown.starts_with(section + " "));
    })) << testing::Page().text();
    // Read until it says the engine is ready (a model the test before chose may still load); the
    // update check's state may follow (a check the test before asked for).
    const std::string expected = "Ready|\u2022 " + version + "|";
    std::vector<ShownText> texts;
    std::string said;
    for (const auto until = std::chrono::steady_clock::now() + 30s; !said.starts_with(expected) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(500ms);
      AtspiAccessible* footer = footer_of_main_window(version);
      ASSERT_TRUE(footer) << "no footer that shows the version to assistive technologies:\n" << testing::Page().text();
      texts.clear();
      shown_texts(footer, texts);
      g_object_unref(footer);
      said.clear();
      for (const auto& t : texts) said += t.text + "|";
    }
    EXPECT_TRUE(said.starts_with(expected)) << said;
    shoot("footer-" + section);
    for (const auto& t : texts) {
      EXPECT_GT(drawn_across(x, t.at), 0.8) << "\"" << t.text << "\" is not drawn whole at " << t.at.x << "," << t.at.y << " "
                                           << t.at.width << "x" << t.at.height;
    }
  }
  XCloseDisplay(x);
}

// Alt+M with the AI editor not set up: Raw is the only mode to switch to, and the overlay comes up
// to say so rather than nothing happening.
TEST_F(DesktopSession, SwitchingModesWithOnlyRawSaysWhy) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  auto* previous = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  testing::DesktopUser user(x);
  user.key(XK_Alt_L, true);
  user.tap(XK_m);
  user.key(XK_Alt_L, false);
  Window panel = 0;
  for (int i = 0; i < 40 && !viewable(x, panel); ++i) {
    panel = testing::window_named(x, DefaultRootWindow(x), "Recording");
    if (!viewable(x, panel)) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(viewable(x, panel)) << "no overlay came up for the mode shortcut:\n" << said_since();
  ASSERT_GE(atspi_init(), 0);  // 1: an earlier test of the suite started it already
  const auto shown = testing::wait_shown({"the other modes need your ai editor"}, 3s, "Recording");
  shoot("mode-shortcut-only-raw");
  XSetErrorHandler(previous);
  XCloseDisplay(x);
  EXPECT_NE(shown.find("Raw \u00B7 the other modes need your AI editor"), std::string::npos) << shown;
}

// A dictation that reached the application ticks "Dictate into any app" on Home's Get started card
// (a user past the first run, the card still open).
TEST_F(DesktopSession, ADictationTicksGetStartedOnHome) {
  ASSERT_EQ(kill(vireth_->pid(), SIGTERM), 0);
  ASSERT_EQ(vireth_->wait_exit(30s), 0) << said_since();
  delete vireth_;
  vireth_ = nullptr;
  tray_host_->forget_items();
  settings::SettingsStore store(settings::StoreContext{
      data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
  ASSERT_TRUE(store.load_settings_at_start().has_value());
  ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
    s.get_started = settings::GetStarted{};
    return true;
  }));
  start_vireth();
  ASSERT_TRUE(vireth_ready_) << output();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  activate(x, text_window_);
  XCloseDisplay(x);
  std::this_thread::sleep_for(500ms);
  dictate("hello world this is a test");
  EXPECT_TRUE(wait_for_output("Get started: Dictated", seen_, 10s)) << said_since();
  settings::SettingsStore after(settings::StoreContext{
      data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
  const auto read = after.load_settings_at_start();
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->get_started.has_value());
  EXPECT_TRUE(read->get_started->dictated) << "the card's dictation item was not ticked";
  ASSERT_EQ(second_launch(""), 0);
  std::this_thread::sleep_for(1500ms);  // a window shown for the first time paints a moment later
  shoot("get-started-ticked");
}

// A model file the user put into the models folder while the program runs is offered in
// Settings › Advanced beside the one in use, and choosing it there loads it and dictates with it;
// choosing the first one again goes back to it. The added file is the tree's model under another
// file name, with a name of its own in its metadata (as a model from elsewhere has).
TEST_F(DesktopSession, AModelAddedToTheModelsFolderIsChosenInSettings) {
  const auto tree_model = test_fixtures::trained_model();
  std::string bytes = read_file(tree_model);
  const std::string key = "general.name", own_name = tree_model.stem().string(), added_name = "Desk Words Model 02";
  ASSERT_EQ(own_name.size(), added_name.size()) << "the name is replaced in place";
  const auto at = bytes.find(key);
  ASSERT_NE(at, std::string::npos) << "the tree's model has no name in its metadata";
  const auto value = at + key.size() + 4 + 8;  // the value's type, then its length
  ASSERT_EQ(bytes.compare(value, own_name.size(), own_name), 0) << "the model's name is not where it was looked for";
  bytes.replace(value, added_name.size(), added_name);
  const auto added_file = data() / "models" / "added-words.gguf";
  {
    std::ofstream out(added_file, std::ios::binary);
    out << bytes;
  }
  const auto choice = [](std::string name) {
    return [name = std::move(name)](AtspiRole role, std::string_view shown) {
      return role == ATSPI_ROLE_RADIO_BUTTON && shown.starts_with(name);
    };
  };
  const auto stored = [] {
    settings::SettingsStore store(settings::StoreContext{
        data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
    return store.load_settings_at_start();
  };
  const auto selected = [&stored] {
    const auto loaded = stored();
    return loaded ? loaded->selected_model : std::string();
  };

  ASSERT_NO_FATAL_FAILURE(open_main_window());
  ASSERT_TRUE(testing::press(testing::named("Settings"))) << "no Settings in the main window's navigation";
  ASSERT_TRUE(testing::press([](AtspiRole role, std::string_view name) { return role == ATSPI_ROLE_PAGE_TAB && name == "Advanced"; }))
      << "no Advanced tab:\n" << testing::Page().text();
  ASSERT_TRUE(testing::on_element(choice(own_name), [](AtspiAccessible*) { return true; }))
      << "the model in use is not offered:\n" << testing::Page().text();
  const auto found = wait_for_output("Discovered custom transcribe model: added-words", seen_, 20s);
  ASSERT_TRUE(found) << "the models folder was not looked at again:\n" << said_since();
  ASSERT_TRUE(testing::press(choice(added_name))) << "the added model is not offered:\n" << testing::Page().text();
  ASSERT_TRUE(wait_for_output("Successfully loaded transcription model: added-words", seen_, 60s)) << said_since();
  EXPECT_EQ(selected(), "added-words");
  EXPECT_TRUE(testing::shows_on(choice(added_name))) << "the added model does not show as chosen";
  std::this_thread::sleep_for(1500ms);  // a window shown for the first time paints a moment later
  shoot("added-model-chosen");

  Display* y = XOpenDisplay(nullptr);
  ASSERT_TRUE(y);
  activate(y, text_window_);
  XCloseDisplay(y);
  const auto before = output().size();
  dictate("hello world this is a test");
  EXPECT_EQ(output().find("Model is not loaded", before), std::string::npos) << said_since();
  const auto heard = rows();
  ASSERT_GT(heard.size(), rows_before_) << "the dictation with the added model is not in History:\n" << said_since();
  // The tree's small model runs two words together now and then ("helloorld"): the words must be
  // there, not each one spelled right.
  EXPECT_LE(test_fixtures::word_errors(heard.front().transcription_text, "hello world this is a test"), 2u) << heard.front().transcription_text;

  seen_ = output().size();
  ASSERT_TRUE(testing::press(choice(own_name))) << testing::Page().text();
  ASSERT_TRUE(wait_for_output("Successfully loaded transcription model: " + own_name, seen_, 60s)) << said_since();
  EXPECT_EQ(selected(), own_name);

  // The catalogue's English engine is not on disk and this build cannot download it: its click
  // says so on the page and in the log, and the model in use stays.
  seen_ = output().size();
  ASSERT_TRUE(testing::press([](AtspiRole role, std::string_view shown) {
    return role == ATSPI_ROLE_RADIO_BUTTON && shown.starts_with("English") && !shown.starts_with("English,");
  })) << testing::Page().text();
  EXPECT_TRUE(wait_for_output("Speech engine english not chosen: ", seen_, 20s)) << said_since();
  const auto said = testing::wait_shown({"is not in this build of vireth", "adding a speech model", "open models folder"});
  EXPECT_TRUE(said.contains("is not in this build of Vireth")) << said;
  EXPECT_EQ(selected(), own_name);
  EXPECT_TRUE(testing::shows_on(choice(own_name))) << "the model in use no longer shows as chosen";
  std::this_thread::sleep_for(1s);
  shoot("engine-not-in-this-build");

  // Automatic picks that English engine too: its choice is saved and the model in use stays, and
  // the page says, where it was clicked, which model Automatic uses.
  const auto automatic = [](AtspiRole role, std::string_view shown) {
    return role == ATSPI_ROLE_RADIO_BUTTON && shown.starts_with("Automatic");
  };
  ASSERT_TRUE(testing::press(automatic)) << testing::Page().text();
  std::string lowered = own_name;
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto kept = testing::wait_shown({"automatic is chosen", "keeps using " + lowered});
  EXPECT_TRUE(kept.contains("Automatic is chosen. It picks \u201cEnglish\u201d for English, which is not on this computer, so Vireth keeps using " +
                            own_name + "."))
      << kept;
  const auto after = stored();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->speech_engine, catalog::SpeechEngineChoice::Automatic);
  EXPECT_EQ(after->selected_model, own_name);
  EXPECT_TRUE(testing::shows_on(choice(own_name))) << "the model in use no longer shows as chosen";
  // Back up to Automatic for the picture, as a user who clicked it sees it.
  EXPECT_TRUE(testing::on_element(automatic, [](AtspiAccessible* found) {
    AtspiComponent* component = atspi_accessible_get_component_iface(found);
    if (!component) return false;
    const bool scrolled = atspi_component_scroll_to(component, ATSPI_SCROLL_TOP_EDGE, nullptr);
    g_object_unref(component);
    return scrolled;
  }));
  std::this_thread::sleep_for(1s);
  shoot("automatic-keeps-the-added-model");
}

// A follow-up typed into the answer card, then selected whole (Ctrl+A) and typed over before
// Return, as a user changes their mind: the question asked is the one typed last, its answer
// comes onto the card, and the program runs on after the card gives the keyboard back. Three
// rounds, each taking the keyboard afresh, on the window manager's desktop. The card opens on a
// question about the screen said with the Talk shortcut (Alt+Shift+Space, toggled); the tree's
// small model hears "What is on my screen." as said when it is said slowly. Last of the suite:
// the card it leaves up and the answers it keeps would stand in the way of the tests before.
TEST_F(DesktopSession, AFollowUpTypedOverASelectionOnTheCardIsAnsweredAndTheProgramRunsOn) {
  (void)atspi_init();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  ASSERT_TRUE(wait_for_output("Page loaded in window answer_card", 0, 60s)) << output();
  activate(x, text_window_);
  std::this_thread::sleep_for(500ms);
  testing::DesktopUser user(x);
  const auto talk = [&] {
    for (const KeySym k : {XK_Alt_L, XK_Shift_L, XK_space}) user.key(k, true);
    for (const KeySym k : {XK_space, XK_Shift_L, XK_Alt_L}) user.key(k, false);
  };
  const auto question = spoken(home_, "What is on my screen.", 135);
  talk();
  microphone_->say(question);
  ASSERT_TRUE(recording_started()) << said_since();
  ASSERT_TRUE(microphone_->wait_said());
  std::this_thread::sleep_for(300ms);
  talk();
  ASSERT_TRUE(wait_for_output("Command: ", seen_, 60s)) << said_since();
  // Letters, digits, spaces and '%' (Shift+5), at a typist's pace.
  const auto type = [&](std::string_view text) {
    for (const char c : text) {
      const bool shifted = c == '%';
      const KeySym sym = c == ' ' ? XK_space : c == '%' ? XK_5 : XStringToKeysym(std::string(1, c).c_str());
      if (shifted) user.key(XK_Shift_L, true);
      user.tap(sym);
      if (shifted) user.key(XK_Shift_L, false);
    }
  };
  const auto card_window = [x]() -> Window {
    Window card = 0;
    for (int i = 0; i < 200 && !(card = testing::viewable_window(x, DefaultRootWindow(x), "Vireth", 420, 500)); ++i)
      std::this_thread::sleep_for(50ms);
    return card;
  };
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Window card = card_window();
    ASSERT_TRUE(card) << "no answer card shown:\n" << said_since();
    std::this_thread::sleep_for(500ms);  // the page draws the answer
    const auto from = output().size();
    // The follow-up field lies 73 points above the card's bottom edge, across its left part.
    Window child = 0;
    int cx = 0, cy = 0;
    XTranslateCoordinates(x, card, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
    user.place(cx, cy);
    user.click(190, 500 - 73);
    ASSERT_TRUE(wait_for_output("Answer card: the follow-up field has the keyboard", from, 10s)) << output().substr(from);
    std::this_thread::sleep_for(300ms);
    type("hello there");
    std::this_thread::sleep_for(1s);
    user.key(XK_Control_L, true);
    user.tap(XK_a);
    user.key(XK_Control_L, false);
    const std::string asked = "what is 15% of 80";
    type(asked);
    const std::string shown = testing::wait_shown({asked}, 10s);
    EXPECT_EQ(shown.find("hello there"), std::string::npos) << "the typing did not replace the selection; the card shows:\n" << shown;
    const auto typed = output().size();
    user.tap(XK_Return);
    EXPECT_TRUE(wait_for_output("Answer card: the follow-up field gave the keyboard back", typed, 10s)) << output().substr(typed);
    const auto answered = wait_for_output("Answer card: typed follow-up -> ", typed, 30s);
    ASSERT_TRUE(answered) << (alive() ? "" : "vireth has ended; ") << "its output:\n" << output().substr(typed);
    EXPECT_NE(output().find("Answer card: typed follow-up -> answered", typed), std::string::npos) << output().substr(typed);
    // The program runs on a while after the hand-back.
    std::this_thread::sleep_for(5s);
    ASSERT_TRUE(alive()) << "vireth has ended after the typed follow-up; its output:\n" << output().substr(typed);
    const std::string card_shows = testing::wait_shown({"is 12"}, 10s);
    EXPECT_NE(card_shows.find("15% of 80 is 12"), std::string::npos) << "the card does not show the answer; it shows:\n" << card_shows;
    if (round == 1) shoot("answer-card-typed-over");
  }
  XCloseDisplay(x);
}

}  // namespace
}  // namespace vireth
