// Level events: the overlay flag, the first-run page's rate limit, the first-sound stamp and the
// tray bucket.
#include "audio/audio_manager/mic_level.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/audio_manager/tests/manager_fixture.h"
#include "core/app/overlay_state.h"

namespace vireth::audio::testing {
namespace {

using MicLevel = ManagerTest;

TEST(TrayBucket, Thresholds) {
  const std::vector<std::pair<float, int>> cases = {{0.0f, 0}, {0.279f, 0}, {0.28f, 1}, {0.4f, 2},
                                                    {0.5f, 3}, {0.69f, 4},  {0.70f, 5}, {1.0f, 5}};
  for (auto [mean, bucket] : cases) EXPECT_EQ(tray_bucket(mean), bucket) << mean;
}

TEST_F(MicLevel, OverlayAndFirstRunEvents) {
  overlay::overlay_enabled.store(false);
  first_run_try_active.store(false);
  emit_mic_level(*app_, std::vector<float>(16, 0.5f));
  EXPECT_TRUE(events("mic-level").empty());
  EXPECT_EQ(tray_level_bucket.load(), 3);
  overlay::overlay_enabled.store(true);
  emit_mic_level(*app_, std::vector<float>(16, 0.8f));
  ASSERT_EQ(events("mic-level").size(), 1u);
  EXPECT_EQ(events("mic-level")[0].window, "recording_overlay");
  EXPECT_EQ(events("mic-level")[0].payload.size(), 16u);
  EXPECT_EQ(tray_level_bucket.load(), 5);

  // Spectra every 21 ms: never two first-run events within 30 ms, the first at once.
  first_run_try_active.store(true);
  last_first_run_level_ms.store(0);
  for (int i = 0; i < 10; ++i) {
    emit_mic_level(*app_, std::vector<float>(16, 0.1f));
    std::this_thread::sleep_for(21ms);
  }
  const auto sent_events = events("first-run-try-level");
  const auto sent = sent_events.size();
  EXPECT_GE(sent, 3u);
  EXPECT_LT(sent, 10u);
  for (std::size_t i = 1; i < sent; ++i) EXPECT_GE(sent_events[i].at - sent_events[i - 1].at, 28ms) << i;
  EXPECT_EQ(sent_events[0].window, "main");
  emit_mic_level(*app_, {});
  EXPECT_EQ(events("first-run-try-level").size(), sent) << "an empty spectrum sends no first-run event";
  first_run_try_active.store(false);
  overlay::overlay_enabled.store(false);
}

TEST_F(MicLevel, OnlyTheFirstSpectrumAfterAnOpenIsStamped) {
  stream_open_stamp.store(5);
  first_spectrum_stamp.store(0);
  emit_mic_level(*app_, std::vector<float>(16, 0.1f));
  const auto first = first_spectrum_stamp.load();
  EXPECT_GT(first, 5u);
  EXPECT_EQ(stream_open_stamp.load(), 0u);
  std::this_thread::sleep_for(2ms);
  emit_mic_level(*app_, std::vector<float>(16, 0.1f));
  EXPECT_EQ(first_spectrum_stamp.load(), first);
}

}  // namespace
}  // namespace vireth::audio::testing
