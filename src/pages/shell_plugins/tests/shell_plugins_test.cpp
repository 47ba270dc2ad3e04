// The plugin commands against the simulated platform in a folder of the test: the window's
// permission first, then the command within its scope; what this build does not carry says so.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/app/login_item.h"
#include "platform/sim.h"
#include "pages/shell_plugins/shell_plugins.h"

namespace vireth::shell_plugins {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;

class ShellPluginsTest : public ::testing::Test {
 protected:
  ShellPluginsTest() : sim_(platform::sim_state_in(fresh_root())) {
    for (const auto& d : {data(), home() / "Documents", home() / "Downloads", home() / "Desktop"}) fs::create_directories(d);
    bus_.add_sink(heard_);
  }
  static fs::path fresh_root() {
    const auto root = fs::path(::testing::TempDir()) / "plugins";
    fs::remove_all(root);
    return root;
  }
  fs::path data() { return *sim_.platform().paths().user_data_dir(); }
  fs::path home() const { return fs::path(::testing::TempDir()) / "plugins" / "home"; }
  wire::Result<OrderedJson> call(std::string_view command, OrderedJson arguments = OrderedJson::object(),
                                 std::string_view window = "main") {
    return plugins_.call(command, window, arguments);
  }

  platform::SimPlatform sim_;
  events::EventBus bus_;
  std::shared_ptr<events::RecordingSink> heard_ = std::make_shared<events::RecordingSink>();
  ShellPlugins plugins_{sim_.platform(), bus_};
};

TEST_F(ShellPluginsTest, AutostartIsForTheMainWindowAndWritesTheLoginItem) {
  const auto entry = *shell::login_item_path();
  fs::remove(entry);
  for (const char* window : {"recording_overlay", "answer_card"}) {
    EXPECT_EQ(call("plugin:autostart|enable", {}, window).error(), "Command plugin:autostart|enable not allowed by ACL");
  }
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(call("plugin:autostart|is_enabled"), OrderedJson(false));
  EXPECT_EQ(call("plugin:autostart|enable"), OrderedJson());
  EXPECT_EQ(call("plugin:autostart|is_enabled"), OrderedJson(true));
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, shell::login_item_entry(*sim_.platform().paths().executable()));
  EXPECT_EQ(call("plugin:autostart|disable"), OrderedJson());
  EXPECT_EQ(call("plugin:autostart|is_enabled"), OrderedJson(false));
}

TEST_F(ShellPluginsTest, FilesAreReadAndWrittenInTheDataFolderOnly) {
  std::ofstream(data() / "notes.txt") << "kept";
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", (data() / "notes.txt").string()}}), OrderedJson("kept"));
  const auto bytes = call("plugin:fs|read_file", {{"path", (data() / "notes.txt").string()}});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(wire::page_text(*bytes), "[107,101,112,116]");

  const auto written = data() / "page.txt";
  EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", written.string()}, {"data", "from the page"}}), OrderedJson());
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", written.string()}}), OrderedJson("from the page"));
  EXPECT_EQ(fs::status(written).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  for (const char* folder : {"Desktop", "Documents", "Downloads"}) {
    const auto path = (home() / folder / "letter.txt").string();
    std::ofstream(path) << "private";
    EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", path}}).error(), "plugin:fs|read_text_file: not allowed by the scope: " + path);
    EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", path}, {"data", "x"}}).error(),
              "plugin:fs|write_text_file: not allowed by the scope: " + path);
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "private");
  }
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", written.string()}}).error(), "Command plugin:fs|write_file not allowed by ACL");
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"file", "x"}}).error(), "plugin:fs|read_text_file: missing the text argument `path`");
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", (data() / "absent").string()}}).error(),
            "plugin:fs|read_text_file: " + (data() / "absent").string() + ": No such file or directory");
}

// The resources (models, sounds) are read by the pages and never written; the windows whose
// pages touch no file may not call a file command at all.
TEST_F(ShellPluginsTest, TheResourcesAreReadOnlyAndOnlyTheMainWindowHasFileCommands) {
  const auto resources = sim_.platform().paths().resources_dir();
  fs::create_directories(resources / "models");
  std::ofstream(resources / "models" / "silero_vad_v4.onnx") << "model";
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", (resources / "models" / "silero_vad_v4.onnx").string()}}), OrderedJson("model"));
  for (const auto& path : {resources / "models" / "silero_vad_v4.onnx", resources / "dropped.txt", resources}) {
    EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", path.string()}, {"data", "x"}}).error(),
              "plugin:fs|write_text_file: not allowed by the scope: " + path.string());
  }
  std::ifstream in(resources / "models" / "silero_vad_v4.onnx");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "model");
  EXPECT_FALSE(fs::exists(resources / "dropped.txt"));

  std::ofstream(data() / "notes.txt") << "kept";
  const OrderedJson notes = {{"path", (data() / "notes.txt").string()}, {"data", "x"}};
  for (const char* window : {"recording_overlay", "answer_card"}) {
    for (const char* command : {"plugin:fs|write_text_file", "plugin:fs|read_text_file", "plugin:fs|read_file"}) {
      EXPECT_EQ(call(command, notes, window).error(), std::string("Command ") + command + " not allowed by ACL") << window;
    }
  }
  // Commands no page uses are granted to no window.
  for (const char* command : {"plugin:fs|exists", "plugin:fs|stat", "plugin:fs|lstat", "plugin:fs|read_dir", "plugin:fs|open"}) {
    EXPECT_EQ(call(command, notes).error(), std::string("Command ") + command + " not allowed by ACL");
  }
  std::ifstream kept(data() / "notes.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "kept");
}

TEST_F(ShellPluginsTest, TheOpenerOpensAdmittedAddressesOnly) {
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://vireth.app/help"}}, "recording_overlay"), OrderedJson());
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).error(),
            "plugin:opener|open_url: not allowed by the scope: file:///etc/passwd");
  std::ofstream(data() / "a.wav") << "x";
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", (data() / "a.wav").string()}}), OrderedJson());
  EXPECT_EQ(sim_.state().session->opened_links(), (std::vector<std::string>{"https://vireth.app/help", data().string()}));
}

// The smaller holes a hostile page found, one row each: what it asked, and the refusal it gets.
TEST_F(ShellPluginsTest, WhatAPageAsksBeyondWhatItNeedsIsRefused) {
  fs::create_directories(data() / "recordings");
  std::ofstream(data() / "recordings" / "a.wav") << "x";
  // A file larger than a page may read (sparse: the size is what counts), and a FIFO, which a
  // plain open would wait on for a writer.
  const auto big = data() / "big.wav";
  std::ofstream(big).close();
  fs::resize_file(big, 50u << 20);
  const auto fifo = data() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto at_limit = data() / "limit.wav";
  std::ofstream(at_limit).close();
  fs::resize_file(at_limit, kPageReadBytes);
  const struct {
    const char* command;
    OrderedJson arguments;
    std::string refusal;  // empty: answered
  } cases[] = {
      {"plugin:opener|reveal_item_in_dir", {{"path", "/etc/passwd"}}, "plugin:opener|reveal_item_in_dir: not allowed by the scope: /etc/passwd"},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/root"}}, "plugin:opener|reveal_item_in_dir: not allowed by the scope: /root"},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/proc/1"}}, "plugin:opener|reveal_item_in_dir: not allowed by the scope: /proc/1"},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/no/such/path"}}, "plugin:opener|reveal_item_in_dir: not allowed by the scope: /no/such/path"},
      {"plugin:opener|reveal_item_in_dir", {{"path", (data() / ".." / "x").string()}},
       "plugin:opener|reveal_item_in_dir: not allowed by the scope: " + (data() / ".." / "x").string()},
      {"plugin:opener|reveal_item_in_dir", {{"path", (data() / "recordings" / "a.wav").string()}}, ""},
      {"plugin:opener|open_url", {{"url", "mailto:x@example.com?attach=/etc/passwd"}},
       "plugin:opener|open_url: not allowed by the scope: mailto:x@example.com?attach=/etc/passwd"},
      {"plugin:opener|open_url", {{"url", "mailto:x@example.com?subject=Hi&Attach=/etc/passwd"}},
       "plugin:opener|open_url: not allowed by the scope: mailto:x@example.com?subject=Hi&Attach=/etc/passwd"},
      {"plugin:opener|open_url", {{"url", "https://vireth.app/\n--new-window"}},
       "plugin:opener|open_url: not allowed by the scope: https://vireth.app/\n--new-window"},
      {"plugin:opener|open_url", {{"url", "https://vireth.app/ x"}}, "plugin:opener|open_url: not allowed by the scope: https://vireth.app/ x"},
      {"plugin:opener|open_url", {{"url", "tel:+441234567"}}, "plugin:opener|open_url: not allowed by the scope: tel:+441234567"},
      {"plugin:opener|open_url", {{"url", "mailto:help@vireth.app?subject=Vireth%20support"}}, ""},
      {"plugin:fs|read_file", {{"path", big.string()}},
       "plugin:fs|read_file: " + big.string() + ": larger than the 32 MiB a page may read"},
      {"plugin:fs|read_text_file", {{"path", big.string()}},
       "plugin:fs|read_text_file: " + big.string() + ": larger than the 32 MiB a page may read"},
      {"plugin:fs|read_text_file", {{"path", fifo.string()}}, "plugin:fs|read_text_file: " + fifo.string() + ": not a regular file"},
      {"plugin:fs|read_text_file", {{"path", data().string()}}, "plugin:fs|read_text_file: " + data().string() + ": not a regular file"},
      {"plugin:fs|read_text_file", {{"path", at_limit.string()}}, ""},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.arguments);
    EXPECT_EQ(answer ? std::string() : answer.error(), c.refusal) << c.command << " " << c.arguments.dump();
  }
  EXPECT_EQ(sim_.state().session->opened_links(),
            (std::vector<std::string>{(data() / "recordings").string(), "mailto:help@vireth.app?subject=Vireth%20support"}));
}

TEST_F(ShellPluginsTest, OtherCommandsAnswerTheirValueOrThatThisBuildLacksThem) {
  EXPECT_EQ(call("plugin:os|locale"), OrderedJson("en-US"));
  EXPECT_EQ(call("plugin:os|hostname").error(), "Command plugin:os|hostname not allowed by ACL");
  EXPECT_EQ(call("plugin:app|version"), OrderedJson("0.9.1"));
  EXPECT_EQ(call("plugin:app|name"), OrderedJson("Vireth"));
  EXPECT_EQ(call("plugin:updater|check").error(), "plugin:updater|check: not available in this build");
  EXPECT_EQ(call("plugin:notification|notify").error(), "Command plugin:notification|notify not allowed by ACL");
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "recording_overlay"}, {"event", "overlay-probe"}, {"payload", 7}}), OrderedJson());
  ASSERT_EQ(heard_->named("overlay-probe").size(), 1u);
  EXPECT_EQ(heard_->named("overlay-probe")[0].window, "recording_overlay");
  EXPECT_EQ(heard_->named("overlay-probe")[0].payload, 7);
  EXPECT_EQ(call("plugin:event|emit", {{"event", "Bad Name"}}).error(),
            "plugin:event|emit: event name is not kebab-case: Bad Name");
}

}  // namespace
}  // namespace vireth::shell_plugins
