// The voice's status in Settings from the real program: a voice folder whose files have their
// installed sizes but do not load, or whose style tables hold values that are no numbers, is not
// ready, and the status says what is wrong with it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio/voice/bench/padded_model.h"
#include "audio/voice/files/voice_files.h"
#include "loopback_program.h"
#include "test_fixtures.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using Json = vireth::testing::LoopbackProgram::Json;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets `count` floats of the table at `path` from value `first` on to `value` (-1: to the end).
void fill_floats(const fs::path& path, float value, std::size_t first, std::ptrdiff_t count = 1) {
  auto bytes = bytes_of(path);
  const std::size_t end = count < 0 ? bytes.size() / 4 : first + static_cast<std::size_t>(count);
  for (std::size_t i = first; i < end; ++i) std::memcpy(bytes.data() + 4 * i, &value, 4);
  write(path, bytes);
}

// The test voice in `folder`, its model padded to the installed size: all five files as installed.
void install_test_voice(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path test_voice = test_fixtures::binary_dir() / "test-voice";
  for (const auto& file : voice::VOICE_FILES) {
    auto bytes = bytes_of(test_voice / file.name);
    if (file.name == voice::kVoiceModelFile) bytes = voice::padded_model(std::move(bytes), file.size);
    write(folder / file.name, bytes);
  }
}

TEST(VoiceStatusLoopback, AVoiceThatDoesNotLoadIsNotReadyAndSaysWhy) {
  vireth::testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  vireth::testing::LoopbackProgram program(fs::path(::testing::TempDir()) / "voice-status");
  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  // The simulated computer's resources folder, where the program looks for its voice.
  const fs::path folder = program.home_ / "tmp" / "vireth-sim" / "resources" / "voice" / "kokoro";

  struct Case {
    std::string what;
    std::function<void()> damage;
    std::string status, problem;  // the problem's beginning; empty: null
  };
  const Case cases[] = {
      {"as installed", [] {}, "ready", ""},
      {"random bytes of the model's size",
       [&] {
         std::mt19937 random(7);
         std::vector<std::uint8_t> noise(voice::VOICE_FILES[0].size);
         for (auto& b : noise) b = static_cast<std::uint8_t>(random());
         write(folder / voice::kVoiceModelFile, noise);
       },
       "not_installed", "model load: "},
      {"a style table cut short",
       [&] {
         auto bytes = bytes_of(folder / "af_heart.bin");
         bytes.resize(bytes.size() / 2);
         write(folder / "af_heart.bin", bytes);
       },
       "not_installed", "af_heart.bin has 261120 bytes, not 522240"},
      {"a style value that is not a number",
       [&] { fill_floats(folder / "af_heart.bin", std::numeric_limits<float>::quiet_NaN(), 1000); },
       "not_installed", "af_heart.bin holds a value that is not a finite number (nan) at value 1000"},
      {"style rows of infinity",
       [&] { fill_floats(folder / "af_heart.bin", std::numeric_limits<float>::infinity(), 0, -1); },
       "not_installed", "af_heart.bin holds a value that is not a finite number (inf) at value 0"},
      // No voice at all is a voice not installed, which Settings says as such, not a damaged one.
      {"no voice file", [&] { fs::remove_all(folder); }, "not_installed", ""},
  };
  for (const Case& c : cases) {
    install_test_voice(folder);
    c.damage();
    const auto [status, info] = program.invoke("voice_natural_info", "{}");
    ASSERT_EQ(status, 200) << c.what;
    EXPECT_EQ(info.value("status", ""), c.status) << c.what;
    if (c.problem.empty()) {
      EXPECT_EQ(info.at("problem"), Json()) << c.what;
    } else {
      const Json& problem = info.at("problem");
      EXPECT_TRUE(problem.is_string() && problem.get<std::string>().starts_with(c.problem))
          << c.what << ": " << info.dump();
    }
  }
  program.vireth.stop();
}

}  // namespace
}  // namespace vireth
