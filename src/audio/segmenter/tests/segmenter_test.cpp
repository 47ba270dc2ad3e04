// Cut decisions of the segmenter on generated signals: the length gates, onset chunks, the quiet
// window search with its tie rule, forced cuts at the hard limit, the energy bookkeeping, and the
// cuts at a speaker's pause.
#include "audio/segmenter/segmenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vireth {
namespace {

std::vector<float> level(size_t n, float value) { return std::vector<float>(n, value); }

void zero_frames(std::vector<float>& s, size_t first, size_t last) {
  for (size_t f = first; f <= last; ++f)
    for (size_t k = 0; k < 480; ++k) s[f * 480 + k] = 0.0f;
}

// A segmenter whose position and energy match a segment fed in one chunk from the start.
Segmenter primed(const std::vector<float>& segment) {
  Segmenter seg{SegmenterConfig{}};
  EXPECT_EQ(seg.find_cut({}, segment), std::nullopt);
  return seg;
}

struct CutCase {
  const char* name;
  std::vector<float> segment;
  size_t chunk;
  std::optional<Cut> expected;
};

TEST(Segmenter, CutDecisions) {
  auto dip4 = level(130000, 0.1f);
  zero_frames(dip4, 250, 253);
  auto dip6 = level(130000, 0.1f);
  zero_frames(dip6, 250, 255);
  const std::vector<CutCase> cases = {
      {"too early even for an onset past the hard limit", level(63999, 0.1f), 200000, std::nullopt},
      {"onset chunk after the soft maximum", level(128000, 0.1f), 481, Cut{128000, CutKind::Onset}},
      {"single frame after the soft maximum searches instead", level(128000, 0.1f), 480,
       std::nullopt},
      {"between the minimum and the soft maximum", level(100000, 0.1f), 480, std::nullopt},
      {"constant level is never quiet", level(130000, 0.1f), 480, std::nullopt},
      {"constant level past the hard limit is forced at the latest window",
       level(208000 - 400, 0.1f), 480, Cut{480 * 430, CutKind::Forced}},
      {"quiet dip", dip4, 480, Cut{120960, CutKind::Quiet}},
      {"equal quiet windows: the later wins", dip6, 480, Cut{121920, CutKind::Quiet}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Segmenter seg = primed(c.segment);
    const std::vector<float> chunk = level(c.chunk, 0.1f);
    EXPECT_EQ(seg.find_cut(c.segment, chunk), c.expected);
    EXPECT_EQ(seg.position(), c.segment.size() + c.chunk);
  }
}

// `speech` samples at level 0.1 after `lead` zero samples, then `quiet` samples at `floor`.
std::vector<float> spoken(size_t lead, size_t speech, size_t quiet, float floor = 0.0f) {
  std::vector<float> s(lead, 0.0f);
  s.resize(lead + speech, 0.1f);
  s.resize(lead + speech + quiet, floor);
  return s;
}

TEST(Segmenter, PauseCuts) {
  struct PauseCase {
    const char* name;
    std::vector<float> segment;
    std::optional<size_t> pause;
    std::optional<Cut> expected;
  };
  // A pause of 15 frames at 0.001 is 40 dB under the speech; at 0.02 only 14 dB, not quiet.
  const std::vector<PauseCase> cases = {
      {"speech then a pause is cut where it stands", spoken(4800, 16000, 7200), kPauseSamples, Cut{28000, CutKind::Quiet}},
      {"a pause over a faint floor", spoken(4800, 16000, 7200, 0.001f), kPauseSamples, Cut{28000, CutKind::Quiet}},
      {"a floor too loud for a pause", spoken(4800, 16000, 7200, 0.02f), kPauseSamples, std::nullopt},
      {"without pause cuts the segmenter waits", spoken(4800, 16000, 7200), std::nullopt, std::nullopt},
      {"a pause one frame short", spoken(4800, 16000, 6720), kPauseSamples, std::nullopt},
      {"a segment under a second", spoken(0, 8000, 7200), kPauseSamples, std::nullopt},
      {"silence alone is no pause", spoken(40000, 0, 0), kPauseSamples, std::nullopt},
      {"a longer pause setting", spoken(4800, 16000, 7200), size_t{9600}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SegmenterConfig config;
    config.pause_samples = c.pause;
    Segmenter seg{config};
    EXPECT_EQ(seg.find_cut({}, c.segment), std::nullopt);
    const std::vector<float> chunk = level(480, 0.0f);
    EXPECT_EQ(seg.find_cut(c.segment, chunk), c.expected);
    EXPECT_EQ(seg.last_cut(), c.expected ? c.expected->position : 0);
  }
}

TEST(Segmenter, APauseCutsOnceAndTheNextSegmentWaitsForItsOwnSpeech) {
  SegmenterConfig config;
  config.pause_samples = kPauseSamples;
  Segmenter seg{config};
  std::vector<float> segment;
  size_t start = 0;  // where the segment starts
  std::vector<Cut> cuts;
  const auto feed = [&](size_t n, float value) {
    for (size_t i = 0; i < n; i += 480) {
      const std::vector<float> chunk(480, value);
      if (const auto cut = seg.find_cut(segment, chunk)) {
        cuts.push_back(*cut);
        segment.erase(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(cut->position - start));
        start = cut->position;
      }
      segment.insert(segment.end(), chunk.begin(), chunk.end());
    }
  };
  feed(19200, 0.1f);  // 1.2 s of speech
  feed(48000, 0.0f);  // 3 s of silence: one cut, 450 ms into it
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0], (Cut{19200 + 7200, CutKind::Quiet}));
  feed(19200, 0.1f);
  feed(9600, 0.0f);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[1], (Cut{19200 + 48000 + 19200 + 7200, CutKind::Quiet}));
}

TEST(Segmenter, NoSearchableWindowPastTheHardLimitCutsWhereItStands) {
  SegmenterConfig config;
  config.min_samples = 1;
  config.max_samples = 1;
  config.hard_max_samples = 1000;
  Segmenter seg(config);
  const auto segment = level(960, 0.2f);
  ASSERT_EQ(seg.find_cut({}, segment), std::nullopt);  // 960 ≤ 1000 and shorter than a search
  EXPECT_EQ(seg.find_cut(segment, level(480, 0.2f)), (Cut{960, CutKind::Forced}));
  EXPECT_EQ(seg.last_cut(), 960u);
}

TEST(Segmenter, EnergyAfterAQuietCutCoversTheRestAndTheChunk) {
  auto segment = level(130000, 0.1f);
  zero_frames(segment, 250, 253);
  Segmenter seg = primed(segment);
  const auto chunk = level(480, 0.5f);
  const auto cut = seg.find_cut(segment, chunk);
  ASSERT_TRUE(cut);
  double expected = 0.0;
  for (size_t k = cut->position; k < segment.size(); ++k) expected += double(segment[k]) * segment[k];
  expected += 480 * 0.25;
  EXPECT_NEAR(seg.segment_energy(), expected, 1e-6);
  EXPECT_EQ(seg.last_cut(), 120960u);
}

TEST(Segmenter, DecibelMarginAgainstThePercentileFloor) {
  // Loud speech with a soft window well above 1 % of the mean but near the quietest frames.
  auto segment = level(130000, 0.5f);
  for (size_t f = 0; f < 40; ++f)
    for (size_t k = 0; k < 480; ++k) segment[f * 480 + k] = 0.1f;  // floor: energy 0.01
  for (size_t f = 250; f <= 253; ++f)
    for (size_t k = 0; k < 480; ++k) segment[f * 480 + k] = 0.12f;  // energy 0.0144
  {
    Segmenter seg = primed(segment);
    EXPECT_EQ(seg.find_cut(segment, level(480, 0.5f)), std::nullopt);
  }
  SegmenterConfig config;
  config.quiet_margin_db = 3.0;  // 2× the floor: 0.0144 < 0.01995
  Segmenter seg(config);
  ASSERT_EQ(seg.find_cut({}, segment), std::nullopt);
  EXPECT_EQ(seg.find_cut(segment, level(480, 0.5f)), (Cut{252 * 480, CutKind::Quiet}));
}

TEST(Segmenter, NonFiniteWindowsAreSkipped) {
  // The first candidate's window (frames 364..367) holds a NaN; a forced cut must still land on
  // the latest finite window rather than stick to the unscorable one.
  auto segment = level(208000 - 400, 0.1f);
  segment[364 * 480] = NAN;
  Segmenter seg = primed(segment);
  EXPECT_EQ(seg.find_cut(segment, level(480, 0.1f)), (Cut{480 * 430, CutKind::Forced}));
}

TEST(Segmenter, OverrideIsTakenByNewSegmentersAndRefusesAZeroMinimum) {
  Segmenter defaults;
  EXPECT_EQ(defaults.config(), SegmenterConfig{});
  EXPECT_EQ(defaults.config().min_samples, 64000u);
  EXPECT_FALSE(defaults.config().quiet_margin_db);

  SegmenterConfig config;
  config.min_samples = 0;
  EXPECT_EQ(set_segmenter_config(config).error(), kSegmenterMinError);
  EXPECT_FALSE(segmenter_config_override());

  config.min_samples = 1000;
  config.quiet_margin_db = 6.0;
  ASSERT_TRUE(set_segmenter_config(config));
  EXPECT_EQ(Segmenter().config(), config);
  clear_segmenter_config();
  EXPECT_EQ(Segmenter().config(), SegmenterConfig{});
}

TEST(Segmenter, CutKindNames) {
  EXPECT_EQ(cut_kind_name(CutKind::Onset), "Onset");
  EXPECT_EQ(cut_kind_name(CutKind::Quiet), "Quiet");
  EXPECT_EQ(cut_kind_name(CutKind::Forced), "Forced");
}

}  // namespace
}  // namespace vireth
