// The plugin commands that reach the desktop: the file chooser (and the file it admits), the
// panel's drag, the restart and the page's own update check against the loopback update server.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "pages/app_config/app_config.h"
#include "pages/shell_plugins/shell_plugins.h"
#include "platform/sim.h"
#include "platform/sim_shell.h"
#include "startup/auto_update/tests/update_server.h"

namespace vireth::shell_plugins {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;

// The user at the chooser: each choice is kept, and answered with the next scripted answer.
class ScriptedChooser final : public platform::FileDialogs {
 public:
  std::expected<std::optional<fs::path>, std::string> choose(const platform::FileChoice& choice) override {
    asked.push_back(choice);
    auto next = answers.front();
    answers.erase(answers.begin());
    return next;
  }
  std::vector<platform::FileChoice> asked;
  std::vector<std::expected<std::optional<fs::path>, std::string>> answers;
};

class DesktopReachTest : public ::testing::Test {
 protected:
  DesktopReachTest() : sim_(platform::sim_state_in(fresh_root())) {
    fs::create_directories(documents());
    (void)panels_.create_panel({"answer_card", "Answer", 400, 300, std::nullopt});
  }
  static fs::path fresh_root() {
    const auto root = fs::path(::testing::TempDir()) / "reach";
    fs::remove_all(root);
    return root;
  }
  fs::path documents() const { return fs::path(::testing::TempDir()) / "reach" / "home" / "Documents"; }
  DesktopReach reach() {
    DesktopReach r;
    r.dialogs = &chooser_;
    r.main_window = &chooser_;  // any toolkit window: handed through as it is
    r.panels = &panels_;
    r.restart = [this] { ++restarts_; };
    r.updater = [this] { return updater::Updater::build(updater::configured_updater(std::nullopt, "linux", "x86_64"), runtime_); };
    return r;
  }
  wire::Result<OrderedJson> call(std::string_view command, OrderedJson arguments = OrderedJson::object(),
                                 std::string_view window = "main") {
    return plugins_.call(command, window, arguments);
  }

  platform::SimPlatform sim_;
  events::EventBus bus_;
  ScriptedChooser chooser_;
  platform::SimPanels panels_;
  int restarts_ = 0;
  runtime::Runtime runtime_{runtime::Runtime::Options{2, 2}};
  ShellPlugins plugins_{sim_.platform(), bus_, reach()};
};

// Export: the chooser is asked as the page asks it, and the file chosen (outside every scope)
// is then written and read back; its neighbour stays out of reach.
TEST_F(DesktopReachTest, TheChosenFileAloneIsAdmittedForReadingAndWriting) {
  const auto chosen = documents() / "vireth-words-2026-12-30.json";
  const auto neighbour = documents() / "other.json";
  chooser_.answers = {chosen, chosen};
  const auto save = call("plugin:dialog|save", {{"options",
                                                 {{"defaultPath", "vireth-words-2026-12-30.json"},
                                                  {"filters", {{{"name", "Vireth words"}, {"extensions", {"json"}}}}}}}});
  ASSERT_EQ(save, OrderedJson(chosen.string()));
  ASSERT_EQ(chooser_.asked.size(), 1u);
  const auto& asked = chooser_.asked[0];
  EXPECT_EQ(asked.kind, platform::FileChoice::Kind::save);
  EXPECT_EQ(asked.default_name, "vireth-words-2026-12-30.json");
  EXPECT_EQ(asked.title, "Save File");
  EXPECT_EQ(asked.parent, &chooser_);
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].name, "Vireth words");
  EXPECT_EQ(asked.filters[0].extensions, std::vector<std::string>{"json"});

  EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", chosen.string()}, {"data", "{\"words\":[]}"}}), OrderedJson());
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", (documents() / "." / chosen.filename()).string()}}),
            OrderedJson("{\"words\":[]}"));
  EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", neighbour.string()}, {"data", "x"}}).error(),
            "plugin:fs|write_text_file: not allowed by the scope: " + neighbour.string());
  EXPECT_FALSE(fs::exists(neighbour));
  // A window without the file commands does not get them by a choice.
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", chosen.string()}}, "answer_card").error(),
            "Command plugin:fs|read_text_file not allowed by ACL");

  // Import: one file of the same filter, opened.
  const auto open = call("plugin:dialog|open", {{"options",
                                                 {{"multiple", false}, {"directory", false},
                                                  {"filters", {{{"name", "Vireth words"}, {"extensions", {"json"}}}}}}}});
  EXPECT_EQ(open, OrderedJson(chosen.string()));
  EXPECT_EQ(chooser_.asked.at(1).kind, platform::FileChoice::Kind::open);
  EXPECT_EQ(chooser_.asked.at(1).title, "Open File");
}

TEST_F(DesktopReachTest, ACancelledOrFailedChoiceAdmitsNothing) {
  const auto path = documents() / "never.json";
  chooser_.answers = {std::optional<fs::path>(), std::unexpected(std::string("GTK made no file chooser"))};
  EXPECT_EQ(call("plugin:dialog|save", {{"options", {{"defaultPath", "never.json"}}}}), OrderedJson());
  EXPECT_EQ(call("plugin:dialog|open", {{"options", OrderedJson::object()}}).error(), "plugin:dialog|open: GTK made no file chooser");
  EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", path.string()}, {"data", "x"}}).error(),
            "plugin:fs|write_text_file: not allowed by the scope: " + path.string());

  // What the chooser cannot give is refused before it is shown.
  const struct {
    OrderedJson options;
    std::string refusal;
  } cases[] = {
      {{{"multiple", true}}, "plugin:dialog|open: only one file can be chosen, not several nor a folder"},
      {{{"directory", true}}, "plugin:dialog|open: only one file can be chosen, not several nor a folder"},
      {{{"filters", "json"}}, "plugin:dialog|open: the filters must be a list of names with their extensions"},
      {{{"filters", {{{"name", "Words"}, {"extensions", {1}}}}}}, "plugin:dialog|open: the filters must be a list of names with their extensions"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("plugin:dialog|open", {{"options", c.options}}).error(), c.refusal) << c.options.dump();
  for (const auto& arguments : {OrderedJson::object(), OrderedJson{{"a", 1}}, OrderedJson{{"options", "x"}}, OrderedJson(1)})
    EXPECT_EQ(call("plugin:dialog|save", arguments).error(), "plugin:dialog|save: the options are missing") << arguments.dump();
  EXPECT_EQ(chooser_.asked.size(), 2u);
}

TEST_F(DesktopReachTest, TheCardIsDraggedByItsGripAndTheRestartAsked) {
  EXPECT_EQ(call("plugin:window|start_dragging", {}, "answer_card").error(), "plugin:window|start_dragging: the panel answer_card is hidden");
  ASSERT_TRUE(panels_.show("answer_card"));
  EXPECT_EQ(call("plugin:window|start_dragging", {}, "answer_card"), OrderedJson());
  EXPECT_EQ(panels_.steps().back(), "move_drag answer_card");
  EXPECT_EQ(call("plugin:window|start_dragging", {}, "main").error(), "plugin:window|start_dragging: no panel with the label main");

  EXPECT_EQ(call("plugin:process|restart"), OrderedJson());
  EXPECT_EQ(restarts_, 1);
}

// The page's own check in the form the page takes: the newer release, or null.
TEST_F(DesktopReachTest, TheUpdateCheckAnswersTheNewerReleaseOrNull) {
  testing::UpdateServer server{fs::path(::testing::TempDir()) / "reach-updates"};
  ASSERT_TRUE(server.ok());
  server.publish("99.0.0", "package", std::nullopt, "- Faster start");
  EXPECT_EQ(call("plugin:updater|check"), (OrderedJson{{"currentVersion", shell::configuration().version},
                                                       {"version", "99.0.0"},
                                                       {"date", "2026-12-01T09:00:00Z"},
                                                       {"body", "- Faster start"}}));
  server.publish(std::string(shell::configuration().version), "package");
  EXPECT_EQ(call("plugin:updater|check"), OrderedJson());
  EXPECT_TRUE(ShellPlugins::waits_on_network("plugin:updater|check"));
  EXPECT_FALSE(ShellPlugins::waits_on_network("plugin:dialog|open"));
}

// Without the desktop (the loopback host over the simulated platform) they stay refused.
TEST_F(DesktopReachTest, WithoutTheDesktopTheyAnswerThatThisBuildLacksThem) {
  ShellPlugins bare(sim_.platform(), bus_);
  for (const char* command : {"plugin:dialog|open", "plugin:dialog|save", "plugin:window|start_dragging", "plugin:process|restart",
                              "plugin:updater|check"}) {
    EXPECT_EQ(bare.call(command, "main", OrderedJson::object()).error(), std::string(command) + ": not available in this build");
  }
  EXPECT_EQ(bare.call("plugin:dialog|ask", "main", OrderedJson::object()).error(), "plugin:dialog|ask: not available in this build");
}

}  // namespace
}  // namespace vireth::shell_plugins
