// The desktop session the end-to-end tests give the real program: an Xvfb and session bus of the
// test's own with a window manager (Openbox) on it, a tray host and a notification service, the
// tests' own sound server with a microphone that the test speaks into at the pace a microphone
// records (silence between the words), and the GTK test window as the application being dictated
// into; `vireth` runs with the tree's speech model on the sound server. DesktopSession is the
// fixture, whose suite shares one such desktop.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <expected>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/settings/app_settings.h"
#include "core/settings/store.h"
#include "history/history_manager/queries.h"
#include "notification_server.h"
#include "platform/linux.h"
#include "platform/png_image.h"
#include "sound_server.h"
#include "status_notifier_watcher.h"
#include "test_fixtures.h"
#include "vireth_child.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include "desktop_user.h"

namespace vireth::desktop_session {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The 16-bit samples of a raw sound file.
inline std::vector<std::int16_t> raw_samples(const fs::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  return samples;
}

// espeak-ng speech (at `rate` words a minute) as the microphone's 16 kHz mono 16-bit samples, with
// 0.3 s of silence before the words and 0.5 s after them (without dither, so every run hears the
// same samples).
inline std::vector<std::int16_t> spoken(const fs::path& dir, const std::string& words, int rate = 150) {
  const auto raw = dir / "spoken.raw";
  const std::string command = "espeak-ng -v en-us -s " + std::to_string(rate) + " --stdout '" + words +
                              "' | sox -D -t wav - -r 16000 -c 1 -b 16 -e signed -t raw '" +
                              raw.string() + "' pad 0.3 0.5 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << "espeak-ng or sox failed";
  return raw_samples(raw);
}

// A microphone of the sound server as a person's is: it delivers 30 ms of sound every 30 ms,
// silence (zeros) unless something is being said. Writes into the pipe source's pipe from a
// thread of its own until it is unplugged (the pipe then has no reader) or the object goes.
class PacedMicrophone {
 public:
  explicit PacedMicrophone(const fs::path& pipe) {
    for (int i = 0; i < 200 && fd_ < 0; ++i) {
      fd_ = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0) std::this_thread::sleep_for(10ms);
    }
    // The smallest pipe: what the server did not read while it was not recording (it stops
    // reading a source nobody records from) reaches the next recording as stale silence before
    // the words, and a pipe of 64 KiB holds two seconds of it.
    if (fd_ >= 0) (void)::fcntl(fd_, F_SETPIPE_SZ, 4096);
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~PacedMicrophone() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  PacedMicrophone(const PacedMicrophone&) = delete;
  PacedMicrophone& operator=(const PacedMicrophone&) = delete;

  bool ok() const { return fd_ >= 0; }
  void say(const std::vector<std::int16_t>& samples) {
    std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), samples.begin(), samples.end());
  }
  // Waits until everything said has been delivered (at most `limit`).
  bool wait_said(std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        if (queued_.empty()) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  static constexpr std::size_t kBlock = 480;  // 30 ms at 16 kHz
  void run() {
    auto next = std::chrono::steady_clock::now();
    std::vector<std::int16_t> block(kBlock);
    while (!stop_) {
      {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < kBlock; ++i) {
          block[i] = queued_.empty() ? 0 : queued_.front();
          if (!queued_.empty()) queued_.pop_front();
        }
      }
      if (!deliver(block)) return;
      // A write held up (the server stops reading a source nobody records from) is not made up
      // for: a microphone hears in real time, and a burst of the sound missed meanwhile would
      // turn a three-second dictation into half a minute of recording.
      next = std::max(next + 30ms, std::chrono::steady_clock::now());
      std::this_thread::sleep_until(next);
    }
  }
  // Writes the whole block, waiting while the server is slow to read (a busy machine); false once
  // the pipe has no reader (unplugged) or the object goes.
  bool deliver(const std::vector<std::int16_t>& block) {
    const auto* bytes = reinterpret_cast<const char*>(block.data());
    std::size_t left = block.size() * sizeof(std::int16_t);
    while (left > 0 && !stop_) {
      const ssize_t n = ::write(fd_, bytes, left);
      if (n > 0) {
        bytes += n;
        left -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        (void)::poll(&p, 1, 100);
      } else if (n < 0 && errno != EINTR) {
        return false;
      }
    }
    return !stop_;
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<std::int16_t> queued_;
  std::thread thread_;
};

inline std::string read_file(const fs::path& path) { return testing::read_whole_file(path); }

// The client windows from the bottom of the stack to its top, as the window manager keeps them.
inline std::vector<Window> stacking(Display* x) {
  const Atom list = XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> out;
  if (XGetWindowProperty(x, DefaultRootWindow(x), list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    out.assign(windows, windows + count);
    XFree(data);
  }
  return out;
}
inline std::ptrdiff_t stack_place(const std::vector<Window>& stack, Window w) {
  const auto at = std::find(stack.begin(), stack.end(), w);
  return at == stack.end() ? -1 : at - stack.begin();
}

inline bool viewable(Display* x, Window w) {
  XWindowAttributes a{};
  return w && XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
}

// The window manager functions and decorations `w` asks for (its Motif hints), when it names them.
struct MotifHints {
  unsigned long flags = 0, functions = 0, decorations = 0;
};
inline std::optional<MotifHints> motif_hints(Display* x, Window w) {
  const Atom hints = XInternAtom(x, "_MOTIF_WM_HINTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, w, hints, 0, 5, False, hints, &type, &format, &count, &after, &data) != Success || !data)
    return std::nullopt;
  const auto* v = reinterpret_cast<const unsigned long*>(data);
  std::optional<MotifHints> out;
  if (count >= 3) out = MotifHints{v[0], v[1], v[2]};
  XFree(data);
  return out;
}

// How many pixels of the shown overlay panel are in the overlay's accent colour (none: no panel
// shown). The recording card draws its mark, the mode badge and the meter in it, a notice its
// mark alone.
inline std::optional<std::size_t> overlay_accent_pixels(Display* x) {
  const Window panel = testing::window_named(x, DefaultRootWindow(x), "Recording");
  XWindowAttributes a{};
  if (!panel || !XGetWindowAttributes(x, panel, &a) || a.map_state != IsViewable) return std::nullopt;
  Window child = 0;
  int left = 0, top = 0;
  XTranslateCoordinates(x, panel, DefaultRootWindow(x), 0, 0, &left, &top, &child);
  XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::size_t n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x0 = 0; x0 < a.width; ++x0) {
      const unsigned long p = XGetPixel(image, x0, y);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      n += r > 200 && g > 40 && g < 140 && b < 90 ? 1 : 0;
    }
  }
  XDestroyImage(image);
  return n;
}

// Asks the window manager to bring `w` to the front, as a click on it would.
inline void activate(Display* x, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: the user asked for it
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(x, False);
}

// WCAG's relative luminance of an sRGB colour and the contrast ratio of two of them.
inline double luminance(double r, double g, double b) {
  const auto lin = [](double c) {
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
inline double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// How many pixels of `icon`, laid over a panel of colour `panel`, stand out from it with a
// contrast of at least 3:1 (what a small glyph needs to be made out).
inline std::size_t standing_out(const platform::TrayImage& icon, std::array<double, 3> panel) {
  const double background = luminance(panel[0], panel[1], panel[2]);
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    const double a = icon.rgba[i + 3] / 255.0;
    if (a < 0.5) continue;
    const auto over = [&](int c) { return icon.rgba[i + c] * a + panel[c] * (1 - a); };
    if (contrast(luminance(over(0), over(1), over(2)), background) >= 3.0) ++n;
  }
  return n;
}

class DesktopSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);  // the microphone's pipe loses its reader when it is unplugged
    session_ = new testing::X11Session();
    if (!session_->ok) return;
    char pattern[] = "/tmp/vireth-ds-XXXXXX";  // short: the instance socket lives inside
    if (!mkdtemp(pattern)) return;
    home_ = pattern;
    testing::use_own_home(home_);
    setenv("VIRETH_AUDIO", "pulse", 1);
    setenv("VIRETH_LOG", "debug", 1);
    unsetenv("VIRETH_TEST_MICROPHONE");
    auto server = platform::testing::SoundServer::start(home_ / "sound");
    if (!server) {
      setup_error_ = "no sound server: " + server.error();
      return;
    }
    sound_ = server->release();
    if (!plug_desk_microphone()) return;
    window_manager_ = new testing::Child();
    if (!window_manager_->start({"/usr/bin/openbox", "--sm-disable"}, false, -1, (home_ / "openbox.out").string())) {
      setup_error_ = "openbox did not start (scripts/install-deps installs it)";
      return;
    }
    // Last: their threads read the environment.
    tray_host_ = new testing::StatusNotifierWatcher();
    notifications_ = new testing::NotificationServer();
    if (!tray_host_->wait_owned(10s) || !notifications_->wait_owned(10s)) {
      setup_error_ = "the test's tray host or notification service did not get its bus name";
      return;
    }
    // The window is started again when it has not shown itself focused within 20 s (once seen on
    // a loaded two-processor machine: the window alive and silent for 50 s); what it printed on
    // its standard error and what the window manager said go into the error when no start works.
    std::string said;
    for (int attempt = 1; attempt <= 3 && !text_window_; ++attempt) {
      delete window_;
      window_ = new testing::Child();
      const auto errors = home_ / ("textapp-" + std::to_string(attempt) + ".err");
      if (!window_->start({test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-textapp"}, true, -1, "",
                          errors.string())) {
        setup_error_ = "the GTK test window could not be started";
        return;
      }
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!text_window_ && std::chrono::steady_clock::now() < deadline) {
        const auto line = window_->line(1s);
        if (line && line->starts_with("READY ")) text_window_ = std::stoul(line->substr(6));
        if (!line) {
          (void)window_->wait_exit(10ms);
          if (window_->pid() <= 0) break;
        }
      }
      if (!text_window_) {
        said += "\n  start " + std::to_string(attempt) + (window_->pid() > 0 ? " (still running)" : " (ended)") + ": " +
                tail_of(errors);
        std::fprintf(stderr, "the GTK test window did not take the focus (start %d)\n", attempt);
      }
    }
    if (!text_window_) {
      setup_error_ = "the GTK test window did not start or take the focus;" + said + "\n  openbox: " +
                     tail_of(home_ / "openbox.out");
    }
  }
  // The last 2,000 bytes of a file, or "(empty)".
  static std::string tail_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 2000) text = text.substr(text.size() - 2000);
    return text.empty() ? "(empty)" : text;
  }
  static void TearDownTestSuite() {
    delete vireth_;
    delete microphone_;
    delete window_;
    delete notifications_;
    delete tray_host_;
    delete window_manager_;
    delete sound_;
    delete session_;
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    VIRETH_SKIP_WITHOUT_FIXTURE(test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx");
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    ASSERT_FALSE(test_fixtures::trained_model().empty()) << "the tree's speech model is missing";
    if (!vireth_) start_vireth();
    ASSERT_TRUE(vireth_ready_) << "vireth did not finish starting; its output:\n" << output();
    ASSERT_TRUE(alive()) << "vireth has ended; its output:\n" << output();
    ASSERT_TRUE(window_->send("set ")) << "the test window is gone";
    ASSERT_EQ(window_->line(), "OK");
    wait_until_ready();
    seen_ = output().size();
    rows_before_ = rows().size();
  }
  void TearDown() override {
    if (vireth_) vireth_->expect_quiet_toolkit();
  }

  static fs::path data() { return home_ / "data" / "vireth"; }
  static std::string output() { return read_file(home_ / "vireth.out"); }
  std::string said_since() const { return output().substr(std::min(seen_, output().size())); }

  static bool plug_desk_microphone() {
    auto module = sound_->plug_microphone("desk", "Desk Microphone", 16000);
    if (!module || !sound_->set_default_source("desk")) {
      setup_error_ = "the test microphone cannot be plugged in: " + (module ? std::string("no default") : module.error());
      return false;
    }
    desk_module_ = *module;
    delete microphone_;
    microphone_ = new PacedMicrophone(home_ / "sound" / "desk.fifo");
    if (!microphone_->ok()) setup_error_ = "the test microphone's pipe cannot be opened";
    return microphone_->ok();
  }
  static void unplug_desk_microphone() {
    ASSERT_TRUE(sound_->unplug(desk_module_));
    delete microphone_;
    microphone_ = nullptr;
  }

  // The program with the tree's model in its models folder (unless not `tree_model`: the folder
  // then holds what the test put there); a new user's (`new_user`) meets the first run in its main
  // window, else the first run is done, the model chosen and the program starts hidden (with
  // push-to-talk set as `push_to_talk` says, when it says).
  static void start_vireth(bool new_user = false, std::optional<bool> push_to_talk = std::nullopt,
                           bool tree_model = true) {
    fs::create_directories(data() / "models");
    const auto model = test_fixtures::trained_model();
    if (tree_model) fs::copy_file(model, data() / "models" / model.filename(), fs::copy_options::overwrite_existing);
    if (!new_user) {
      settings::SettingsStore store(settings::StoreContext{
          data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
      ASSERT_TRUE(store.load_settings_at_start().has_value());
      ASSERT_TRUE(store.update_settings([&](settings::AppSettings& s) {
        s.selected_model = model.stem().string();
        s.audio_feedback = false;
        s.first_run_step = settings::FirstRunStep::Done;
        // The week's recap would open over the page the tests read once History has dictations.
        s.weekly_recap_enabled = false;
        if (push_to_talk) s.push_to_talk = *push_to_talk;
        return true;
      }));
    }
    vireth_ = new testing::Vireth();
    std::vector<std::string> argv{test_fixtures::built_program("vireth")};
    if (!new_user) argv.push_back("--start-hidden");
    ASSERT_TRUE(vireth_->start(argv, false, (home_ / "vireth.out").string()));
    vireth_ready_ = wait_for_output("Signal handlers registered (SIGUSR1, SIGUSR2)", 0, 90s).has_value() &&
                    wait_for_output("Page loaded in window recording_overlay", 0, 90s).has_value() &&
                    wait_for_output("Page loaded in window main", 0, 90s).has_value();
    // The pages' own start (their listeners) follows their load.
    std::this_thread::sleep_for(1s);
  }

  // The entry `label` of the tray icon's menu as a tray host finds it before a click: the item,
  // its menu and the entry's id. The menu is read again until it answers with the entry (a main
  // loop busy on a loaded machine answers late), at most `limit`; else why there is none.
  struct TrayEntry {
    testing::StatusNotifierWatcher::Item item;
    std::string menu;
    gint32 id = 0;
  };
  static std::expected<TrayEntry, std::string> tray_entry(const std::string& label, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const auto item = tray_host_->wait_item(limit);
    if (!item) return std::unexpected("no tray icon registered with the tray host");
    std::string why;
    do {
      if (const auto menu = testing::StatusNotifierWatcher::item_property(*item, "Menu", &why)) {
        if (const auto id = testing::StatusNotifierWatcher::menu_entry_id(*item, *menu, label, &why))
          return TrayEntry{*item, *menu, *id};
      }
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::unexpected("no tray entry \"" + label + "\": " + why);
  }
  // Clicks the entry `label` of the tray icon's menu, as a user does: whether there was one that
  // took the click.
  static ::testing::AssertionResult click_tray_entry(const std::string& label) {
    const auto entry = tray_entry(label);
    if (!entry) return ::testing::AssertionFailure() << entry.error();
    std::string why;
    if (!testing::StatusNotifierWatcher::click_menu_id(entry->item, entry->menu, entry->id, &why))
      return ::testing::AssertionFailure() << "the tray entry \"" << label << "\" did not take the click: " << why;
    return ::testing::AssertionSuccess();
  }
  // Quits the program in order (by SIGTERM, or `from_tray` by the tray's Quit as a user does) and
  // starts it again; a non-empty `kept_log` keeps the log of the run that ended.
  void restart_vireth(bool from_tray = false, const fs::path& kept_log = {}, std::optional<bool> push_to_talk = std::nullopt) {
    if (from_tray) {
      const auto quit = tray_entry("Quit");
      ASSERT_TRUE(quit) << quit.error();
      // The program that quits on the click can end before its answer to the click has left: the
      // answer may be lost, and the program's end (below) is what tells that the click was taken.
      std::string why;
      if (!testing::StatusNotifierWatcher::click_menu_id(quit->item, quit->menu, quit->id, &why))
        std::printf("the Quit click was not answered (%s)\n", why.c_str());
    } else {
      ASSERT_EQ(kill(vireth_->pid(), SIGTERM), 0);
    }
    EXPECT_EQ(vireth_->wait_exit(30s), 0) << said_since();
    std::error_code ignored;
    if (!kept_log.empty()) fs::copy_file(home_ / "vireth.out", kept_log, fs::copy_options::overwrite_existing, ignored);
    delete vireth_;
    vireth_ = nullptr;
    tray_host_->forget_items();
    start_vireth(false, push_to_talk);
    ASSERT_TRUE(vireth_ready_) << output();
    seen_ = output().size();
  }

  // Whether the program still runs (one that has ended is reaped here: a crashed program is not
  // taken for a running one).
  static bool alive() {
    if (!vireth_ || vireth_->pid() <= 0) return false;
    (void)vireth_->wait_exit(1ms);
    return vireth_->pid() > 0;
  }

  static std::optional<std::size_t> wait_for_output(std::string_view text, std::size_t from, std::chrono::milliseconds limit) {
    return testing::wait_for_text(home_ / "vireth.out", text, from, limit);
  }
  // Waits until the last recording has finished (or never started).
  static void wait_until_ready() {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = output();
      const auto started = text.rfind("TranscribeAction::start called");
      if (started == std::string::npos || text.find("Dictation finished; ready for the next press", started) != std::string::npos ||
          text.find("Operation cancellation completed", started) != std::string::npos ||
          text.find("Failed to start recording", started) != std::string::npos)
        return;
      std::this_thread::sleep_for(50ms);
    }
  }
  void toggle() { ASSERT_EQ(kill(vireth_->pid(), SIGUSR2), 0); }
  bool recording_started() { return wait_for_output("Recording started in", seen_, 20s).has_value(); }
  bool dictation_finished(std::chrono::milliseconds limit = 90s) {
    return wait_for_output("Dictation finished; ready for the next press", seen_, limit).has_value();
  }
  // One toggled dictation of `words`, to its end.
  void dictate(const std::string& words) {
    const auto samples = spoken(home_, words);
    seen_ = output().size();
    toggle();
    ASSERT_TRUE(recording_started()) << said_since();
    microphone_->say(samples);
    ASSERT_TRUE(microphone_->wait_said());
    std::this_thread::sleep_for(300ms);
    toggle();
    ASSERT_TRUE(dictation_finished()) << said_since();
  }

  // A second `vireth` with `option` (none: an empty one), which hands it to the running one: its
  // exit status, -1 when it did not end within 30 s (it is then stopped).
  static int second_launch(const std::string& option) {
    std::vector<std::string> argv{test_fixtures::built_program("vireth")};
    if (!option.empty()) argv.push_back(option);
    testing::Vireth second;
    if (!second.start(argv, false, (home_ / "second.out").string())) return -1;
    return second.wait_exit(30s).value_or(-1);
  }

  // The main window opened by a second launch, as a user opens it, with the accessibility tree at
  // hand; a recording an earlier test cut short, offered for recovery when the page first loads,
  // is dismissed.
  void open_main_window() const {
    ASSERT_EQ(second_launch(""), 0);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    const Window main = testing::wait_for_window(x, "Vireth");
    XCloseDisplay(x);
    ASSERT_TRUE(main) << "the main window did not open:\n" << said_since();
    ASSERT_GE(atspi_init(), 0);  // 1: an earlier test of the suite started it already
    if (testing::Page().holds(testing::named("Transcribe Now"))) (void)testing::press(testing::named("Close"), 2s);
  }

  static std::vector<history::HistoryEntry> rows() {
    const auto page = history::load_history_page(data() / "history.db", history::HistoryPageRequest{});
    return page ? page->entries : std::vector<history::HistoryEntry>{};
  }

  // The picture the tray item shows now.
  static std::optional<platform::TrayImage> tray_picture(const testing::StatusNotifierWatcher::Item& item) {
    const auto folder = testing::StatusNotifierWatcher::item_property(item, "IconThemePath");
    const auto icon = testing::StatusNotifierWatcher::item_property(item, "IconName");
    if (!folder || !icon) return std::nullopt;
    auto image = platform::read_png(fs::path(*folder) / (*icon + ".png"));
    if (!image) return std::nullopt;
    return std::move(*image);
  }
  static platform::TrayImage resource_picture(const char* name) {
    return platform::read_png(test_fixtures::source_dir() / "resources" / name).value_or(platform::TrayImage{});
  }

  void shoot(const std::string& name) const {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    const auto file = fs::path(::testing::TempDir()) / "desktop-session" / (name + ".png");
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(testing::save_screen(x, file)) << file;
    std::printf("desktop screenshot: %s\n", file.c_str());
    XCloseDisplay(x);
  }

  static inline testing::X11Session* session_ = nullptr;
  static inline platform::testing::SoundServer* sound_ = nullptr;
  static inline PacedMicrophone* microphone_ = nullptr;
  static inline std::uint32_t desk_module_ = 0;
  static inline testing::Child* window_manager_ = nullptr;
  static inline testing::Child* window_ = nullptr;
  static inline testing::Vireth* vireth_ = nullptr;
  static inline testing::StatusNotifierWatcher* tray_host_ = nullptr;
  static inline testing::NotificationServer* notifications_ = nullptr;
  static inline Window text_window_ = 0;
  static inline bool vireth_ready_ = false;
  static inline std::string setup_error_;
  static inline fs::path home_;
  std::size_t seen_ = 0, rows_before_ = 0;
};

}  // namespace vireth::desktop_session
