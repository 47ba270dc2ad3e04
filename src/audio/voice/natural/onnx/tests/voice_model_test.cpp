// Loading the voice into its slot: the session configuration, the style files, the float path,
// the slot's lock, what keeps a voice folder from loading, and the test voice's samples against
// PyTorch's.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <thread>

#include "audio/voice/natural/synthesis/synthesis.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "audio/voice/natural/tests/test_voice.h"
#include "core/logging/log.h"

namespace vireth::voice::voice_model_test {

using log::Level;

// Each test starts and ends with an empty process-wide slot.
class VoiceModel : public ::testing::Test {
 protected:
  void SetUp() override { test_voice::empty_voice_slot(); }
  void TearDown() override { test_voice::empty_voice_slot(); }
  static VoiceSessionConfig config(bool float_convolutions) {
    VoiceSessionConfig c = standard_session_config(4, std::nullopt);
    c.float_convolutions = float_convolutions;
    return c;
  }
};

TEST(VoiceSessionConfig, ThreadsAndFloatConvolutionsFollowTheMachine) {
  const std::pair<std::uint32_t, std::uint32_t> threads[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3},
                                                             {5, 5}, {6, 6}, {8, 8}, {12, 8}, {64, 8}};
  for (const auto& [cpus, expected] : threads)
    EXPECT_EQ(standard_session_config(cpus, std::nullopt).threads, expected) << cpus << " CPUs";
  // The 8-bit convolutions are the faster form everywhere: no amount of memory turns the float ones on.
  const std::optional<std::uint64_t> memory[] = {16'106'127'360, 16'106'127'359, std::uint64_t{64} << 30, std::nullopt};
  for (const auto& bytes : memory) EXPECT_FALSE(standard_session_config(4, bytes).float_convolutions);
  const auto standard = standard_session_config(4, std::nullopt);
  EXPECT_EQ(standard.optimization_level, 3);
  EXPECT_TRUE(standard.memory_pattern);
  EXPECT_TRUE(standard.prepacking);
}

TEST_F(VoiceModel, LoadsTheModelAndEveryGoodStyle) {
  for (const bool float_convolutions : {false, true}) {
    const auto dir = test_voice::copy("load");
    log::Capture capture;
    auto held = NATURAL_VOICE.lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(load_natural_voice(*held, dir, config(float_convolutions)), std::nullopt);
    ASSERT_TRUE(held->voice());
    std::vector<std::string_view> names;
    for (const auto& style : held->voice()->styles) {
      names.push_back(style.name);
      EXPECT_EQ(style.table.size(), 510u * 256u);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"am_michael", "af_heart", "bf_emma", "bm_george"}));
    const auto records = capture.records(kNaturalLogTarget);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::info);
    EXPECT_TRUE(records[0].message.starts_with("Voice: loaded in "));
    EXPECT_TRUE(records[0].message.ends_with(float_convolutions ? " ms (3 threads, float convolutions on)"
                                                                : " ms (3 threads, float convolutions off)"))
        << records[0].message;
    unload_natural_voice(*held);
    EXPECT_FALSE(held->voice());
  }
}

TEST_F(VoiceModel, ASecondLoadReturnsAtOnce) {
  const auto dir = test_voice::copy("second");
  auto held = NATURAL_VOICE.lock();
  ASSERT_TRUE(held);
  ASSERT_EQ(load_natural_voice(*held, dir, config(false)), std::nullopt);
  const auto last_use = held->voice()->last_use;
  std::filesystem::remove_all(dir);  // a second load that looked at the files would fail
  log::Capture capture;
  EXPECT_EQ(load_natural_voice(*held, dir, config(true)), std::nullopt);
  EXPECT_EQ(held->voice()->last_use, last_use);
  EXPECT_EQ(held->voice()->styles.size(), 4u);
  EXPECT_TRUE(capture.records(kNaturalLogTarget).empty());
}

TEST_F(VoiceModel, BadStyleFilesSkipTheirVoiceOnly) {
  const auto dir = test_voice::copy("styles");
  test_voice::write_bytes(dir / "am_michael.bin", std::vector<std::uint8_t>(1020, 0));
  test_voice::write_bytes(dir / "af_heart.bin", {});
  std::filesystem::remove(dir / "bf_emma.bin");
  auto one_row = std::vector<std::uint8_t>(1024, 0);
  one_row[0] = 0x00, one_row[1] = 0x00, one_row[2] = 0x80, one_row[3] = 0x3F;  // 1.0f
  test_voice::write_bytes(dir / "bm_george.bin", one_row);
  log::Capture capture;
  auto held = NATURAL_VOICE.lock();
  ASSERT_TRUE(held);
  ASSERT_EQ(load_natural_voice(*held, dir, config(false)), std::nullopt);
  const auto& styles = held->voice()->styles;
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0].name, "bm_george");
  ASSERT_EQ(styles[0].table.size(), 256u);
  EXPECT_EQ(styles[0].table[0], 1.0f);
  EXPECT_EQ(find_voice_index(styles, "bm_george"), 0u);
  EXPECT_EQ(find_voice_index(styles, "am_michael"), std::nullopt);
  EXPECT_EQ(find_voice_index(styles, "bm_georg"), std::nullopt);
  const auto records = capture.records(kNaturalLogTarget);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].message.starts_with("Voice: loaded in "));
}

TEST_F(VoiceModel, AModelThatCannotBeLoadedLeavesTheSlotEmpty) {
  struct Case {
    std::string what;
    bool float_convolutions;
    std::string message;  // the warning, or its beginning
    bool exact;
  };
  const Case cases[] = {
      {"missing, float path", true, "Voice: model load: read model: entity not found", true},
      {"missing, file path", false, "Voice: model load: ", false},
      {"not a model, float path", true, "Voice: model load: ", false},
  };
  for (const Case& c : cases) {
    const auto dir = test_voice::copy("unloadable");
    if (c.what.starts_with("missing")) {
      std::filesystem::remove(dir / "model_quantized.onnx");
    } else {
      test_voice::write_bytes(dir / "model_quantized.onnx", {0x0B, 0x01, 0x02});
    }
    log::Capture capture;
    auto held = NATURAL_VOICE.lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(load_natural_voice(*held, dir, config(c.float_convolutions)), "load") << c.what;
    EXPECT_FALSE(held->voice());
    const auto records = capture.records(kNaturalLogTarget);
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].level, Level::warn);
    if (c.exact) EXPECT_EQ(records[0].message, c.message);
    else EXPECT_TRUE(records[0].message.starts_with(c.message)) << records[0].message;
  }
}

TEST(VoiceProblem, OnlyAVoiceThatLoadsWholeHasNone) {
  const auto noise = [](std::size_t size) {
    std::mt19937 random(104);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  };
  struct Case {
    std::string what;
    std::function<void(const std::filesystem::path&)> damage;
    std::string problem;  // or its beginning; empty: none
  };
  const Case cases[] = {
      {"as installed", [](const auto&) {}, ""},
      {"garbage model of the right size",
       [&](const auto& dir) { test_voice::write_bytes(dir / kVoiceModelFile, noise(VOICE_FILES[0].size)); },
       "model load: "},
      {"a model of zeros of the right size",
       [](const auto& dir) {
         test_voice::write_bytes(dir / kVoiceModelFile, std::vector<std::uint8_t>(VOICE_FILES[0].size));
       },
       "model load: "},
      {"truncated style table",
       [](const auto& dir) {
         auto bytes = test_voice::read_bytes(dir / "bf_emma.bin");
         bytes.resize(bytes.size() - 1000);
         test_voice::write_bytes(dir / "bf_emma.bin", bytes);
       },
       "bf_emma.bin has 521240 bytes, not 522240"},
      {"missing style table", [](const auto& dir) { std::filesystem::remove(dir / "am_michael.bin"); },
       "am_michael.bin is missing"},
      {"missing model", [](const auto& dir) { std::filesystem::remove(dir / kVoiceModelFile); },
       "model_quantized.onnx is missing"},
      {"a folder for a style table",
       [](const auto& dir) {
         std::filesystem::remove(dir / "bm_george.bin");
         std::filesystem::create_directory(dir / "bm_george.bin");
       },
       "bm_george.bin is not a file"},
  };
  for (const Case& c : cases) {
    const auto dir = test_voice::installed_copy("problem");
    c.damage(dir);
    const auto problem = natural_voice_problem(dir);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, std::nullopt) << c.what << ": " << problem.value_or("");
    } else {
      EXPECT_TRUE(problem && problem->starts_with(c.problem)) << c.what << ": " << problem.value_or("none");
    }
  }
  EXPECT_EQ(natural_voice_problem(std::nullopt), "the voice folder cannot be found");
}

TEST(VoiceReadModelError, DescribesTheErrorKind) {
  const std::pair<int, std::string> cases[] = {{ENOENT, "read model: entity not found"},
                                               {EACCES, "read model: permission denied"},
                                               {EISDIR, "read model: is a directory"},
                                               {EPROTO, "read model: uncategorized error"}};
  for (const auto& [code, message] : cases)
    EXPECT_EQ(read_model_error(std::error_code(code, std::generic_category())).message, message);
}

TEST(VoiceSlot, AHolderLeftByAnExceptionPoisonsTheSlot) {
  NaturalVoiceSlot slot;
  {
    auto held = slot.lock();
    ASSERT_TRUE(held);
    EXPECT_FALSE(slot.try_lock());  // held
  }
  EXPECT_TRUE(slot.try_lock());
  std::thread([&] {
    try {
      auto held = slot.lock();
      throw std::runtime_error("failed while holding the voice");
    } catch (const std::exception&) {
    }
  }).join();
  EXPECT_FALSE(slot.lock());
  EXPECT_FALSE(slot.try_lock());
}

// The test voice gives PyTorch's samples for the reference pieces, quantised and with float
// convolutions.
TEST_F(VoiceModel, TestVoiceSoundsAsPyTorchComputesIt) {
  const auto cases = test_voice::reference_cases();
  ASSERT_EQ(cases.size(), 4u) << "the test voice is written by the test_voice target";
  for (const bool float_convolutions : {false, true}) {
    auto held = NATURAL_VOICE.lock();
    ASSERT_TRUE(held);
    unload_natural_voice(*held);
    ASSERT_EQ(load_natural_voice(*held, test_voice::folder(), config(float_convolutions)), std::nullopt);
    LoadedVoice& voice = *held->voice();
    for (const auto& c : cases) {
      const auto index = find_voice_index(voice.styles, c.voice);
      ASSERT_TRUE(index);
      auto outputs = voice.session.run(voice_inputs(c.ids, voice.styles[*index].table));
      ASSERT_TRUE(outputs) << outputs.error().message;
      const auto samples = outputs->at(0).value.values<float>();
      ASSERT_EQ(samples.size(), c.samples.size()) << c.name;
      // The activation is quantised to 8 bits: a sine that rounds the other way by one step moves a
      // sample by at most one weight step.
      std::size_t off = 0;
      float worst = 0;
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const float d = std::abs(samples[i] - c.samples[i]);
        worst = std::max(worst, d);
        if (d > 1e-5f) ++off;
      }
      EXPECT_LE(worst, 2e-3f) << c.name;
      EXPECT_LE(off, samples.size() / 200) << c.name;
    }
  }
}

}  // namespace vireth::voice::voice_model_test
