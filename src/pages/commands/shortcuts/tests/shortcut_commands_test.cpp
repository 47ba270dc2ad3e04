// The shortcut, binding and mode commands through the command table, on the core over the
// simulated platform with the real shortcut back ends and settings store.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "pages/commands/testing/sim_core.h"
#include "core/app/overlay_state.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"
#include "shortcuts/shortcut/bindings/tests/coordinator_inbox.h"
#include "shortcuts/shortcut/hotkey.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;
using namespace std::chrono_literals;

class ShortcutCommands : public ::testing::Test {
 protected:
  ShortcutCommands() : core_(fs::path(::testing::TempDir()) / "shortcut-commands") {
    core_.shortcuts->set_coordinator(inbox_.coordinator());
  }

  Answer call(const std::string& name, OrderedJson arguments = OrderedJson::object()) { return core_.call(name, std::move(arguments)); }
  settings::AppSettings stored() { return *core_.store->get_settings(); }
  // Ctrl+Option+D on the simulated keyboard, pressed and let go.
  void press_ctrl_option_d() {
    core_.sim.state().keys->chord(shortcut::mods::CTRL_LEFT | shortcut::mods::OPT_LEFT, static_cast<std::uint8_t>(shortcut::Key::D));
  }
  std::optional<coordinator::InputMessage> next_request(std::chrono::milliseconds wait = 30s) { return inbox_.next(wait); }

  shortcut::testing::CoordinatorInbox inbox_;
  testing::SimCore core_;
};

TEST_F(ShortcutCommands, ABindingChangedSuspendedResumedAndResetThroughTheBackEndInUse) {
  ASSERT_EQ(call("initialize_shortcuts"), Answer(OrderedJson()));
  const auto changed = call("change_binding", {{"id", "transcribe"}, {"binding", "ctrl+option+d"}});
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ((*changed)["success"], true) << changed->dump();
  EXPECT_EQ((*changed)["binding"]["current_binding"], "ctrl+option+d");
  EXPECT_TRUE((*changed)["error"].is_null());
  EXPECT_EQ(stored().bindings.at("transcribe").current_binding, "ctrl+option+d");
  press_ctrl_option_d();
  auto press = next_request();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->binding_id, "transcribe");
  EXPECT_TRUE(press->is_pressed);
  ASSERT_TRUE(next_request());  // the release

  ASSERT_EQ(call("suspend_binding", {{"id", "transcribe"}}), Answer(OrderedJson()));
  press_ctrl_option_d();
  EXPECT_FALSE(next_request(300ms)) << "a suspended binding does not fire";
  ASSERT_EQ(call("resume_binding", {{"id", "transcribe"}}), Answer(OrderedJson()));
  press_ctrl_option_d();
  press = next_request();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->binding_id, "transcribe");
  ASSERT_TRUE(next_request());

  const auto reset = call("reset_binding", {{"id", "transcribe"}});
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ((*reset)["success"], true);
  const auto default_binding = stored().bindings.at("transcribe").default_binding;
  EXPECT_EQ((*reset)["binding"]["current_binding"], default_binding);
  EXPECT_EQ(stored().bindings.at("transcribe").current_binding, default_binding);
  press_ctrl_option_d();
  EXPECT_FALSE(next_request(300ms)) << "the old combination is no longer registered";

  EXPECT_EQ(call("change_binding", {{"id", "transcribe"}, {"binding", "  "}}), Answer(std::unexpected("Binding cannot be empty")));
}

TEST_F(ShortcutCommands, KeyRecordingSendsTheKeysToTheCallingWindow) {
  ASSERT_EQ(call("initialize_shortcuts"), Answer(OrderedJson()));
  ASSERT_EQ(call("start_vireth_keys_recording", {{"bindingId", "transcribe"}}), Answer(OrderedJson()));
  press_ctrl_option_d();
  ASSERT_TRUE(core_.heard->wait_for("vireth-keys-event", 1, 10s));
  EXPECT_EQ(core_.heard->named("vireth-keys-event").front().window, "main");
  ASSERT_EQ(call("stop_vireth_keys_recording"), Answer(OrderedJson()));
}

TEST_F(ShortcutCommands, ArgumentsAreDecodedByTheirCamelCaseKeysBeforeAnythingChanges) {
  const auto before = core_.store_bytes();
  const struct {
    const char* command;
    OrderedJson arguments;
    const char* key;
    std::string cause;
  } cases[] = {
      {"start_vireth_keys_recording", {{"binding_id", "transcribe"}}, "bindingId",
       "command start_vireth_keys_recording missing required key bindingId"},
      {"change_binding", {{"id", "transcribe"}}, "binding", "command change_binding missing required key binding"},
      {"change_binding", {{"id", 7}, {"binding", "ctrl+option+d"}}, "id", "invalid type: integer `7`, expected a string"},
      {"reset_binding", OrderedJson::array({"transcribe"}), "id", "command reset_binding missing required key id"},
      {"add_post_process_prompt", {{"name", "Mine"}}, "prompt", "command add_post_process_prompt missing required key prompt"},
      {"update_post_process_prompt", {{"id", "x"}, {"name", "n"}, {"prompt", nullptr}}, "prompt",
       "invalid type: unit value, expected a string"},
      {"mark_talk_tip_shown", {{"code", "hold"}, {"day", "3"}}, "day", "invalid type: string \"3\", expected i64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.arguments),
              Answer(std::unexpected(std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " + c.cause)))
        << c.command << " " << c.arguments.dump();
  }
  EXPECT_EQ(core_.store_bytes(), before);
}

TEST_F(ShortcutCommands, ModesAreAddedRenamedAndDeletedInTheSettings) {
  const auto added = call("add_post_process_prompt", {{"name", "Letters"}, {"prompt", "Write it as a letter."}});
  ASSERT_TRUE(added) << added.error();
  const auto id = (*added)["id"].get<std::string>();
  EXPECT_TRUE(id.starts_with("prompt_")) << id;
  EXPECT_EQ(*added, (OrderedJson{{"id", id}, {"name", "Letters"}, {"prompt", "Write it as a letter."}, {"is_builtin", false},
                                 {"uses_llm", true}}));
  const auto find = [&](const std::string& wanted) -> std::optional<settings::LLMPrompt> {
    for (const auto& p : stored().post_process_prompts) {
      if (p.id == wanted) return p;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(find(id));

  EXPECT_EQ(call("update_post_process_prompt", {{"id", id}, {"name", "Mail"}, {"prompt", "As an e-mail."}}), Answer(OrderedJson()));
  EXPECT_EQ(find(id)->name, "Mail");
  EXPECT_EQ(find(id)->prompt, "As an e-mail.");
  for (const char* command : {"update_post_process_prompt", "delete_post_process_prompt"}) {
    EXPECT_EQ(call(command, {{"id", "nope"}, {"name", "n"}, {"prompt", "p"}}), Answer(std::unexpected("Prompt with id 'nope' not found")))
        << command;
  }
  EXPECT_EQ(call("delete_post_process_prompt", {{"id", id}}), Answer(OrderedJson()));
  EXPECT_FALSE(find(id));
}

// A built-in mode keeps its name and text and cannot be deleted; an unknown id is refused; none
// of them saves anything. Unchanged, a built-in mode's update succeeds.
TEST_F(ShortcutCommands, ModeRefusalsSaveNothing) {
  const auto builtin = stored().post_process_prompts.front();
  ASSERT_TRUE(builtin.is_builtin) << builtin.id;
  const auto before = core_.store_bytes();
  const struct {
    const char* command;
    OrderedJson arguments;
    const char* error;
  } cases[] = {
      {"update_post_process_prompt", {{"id", "nope"}, {"name", "a"}, {"prompt", "b"}}, "Prompt with id 'nope' not found"},
      {"update_post_process_prompt", {{"id", builtin.id}, {"name", "x"}, {"prompt", builtin.prompt}}, "Built-in modes cannot be renamed"},
      {"update_post_process_prompt", {{"id", builtin.id}, {"name", builtin.name}, {"prompt", "x"}},
       "Built-in mode instructions cannot be edited"},
      {"delete_post_process_prompt", {{"id", builtin.id}}, "Built-in modes cannot be deleted"},
      {"delete_post_process_prompt", {{"id", "nope"}}, "Prompt with id 'nope' not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.arguments), Answer(std::unexpected(std::string(c.error)))) << c.arguments.dump();
  }
  EXPECT_EQ(core_.store_bytes(), before);
  EXPECT_EQ(call("update_post_process_prompt", {{"id", builtin.id}, {"name", builtin.name}, {"prompt", builtin.prompt}}),
            Answer(OrderedJson()));
}

// Deleting the selected mode selects the default mode, tells the overlay and warms the editor up.
TEST_F(ShortcutCommands, DeletingTheSelectedModeSelectsTheDefault) {
  overlay::overlay_enabled = true;
  int warms = 0;
  core_.handle->warm_ai_editor_for_mode = [&] { ++warms; };
  const auto prompts = stored().post_process_prompts;
  ASSERT_TRUE(std::any_of(prompts.begin(), prompts.end(),
                          [](const settings::LLMPrompt& p) { return p.id == "default_improve_transcriptions"; }));
  const auto added = call("add_post_process_prompt", {{"name", "Mine"}, {"prompt", "Fix it"}});
  ASSERT_TRUE(added) << added.error();
  const auto id = (*added)["id"].get<std::string>();
  ASSERT_EQ(call("set_post_process_selected_prompt", {{"id", id}}), Answer(OrderedJson()));
  const auto warmed = warms;
  core_.heard->clear();
  ASSERT_EQ(call("delete_post_process_prompt", {{"id", id}}), Answer(OrderedJson()));
  EXPECT_EQ(stored().post_process_selected_prompt_id, "default_improve_transcriptions");
  EXPECT_EQ(warms, warmed + 1);
  EXPECT_EQ(core_.heard->count("active-mode"), 1u) << "the overlay is told the active mode";
}

// The typing tools offered are "auto" and the tools an executable file on the search path stands
// for, in the settings' order, whatever the order of the folders; a file that cannot be run, a
// folder of the tool's name and a relative folder (the working folder) offer none.
TEST_F(ShortcutCommands, TypingToolsOfferedAreAutoAndTheToolsOnThePath) {
  const fs::path root = fs::path(::testing::TempDir()) / "typing-tools";
  fs::remove_all(root);
  const auto make = [&](const std::string& file, fs::perms perms) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << "#!/bin/sh\n";
    fs::permissions(root / file, perms);
  };
  make("a/ydotool", fs::perms::owner_all);
  make("a/xdotool", fs::perms::owner_read | fs::perms::owner_write);
  make("b/wtype", fs::perms::owner_all);
  make("b/kwtype.sh", fs::perms::owner_all);
  fs::create_directories(root / "c" / "dotool");
  make("rel/kwtype", fs::perms::owner_all);
  const struct {
    std::string path;
    OrderedJson offered;
  } cases[] = {
      {(root / "empty").string(), OrderedJson::array({"auto"})},
      {"", OrderedJson::array({"auto"})},
      {(root / "a").string() + ":" + (root / "b").string(), OrderedJson::array({"auto", "wtype", "ydotool"})},
      {(root / "c").string() + "::" + (root / "b").string(), OrderedJson::array({"auto", "wtype"})},
      {fs::relative(root / "rel").string() + ":" + (root / "a").string(), OrderedJson::array({"auto", "ydotool"})},
  };
  const char* path = std::getenv("PATH");
  const std::string kept = path ? path : "";
  for (const auto& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(call("get_available_typing_tools"), Answer(c.offered)) << c.path;
  }
  setenv("PATH", kept.c_str(), 1);
}

TEST_F(ShortcutCommands, PlainAnswersTipsAndTheSupportGuide) {
  EXPECT_EQ(call("get_keyboard_implementation"), Answer(OrderedJson("vireth_keys")));
  ASSERT_TRUE(core_.store->update_settings([](settings::AppSettings& s) {
    s.keyboard_implementation = settings::KeyboardImplementation::ShellShortcuts;
    return true;
  }));
  EXPECT_EQ(call("get_keyboard_implementation"), Answer(OrderedJson("tauri")));
  const auto offer = call("get_available_accelerators");
  ASSERT_TRUE(offer);
  EXPECT_EQ((*offer)["transcribe"], OrderedJson::array({"auto", "cpu", "gpu"}));
  EXPECT_EQ((*offer)["ort"], OrderedJson::array({"cpu"}));

  EXPECT_EQ(call("mark_talk_tip_shown", {{"code", "hold_to_talk"}, {"day", 20000}}), Answer(OrderedJson()));
  EXPECT_EQ(stored().talk_tips_shown, std::vector<std::string>{"hold_to_talk"});
  EXPECT_EQ(stored().talk_tip_last_day, 20000);
  EXPECT_EQ(call("mark_talk_tip_shown", {{"code", "hold_to_talk"}, {"day", 20001}}), Answer(OrderedJson()));
  EXPECT_EQ(stored().talk_tips_shown, std::vector<std::string>{"hold_to_talk"}) << "a tip is listed once";
  EXPECT_EQ(stored().talk_tip_last_day, 20001);

  // The guide hides the overlay unless a dictation owns it, and always shows the main window.
  int hides = 0, shown = 0;
  core_.shortcuts->hide_overlay = [&](std::uint64_t) { ++hides; };
  core_.shortcuts->show_main_window = [&] { ++shown; };
  overlay::overlay_state().dictation_owns = true;
  EXPECT_EQ(call("open_support_guide"), Answer(OrderedJson()));
  EXPECT_EQ(hides, 0) << "the dictation keeps its overlay";
  overlay::overlay_state().dictation_owns = false;
  EXPECT_EQ(call("open_support_guide"), Answer(OrderedJson()));
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(shown, 2);
  const auto guide = core_.heard->named("open-support-guide");
  ASSERT_EQ(guide.size(), 2u);
  EXPECT_EQ(guide[0].window, "main");
  EXPECT_TRUE(guide[0].payload.is_null());
}

}  // namespace
}  // namespace vireth::commands
