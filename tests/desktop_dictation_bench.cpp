// Stop to text and the CPU of a recording with the real program on an X11 desktop: Xvfb and a
// session bus of the bench's own (AT-SPI starts through it), the GTK test window focused, and
// `vireth` on the linux platform in a temporary home, with the trained model and its microphone
// replaced by an espeak-ng recording. Prints
//   stop_to_text_ms       the median, over a few push-to-talk dictations on the default shortcut
//                         (Ctrl+Alt+Space), from the release of the key through XTest to the first
//                         change of the window's text (the window stamps it with the monotonic
//                         clock); _p90 and _max beside it
//   toggle_stop_to_text_ms the same with a toggle shortcut (Ctrl+Alt+D, pressed a second time and
//                         let go as a person does, Ctrl and Alt last)
//   stop_to_text_whisper_base_ms the same with the hub's whisper-base in Q8_0, the model `make run`
//                         installs (--model=FILE, else made by scripts/fetch-models), in place
//                         of the trained model, on dictations of about 3, 6 and 10 s in turn;
//                         stop_to_text_whisper_base_p90_ms beside it, and
//                         first_stop_to_text_whisper_base_ms for the first dictation after the
//                         program started with that model; the figures below it (CPU, toggle,
//                         memory) are then whisper-base's too (--no-whisper-base: all on the
//                         trained model)
//   stop_wait_ms, paste_ms the medians of the program's own figures: the final text's wait after the
//                         stop ("stop wait") and the paste job ("Text pasted successfully in");
//                         after_final_text_ms the median of stop to text less the stop wait
//   recording_cpu_percent the CPU of the whole program (vireth and every process it started, its
//                         WebKit processes among them) over 15 s of recording, in % of one core;
//                         vireth_cpu_percent and helpers_cpu_percent split it (each process on
//                         standard error); idle_cpu_percent the same a few seconds after a dictation
//   idle_pss_mb           the memory of the whole program (the sum of the proportional set sizes
//                         of vireth and of every process it started, its WebKit processes among
//                         them; each on standard error with its anonymous and file-backed
//                         parts) 10 s after a scripted morning: the dictations above, a
//                         question asked by the command key and its answer
//                         card closed, the main window opened by a second launch, its sections
//                         and Settings' tabs visited (pressed through AT-SPI) and the window closed
//   idle_group_mb         the same processes' memory at the same instant counted by physical page:
//                         every resident page any of them maps, anonymous or file-backed, once
//                         (each process's part on standard error). The proportional set size
//                         shares a library's pages out among every process on the machine that
//                         maps them, so another WebKit program lowers idle_pss_mb; this figure
//                         does not move with them. It reads frame numbers from /proc/PID/pagemap,
//                         which needs root (0 otherwise)
// The figures are read from /proc, as pidstat reads them.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/settings/app_settings.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "test_fixtures.h"
#include "vireth_child.h"
#include "x11_session.h"

// The options of a run: --no-overlay turns the recording overlay off (its cost is then the
// difference), --paste-delay=N sets the paste delay (the settings' default otherwise).
struct Options {
  bool no_overlay = false;
  std::optional<std::uint64_t> paste_delay_ms;
  bool keep = false;  // --keep: the temporary home (vireth's output in vireth.out, memory maps in smaps-PID.txt) stays
  std::string screenshot;  // --screenshot=FILE: the screen 3 s into the CPU's recording, as a PNG
  bool mousepad = false;  // --mousepad: dictate into Mousepad, a real editor, in place of the GTK test window
  std::string model;      // --model=FILE: the whisper-base file of the hub's model rows
  bool whisper_base = true;  // --no-whisper-base: the trained model's rows alone
  bool whisper_base_only = false;  // --whisper-base-only: the whisper-base rows and the recording's CPU on it alone
};
Options g_options;

// The settings of the options (here: X11's headers below define None).
void apply_options(vireth::settings::AppSettings& s) {
  if (g_options.no_overlay) s.overlay_style = vireth::settings::OverlayStyle::None;
  if (g_options.paste_delay_ms) s.paste_delay_ms = *g_options.paste_delay_ms;
}

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desktop_user.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vireth;
using Clock = std::chrono::steady_clock;

constexpr const char* kSentence = "the quarterly report is ready for the team";
// The whisper-base rows' dictations, of about 3, 6 and 10 s.
constexpr const char* kDictations[] = {
    kSentence,
    "the quarterly report is ready. please send me the numbers by friday, and thanks for the work.",
    "we need a new office with more desks and a bigger kitchen. the team will meet on monday to talk about "
    "the budget, so please bring the numbers.",
};
// About 15 s of speech with the pauses of a speaker, for the CPU figure.
constexpr const char* kLongSpeech =
    "the quarterly report is ready. the team will meet on monday to talk about the budget. "
    "we need a new office with more desks and a bigger kitchen. please send me the numbers by friday. "
    "thanks to everyone for the hard work this quarter.";

fs::path g_home;
// The instant (the steady clock's count) of Mousepad's first insertion since the window was
// emptied; 0 before it.
std::atomic<Clock::rep> g_editor_changed{0};
pid_t g_editor_pid = 0;  // Mousepad's process

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path data() { return g_home / "data" / "vireth"; }
fs::path out_file() { return g_home / "vireth.out"; }
fs::path wav() { return g_home / "speech.wav"; }

// `text` first in vireth's output at or after `from`, waiting at most `limit`.
std::optional<std::size_t> wait_for_output(std::string_view text, std::size_t from, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  do {
    const auto out = read_file(out_file());
    if (const auto at = out.find(text, std::min(from, out.size())); at != std::string::npos) return at;
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < until);
  return std::nullopt;
}

bool speak(const std::string& sentence) {
  const std::string command = "espeak-ng -v en-us -s 150 --stdout '" + sentence + "' | sox -D -t wav - -r 16000 -c 1 -b 16 '" +
                              wav().string() + "' pad 0.3 0 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

std::chrono::milliseconds wav_length() { return std::chrono::milliseconds(fs::file_size(wav()) / 32); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const auto hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// A process as /proc/PID/stat tells it: its parent, its name and its processor time (user and
// system, in clock ticks).
struct Proc {
  pid_t parent;
  std::string name;
  long long ticks;
};

// Every process of `root`'s tree (`root` and every process below it), by process id; `root` is
// named "vireth".
std::map<pid_t, Proc> tree_of(pid_t root) {
  std::map<pid_t, Proc> procs;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_file(e.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long long ppid = 0, skip = 0, utime = 0, stime = 0;
    fields >> state >> ppid;
    for (int i = 0; i < 9; ++i) fields >> skip;
    fields >> utime >> stime;
    procs[std::stoi(name)] = {static_cast<pid_t>(ppid), stat.substr(open + 1, close - open - 1), utime + stime};
  }
  std::map<pid_t, Proc> tree;
  for (const auto& [pid, proc] : procs) {
    for (pid_t p = pid; p > 1; p = procs.count(p) ? procs[p].parent : 0) {
      if (p != root) continue;
      tree[pid] = proc;
      if (pid == root) tree[pid].name = "vireth";
      break;
    }
  }
  return tree;
}

// The processor time of `root`'s tree, by process name.
std::map<std::string, long long> tree_ticks(pid_t root) {
  std::map<std::string, long long> out;
  for (const auto& [pid, proc] : tree_of(root)) out[proc.name] += proc.ticks;
  return out;
}

// The proportional set size of one process (the Pss lines of /proc/PID/smaps_rollup), in kB: the
// whole, and its anonymous and file-backed parts. The file-backed part (the libraries' and the
// program's pages) is shared out among every process that maps the same pages, other programs
// on the machine among them, and shrinks when the system reclaims page cache; the anonymous part
// is the process's own.
struct Pss {
  long long kb = 0, anon_kb = 0, file_kb = 0;
};

// The Pss of each process of `root`'s tree (its WebKit processes among them), with its process
// id and name.
std::vector<std::tuple<pid_t, std::string, Pss>> tree_pss_kb(pid_t root) {
  std::vector<std::tuple<pid_t, std::string, Pss>> out;
  for (const auto& [pid, proc] : tree_of(root)) {
    std::istringstream rollup(read_file(fs::path("/proc") / std::to_string(pid) / "smaps_rollup"));
    Pss pss;
    for (std::string line; std::getline(rollup, line);) {
      if (line.starts_with("Pss:")) pss.kb = std::atoll(line.c_str() + 4);
      if (line.starts_with("Pss_Anon:")) pss.anon_kb = std::atoll(line.c_str() + 9);
      if (line.starts_with("Pss_File:")) pss.file_kb = std::atoll(line.c_str() + 9);
    }
    out.emplace_back(pid, proc.name, pss);
  }
  return out;
}

// The distinct physical pages a group of processes maps, each counted once however many of the
// group map it (/proc/PID/pagemap gives each resident page's frame number; reading it needs
// root): unlike the proportional set size it does not shrink when other programs on the machine
// map the same libraries. For each process, the resident pages it maps, anonymous and file-backed
// (shared memory counts with the files, as the kernel marks it), and of them those no other
// process of the group maps.
struct GroupPages {
  struct Own {
    long long anon = 0, file = 0, anon_alone = 0, file_alone = 0;  // pages
  };
  std::map<pid_t, Own> of;
  long long anon = 0, file = 0;  // distinct pages of the group
  // Of them, the pages processes outside the group map too (/proc/kpagecount counts every
  // mapping of a frame), and the group's proportional share of all its pages (its proportional
  // set size again, from the frames: a check of the count).
  long long shared_outside = 0;
  double share = 0;
  bool readable = true;          // false when a pagemap gave no frame numbers
};

GroupPages group_pages(const std::vector<pid_t>& pids) {
  GroupPages out;
  // Each frame: file-backed or not, and how many processes of the group map it.
  struct Frame {
    bool file;
    int processes;
  };
  std::map<std::uint64_t, Frame> frames;
  std::map<pid_t, std::vector<std::uint64_t>> mapped;
  const long page = sysconf(_SC_PAGESIZE);
  for (pid_t pid : pids) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    const int pagemap = open((dir / "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) continue;
    std::istringstream maps(read_file(dir / "maps"));
    std::vector<std::uint64_t>& mine = mapped[pid];
    std::vector<std::uint64_t> entries;
    for (std::string line; std::getline(maps, line);) {
      // start-end perms offset dev inode [path]
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode;
      fields >> range >> perms >> offset >> dev >> inode;
      const auto dash = range.find('-');
      if (dash == std::string::npos) continue;
      const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
      const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
      std::string path;
      std::getline(fields >> std::ws, path);
      if (path == "[vsyscall]") continue;  // not readable through pagemap
      // In pieces: the web process reserves gigabytes of address space it never touches.
      constexpr std::uint64_t kPiece = 1 << 16;  // entries
      for (std::uint64_t at = start / static_cast<std::uint64_t>(page); at < end / static_cast<std::uint64_t>(page); at += kPiece) {
        entries.resize(std::min(kPiece, end / static_cast<std::uint64_t>(page) - at));
        const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
        if (pread(pagemap, entries.data(), static_cast<std::size_t>(bytes), static_cast<off_t>(at * 8)) != bytes) break;
        for (const std::uint64_t e : entries) {
          if (!(e >> 63 & 1)) continue;  // not resident (or swapped out)
          const std::uint64_t pfn = e & ((1ULL << 55) - 1);
          if (pfn == 0) {
            out.readable = false;
            continue;
          }
          // Bit 61: a page of a file or shared memory; otherwise anonymous (a private mapping's
          // written pages among them, as the proportional set size counts them).
          frames.try_emplace(pfn, Frame{(e >> 61 & 1) != 0, 0});
          mine.push_back(pfn);
        }
      }
    }
    close(pagemap);
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    for (const std::uint64_t pfn : mine) ++frames[pfn].processes;
  }
  for (const auto& [pid, mine] : mapped) {
    GroupPages::Own& own = out.of[pid];
    for (const std::uint64_t pfn : mine) {
      const Frame& f = frames[pfn];
      (f.file ? own.file : own.anon) += 1;
      if (f.processes == 1) (f.file ? own.file_alone : own.anon_alone) += 1;
    }
  }
  const int counts = open("/proc/kpagecount", O_RDONLY | O_CLOEXEC);
  for (const auto& [pfn, f] : frames) {
    (f.file ? out.file : out.anon) += 1;
    std::uint64_t mappings = 0;
    if (counts >= 0 && pread(counts, &mappings, sizeof mappings, static_cast<off_t>(pfn * 8)) == sizeof mappings && mappings > 0) {
      // A process that maps a frame twice counts twice: never below the group's own count.
      mappings = std::max<std::uint64_t>(mappings, static_cast<std::uint64_t>(f.processes));
      if (mappings > static_cast<std::uint64_t>(f.processes)) ++out.shared_outside;
      out.share += static_cast<double>(f.processes) / static_cast<double>(mappings);
    } else {
      out.share += 1;
    }
  }
  if (counts >= 0) close(counts);
  return out;
}

class Bench {
 public:
  bool start() {
    char pattern[] = "/tmp/vireth-bench-XXXXXX";
    if (!mkdtemp(pattern)) return fail("no temporary folder");
    g_home = pattern;
    vireth::testing::use_own_home(g_home);
    session_ = std::make_unique<vireth::testing::X11Session>();
    if (!session_->ok) return fail("no X11 session: " + session_->error);
    const auto trained = test_fixtures::trained_model();
    if (trained.empty()) return fail("no trained speech model in engine/tools/train");
    fs::create_directories(data() / "models");
    fs::copy_file(trained, data() / "models" / "speech.gguf");
    {
      settings::SettingsStore store(settings::StoreContext{
          data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
      if (!store.load_settings_at_start()) return fail("the settings store did not load");
      if (!store.update_settings([](settings::AppSettings& s) {
            s.selected_model = "speech";
            s.push_to_talk = true;
            s.audio_feedback = false;
            s.first_run_step = settings::FirstRunStep::Done;
            // This week's recap has been seen: with the dictations above in History, a recap is due
            // when vireth starts again for the toggle shortcut, and its main window would come up
            // over the test window ("Main window shown (a page's request)") and take the paste.
            s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));
            apply_options(s);
            return true;
          }))
        return fail("the settings were not written");
    }
    if (!speak(kSentence)) return fail("espeak-ng or sox failed");
    setenv("VIRETH_TEST_MICROPHONE", wav().c_str(), 1);
    setenv("VIRETH_LOG", "debug", 1);
    if (g_options.mousepad) {
      if (!start_mousepad()) return false;
    } else {
      if (!window_.start({test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-textapp"}, true))
        return fail("the GTK test window did not start");
      bool ready = false;
      for (int i = 0; i < 50 && !ready; ++i) {
        const auto line = window_.line(1s);
        ready = line && line->starts_with("READY");
      }
      if (!ready || !window_.send("watch") || window_.line() != "OK") return fail("the GTK test window did not take the focus");
    }
    if (!vireth_.start({test_fixtures::built_program("vireth"), "--start-hidden"}, false, -1, out_file().string()))
      return fail("vireth did not start");
    if (!wait_for_output("Signal handlers registered (SIGUSR1, SIGUSR2)", 0, 60s)) return fail("vireth did not finish starting");
    if (!g_options.no_overlay && !wait_for_output("Page loaded in window recording_overlay", 0, 60s))
      return fail("the overlay's page did not load");
    x_ = XOpenDisplay(nullptr);
    if (!x_) return fail("no display");
    return true;
  }

  ~Bench() {
    if (x_) XCloseDisplay(x_);
    vireth_.stop();
    window_.stop();
    editor_.stop();
    session_.reset();
    std::error_code ignored;
    if (!g_home.empty() && !g_options.keep) fs::remove_all(g_home, ignored);
  }

  bool fail(const std::string& why) {
    std::fprintf(stderr, "desktop-dictation-bench: %s\n", why.c_str());
    if (fs::exists(out_file())) std::fprintf(stderr, "vireth's output:\n%s\n", read_file(out_file()).c_str());
    return false;
  }

  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), down, CurrentTime);
    XSync(x_, False);
  }

  // Waits until the previous dictation has finished.
  void wait_until_idle() {
    const auto until = Clock::now() + 30s;
    while (Clock::now() < until) {
      const std::string text = read_file(out_file());
      const auto started = text.rfind("Recording started in");
      if (started == std::string::npos || text.find("Dictation finished; ready for the next press", started) != std::string::npos)
        return;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Mousepad with a new document, given the keyboard; its text's changes are heard through AT-SPI
  // on a thread of their own, which notes the instant of each insertion.
  bool start_mousepad() {
    if (!editor_.start({"/usr/bin/mousepad", "--disable-server"}, false, -1, (g_home / "mousepad.out").string()))
      return fail("Mousepad did not start (scripts/install-deps installs it)");
    Display* x = XOpenDisplay(nullptr);
    if (!x) return fail("no display");
    Window editor = 0;
    for (int i = 0; i < 200 && !editor; ++i) {
      editor = named_like(x, "Mousepad");
      if (!editor) std::this_thread::sleep_for(100ms);
    }
    if (editor) {
      XRaiseWindow(x, editor);
      XSetInputFocus(x, editor, RevertToParent, CurrentTime);
      XSync(x, False);
    }
    XCloseDisplay(x);
    if (!editor) return fail("no Mousepad window");
    if (atspi_init() > 1) return fail("no accessibility bus");
    g_editor_pid = editor_.pid();
    static AtspiEventListener* listener = nullptr;
    listener = atspi_event_listener_new_simple(
        +[](const AtspiEvent* event) {
          const auto at = Clock::now().time_since_epoch().count();
          // Mousepad's text alone (the program's pages change theirs too).
          if (!event->source || static_cast<pid_t>(atspi_accessible_get_process_id(event->source, nullptr)) != g_editor_pid) return;
          Clock::rep none = 0;
          (void)g_editor_changed.compare_exchange_strong(none, at);
        },
        nullptr);
    if (!atspi_event_listener_register(listener, "object:text-changed:insert", nullptr)) return fail("no text events");
    std::thread([] { atspi_event_main(); }).detach();
    return true;
  }

  // A shown top-level window whose name holds `part`, or 0.
  static Window named_like(Display* x, std::string_view part) {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(x, children[i], &name) && name && std::string_view(name).find(part) != std::string_view::npos &&
          XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
  }

  // Empties the window; CHANGED lines that the emptying printed are passed over. (Mousepad's
  // document: all of it selected and deleted by its keys.)
  bool clear_window() {
    if (g_options.mousepad) {
      key(XK_Control_L, true);
      key(XK_a, true);
      key(XK_a, false);
      key(XK_Control_L, false);
      key(XK_BackSpace, true);
      key(XK_BackSpace, false);
      std::this_thread::sleep_for(300ms);
      g_editor_changed.store(0);
      return true;
    }
    if (!window_.send("set ")) return false;
    for (int i = 0; i < 10; ++i) {
      const auto line = window_.line(5s);
      if (!line) return false;
      if (*line == "OK") return true;
    }
    return false;
  }

  // One dictation: `press` starts it, `stop` ends it (returning the instant of the stop key). The
  // time from that instant to the window's first change, or none.
  std::optional<double> dictation(const std::function<void()>& press, const std::function<Clock::time_point()>& stop,
                                  std::chrono::milliseconds recording) {
    wait_until_idle();
    if (!clear_window()) return std::nullopt;
    const auto seen = read_file(out_file()).size();
    press();
    if (!wait_for_output("Recording started in", seen, 20s)) return std::nullopt;
    std::this_thread::sleep_for(recording);
    const auto stopped = stop();
    Clock::time_point changed;
    if (g_options.mousepad) {
      const auto until = Clock::now() + 60s;
      while (g_editor_changed.load() == 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
      if (g_editor_changed.load() == 0) return std::nullopt;
      changed = Clock::time_point(Clock::duration(g_editor_changed.load()));
    } else {
      const auto line = window_.line(60s);
      if (!line || !line->starts_with("CHANGED ")) return std::nullopt;
      changed = Clock::time_point(std::chrono::microseconds(std::stoll(line->substr(8))));
    }
    if (!wait_for_output("Text pasted successfully in ", seen, 30s)) return std::nullopt;
    wait_until_idle();
    const double ms = std::chrono::duration<double, std::milli>(changed - stopped).count();
    // Each dictation's figure on standard error, to find a slow one in the program's output.
    std::fprintf(stderr, "stop to text: %.1f ms\n", ms);
    return ms;
  }

  // The default shortcut, held while speaking: the stop is the release of Space.
  std::optional<double> push_to_talk() {
    return dictation(
        [&] {
          key(XK_Control_L, true);
          key(XK_Alt_L, true);
          key(XK_space, true);
        },
        [&] {
          const auto at = Clock::now();
          key(XK_space, false);
          std::this_thread::sleep_for(30ms);
          key(XK_Alt_L, false);
          std::this_thread::sleep_for(20ms);
          key(XK_Control_L, false);
          return at;
        },
        wav_length() + 500ms);
  }

  // A toggle shortcut: Ctrl+Alt+D pressed and let go to start, and again to stop; the stop is
  // the second press of D, and Ctrl and Alt come up a moment after D as a person's fingers do.
  std::optional<double> toggle() {
    const auto chord = [&] {
      key(XK_Control_L, true);
      key(XK_Alt_L, true);
      std::this_thread::sleep_for(30ms);
      const auto at = Clock::now();
      key(XK_d, true);
      std::this_thread::sleep_for(60ms);
      key(XK_d, false);
      std::this_thread::sleep_for(40ms);
      key(XK_Alt_L, false);
      std::this_thread::sleep_for(30ms);
      key(XK_Control_L, false);
      return at;
    };
    return dictation([&] { (void)chord(); }, chord, wav_length() + 500ms);
  }

  // Makes Ctrl+Alt+D the dictation shortcut, a toggle; vireth starts again to read it.
  bool use_toggle_shortcut() {
    vireth_.stop();
    settings::SettingsStore store(settings::StoreContext{data(), {"en-US"}, 2, nullptr});
    if (!store.update_settings([](settings::AppSettings& s) {
          s.push_to_talk = false;
          for (auto& [id, binding] : s.bindings) {
            if (id == "transcribe") binding.current_binding = "ctrl+alt+d";
          }
          return true;
        }))
      return fail("the toggle shortcut was not written");
    if (!vireth_.start({test_fixtures::built_program("vireth"), "--start-hidden"}, false, -1, out_file().string()))
      return fail("vireth did not start again");
    if (!wait_for_output("Signal handlers registered (SIGUSR1, SIGUSR2)", 0, 60s)) return fail("vireth did not start again");
    if (!g_options.no_overlay && !wait_for_output("Page loaded in window recording_overlay", 0, 60s))
      return fail("the overlay's page did not load");
    return true;
  }

  // Makes `file` the selected model (as a model of the user's own named whisper-base-q8_0); vireth
  // starts again to load it.
  bool use_model(const fs::path& file) {
    vireth_.stop();
    std::error_code ec;
    fs::create_symlink(fs::absolute(file), data() / "models" / "whisper-base-q8_0.gguf", ec);
    if (ec) return fail("the model " + file.string() + " could not be linked: " + ec.message());
    settings::SettingsStore store(settings::StoreContext{data(), {"en-US"}, 2, nullptr});
    if (!store.update_settings([](settings::AppSettings& s) {
          s.selected_model = "whisper-base-q8_0";
          return true;
        }))
      return fail("the model was not selected");
    if (!vireth_.start({test_fixtures::built_program("vireth"), "--start-hidden"}, false, -1, out_file().string()))
      return fail("vireth did not start again");
    if (!wait_for_output("Signal handlers registered (SIGUSR1, SIGUSR2)", 0, 60s)) return fail("vireth did not start again");
    if (!g_options.no_overlay && !wait_for_output("Page loaded in window recording_overlay", 0, 60s))
      return fail("the overlay's page did not load");
    return true;
  }

  // The CPU over 15 s of a recording of the long speech, started and stopped by SIGUSR2: the whole
  // program's and vireth's own, in % of one core; each process's on standard error.
  bool recording_cpu(double& whole, double& own) {
    if (!speak(kLongSpeech)) return fail("espeak-ng or sox failed");
    wait_until_idle();
    const auto seen = read_file(out_file()).size();
    if (kill(vireth_.pid(), SIGUSR2) != 0) return fail("no vireth");
    if (!wait_for_output("Recording started in", seen, 20s)) return fail("SIGUSR2 started no recording");
    std::this_thread::sleep_for(1s);
    std::thread picture([] {
      std::this_thread::sleep_for(3s);
      if (!g_options.screenshot.empty() && std::system(("import -window root '" + g_options.screenshot + "'").c_str()) != 0)
        std::fprintf(stderr, "desktop-dictation-bench: no screenshot (import is ImageMagick's)\n");
    });
    cpu_over(15s, "recording", whole, own);
    picture.join();
    (void)kill(vireth_.pid(), SIGUSR2);
    (void)wait_for_output("Text pasted successfully in ", seen, 60s);
    wait_until_idle();
    return true;
  }

  // The CPU over `span` of the whole program and of vireth alone, in % of one core; each
  // process's on standard error, under `what`.
  void cpu_over(std::chrono::seconds span, const char* what, double& whole, double& own) {
    const auto before = tree_ticks(vireth_.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(span);
    const auto after = tree_ticks(vireth_.pid());
    const double ticks_per_s = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count() * ticks_per_s;
    whole = own = 0;
    for (const auto& [name, ticks] : after) {
      const double percent = 100.0 * static_cast<double>(ticks - (before.count(name) ? before.at(name) : 0)) / seconds;
      std::fprintf(stderr, "%s cpu: %s %.1f %%\n", what, name.c_str(), percent);
      whole += percent;
      if (name == "vireth") own = percent;
    }
  }

  // The memory of the whole program once it has nothing to do, in MB (each process's on standard
  // error): a few seconds after the last thing it did, as a user leaves it between dictations.
  // `pss` sums the processes' proportional set sizes; `group` counts the distinct pages they map
  // (0 when the frame numbers cannot be read, as without root).
  struct Memory {
    double pss = 0, group = 0;
  };
  Memory idle_memory() {
    wait_until_idle();
    std::this_thread::sleep_for(10s);
    Memory m;
    long long kb = 0;
    std::vector<pid_t> pids;
    for (const auto& [pid, name, own] : tree_pss_kb(vireth_.pid())) {
      std::fprintf(stderr, "idle pss: %s (%d) %.1f MB (anonymous %.1f, files %.1f)\n", name.c_str(), static_cast<int>(pid),
                   static_cast<double>(own.kb) / 1024.0, static_cast<double>(own.anon_kb) / 1024.0,
                   static_cast<double>(own.file_kb) / 1024.0);
      // Each process's memory map stays beside the program's output, to see what holds it.
      if (g_options.keep)
        std::ofstream(g_home / ("smaps-" + std::to_string(pid) + ".txt")) << read_file(fs::path("/proc") / std::to_string(pid) / "smaps");
      kb += own.kb;
      pids.push_back(pid);
    }
    m.pss = static_cast<double>(kb) / 1024.0;
    const GroupPages group = group_pages(pids);
    const double mb = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    for (const auto& [pid, own] : group.of)
      std::fprintf(stderr, "idle group: (%d) anonymous %.1f MB (%.1f its own), files %.1f MB (%.1f its own)\n", static_cast<int>(pid),
                   static_cast<double>(own.anon) * mb, static_cast<double>(own.anon_alone) * mb, static_cast<double>(own.file) * mb,
                   static_cast<double>(own.file_alone) * mb);
    std::fprintf(stderr,
                 "idle group: all processes, anonymous %.1f MB, files %.1f MB; of them %.1f MB mapped by other processes too "
                 "(the group's share of its pages %.1f MB)\n",
                 static_cast<double>(group.anon) * mb, static_cast<double>(group.file) * mb,
                 static_cast<double>(group.shared_outside) * mb, group.share * mb);
    if (group.readable) m.group = static_cast<double>(group.anon + group.file) * mb;
    else std::fprintf(stderr, "idle group: no frame numbers in /proc/PID/pagemap (it needs root)\n");
    return m;
  }

  // The rest of a morning after the dictations: a question asked by the command key
  // (Alt+Shift+Space held while it is said) and its card closed by Escape, the main window opened
  // by a second launch, its sections and Settings' tabs visited, and the main window closed as its
  // close button does (the window manager's delete request). False when a step did not happen.
  bool morning() {
    wait_until_idle();
    if (!speak("what is the time in rome")) return fail("espeak-ng or sox failed");
    std::size_t seen = read_file(out_file()).size();
    for (KeySym k : {XK_Alt_L, XK_Shift_L, XK_space}) key(k, true);
    const bool started = wait_for_output("Recording started in", seen, 20s).has_value();
    if (started) std::this_thread::sleep_for(wav_length() + 500ms);
    for (KeySym k : {XK_space, XK_Shift_L, XK_Alt_L}) key(k, false);
    if (!started) return fail("the command key started no recording");
    // Without push-to-talk (after the toggle runs) the key is pressed again to stop.
    if (!wait_for_output("TranscribeAction::stop called for binding: command", seen, 1s)) {
      for (KeySym k : {XK_Alt_L, XK_Shift_L, XK_space}) key(k, true);
      for (KeySym k : {XK_space, XK_Shift_L, XK_Alt_L}) key(k, false);
    }
    if (!wait_for_output(" -> answered", seen, 60s)) return fail("the question was not answered");
    std::this_thread::sleep_for(3s);
    key(XK_Escape, true);
    key(XK_Escape, false);
    wait_until_idle();
    seen = read_file(out_file()).size();
    if (vireth::testing::second_vireth("", g_home / "second.out") != 0) return fail("the second launch failed");
    if (!wait_for_output("Main window shown (", seen, 20s)) return fail("the main window did not show");
    if (atspi_init() > 1) return fail("no accessibility bus");
    for (const std::string_view section : {"History", "Modes", "Ask", "Support", "About", "Home", "Settings"}) {
      // A button whose name starts with the section's (Ask's carries its "Beta" mark).
      const auto is_section = [section](AtspiRole role, std::string_view name) {
        return role == ATSPI_ROLE_PUSH_BUTTON && name.starts_with(section);
      };
      if (!vireth::testing::press(is_section)) return fail("no " + std::string(section) + " in the main window");
      std::this_thread::sleep_for(1500ms);
    }
    for (const char* tab : {"Language", "Dictionary", "Privacy", "Knowledge", "Advanced", "General"}) {
      const auto is_tab = [tab](AtspiRole role, std::string_view name) { return role == ATSPI_ROLE_PAGE_TAB && name == tab; };
      if (!vireth::testing::press(is_tab)) return fail(std::string("no tab ") + tab + " in Settings");
      std::this_thread::sleep_for(1500ms);
    }
    if (!close_main_window()) return fail("the main window did not close");
    return speak(kSentence);
  }

  // What the window manager sends when the title bar's close button is pressed.
  // The widest shown top-level window named "Vireth": the main window (the answer card has the
  // same name); 0 when none is shown.
  Window main_window() const {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return 0;
    int widest = 0;
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      const bool named = XFetchName(x_, children[i], &name) && name && std::string_view(name) == "Vireth";
      if (name) XFree(name);
      XWindowAttributes a{};
      if (named && XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable && a.width > widest) {
        widest = a.width;
        found = children[i];
      }
    }
    if (children) XFree(children);
    return found;
  }

  // Whether the window went (at most 10 s).
  bool close_main_window() {
    const Window main = main_window();
    if (!main) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = main;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, main, False, NoEventMask, &e);
    XSync(x_, False);
    for (int i = 0; i < 100; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(x_, main, &a) || a.map_state != IsViewable) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The CPU once the program has nothing to do, a few seconds after a dictation.
  void idle_cpu(double& whole, double& own) {
    wait_until_idle();
    std::this_thread::sleep_for(3s);
    cpu_over(10s, "idle", whole, own);
  }

  // A figure of the program's own log, one per dictation after the first, in milliseconds:
  // `pattern` holds it as its first group.
  std::vector<double> logged_ms(const char* pattern) const {
    const std::regex figure(pattern);
    std::vector<double> out;
    const std::string text = read_file(out_file());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), figure); it != std::sregex_iterator(); ++it)
      out.push_back(std::stod((*it)[1]));
    if (!out.empty()) out.erase(out.begin());
    return out;
  }

 private:
  std::unique_ptr<vireth::testing::X11Session> session_;
  vireth::testing::Child window_, vireth_, editor_;
  Display* x_ = nullptr;
};

void print_figures(const char* name, const std::vector<double>& v) {
  std::printf("%s %.1f\n%s_p90 %.1f\n%s_max %.1f\n", name, percentile(v, 0.5), name, percentile(v, 0.9), name,
              v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
}

void print_memory(const Bench::Memory& m) { std::printf("idle_pss_mb %.1f\nidle_group_mb %.1f\n", m.pss, m.group); }

// The hub's whisper-base file: --model's, or the one scripts/fetch-models makes (once per user).
std::optional<fs::path> whisper_base_file() {
  if (!g_options.model.empty()) return fs::path(g_options.model);
  const std::string command = "VIRETH_BINARY_DIR='" + test_fixtures::binary_dir().string() + "' '" +
                              (test_fixtures::source_dir() / "scripts" / "fetch-models").string() +
                              "' --convert q8_0 openai/whisper-base 2>/dev/null | tail -n 1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char line[4096] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  std::string path = got ? line : "";
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (status != 0 || path.empty() || !fs::exists(path)) return std::nullopt;
  return fs::path(path);
}

// The whisper-base rows: the first dictation after the start with that model, then `runs`
// dictations of the three lengths in turn.
bool whisper_base_rows(Bench& bench, int runs) {
  const auto file = whisper_base_file();
  if (!file) return bench.fail("no whisper-base model (--model=FILE, or scripts/fetch-models --convert q8_0 openai/whisper-base)");
  if (!speak(kSentence) || !bench.use_model(*file)) return false;
  const auto first = bench.push_to_talk();
  if (!first) return bench.fail("the first whisper-base dictation put no text into the window");
  std::vector<double> held;
  for (int i = 0; i < runs; ++i) {
    if (!speak(kDictations[i % 3])) return bench.fail("espeak-ng or sox failed");
    std::fprintf(stderr, "whisper-base dictation of %.1f s\n", static_cast<double>(wav_length().count()) / 1000.0);
    const auto ms = bench.push_to_talk();
    if (!ms) return bench.fail("a whisper-base dictation put no text into the window");
    held.push_back(*ms);
  }
  std::printf("first_stop_to_text_whisper_base_ms %.1f\nstop_to_text_whisper_base_ms %.1f\nstop_to_text_whisper_base_p90_ms %.1f\n",
              *first, percentile(held, 0.5), percentile(held, 0.9));
  return true;
}

}  // namespace

// --runs=N dictations of each kind (7); --cpu-only measures the CPU alone, --memory-only the
// memory alone (after N dictations and the rest of the morning), --mousepad the stop to text in
// Mousepad alone; --model=FILE the whisper-base file of its rows, --whisper-base-only those rows
// and the recording's CPU on that model alone; and the Options above.
int main(int argc, char** argv) {
  int runs = 7;
  bool cpu_only = false, memory_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--runs=")) runs = std::max(1, std::atoi(argv[i] + 7));
    if (arg == "--cpu-only") cpu_only = true;
    if (arg == "--memory-only") memory_only = true;
    if (arg == "--no-overlay") g_options.no_overlay = true;
    if (arg == "--keep") g_options.keep = true;
    if (arg == "--mousepad") g_options.mousepad = true;
    if (arg.starts_with("--screenshot=")) g_options.screenshot = std::string(arg.substr(13));
    if (arg.starts_with("--paste-delay=")) g_options.paste_delay_ms = std::strtoull(argv[i] + 14, nullptr, 10);
    if (arg.starts_with("--model=")) g_options.model = std::string(arg.substr(8));
    if (arg == "--no-whisper-base") g_options.whisper_base = false;
    if (arg == "--whisper-base-only") g_options.whisper_base_only = true;
  }
  Bench bench;
  if (!bench.start()) return 1;
  double whole = 0, own = 0;
  if (cpu_only) {
    if (!bench.recording_cpu(whole, own)) return 1;
    std::printf("recording_cpu_percent %.1f\nvireth_cpu_percent %.1f\nhelpers_cpu_percent %.1f\n", whole, own, whole - own);
    bench.idle_cpu(whole, own);
    std::printf("idle_cpu_percent %.1f\n", whole);
    return 0;
  }
  if (memory_only) {
    for (int i = 0; i < runs; ++i)
      if (!bench.push_to_talk()) return bench.fail("a dictation put no text into the window"), 1;
    if (!bench.morning()) return 1;
    print_memory(bench.idle_memory());
    return 0;
  }
  if (g_options.whisper_base_only) {
    if (!whisper_base_rows(bench, runs) || !bench.recording_cpu(whole, own)) return 1;
    std::printf("recording_cpu_percent %.1f\nvireth_cpu_percent %.1f\nhelpers_cpu_percent %.1f\n", whole, own, whole - own);
    return 0;
  }
  // The first dictation loads the model and warms the caches: not counted.
  if (!bench.push_to_talk()) return bench.fail("the first dictation put no text into the window"), 1;
  std::vector<double> held;
  for (int i = 0; i < runs; ++i) {
    const auto ms = bench.push_to_talk();
    if (!ms) return bench.fail("a dictation put no text into the window"), 1;
    held.push_back(*ms);
  }
  print_figures("stop_to_text_ms", held);
  // The final text's wait after the stop and the paste, as the program logs them, and what the
  // output took after the final text (each dictation's stop to text less its stop wait).
  const auto waits = bench.logged_ms(R"(Final text: .*, stop wait (\d+) ms)");
  std::printf("stop_wait_ms %.1f\n", percentile(waits, 0.5));
  std::vector<double> after_final;
  for (std::size_t i = 0; i < std::min(waits.size(), held.size()); ++i) after_final.push_back(held[i] - waits[i]);
  std::printf("after_final_text_ms %.1f\n", percentile(after_final, 0.5));
  std::printf("paste_ms %.1f\n", percentile(bench.logged_ms(R"(Text pasted successfully in (\d+)ms)"), 0.5));
  // From here on the program runs on whisper-base (unless --no-whisper-base).
  if (g_options.whisper_base && !whisper_base_rows(bench, runs)) return 1;
  // In Mousepad the stop to text alone (its accessibility events are heard on a thread of their
  // own, which the morning's presses would meet).
  if (!g_options.mousepad) {
    if (!bench.recording_cpu(whole, own)) return 1;
    std::printf("recording_cpu_percent %.1f\nvireth_cpu_percent %.1f\nhelpers_cpu_percent %.1f\n", whole, own, whole - own);
    bench.idle_cpu(whole, own);
    std::printf("idle_cpu_percent %.1f\n", whole);
  }
  if (!speak(kSentence)) return bench.fail("espeak-ng or sox failed"), 1;
  if (!bench.use_toggle_shortcut()) return 1;
  if (!bench.toggle()) return bench.fail("the first toggle dictation put no text into the window"), 1;
  std::vector<double> toggled;
  for (int i = 0; i < runs; ++i) {
    const auto ms = bench.toggle();
    if (!ms) return bench.fail("a toggle dictation put no text into the window"), 1;
    toggled.push_back(*ms);
  }
  print_figures("toggle_stop_to_text_ms", toggled);
  if (g_options.mousepad) return 0;
  if (!bench.morning()) return 1;
  print_memory(bench.idle_memory());
  return 0;
}
