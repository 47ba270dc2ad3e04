// The Ask self-test, the windowed conversations test and the Ask page test from the real program on
// an X11 desktop: one start of `vireth --learn-selftest ask60,convs,askpage` with the test application as the default
// application of plain text (each scratch document opens in a window titled by its name), the
// desktop page host with the real answer card panel, a scripted speech model hearing the
// microphone's recording (the self-test's transcript stands in for what it hears), and the AI
// editor's bundled server played by the scripted test server with a reply for every question.
// The program is installed with its resources beside it, and the build's signed facts pack in the
// user's knowledge folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <nlohmann/json.hpp>

#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "scripted_speech.h"
#include "scripted_editor.h"
#include "vireth_program.h"
#include "x11_screen.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The scripted editor's replies: the first row whose words occur in the request's last user
// message answers it, so the follow-ups stand before the questions they follow. The edit of a
// highlighted text is answered in the editor's structured form.
json reply_table() {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"i will be ten minutes late", R"({"edited_text": "I shall arrive ten minutes late."})"},
      {"in French", "On se voit vendredi au bureau."},
      {"population", "About 2 million people live there."},
      {"else did he write", "He also wrote Hamlet and Macbeth."},
      {"soft one", "About six minutes for a soft egg."},
      {"how many moons", "It has 95 known moons."},
      {"give me an example", "A loaf whose price goes from 1 to 2 pounds."},
      {"where is it kept", "It is kept in the Louvre in Paris."},
      {"why is it important", "It gives us oxygen and food."},
      {"which countries", "It flows through Uganda, Sudan and Egypt."},
      {"what year was that", "That was in 1969."},
      {"what is this about", "The note says the rent rises to 920 pounds."},
      {"about the rice", "It says to simmer the rice until soft."},
      {"when is the launch", "The launch is on 14 November."},
      {"spelling mistakes", "Yes: recieve should be receive."},
      {"water damage", "No, it does not cover water damage."},
      {"on Saturday", "On Saturday it opens at 10 am."},
      {"explain this simply", "The Ashanti Empire was a state in Ghana."},
      {"wrong with this code", "It subtracts instead of adding."},
      {"what does this mean", "It means: I will be ten minutes late."},
      {"what should I do", "Take the 08:45 service from platform 3."},
      {"capital of France", "Paris."},
      {"Romeo and Juliet", "William Shakespeare."},
      {"boil an egg", "Boil the egg for eight minutes."},
      {"largest planet", "Jupiter."},
      {"inflation", "Inflation is when prices rise over time."},
      {"capital of Japan", "Tokyo."},
      {"Mona Lisa", "Leonardo da Vinci."},
      {"photosynthesis", "Plants turning light into sugar."},
      {"longest river", "The Nile."},
      {"walk on the moon", "Neil Armstrong."},
      {"Rome", "Rome is the capital of Italy."},
      {"people live there", "About 2.1 million people live in Paris."},
      {"river runs through it", "The Seine runs through Paris."},
  };
  json table = json::array();
  for (const auto& [match, reply] : rows) table.push_back({{"match", match}, {"reply", reply}});
  table.push_back({{"reply", "I can help with that."}});
  return table;
}

// The resources beside the program, as an installed tree has them, and the build's signed facts
// pack installed into the user's knowledge folder as `make run` installs it
// (scripts/install-facts-pack, through knowledge-cli's install): the capital questions are
// answered from it.
void install_resources_with_facts(const fs::path& program_folder) {
  const fs::path own = program_folder / "resources";
  fs::copy(test_fixtures::source_dir() / "resources", own, fs::copy_options::recursive);
  const std::string install = "bash '" + (test_fixtures::source_dir() / "scripts" / "install-facts-pack").string() + "' '" +
                              test_fixtures::binary_dir().string() + "'";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
}

// A window named "Vireth": the main window (`panel` false) or one of the program's panels, which
// are of the notification type; a panel only when it shows and is at least 300 pixels high.
Window vireth_window(Display* x, Window under, bool panel) {
  const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
  const Atom notification = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
  return testing::window_named_where(x, under, "Vireth", [&](Window w) {
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool is_panel = false;
    if (XGetWindowProperty(x, w, type, 0, 8, False, XA_ATOM, &got, &format, &count, &after, &data) == Success && data) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      is_panel = std::find(atoms, atoms + count, notification) != atoms + count;
      XFree(data);
    }
    XWindowAttributes a{};
    return is_panel == panel && (!panel || (XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable && a.height >= 300));
  });
}

// A digest of what `w` shows, sampled every fourth pixel both ways; none when it shows nothing
// drawn yet (a window not drawn yet is black) or cannot be read.
std::optional<std::size_t> drawn_digest(Display* x, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x, w, &a)) return std::nullopt;
  XImage* image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::size_t drawn = 0, samples = 0, digest = 0;
  for (int y = 0; y < a.height; y += 4)
    for (int i = 0; i < a.width; i += 4, ++samples) {
      const unsigned long pixel = XGetPixel(image, i, y) & 0xffffff;
      drawn += pixel != 0;
      digest = digest * 1000003 + pixel;
    }
  XDestroyImage(image);
  if (drawn * 10 < samples) return std::nullopt;
  return digest;
}

// The process running `program` (this test's own start of it), or 0.
pid_t program_pid(const fs::path& program) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (fs::read_symlink(entry.path() / "exe", ec) == program) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

TEST(LearnSelftestAskDesktop, AskAndConversationsDriveTheRealCard) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const fs::path shot = fs::path(::testing::TempDir()) / "learn-selftest-ask-card.png";  // kept
  const fs::path replace_shot = fs::path(::testing::TempDir()) / "learn-selftest-ask-highlight-card.png";  // kept
  char pattern[] = "/tmp/vireth-ax-XXXXXX";  // short: sockets live inside
  ASSERT_TRUE(mkdtemp(pattern));
  const fs::path home = pattern;
  testing::use_own_home(home);
  for (const auto& d : {home / "tmp", home / "bin", home / "data" / "applications"}) fs::create_directories(d);
  {
    std::ofstream desktop(home / "data" / "applications" / "vireth-test-textapp.desktop");
    desktop << "[Desktop Entry]\nType=Application\nName=Vireth test editor\nExec=" << test_fixtures::built_program("vireth-test-textapp")
            << " --file %f\nMimeType=text/plain;\n";
    std::ofstream(home / "config" / "mimeapps.list") << "[Default Applications]\ntext/plain=vireth-test-textapp.desktop\n";
  }
  testing::Child window_manager;
  ASSERT_TRUE(window_manager.start({"/usr/bin/openbox", "--sm-disable"}, false, -1, (home / "openbox.out").string()));
  std::this_thread::sleep_for(500ms);
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  setenv("VIRETH_UPDATE_CHECKS", "off", 1);
  unsetenv("VIRETH_PAGE_HOST");
  unsetenv("VIRETH_LOG");
  unsetenv("VIRETH_LEARN_SELFTEST");

  // The microphone's recording, heard by a scripted speech model.
  const fs::path data = home / "data" / "vireth";
  fs::create_directories(data / "models");
  const fs::path spoken = home / "spoken.wav", speech = home / "speech.wav";
  ASSERT_EQ(std::system(("espeak-ng -v en-us -s 150 -w '" + spoken.string() + "' 'hello world this is a test' && sox -D '" +
                         spoken.string() + "' -r 16000 -c 1 -b 16 '" + speech.string() + "' pad 0.3 0 2>/dev/null")
                            .c_str()),
            0);
  setenv("VIRETH_TEST_MICROPHONE", speech.c_str(), 1);
  testing::prepare_scripted_speech(data, [](settings::AppSettings& s) {
    s.push_to_talk = false;
    s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));
    s.post_process_enabled = true;
    s.post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  // The program beside its bundled server, the scripted one.
  testing::use_scripted_editor_with_table(home / "bin" / "vireth", home / "bin", data, reply_table());
  if (::testing::Test::HasFatalFailure()) return;
  install_resources_with_facts(home / "bin");
  if (::testing::Test::HasFatalFailure()) return;

  // Two conversations; the second's second turn is typed into the card, its third goes through
  // the card's microphone.
  const fs::path convs = home / "convs.json", out = home / "ask60.jsonl";
  std::ofstream(convs) << R"([
    {"id": "rome", "turns": [{"text": "Tell me about Rome."}, {"text": "What is its population?"}]},
    {"id": "art", "turns": [{"text": "who painted the Mona Lisa?"}, {"text": "where is it kept?", "via": "typed"},
                            {"text": "why is it important?"}]}
  ])";
  // The highlight cases after them, one of each check: a question about the highlighted note
  // (no check: the card), one with nothing highlighted, an edit in place and a replacement from the
  // card.
  const fs::path cases = home / "highlight.json";
  std::ofstream(cases) << R"([
    {"id": "hl-card", "text": "The rent rises to 920 pounds from March.", "q": "what is this about?"},
    {"id": "hl-screen", "text": "Shopping: rice, milk.", "q": "who painted the Mona Lisa?", "check": "screen"},
    {"id": "hl-edit", "text": "i will be ten minutes late", "q": "make this more formal", "check": "edit"},
    {"id": "hl-replace", "text": "See you Friday at the office.", "q": "how do I say this in French?", "check": "replace",
     "via": "dictate"}
  ])";
  setenv("VIRETH_SELFTEST_HL", cases.c_str(), 1);
  setenv("VIRETH_SELFTEST_CONVS", convs.c_str(), 1);
  setenv("VIRETH_SELFTEST_OUT", out.c_str(), 1);
  setenv("VIRETH_SELFTEST_ASK_ONLY", "context, follow", 1);

  // Kept as screenshots: the card with a first answer while its follow-up is asked, the Ask page
  // with its first answer, and the card of the page test's spoken question. The program is held
  // still (stopped) for each of the last two, which last a moment only; the main window must be
  // hidden but still there while the spoken question's card shows.
  const fs::path page_shot = fs::path(::testing::TempDir()) / "learn-selftest-ask-page.png";
  const fs::path header_shot = fs::path(::testing::TempDir()) / "learn-selftest-ask-card-header.png";
  const fs::path said = home / "out.txt";
  std::atomic<bool> running = true;
  std::atomic<int> main_hidden = -1;  // -1: not seen
  std::thread shooter([&] {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return;
    // The program's windows come and go while they are looked for: a window gone between the
    // listing and the look is no error of the test's (Xlib's own handler would end the process).
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    std::size_t from = std::string::npos;  // where the page test's lines begin in the output
    const auto until = [&](auto condition, std::chrono::milliseconds step) {
      while (running && !condition()) std::this_thread::sleep_for(step);
      return running.load();
    };
    const auto said_after = [&](std::string_view text) {
      const auto all = test_fixtures::read_text(said);
      return from != std::string::npos && all.find(text, from) != std::string::npos;
    };
    // `look` while the program is stopped, tried every 40 ms of its running until it says it is
    // done (at most 25 tries).
    const auto held = [&](auto look) {
      const pid_t pid = program_pid(home / "bin" / "vireth");
      for (int tries = 0; pid > 0 && tries < 25; ++tries) {
        if (::kill(pid, SIGSTOP) != 0) return;
        std::this_thread::sleep_for(100ms);
        const bool done = look();
        (void)::kill(pid, SIGCONT);
        if (done) return;
        std::this_thread::sleep_for(40ms);
      }
    };
    if (until([&] { return test_fixtures::read_text(out).find("\"set\":\"follow-base\"") != std::string::npos; }, 200ms))
      (void)testing::save_screen(x, shot);
    // The card's answer to the replacement case, offering to replace the selection: the question
    // about the highlighted sentence is the first after the edit case's record. The card is shot
    // at each new drawing until the selection is replaced (the program runs on undisturbed).
    if (until([&] { return test_fixtures::read_text(out).find("\"id\":\"hl-edit\"") != std::string::npos; }, 200ms)) {
      const std::size_t seen = test_fixtures::read_text(said).size();
      const auto said_since = [&](std::string_view text) { return test_fixtures::read_text(said).find(text, seen) != std::string::npos; };
      if (until([&] { return said_since("about highlight"); }, 20ms)) {
        std::optional<std::size_t> last;
        (void)until([&] {
          if (said_since("Answer card: replaced the selection")) return true;
          if (const Window card = vireth_window(x, DefaultRootWindow(x), true))
            if (const auto now = drawn_digest(x, card); now && now != last) {
              last = now;
              (void)testing::save_screen(x, replace_shot);
            }
          return false;
        }, 30ms);
      }
    }
    if (!until([&] { return (from = test_fixtures::read_text(said).find("Main window shown (askpage self-test)")) != std::string::npos; },
               100ms)) {
      XCloseDisplay(x);
      return;
    }
    if (until([&] { return said_after("Ask page: question -> answered"); }, 20ms)) {
      std::this_thread::sleep_for(300ms);
      held([&] { return testing::save_screen(x, page_shot); });
    }
    if (until([&] { return said_after("Command: talk (talk key) -> answered"); }, 20ms)) {
      // The card shows what it drew last until it draws the new answer, which it often has no
      // time to before the test closes it: the shot is of the card as last drawn, replaced by one
      // of the new drawing when it comes.
      std::optional<std::size_t> first;
      held([&] {
        const Window main = vireth_window(x, DefaultRootWindow(x), false);
        XWindowAttributes a{};
        if (main && XGetWindowAttributes(x, main, &a)) main_hidden = a.map_state == IsViewable ? 0 : 1;
        const Window card = vireth_window(x, DefaultRootWindow(x), true);
        if (!card) return true;  // closed already
        const auto now = drawn_digest(x, card);
        if (!now) return false;  // once more a moment later
        const bool changed = first && now != first;
        if (!first) first = now;
        (void)testing::save_screen(x, header_shot);
        return changed;
      });
    }
    XCloseDisplay(x);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest ask60,convs,askpage");
  running = false;
  shooter.join();
  std::printf("run: %.0f s; screenshots: %s %s %s %s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), shot.c_str(),
              replace_shot.c_str(), page_shot.c_str(), header_shot.c_str());
  EXPECT_EQ(run.status, 0) << run.err;

  std::vector<std::string> summary;
  for (const auto& line : lines_of(run.out))
    if (line.starts_with("Ask self-test: general ") || line.starts_with("Convs self-test: ") ||
        line.starts_with("Ask page self-test: "))
      summary.push_back(line);
  for (const auto& line : summary) std::printf("%s\n", line.c_str());
  ASSERT_EQ(summary.size(), 4U) << run.out;
  // Only the context and follow-up steps ran; every question was answered, and every follow-up went
  // into its first exchange with the right words, the typed ones giving the keyboard back; every
  // context answer came about its highlighted passage.
  EXPECT_TRUE(summary[0].starts_with("Ask self-test: general 0 answered, mentions_text 0, about_highlight 0, off_topic 0, "
                                     "not_sure 0; facts 0/0; howto 0/0; context 10/10; "))
      << summary[0];
  EXPECT_NE(summary[0].find("; followups 10/10 (typed keyboard back 5/5); errors 0; stop-to-done median "), std::string::npos)
      << summary[0] << "\n" << test_fixtures::read_text(out);
  EXPECT_EQ(summary[1], "Convs self-test: card page ready true");
  // Every highlight case passes, the replacement through the card's replace control.
  EXPECT_EQ(summary[2], "Convs self-test: turns 5, answered 5, errors 0; highlight cases 4/4") << test_fixtures::read_text(out);
  EXPECT_EQ(summary[3], "Ask page self-test: 14/14 checks passed; failed: none") << test_fixtures::read_text(out);
  EXPECT_EQ(main_hidden.load(), 1) << "the main window was not hidden (0) or not found (-1) while the spoken question's card showed";

  // The records: the ten context questions answered about their passages, the twenty questions of
  // the follow-up pairs, the five turns with their routes.
  std::size_t context = 0, follow = 0;
  std::vector<std::string> routes, checks, passed;
  std::map<std::string, json> highlight;
  for (const auto& line : lines_of(test_fixtures::read_text(out))) {
    const auto record = json::parse(line);
    if (record.value("id", "").starts_with("hl-")) {
      highlight[record.value("id", "")] = record;
    } else if (record.contains("check")) {
      EXPECT_EQ(record.size(), 3U) << record;
      // The page's first question is answered from the installed facts pack.
      if (record.value("check", "") == "answers_a_question")
        EXPECT_NE(record.value("detail", "").find("The capital of France is Paris."), std::string::npos) << record;
      checks.push_back(record.value("check", ""));
      if (record["ok"] == true) passed.push_back(record.value("check", ""));
    } else if (record.value("set", "") == "context") {
      ++context;
      EXPECT_TRUE(record.contains("answer")) << record;
      EXPECT_EQ(record["card_question"], record["q"]) << record;
      EXPECT_EQ(record["source"], "highlight") << record;
    } else if (record.contains("set")) {
      ++follow;
    } else {
      routes.push_back(record.value("via", "?") + (record.contains("error") ? "!" : ""));
      EXPECT_EQ(record["keyboard_back"].is_null(), record["via"] != "typed") << record;
    }
  }
  // The highlighted note asked about and the question with nothing highlighted are answered in the
  // card with their documents untouched; the edit changed its document in place and one undo
  // brought it back; the card's answer replaced the highlighted sentence, and one undo brought it
  // back.
  ASSERT_EQ(highlight.size(), 4U);
  EXPECT_EQ(highlight["hl-card"]["check"], "card");
  EXPECT_EQ(highlight["hl-card"]["answer"], "The note says the rent rises to 920 pounds.");
  EXPECT_EQ(highlight["hl-card"]["source"], "highlight");
  EXPECT_EQ(highlight["hl-card"]["ok"], true);
  EXPECT_EQ(highlight["hl-screen"]["source"], nullptr);
  EXPECT_EQ(highlight["hl-screen"]["answer"], "Leonardo da Vinci.");
  EXPECT_EQ(highlight["hl-screen"]["ok"], true);
  EXPECT_EQ(highlight["hl-edit"], json({{"id", "hl-edit"}, {"q", "make this more formal"}, {"check", "edit"}, {"via", "talk"},
                                        {"edited", true}, {"undone", true}, {"ok", true}}));
  EXPECT_EQ(highlight["hl-replace"], json({{"id", "hl-replace"}, {"q", "how do I say this in French?"}, {"check", "replace"},
                                           {"via", "dictate"}, {"answer", "On se voit vendredi au bureau."},
                                           {"replaced", true}, {"undone", true}, {"ok", true}}));
  EXPECT_EQ(run.out.find("Ask self-test: replace not found"), std::string::npos);
  EXPECT_EQ(context, 10U);
  EXPECT_EQ(follow, 20U);
  EXPECT_EQ(routes, (std::vector<std::string>{"talk", "talk", "talk", "typed", "mic"}));
  EXPECT_EQ(checks, (std::vector<std::string>{"opens_from_sidebar", "sidebar_beta", "page_beta", "four_examples",
                                              "shortcut_line", "answers_a_question", "card_stays_hidden",
                                              "follow_up_keeps_the_conversation", "new_conversation_lists_recent",
                                              "recent_continues", "continued_conversation_answers", "example_answers",
                                              "card_still_hidden", "card_header_ask_vireth_beta"}));
  EXPECT_EQ(passed, checks);
  // The unrelated document holds exactly its text.
  std::size_t unrelated = 0;
  for (const auto& entry : fs::directory_iterator(home / "tmp" / "vireth-selftest"))
    if (entry.path().filename().string().starts_with("s27-ask-unrelated-")) {
      ++unrelated;
      EXPECT_EQ(fs::file_size(entry.path()), 542U);
    }
  EXPECT_EQ(unrelated, 1U);
  if (::testing::Test::HasFailure()) std::printf("the program's output: %s\n", (home / "out.txt").c_str());
  else fs::remove_all(home);
}

}  // namespace
}  // namespace vireth
