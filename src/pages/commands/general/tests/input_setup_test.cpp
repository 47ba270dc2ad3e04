// Keyboard simulation and global shortcut set-up through the general commands, on the core over
// the simulated platform with the real shortcut back ends.
#include <future>

#include <gtest/gtest.h>

#include "pages/commands/testing/sim_core.h"
#include "core/logging/log.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"
#include "textops/hands_off.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

class InputSetupCommands : public ::testing::Test {
 protected:
  InputSetupCommands() : core_(std::filesystem::path(::testing::TempDir()) / "input-setup") {}
  ~InputSetupCommands() override { textops::HANDS_OFF.store(false); }

  Answer run(const std::string& name) {
    std::optional<Answer> answer;
    EXPECT_TRUE(core_.table->invoke(CommandCall{name, OrderedJson::object(), "main", [&](Answer a) { answer = std::move(a); }}));
    EXPECT_TRUE(answer) << name << " is synchronous";
    return answer.value_or(std::unexpected("no answer"));
  }
  bool manager_running() {
    const auto state = core_.shortcuts->vireth_keys();
    std::lock_guard lock(state->command_mutex);
    return state->command_sender && !state->command_sender->closed();
  }
  std::size_t records(std::string_view message) {
    std::size_t n = 0;
    for (const auto& r : capture_.records()) n += r.message == message;
    return n;
  }

  log::Capture capture_;
  testing::SimCore core_;
};

TEST_F(InputSetupCommands, TheKeyboardSimulatorNeedsAccessibilityAndIsMadeOnce) {
  auto& keys = *core_.sim.state().keys;
  keys.set_trusted(false);
  EXPECT_EQ(run("initialize_enigo"),
            Answer(std::unexpected(
                "Failed to initialize input system: the keyboard simulator could not be created: Accessibility permission is not granted")));
  EXPECT_EQ(core_.key_simulator.keyboard, nullptr) << "nothing is registered after a failure";

  keys.set_trusted(true);
  EXPECT_EQ(run("initialize_enigo"), Answer(OrderedJson()));
  EXPECT_EQ(core_.key_simulator.keyboard, &core_.sim.platform().keyboard());
  keys.set_trusted(false);
  EXPECT_EQ(run("initialize_enigo"), Answer(OrderedJson())) << "a second call only finds the simulator";

  textops::HANDS_OFF.store(true);
  EXPECT_EQ(run("initialize_enigo"), Answer(std::unexpected("hands off (headless self-test)")));
}

TEST_F(InputSetupCommands, ShortcutsAreSetUpOnceAndAnExitedListenerIsRestarted) {
  ASSERT_EQ(run("initialize_shortcuts"), Answer(OrderedJson()));
  EXPECT_TRUE(core_.shortcuts_marker.registered.load());
  ASSERT_TRUE(manager_running());
  EXPECT_EQ(records("vireth-keys shortcuts initialized"), 1u);

  ASSERT_EQ(run("initialize_shortcuts"), Answer(OrderedJson()));
  EXPECT_EQ(records("vireth-keys shortcuts initialized"), 1u) << "never set up again";
  EXPECT_EQ(records("vireth-keys: the manager thread had exited; restarting it"), 0u);

  ASSERT_TRUE(shortcut::shutdown_manager(*core_.shortcuts->vireth_keys()));
  ASSERT_FALSE(manager_running());
  ASSERT_EQ(run("initialize_shortcuts"), Answer(OrderedJson()));
  EXPECT_EQ(records("vireth-keys: the manager thread had exited; restarting it"), 1u);
  EXPECT_TRUE(manager_running());
}

TEST_F(InputSetupCommands, AKeyListenerThatCannotStartFallsBackAndSavesTheChoice) {
  core_.sim.state().keys->set_watch_error("no input devices");
  ASSERT_EQ(run("initialize_shortcuts"), Answer(OrderedJson()));
  EXPECT_EQ(core_.store->get_settings()->keyboard_implementation, settings::KeyboardImplementation::ShellShortcuts);
  EXPECT_TRUE(core_.shortcuts_marker.registered.load());
}

}  // namespace
}  // namespace vireth::commands
