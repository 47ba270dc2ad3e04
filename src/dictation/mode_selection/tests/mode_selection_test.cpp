// Tests of selecting a mode, the active-mode event and AI mode readiness.
#include <vector>

#include "core/settings/tests/store_fixture.h"
#include "core/machine_facts/machine_facts.h"
#include "core/app/overlay_state.h"
#include "platform/sim.h"
#include "dictation/mode_selection/mode_selection.h"

namespace vireth::utils {
namespace {

using settings::StoreTest;

struct Sent {
  std::string window, event;
  wire::OrderedJson payload;
};

class ModeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store = std::make_unique<settings::SettingsStore>(context());
    facts = std::make_unique<machine_facts::ComputerFacts>(sim.platform().machine(), "0.1.0");
    app = std::make_unique<app::AppHandle>(*store, *facts);
    app->event_sink = [this](std::string_view w, std::string_view e, const wire::OrderedJson& p) -> wire::Status {
      sent.push_back({std::string(w), std::string(e), p});
      return {};
    };
    app->mark_get_started_item = [this](app::GetStartedItem) { ++marked; };
    overlay::overlay_enabled = true;
  }

  platform::SimPlatform sim;
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<machine_facts::ComputerFacts> facts;
  std::unique_ptr<app::AppHandle> app;
  std::vector<Sent> sent;
  int marked = 0;
};

TEST_F(ModeTest, SelectingStoresNotifiesAndMarksOnlyAChange) {
  auto s = *store->get_settings();
  s.first_run_clean_pending = true;
  ASSERT_TRUE(store->write_settings(s).has_value());
  ASSERT_TRUE(set_selected_prompt(*app, "mode_email").has_value());
  EXPECT_EQ(store->get_settings()->post_process_selected_prompt_id, "mode_email");
  EXPECT_FALSE(store->get_settings()->first_run_clean_pending);
  EXPECT_EQ(marked, 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].window, "recording_overlay");
  EXPECT_EQ(sent[0].event, "active-mode");
  EXPECT_EQ(sent[0].payload, "Email");
  EXPECT_EQ(sent[1].window, "main");
  EXPECT_EQ(sent[1].event, "mode-selection-changed");
  EXPECT_EQ(sent[1].payload, "mode_email");

  sent.clear();
  ASSERT_TRUE(set_selected_prompt(*app, "mode_email").has_value());  // the same mode again
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(sent.size(), 2u);

  overlay::overlay_enabled = false;
  sent.clear();
  ASSERT_TRUE(set_selected_prompt(*app, "mode_raw").has_value());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "mode-selection-changed");
}

TEST_F(ModeTest, AnUnknownModeStoresNothing) {
  ASSERT_TRUE(store->get_settings().has_value());
  const auto before = inode();
  EXPECT_EQ(set_selected_prompt(*app, "mode_nope").error(), "Prompt with id 'mode_nope' not found");
  EXPECT_EQ(inode(), before);
  EXPECT_TRUE(sent.empty());
}

TEST_F(ModeTest, Readiness) {
  using llm_client::AiModeBlock;
  const auto base = *store->get_settings();
  struct Case {
    const char* what;
    std::function<void(settings::AppSettings&, app::AppHandle&, platform::SimState&)> setup;  // before first use
    std::string_view mode;
    std::optional<AiModeBlock> expected;
  };
  const std::vector<Case> cases = {
      {"raw needs nothing", [](auto&, auto&, auto&) {}, "mode_raw", std::nullopt},
      {"editor off", [](auto& s, auto&, auto&) { s.post_process_enabled = false; }, "mode_email", llm_client::OtherBlock{"off"}},
      {"too little memory", [](auto&, auto&, auto& m) { m.memory_bytes = std::uint64_t{4} << 30; }, "mode_email",
       llm_client::OtherBlock{"needs_memory"}},
      {"old macOS", [](auto&, auto&, auto& m) { m.os_family = platform::OsFamily::MacOS; m.os_version = "13.6.1"; },
       "mode_email", llm_client::OtherBlock{"unsupported"}},
      {"not downloaded", [](auto&, auto&, auto&) {}, "mode_email", llm_client::NotSetUp{}},
      {"downloading", [](auto&, auto& a, auto&) { a.editor_download_state = [](auto&) { return app::EditorDownloadState{true, 120, false, false}; }; },
       "mode_note", llm_client::Downloading{100}},
      {"predicted slow", [](auto&, auto& a, auto&) { a.editor_download_state = [](auto&) { return app::EditorDownloadState{false, 0, true, false}; }; },
       "mode_note", llm_client::TooSlow{}},
      {"slow but chosen", [](auto&, auto& a, auto&) { a.editor_download_state = [](auto&) { return app::EditorDownloadState{false, 0, true, true}; }; },
       "mode_note", llm_client::NotSetUp{}},
      {"installed", [](auto&, auto& a, auto&) { a.editor_model_installed = [] { return true; }; }, "mode_note", std::nullopt},
      {"another local model", [](auto& s, auto&, auto&) { s.post_process_models["ollama"] = "llama3"; }, "mode_note", std::nullopt},
      {"another model measured slow",
       [](auto& s, auto& a, auto&) {
         s.post_process_models["ollama"] = "llama3";
         s.ai_editor_speed = settings::EditorSpeed{80, a.facts().editor_speed_key("llama3")};
       },
       "mode_note", llm_client::TooSlow{}},
      {"no configuration", [](auto&, auto& a, auto&) { a.active_editor_config = [](auto&) { return std::nullopt; }; },
       "mode_note", llm_client::NotSetUp{}},
      {"another provider without a model",
       [](auto&, auto& a, auto&) { a.active_editor_config = [](auto&) { return app::EditorConfig{"lan", ""}; }; },
       "mode_note", llm_client::NotSetUp{}},
      {"another provider", [](auto&, auto& a, auto&) { a.active_editor_config = [](auto&) { return app::EditorConfig{"lan", "m"}; }; },
       "mode_note", std::nullopt},
  };
  for (const auto& c : cases) {
    platform::SimPlatform machine;
    machine_facts::ComputerFacts machine_facts(machine.platform().machine(), "0.1.0");
    app::AppHandle handle(*store, machine_facts);
    auto s = base;
    c.setup(s, handle, machine.state());
    EXPECT_EQ(ai_mode_readiness(handle, s, c.mode), c.expected) << c.what;
  }
}

TEST_F(ModeTest, CleanNeedsTheEditorOnlyAfterTheFirstRun) {
  auto s = *store->get_settings();
  EXPECT_FALSE(clean_mode_needs_editor(*app));  // first run not done
  s.first_run_step = settings::FirstRunStep::Done;
  ASSERT_TRUE(store->write_settings(s).has_value());
  EXPECT_TRUE(clean_mode_needs_editor(*app));
  app->editor_model_installed = [] { return true; };
  EXPECT_FALSE(clean_mode_needs_editor(*app));
}

}  // namespace
}  // namespace vireth::utils
