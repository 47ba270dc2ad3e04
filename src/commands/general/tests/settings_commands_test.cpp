// The settings commands on the core over the simulated platform: the key each writes, the
// "settings-changed" events, refusals that write nothing, and no lost concurrent key.
#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/testing/sim_core.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

class SettingsCommands : public ::testing::Test {
 protected:
  SettingsCommands() : core_(fs::path(::testing::TempDir()) / "settings-commands") {}

  Answer call(const std::string& name, OrderedJson arguments) {
    std::promise<Answer> answer;
    EXPECT_TRUE(core_.table->invoke(CommandCall{name, std::move(arguments), "main", [&](Answer a) { answer.set_value(std::move(a)); }}))
        << name;
    return answer.get_future().get();
  }
  OrderedJson stored(std::string_view key) { return settings::encode_page(*core_.store->get_settings())[std::string(key)]; }
  std::string store_bytes() {
    std::ifstream in(core_.store->file(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  testing::SimCore core_;
};

TEST_F(SettingsCommands, EachSwitchWritesItsKeyAndOnlyTheMarkedOnesEmit) {
  const struct {
    const char* command;
    const char* key;
    bool emits;
  } cases[] = {
      {"change_ptt_setting", "push_to_talk", false},
      {"change_audio_feedback_setting", "audio_feedback", false},
      {"change_start_hidden_setting", "start_hidden", true},
      {"change_translate_to_english_setting", "translate_to_english", false},
      {"change_debug_mode_setting", "debug_mode", true},
      {"change_auto_submit_setting", "auto_submit", false},
      {"change_experimental_enabled_setting", "experimental_enabled", false},
      {"change_mute_while_recording_setting", "mute_while_recording", false},
      {"change_append_trailing_space_setting", "append_trailing_space", false},
      {"change_lazy_stream_close_setting", "lazy_stream_close", false},
      {"change_vad_enabled_setting", "vad_enabled", false},
      {"change_update_checks_setting", "update_checks_enabled", true},
      {"change_show_whats_new_on_update_setting", "show_whats_new_on_update", true},
      {"change_weekly_recap_enabled_setting", "weekly_recap_enabled", true},
      {"change_format_numbers_as_digits_setting", "format_numbers_as_digits", true},
      {"change_keep_answers_in_history_setting", "keep_answers_in_history", false},
      {"change_screen_reading_enabled_setting", "screen_reading_enabled", false},
      {"change_screen_auto_scroll_setting", "screen_auto_scroll", false},
      {"change_voice_natural_setting", "voice_natural", false},
  };
  for (const auto& c : cases) {
    for (const bool value : {true, false}) {
      core_.heard->clear();
      const auto before = settings::encode_page(*core_.store->get_settings());
      EXPECT_EQ(call(c.command, {{"enabled", value}}), Answer(OrderedJson())) << c.command;
      auto expected = before;
      expected[c.key] = value;
      EXPECT_EQ(settings::encode_page(*core_.store->get_settings()), expected) << c.command << ": only its key changes";
      const auto events = core_.heard->events();
      if (c.emits) {
        ASSERT_EQ(events.size(), 1u) << c.command;
        EXPECT_EQ(events[0].name, "settings-changed");
        EXPECT_EQ(events[0].payload, (OrderedJson{{"setting", c.key}, {"value", value}}));
        EXPECT_FALSE(events[0].window.has_value()) << "sent to every window";
      } else {
        EXPECT_TRUE(events.empty()) << c.command;
      }
    }
    const auto bytes = store_bytes();
    core_.heard->clear();
    for (const auto& refused : {OrderedJson::object(), OrderedJson{{"enabled", "true"}}, OrderedJson{{"Enabled", true}}}) {
      EXPECT_FALSE(call(c.command, refused).has_value()) << c.command << " " << refused.dump();
    }
    EXPECT_EQ(store_bytes(), bytes) << c.command << ": a refused call writes nothing";
    EXPECT_TRUE(core_.heard->events().empty()) << c.command;
  }
}

TEST_F(SettingsCommands, AMissingArgumentIsTheBridgesMessage) {
  EXPECT_EQ(call("change_ptt_setting", OrderedJson::object()),
            Answer(std::unexpected(std::string("invalid args `enabled` for command `change_ptt_setting`: command "
                                               "change_ptt_setting missing required key enabled"))));
}

// Commands from several threads beside the pipeline's writes of another key: no write is lost.
TEST_F(SettingsCommands, NoConcurrentKeyIsLost) {
  constexpr int kCounts = 150;
  std::atomic<bool> failed{false};
  {
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      for (int i = 0; i < kCounts; ++i) {
        if (!core_.store->update_settings([](settings::AppSettings& s) {
              ++s.editor_reminder_dictations;
              return true;
            }))
          failed = true;
      }
    });
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) {
          if (!call(t % 2 ? "change_ptt_setting" : "change_debug_mode_setting", {{"enabled", i % 2 == 0}})) failed = true;
        }
      });
    }
  }
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(core_.store->get_settings()->editor_reminder_dictations, static_cast<std::uint32_t>(kCounts));
}

}  // namespace
}  // namespace vireth::commands
