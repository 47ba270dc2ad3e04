// The typing tools of a Wayland session: which one each session's "auto" takes, that a text
// reaches a tool whole whatever it holds, and the session's keyboard and clipboard through stand-in
// tools on a search path of the test's own (each records how it was run), through tools that fail,
// and with the tools missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "linux/wayland_input.h"
#include "platform/typing_tools.h"

namespace vireth::platform {
namespace {

namespace fs = std::filesystem;
using T = TypingTool;

DesktopSession wayland(Compositor compositor, std::string x11 = "") {
  DesktopSession s;
  s.kind = SessionKind::Wayland;
  s.compositor = compositor;
  s.wayland_display = "wayland-1";
  s.x11_display = std::move(x11);
  return s;
}

TEST(TypingTools, EachSessionsAutoTakesTheToolThatReachesItsWindows) {
  const struct {
    const char* name;
    DesktopSession session;
    std::vector<T> present;
    std::optional<T> chosen;
    std::optional<T> text, keys;
  } cases[] = {
      {"wlroots prefers the virtual keyboard", wayland(Compositor::Wlroots), {T::Dotool, T::Ydotool, T::Wtype}, {}, T::Wtype, T::Wtype},
      {"wlroots without wtype takes uinput", wayland(Compositor::Wlroots), {T::Ydotool, T::Xdotool}, {}, T::Ydotool, T::Ydotool},
      {"xdotool alone needs XWayland", wayland(Compositor::Wlroots), {T::Xdotool}, {}, {}, {}},
      {"xdotool with XWayland", wayland(Compositor::Wlroots, ":0"), {T::Xdotool}, {}, T::Xdotool, T::Xdotool},
      {"KDE types text with kwtype, keys through uinput", wayland(Compositor::Kde), {T::Kwtype, T::Ydotool, T::Wtype}, {}, T::Kwtype, T::Ydotool},
      {"KDE without kwtype", wayland(Compositor::Kde), {T::Dotool, T::Ydotool}, {}, T::Dotool, T::Dotool},
      {"GNOME has no virtual keyboard", wayland(Compositor::Gnome), {T::Wtype, T::Ydotool}, {}, T::Ydotool, T::Ydotool},
      {"GNOME with no uinput tool", wayland(Compositor::Gnome), {T::Wtype, T::Kwtype}, {}, {}, {}},
      {"an unknown compositor", wayland(Compositor::Other), {T::Ydotool, T::Wtype}, {}, T::Wtype, T::Wtype},
      {"nothing on the PATH", wayland(Compositor::Wlroots, ":0"), {}, {}, {}, {}},
      {"a chosen tool serves although missing", wayland(Compositor::Gnome), {T::Ydotool}, T::Wtype, T::Wtype, T::Wtype},
      {"a chosen kwtype types text only", wayland(Compositor::Kde), {T::Kwtype, T::Ydotool}, T::Kwtype, T::Kwtype, {}},
  };
  for (const auto& c : cases) {
    const auto choice = choose_typing_tools(c.session, c.present, c.chosen);
    EXPECT_EQ(choice.text, c.text) << c.name;
    EXPECT_EQ(choice.keys, c.keys) << c.name;
    EXPECT_FALSE(choice.reason.empty()) << c.name;
  }
}

// Whatever the text holds (option words, shell syntax, several lines), a tool gets it whole: as one
// argument after the end of the options, or as its input.
TEST(TypingTools, ATextReachesEveryToolWholeAndNeverAsOptions) {
  const std::string texts[] = {"-rf --help", "$(touch /tmp/x); `id` | cat > y", "two\nlines", "-"};
  for (std::size_t i = 0; i < kTypingToolCount; ++i) {
    const auto tool = static_cast<T>(i);
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(typing_tool_name(tool)) + ": " + text);
      const auto run = text_invocation(tool, text);
      if (tool == T::Dotool) {
        // One command a line: the text's lines, each typed, Return between them.
        std::string typed;
        std::istringstream lines(run.input);
        for (std::string line; std::getline(lines, line);) {
          if (line.starts_with("type ")) typed += line.substr(5);
          else if (line == "key enter") typed += "\n";
          else ADD_FAILURE() << "a command of its own: " << line;
        }
        EXPECT_EQ(typed, text);
        continue;
      }
      if (run.input == text) {
        EXPECT_EQ(run.args.back(), "-") << "the input is the text";
        continue;
      }
      ASSERT_GE(run.args.size(), 2u);
      EXPECT_EQ(run.args.back(), text);
      EXPECT_EQ(run.args[run.args.size() - 2], "--");
      EXPECT_EQ(std::count(run.args.begin(), run.args.end(), text), 1);
    }
  }
}

TEST(TypingTools, EachMissingToolNamesItsDebianPackageOrWhatToInstallInstead) {
  const struct {
    T tool;
    const char* message;
  } cases[] = {
      {T::Wtype, "Failed to execute wtype: wtype is not installed (Debian package: wtype)"},
      {T::Ydotool, "Failed to execute ydotool: ydotool is not installed (Debian package: ydotool)"},
      {T::Xdotool, "Failed to execute xdotool: xdotool is not installed (Debian package: xdotool)"},
      {T::Kwtype, "Failed to execute kwtype: kwtype is not installed (no Debian 12 package: install kwtype from its project, "
                  "or use ydotool: Debian package ydotool)"},
      {T::Dotool, "Failed to execute dotool: dotool is not installed (no Debian 12 package: install dotool from its project, "
                  "or use ydotool: Debian package ydotool)"},
  };
  for (const auto& c : cases) EXPECT_EQ(missing_tool_message(c.tool), c.message);
  for (std::size_t i = 0; i < kTypingToolCount; ++i) {
    EXPECT_EQ(typing_tool_named(typing_tool_name(static_cast<T>(i))), static_cast<T>(i));
  }
  EXPECT_EQ(typing_tool_named("auto"), std::nullopt);
}

// A folder of stand-in tools made the only search path for the test's life. Each tool writes its
// arguments (one a line) and then its input to `<name>.log`; `fail` makes it say so and end with 3.
class StandInTools : public ::testing::Test {
 protected:
  StandInTools() : dir_(fs::path(::testing::TempDir()) / "stand-in-tools" / ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* path = std::getenv("PATH");
    kept_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  ~StandInTools() override {
    setenv("PATH", kept_.c_str(), 1);
    use_typing_tool_source(nullptr);
  }
  void tool(const std::string& name, const std::string& body = "") {
    const auto file = dir_ / name;
    std::ofstream(file) << "#!/bin/sh\n"
                           "log='" << (dir_ / (name + ".log")).string() << "'\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$log\"\n"
                           "echo '<input>' >> \"$log\"; /bin/cat >> \"$log\"; echo '</input>' >> \"$log\"\n"
                        << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  std::string log(const std::string& name) {
    std::ifstream in(dir_ / (name + ".log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  std::string kept_;
};

TEST_F(StandInTools, TheSessionsKeyboardTypesAndSendsChordsThroughItsTool) {
  tool("wtype");
  auto keyboard = linux_impl::make_tool_keyboard(wayland(Compositor::Wlroots));
  ASSERT_TRUE(keyboard->enter_text("-n 'x'"));
  EXPECT_EQ(log("wtype"), "-P\nShift_L\n-p\nShift_L\n-s\n30\n-\n<input>\n-n 'x'</input>\n");
  fs::remove(dir_ / "wtype.log");
  // Ctrl+Shift+V as the paste sends it: the modifiers go with the key, in one run; their releases
  // and the key's send nothing more.
  using enum KeyAction;
  ASSERT_TRUE(keyboard->key(NamedKey::Command, Press));
  ASSERT_TRUE(keyboard->key(NamedKey::Shift, Press));
  ASSERT_TRUE(keyboard->key(RawKeyCode{keyboard->us_key_code_of_v()}, Click));
  ASSERT_TRUE(keyboard->key(NamedKey::Shift, Release));
  ASSERT_TRUE(keyboard->key(NamedKey::Command, Release));
  ASSERT_TRUE(keyboard->key(NamedKey::Return, Press));
  ASSERT_TRUE(keyboard->key(NamedKey::Return, Release));
  ASSERT_TRUE(keyboard->key(RawKeyCode{118}, Click));
  EXPECT_EQ(log("wtype"),
            "-P\nShift_L\n-p\nShift_L\n-s\n30\n-M\nctrl\n-M\nshift\n-k\nv\n-m\nshift\n-m\nctrl\n<input>\n</input>\n"
            "-P\nShift_L\n-p\nShift_L\n-s\n30\n-k\nReturn\n<input>\n</input>\n"
            "-P\nShift_L\n-p\nShift_L\n-s\n30\n-k\nInsert\n<input>\n</input>\n");
  EXPECT_FALSE(keyboard->held_modifiers().any());
}

TEST_F(StandInTools, EveryFailureNamesTheToolAndWhatToInstall) {
  tool("wtype", "echo 'Compositor does not support the virtual keyboard protocol' >&2; exit 3");
  tool("xdotool");
  std::optional<T> chosen;
  use_typing_tool_source([&chosen] { return chosen; });
  const struct {
    const char* name;
    DesktopSession session;
    std::optional<T> chosen;
    std::string message;  // empty: typed
  } cases[] = {
      {"the tool fails", wayland(Compositor::Wlroots), {}, "wtype failed: exit code 3: Compositor does not support the virtual keyboard protocol"},
      {"auto finds none for GNOME", wayland(Compositor::Gnome), {},
       "Typing tool: none found on the PATH for text in a gnome Wayland session; install ydotool (Debian package: ydotool)"},
      {"a chosen tool is missing", wayland(Compositor::Wlroots), T::Ydotool,
       "Failed to execute ydotool: ydotool is not installed (Debian package: ydotool)"},
      {"a chosen tool is present", wayland(Compositor::Gnome), T::Xdotool, ""},
  };
  for (const auto& c : cases) {
    chosen = c.chosen;
    auto keyboard = linux_impl::make_tool_keyboard(c.session);
    const auto typed = keyboard->enter_text("hello");
    EXPECT_EQ(typed ? std::string() : typed.error(), c.message) << c.name;
    const auto keyed = keyboard->key(NamedKey::Command, KeyAction::Press);
    if (c.chosen == T::Ydotool) {
      EXPECT_EQ(keyed ? std::string() : keyed.error(), c.message) << c.name;
    }
  }
  EXPECT_EQ(log("xdotool"), "type\n--clearmodifiers\n--\nhello\n<input>\n</input>\n");
}

// Without wl-copy the clipboard cannot be written, and the reason names the package; with tools
// that stand in for wl-copy and wl-paste, a write sends the plain text with its type, and the
// change count moves when the content changes behind the program's back.
TEST_F(StandInTools, TheClipboardGoesThroughWlCopyAndWlPaste) {
  auto clipboard = linux_impl::make_wl_clipboard();
  EXPECT_EQ(clipboard->write({{{{kPlainTextType, "dictated"}}}}), -1);
  EXPECT_EQ(clipboard->unavailable_reason(), "Failed to execute wl-copy: wl-copy is not installed (Debian package: wl-clipboard)");
  EXPECT_EQ(clipboard->items(), std::nullopt);

  // wl-paste answers from the files "types" and "text", which the test changes.
  const auto types = dir_ / "types", text = dir_ / "text";
  std::ofstream(types) << "text/plain;charset=utf-8\ntext/html\n";
  std::ofstream(text) << "the user's";
  tool("wl-copy");
  tool("wl-paste", "if [ \"$1\" = --list-types ]; then /bin/cat '" + types.string() + "'; elif [ \"$3\" = text/html ]; then printf '<b>x</b>'; "
                   "else /bin/cat '" + text.string() + "'; fi");
  const auto items = clipboard->items();
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<PasteboardItem>{{{{kPlainTextType, "the user's"}, {kHtmlType, "<b>x</b>"}}}}));
  const auto written = clipboard->write({{{{kHtmlType, "<i>y</i>"}, {kPlainTextType, "dictated"}}}});
  ASSERT_GE(written, 0);
  EXPECT_EQ(log("wl-copy"), "--type\ntext/plain;charset=utf-8\n<input>\ndictated</input>\n");
  EXPECT_EQ(clipboard->change_count(), written) << "nothing changed since the write";
  std::ofstream(text) << "copied by the user";
  EXPECT_EQ(clipboard->change_count(), written + 1);
  EXPECT_EQ(clipboard->change_count(), written + 1);
  // An empty clipboard reads as no items.
  tool("wl-paste", "echo 'Nothing is copied' >&2; exit 1");
  EXPECT_EQ(clipboard->items(), std::vector<PasteboardItem>{});
  tool("wl-paste", "echo 'Failed to connect to a Wayland server' >&2; exit 1");
  EXPECT_EQ(clipboard->items(), std::nullopt);
  EXPECT_EQ(clipboard->unavailable_reason(), "wl-paste failed: Failed to connect to a Wayland server");
}

}  // namespace
}  // namespace vireth::platform
