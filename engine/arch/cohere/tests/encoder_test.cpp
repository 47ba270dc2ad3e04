// The cohere_asr encoder: frame counts, the position table, the convolution switches, the length
// limit and the geometry the graph supports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cohere_test_util.h"
#include "fixture_edits.h"
#include "log_capture.h"

namespace transcribe::cohere::test {
namespace {

using transcribe::test::LogCapture;

TEST(CohereEncoder, FrameCounts) {
  const struct {
    int32_t mel, factor, want;
  } cases[] = {{100, 8, 13}, {8, 8, 1}, {9, 8, 2}, {1, 8, 1}, {7, 1, 7}, {12, 3, 4}, {0, 8, 0}, {5, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(encoder_frame_count(c.mel, c.factor), c.want) << c.mel << "/" << c.factor;
}

TEST(CohereEncoder, PositionTable) {
  std::vector<float> table, freq;
  rel_position_table(6, 1, table, freq);
  ASSERT_EQ(table.size(), size_t{6});
  EXPECT_EQ(table, (std::vector<float>{0, 1, 0, 1, 0, 1}));
  // Three frames: rows for positions 2, 1, 0, −1, −2; odd widths leave the last value 0.
  rel_position_table(5, 3, table, freq);
  ASSERT_EQ(table.size(), size_t{25});
  ASSERT_EQ(freq.size(), size_t{2});
  EXPECT_FLOAT_EQ(freq[1], std::exp(2.0f * (-9.2103405f / 5.0f)));
  for (int i = 0; i < 5; ++i) {
    const float p = static_cast<float>(2 - i);
    EXPECT_FLOAT_EQ(table[static_cast<size_t>(i * 5)], std::sin(p));
    EXPECT_FLOAT_EQ(table[static_cast<size_t>(i * 5 + 1)], std::cos(p));
    EXPECT_FLOAT_EQ(table[static_cast<size_t>(i * 5 + 3)], std::cos(p * freq[1]));
    EXPECT_EQ(table[static_cast<size_t>(i * 5 + 4)], 0.0f);
  }
}

// Sets the environment variables of one case and clears them again.
struct EnvCase {
  EnvCase(bool on, bool off) {
    if (on) setenv("TRANSCRIBE_CONV_DIRECT_DW", "1", 1);
    if (off) setenv("TRANSCRIBE_CONV_NO_DIRECT_DW", "1", 1);
  }
  ~EnvCase() {
    unsetenv("TRANSCRIBE_CONV_DIRECT_DW");
    unsetenv("TRANSCRIBE_CONV_NO_DIRECT_DW");
  }
};

TEST(CohereEncoder, DepthwiseSwitch) {
  const struct {
    const char* backend;
    bool on, off, want;
  } cases[] = {
      {"CPU", false, false, false},  {"Metal", false, false, false}, {"Vulkan0", false, false, true},
      {"CUDA0", false, false, true}, {"Metal", true, false, true},   {"CUDA0", false, true, false},
      {"CUDA0", true, true, true},   {"Metal", true, true, true},
  };
  for (const auto& c : cases) {
    EnvCase env(c.on, c.off);
    EXPECT_EQ(conv_choice(c.backend).direct_depthwise, c.want) << c.backend << " on=" << c.on << " off=" << c.off;
  }
}

TEST(CohereEncoder, RefusesLongAudioAndOtherGeometries) {
  {
    // 5000 frames of 80 ms: a little more than 400 s is refused before any graph.
    Loaded l;
    load(write_fixture(hello_world(), "long"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    LogCapture logs;
    EXPECT_EQ(run_on(l, tone(400.0)), TRANSCRIBE_ERR_AUDIO_TOO_LONG);
    EXPECT_TRUE(logs.contains("cohere run: input too long \xE2\x80\x94 5001 encoder frames exceed the 5000 the model "
                              "supports (~400 s max). See transcribe_capabilities.max_audio_ms."));
  }
  {
    CohereSpec spec = hello_world();
    spec.subsampling_factor = 4;
    Loaded l;
    load(write_fixture(spec, "factor4"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    LogCapture logs;
    EXPECT_EQ(run_on(l, tone(0.5)), TRANSCRIBE_ERR_GGUF_LOAD);
    EXPECT_TRUE(logs.contains(
        "cohere encoder: unsupported geometry subsampling_factor=4 num_mels=128 (only 8/128 implemented)"));
  }
}

}  // namespace
}  // namespace transcribe::cohere::test
