// Tests of the editor speed test and the editor notice counter.
#include <chrono>

#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"
#include "core/settings/editor_notice.h"
#include "core/settings/editor_speed.h"
#include "store_fixture.h"

namespace vireth::settings {
namespace {

TEST(EditorSpeed, SlowOnlyForThisKeyAboveTheLimit) {
  platform::SimPlatform sim;
  machine_facts::ComputerFacts facts(sim.platform().machine(), "0.1.0");
  const auto key = facts.editor_speed_key("gemma4:e2b-it-qat");
  const struct {
    std::optional<EditorSpeed> speed;
    bool anyway;
    bool slow;
  } cases[] = {{EditorSpeed{60.0, key}, false, false},
               {EditorSpeed{60.01, key}, false, true},
               {EditorSpeed{60.01, key}, true, false},
               {EditorSpeed{90, "0.0.9 " + key.substr(6)}, false, false},
               {std::nullopt, false, false}};
  for (const auto& c : cases) {
    AppSettings s;
    s.ai_editor_speed = c.speed;
    s.ai_editing_on_slow_computers = c.anyway;
    EXPECT_EQ(editor_measured_slow(s, "gemma4:e2b-it-qat", facts), c.slow);
  }
}

TEST_F(StoreTest, EditorNoticeCountStopsAtItsLargestValue) {
  SettingsStore store(context());
  auto s = *store.get_settings();
  s.editor_notice_shown = 4294967295u;
  ASSERT_TRUE(store.write_settings(s).has_value());
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  note_editor_notice_shown(store);
  const auto after = *store.get_settings();
  EXPECT_EQ(after.editor_notice_shown, 4294967295u);
  ASSERT_TRUE(after.editor_notice_last_shown_at.has_value());
  EXPECT_GE(*after.editor_notice_last_shown_at, before);
  s.editor_notice_shown = 2;
  ASSERT_TRUE(store.write_settings(s).has_value());
  note_editor_notice_shown(store);
  EXPECT_EQ(stored()["editor_notice_shown"], 3);
}

}  // namespace
}  // namespace vireth::settings
