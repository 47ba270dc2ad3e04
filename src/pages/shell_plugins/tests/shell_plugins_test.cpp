// The plugin commands against the simulated platform in a folder of the test: the window's
// permission first, then the command within its scope; what this build does not carry says so.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "shell/lib/login_item.h"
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
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", (data() / "notes.txt").string()}}, "answer_card"), OrderedJson("kept"));
  const auto bytes = call("plugin:fs|read_file", {{"path", (data() / "notes.txt").string()}});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->dump(), "[107,101,112,116]");
  EXPECT_EQ(call("plugin:fs|exists", {{"path", (data() / "absent").string()}}), OrderedJson(false));
  EXPECT_EQ(call("plugin:fs|stat", {{"path", (data() / "notes.txt").string()}}),
            (OrderedJson{{"isFile", true}, {"isDirectory", false}, {"isSymlink", false}, {"size", 4}}));
  EXPECT_EQ(call("plugin:fs|read_dir", {{"path", data().string()}}),
            OrderedJson::array({{{"name", "notes.txt"}, {"isFile", true}, {"isDirectory", false}, {"isSymlink", false}}}));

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

TEST_F(ShellPluginsTest, TheOpenerOpensAdmittedAddressesOnly) {
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://vireth.app/help"}}, "recording_overlay"), OrderedJson());
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).error(),
            "plugin:opener|open_url: not allowed by the scope: file:///etc/passwd");
  std::ofstream(data() / "a.wav") << "x";
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", (data() / "a.wav").string()}}), OrderedJson());
  EXPECT_EQ(sim_.state().session->opened_links(), (std::vector<std::string>{"https://vireth.app/help", data().string()}));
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
