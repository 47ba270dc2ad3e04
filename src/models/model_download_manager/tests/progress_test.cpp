// Tests of the progress tracker under a hand-driven clock, the stable median, the content-range
// rule and file digests.
#include <fstream>

#include <gtest/gtest.h>

#include "models/model_download_manager/content_range.h"
#include "models/model_download_manager/progress.h"
#include "models/model_download_manager/sha256.h"

namespace vireth::model_download {
namespace {

using namespace std::chrono_literals;

struct Tracked {
  runtime::ManualClock clock;
  std::vector<ModelDownloadProgress> published;
  DownloadProgressTracker tracker{clock, 1'000'000, 250ms, [this](const ModelDownloadProgress& p) { published.push_back(p); }};
};

SpeedSamples samples(std::initializer_list<double> speeds) {
  SpeedSamples s;
  double t = 0;
  for (double v : speeds) s.emplace_back(t += 2, v);
  return s;
}

TEST(StableMedian, NeedsFiveSamplesWithinAFactorOfThree) {
  const struct {
    SpeedSamples s;
    std::optional<double> median;
  } cases[] = {{samples({10, 10, 10, 10}), std::nullopt},
               {samples({10, 20, 30, 15, 25}), 20.0},
               {samples({10, 20, 30, 15, 25, 12}), 17.5},
               {samples({10, 20, 31, 15, 25}), std::nullopt},
               {samples({0, 20, 30, 15, 25}), std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(stable_median_speed(c.s), c.median);
}

TEST(ProgressTracker, SpeedOverTwoSecondsAndThrottledPublications) {
  Tracked t;
  t.tracker.state = DownloadState::Downloading;
  t.tracker.tracker_tick(false);
  ASSERT_EQ(t.published.size(), 1u);
  EXPECT_EQ(t.published[0].speed_bps, 0u);  // one sample
  // Unforced ticks 100 ms apart publish at most every 250 ms.
  for (int i = 1; i <= 10; ++i) {
    t.clock.advance(100ms);
    t.tracker.bytes_received += 1000;
    t.tracker.tracker_tick(false);
  }
  EXPECT_EQ(t.published.size(), 1u + 3u);  // at 300, 600 and 900 ms
  EXPECT_EQ(t.published.back().speed_bps, 10000u);
  t.tracker.tracker_tick(true);
  EXPECT_EQ(t.published.size(), 5u);
  // Bytes received going down, or no time between the window's ends, give 0.
  t.tracker.bytes_received = 0;
  t.tracker.tracker_tick(true);
  EXPECT_EQ(t.published.back().speed_bps, 0u);
}

TEST(ProgressTracker, EtaOnlyWhileDownloadingOnceTheMedianIsStable) {
  Tracked t;
  t.tracker.state = DownloadState::Downloading;
  for (int s = 0; s <= 8; ++s) {
    t.tracker.bytes_received = static_cast<std::uint64_t>(s) * 10'000;
    t.tracker.bytes_done = t.tracker.bytes_received;
    t.tracker.tracker_tick(true);
    if (s < 8) {
      EXPECT_EQ(t.published.back().eta_seconds, std::nullopt) << s;  // fewer than five median samples
      t.clock.advance(1s);
    }
  }
  // Median samples at 0 (speed 0), 2, 4, 6, 8 s: the first is 0, so not stable yet.
  EXPECT_EQ(t.published.back().eta_seconds, std::nullopt);
  for (int s = 9; s <= 10; ++s) {
    t.clock.advance(1s);
    t.tracker.bytes_received = static_cast<std::uint64_t>(s) * 10'000;
    t.tracker.bytes_done = t.tracker.bytes_received;
    t.tracker.tracker_tick(true);
  }
  EXPECT_EQ(t.published.back().eta_seconds, std::nullopt);  // the 0 sample is still within 60 s
  t.clock.advance(60s);
  t.tracker.bytes_received += 600'000;
  t.tracker.bytes_done = 700'000;
  for (int i = 0; i < 5; ++i) {
    t.clock.advance(2s);
    t.tracker.bytes_received += 20'000;
    t.tracker.tracker_tick(true);
  }
  ASSERT_TRUE(t.published.back().eta_seconds);
  EXPECT_EQ(*t.published.back().eta_seconds, 30u);  // 300 000 left at a median of 10 000 B/s
  t.tracker.state = DownloadState::Retrying;
  t.tracker.tracker_tick(true);
  EXPECT_EQ(t.published.back().eta_seconds, std::nullopt);
  t.tracker.state = DownloadState::Downloading;
  t.tracker.bytes_done = t.tracker.bytes_total;
  t.tracker.tracker_tick(true);
  EXPECT_EQ(t.published.back().eta_seconds, 0u);
  EXPECT_EQ(to_json(t.published.back()).dump(),
            R"({"bytes_done":1000000,"bytes_total":1000000,"speed_bps":10000,"eta_seconds":0,"state":"downloading"})");
}

TEST(SpeedWindow, SpeechDownloadsTakeMedianSamplesFromTwoSeconds) {
  SpeedWindow w(2.0);
  w.feed(0.0, 0);
  w.feed(1.0, 100);
  EXPECT_TRUE(w.median_samples().empty());
  EXPECT_EQ(w.feed(2.0, 200), 100u);
  EXPECT_EQ(w.median_samples().size(), 1u);
  w.feed(3.0, 300);
  EXPECT_EQ(w.median_samples().size(), 1u);
  w.feed(4.0, 400);
  EXPECT_EQ(w.median_samples().size(), 2u);
}

TEST(ContentRange, StartOfTheRange) {
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> start;
  } cases[] = {{"bytes 100-199/200", 100}, {"  bytes +7-9/10 ", 7}, {"bytes  42 -50/51", 42}, {"bytes=5-", std::nullopt},
               {"bytes -5/10", std::nullopt}, {"bytes +-5", std::nullopt}, {"bytes 18446744073709551616-", std::nullopt},
               {"items 1-2", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_content_range_start(c.text), c.start) << c.text;
  EXPECT_TRUE(is_visible_ascii("bytes 0-1/2\t"));
  EXPECT_FALSE(is_visible_ascii("bytes 0-1/2\x7f"));
}

TEST(Sha256, OfBytesAndFiles) {
  EXPECT_EQ(sha256_of_bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto file = std::filesystem::path(std::getenv("HOME")) / "sha-input";
  std::ofstream(file, std::ios::binary) << std::string(200'000, 'q');
  const auto small_blocks = sha256_of_file(file, 4096);
  ASSERT_TRUE(small_blocks);
  EXPECT_EQ(*small_blocks, sha256_of_file(file, 1 << 20).value());
  EXPECT_EQ(*small_blocks, sha256_of_bytes(std::string(200'000, 'q')));
  EXPECT_FALSE(sha256_of_file(file.string() + ".missing", 4096));
}

}  // namespace
}  // namespace vireth::model_download
