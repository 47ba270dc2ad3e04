// The voice folder and the exact-size test of its five files.
#include <gtest/gtest.h>

#include "audio/voice/files/voice_files.h"
#include "audio/voice/natural/tests/test_voice.h"

namespace vireth::voice {
namespace {

TEST(VoiceFiles, AllFiveOfTheirExactSizePass) {
  const auto dir = test_voice::installed_copy("installed");
  ASSERT_EQ(std::filesystem::file_size(dir / kVoiceModelFile), 92'361'116u);
  EXPECT_TRUE(natural_voice_installed(dir));
}

TEST(VoiceFiles, AnyFileMissingOrOfAnotherSizeFails) {
  const auto dir = test_voice::installed_copy("damaged");
  for (const VoiceFile& file : VOICE_FILES) {
    const auto path = dir / file.name;
    const auto original = test_voice::read_bytes(path);
    auto changed = original;
    changed.pop_back();  // one byte short
    test_voice::write_bytes(path, changed);
    EXPECT_FALSE(natural_voice_installed(dir)) << file.name << " one byte short";
    changed = original;
    changed.push_back(0);  // one byte more
    test_voice::write_bytes(path, changed);
    EXPECT_FALSE(natural_voice_installed(dir)) << file.name << " one byte more";
    std::filesystem::remove(path);
    EXPECT_FALSE(natural_voice_installed(dir)) << file.name << " missing";
    std::filesystem::create_directory(path);
    EXPECT_FALSE(natural_voice_installed(dir)) << file.name << " a folder";
    std::filesystem::remove(path);
    test_voice::write_bytes(path, original);
    ASSERT_TRUE(natural_voice_installed(dir));
  }
}

TEST(VoiceFiles, FolderComesFromTheResourceFolder) {
  EXPECT_EQ(voice_model_dir([] { return std::expected<std::filesystem::path, std::string>("/opt/vireth"); }),
            std::filesystem::path("/opt/vireth/resources/voice/kokoro"));
  const auto none = voice_model_dir(
      [] { return std::expected<std::filesystem::path, std::string>(std::unexpected("no resource folder")); });
  EXPECT_FALSE(none);
  EXPECT_FALSE(natural_voice_installed(none));
}

}  // namespace
}  // namespace vireth::voice
