// Tests of the document editor's reading switch on a simulated browser.
#include <gtest/gtest.h>

#include <filesystem>

#include "learning/text_range/tests/field_rig.h"
#include "learning/docs_reader/docs_reader.h"
#include "learning/user_input/user_input.h"
#include "core/logging/log.h"
#include "textops/sent_input.h"

namespace vireth::docs_reader {
namespace {

using namespace std::chrono_literals;
using text_range::browser_json;

constexpr std::u16string_view kTyped = u"the meeting moved to noon";

// A document whose focused group cannot be read; `focus_id` is the focused element's DOM id.
std::string docs_app(const std::string& url, const std::string& focus_id = "") {
  return browser_json(url, R"({"role": "AXGroup", "focused": true, "attributes": {"AXDOMIdentifier": ")" + focus_id + R"("}})");
}

struct DocsRig : text_range::FieldRig {
  std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                              ("docs-reader-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  settings::SettingsStore store{settings::StoreContext{dir, {}, 1, nullptr}};
  std::unique_ptr<platform::Keyboard> keyboard = platform::sim_keyboard_service(sim.state().desktop);
  textops::KeySimulatorSlot slot{.mutex = {}, .keyboard = keyboard.get()};
  std::atomic<bool> braille_stopped{false};
  std::function<void()> after_press = [] {};
  DocsReader reader{desktop(), sim.platform().key_listener(), clock, store, &slot,
                    [this](std::function<void()> task) {
                      task();
                      after_press();
                      return true;
                    },
                    &braille_stopped};

  DocsRig() { std::filesystem::remove_all(dir); }
  std::vector<std::string> keys() {
    return sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
  settings::EditorState docs() { return store.get_settings()->docs_reader.docs; }
  void set_failed(std::uint8_t failed) {
    auto s = *store.get_settings();
    s.docs_reader.docs.failed = failed;
    ASSERT_TRUE(store.write_settings(s).has_value());
  }
  // Adds the editor's accessibility menu to the page (the screen reader support is on).
  void show_menu() {
    sim.state().desktop->edit([](platform::SimDesktopState& s) {
      auto& app = s.apps.front();
      platform::SimNode menu;
      menu.strings["AXDOMIdentifier"] = "docs-screenreader-menu";
      menu.parent = 2;
      app.nodes.push_back(menu);
      app.nodes[2].children.push_back(static_cast<int>(app.nodes.size() - 1));
    });
  }
};

const std::vector<std::string> kScreenReaderPress = {"press Command", "press Option", "click key 6", "release Option",
                                                     "release Command"};

bool logged(const log::Capture& capture, std::string_view part) {
  for (const auto& r : capture.records(kLogTarget)) {
    if (r.message.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(DocsReader, OtherPagesPressNothing) {
  const struct {
    const char* url;
    DocsStepResult result;
  } cases[] = {
      {"https://docs.google.com/spreadsheets/d/1/edit", DocsStepResult::Unchanged},
      {"https://docs.google.com/presentation/d/1/edit", DocsStepResult::Unchanged},
      {"https://example.org/", DocsStepResult::NotAnEditor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    DocsRig rig;
    rig.add(docs_app(c.url));
    log::Capture capture;
    EXPECT_EQ(docs_reader_step(rig.reader, kTyped), c.result);
    EXPECT_TRUE(rig.keys().empty());
    EXPECT_FALSE(logged(capture, "support"));
  }
}

TEST(DocsReader, TwoUnconfirmedPressesEndThePressing) {
  DocsRig rig;
  rig.add(docs_app("https://docs.google.com/document/d/1/edit"));
  log::Capture capture;
  EXPECT_EQ(docs_reader_step(rig.reader, kTyped), DocsStepResult::Unchanged);  // pressed, never confirmed
  EXPECT_EQ(rig.keys(), kScreenReaderPress);
  EXPECT_EQ(rig.docs().failed, 1);
  EXPECT_TRUE(logged(capture, "Docs reading: menu shown Some(false), the typed text in the field None: support Some(false)"));
  EXPECT_TRUE(logged(capture, "Docs reading: Docs screen reader support pressed once, not confirmed"));

  rig.set_failed(2);
  capture.clear();
  rig.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
  EXPECT_EQ(docs_reader_step(rig.reader, kTyped), DocsStepResult::Unchanged);
  EXPECT_TRUE(rig.keys().empty());
  EXPECT_TRUE(logged(capture, "support Some(false)"));  // the support line is still logged
  EXPECT_EQ(rig.docs().failed, 2);

  rig.set_failed(255);
  remember_switch(rig.reader, SwitchPress::NotConfirmed, "screen reader support");
  EXPECT_EQ(rig.docs().failed, 255);
}

TEST(DocsReader, HeldModifierIsReleased) {
  DocsRig rig;
  rig.add(docs_app("https://docs.google.com/document/d/1/edit"));
  rig.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.user_held.option = true; });
  log::Capture capture;
  EXPECT_TRUE(press_editor_shortcut(rig.reader, 'z'));
  auto expected = kScreenReaderPress;
  expected.insert(expected.end(), {"release key 58", "release key 61"});
  EXPECT_EQ(rig.keys(), expected);
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget,
                               "Docs reading: 1 modifier key(s) still held after the shortcut; released"));
  EXPECT_FALSE(rig.keyboard->held_modifiers().any());
  EXPECT_TRUE(textops::last_sent_input_at().has_value());
}

TEST(DocsReader, PressFailuresSendNothingCounted) {
  DocsRig rig;
  rig.add(docs_app("https://docs.google.com/document/d/1/edit"));
  rig.slot.keyboard = nullptr;  // the keyboard simulator was never created
  EXPECT_EQ(docs_reader_step(rig.reader, kTyped), DocsStepResult::Unchanged);
  EXPECT_EQ(rig.docs().failed, 0);

  DocsRig typing;  // the user keeps typing: the pause wait gives up after 4 whole seconds
  typing.add(docs_app("https://docs.google.com/document/d/1/edit"));
  typing.sim.state().keys->set_seconds_since_input(0.1);
  const auto started = typing.clock.now();
  EXPECT_EQ(turn_on_screen_reader(typing.reader, true, 40, kTyped), SwitchPress::NothingSent);
  EXPECT_GE(typing.clock.now() - started, 4s);
  EXPECT_LT(typing.clock.now() - started, 5s);
  EXPECT_TRUE(typing.keys().empty());

  DocsRig no_main;  // the main thread does not take the task
  no_main.add(docs_app("https://docs.google.com/document/d/1/edit"));
  no_main.reader.run_on_main = [](std::function<void()>) { return false; };
  EXPECT_FALSE(press_editor_shortcut(no_main.reader, 'z'));
  EXPECT_TRUE(no_main.keys().empty());
}

TEST(DocsReader, ConfirmedScreenReaderWithoutTheDescendant) {
  DocsRig rig;
  rig.add(docs_app("https://docs.google.com/document/d/1/edit"));
  rig.after_press = [&] { rig.show_menu(); };
  EXPECT_EQ(docs_reader_step(rig.reader, kTyped), DocsStepResult::TurnedOn);
  EXPECT_EQ(rig.keys(), kScreenReaderPress);  // no braille press
  EXPECT_TRUE(rig.docs().turned_on);
  EXPECT_EQ(rig.docs().failed, 0);
}

TEST(DocsReader, BraillePressThatHidesOthersIsRepaired) {
  DocsRig rig;
  rig.add(docs_app("https://docs.google.com/document/d/1/edit", "docs-texteventtarget-descendant"));
  for (int pid : {51, 52, 53}) rig.add(R"({"pid": )" + std::to_string(pid) + R"(, "app_id": "other", "hidden": false})");
  rig.after_press = [&] {
    rig.sim.state().desktop->edit([](platform::SimDesktopState& s) {
      for (std::size_t i = 1; i < s.apps.size(); ++i) s.apps[i].hidden = true;
    });
  };
  log::Capture capture;
  EXPECT_EQ(docs_reader_step(rig.reader, kTyped), DocsStepResult::Unchanged);  // only the braille step ran
  EXPECT_EQ(rig.keys(), (std::vector<std::string>{"press Command", "press Option", "click key 4", "release Option",
                                                  "release Command"}));
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget,
                               "Docs reading: the braille press acted outside Docs (3 app(s) shown again, front app "
                               "changed: false); braille step stopped"));
  EXPECT_EQ(rig.desktop().visible_window_pids().size(), 4u);
  EXPECT_TRUE(rig.braille_stopped);
  EXPECT_EQ(rig.docs().failed, 0);
  rig.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
  EXPECT_EQ(turn_on_braille(rig.reader, true, 40, kTyped), SwitchPress::NothingSent);
  EXPECT_TRUE(rig.keys().empty());
}

}  // namespace
}  // namespace vireth::docs_reader
