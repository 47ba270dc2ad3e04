// The program itself on the Linux platform, its audio on the tests' own sound server: a preview
// asked through the loopback page host is heard on the null sink "Speakers" (read back from its
// monitor), and voice_stop silences it. The program runs from a folder with the test voice in
// its resources, as an installed program finds its voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include "audio/voice/bench/padded_model.h"
#include "audio/voice/files/voice_files.h"
#include "loopback_program.h"
#include "sound_server.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program beside a resources folder: the tree's resources, with the test voice (its model
// padded to the installed size) in the voice folder.
fs::path installed_program(const fs::path& dir) {
  const fs::path source = test_fixtures::source_dir() / "resources";
  fs::create_directories(dir / "resources" / "voice" / "kokoro");
  for (const auto& entry : fs::directory_iterator(source))
    if (entry.path().filename() != "voice") fs::create_symlink(entry.path(), dir / "resources" / entry.path().filename());
  fs::create_symlink(source / "voice" / "lexicon.txt", dir / "resources" / "voice" / "lexicon.txt");
  const fs::path test_voice = test_fixtures::binary_dir() / "test-voice";
  for (const auto& file : voice::VOICE_FILES) {
    auto bytes = bytes_of(test_voice / file.name);
    if (file.name == voice::kVoiceModelFile) bytes = voice::padded_model(std::move(bytes), file.size);
    std::ofstream(dir / "resources" / "voice" / "kokoro" / file.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A link, not a copy: the program finds its resources beside the path it was started by.
  std::error_code linked;
  fs::create_hard_link(test_fixtures::built_program("vireth"), dir / "vireth", linked);
  if (linked) fs::copy_file(test_fixtures::built_program("vireth"), dir / "vireth");
  return dir / "vireth";
}

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

TEST(ReadAloudSoundServer, APreviewIsHeardOnTheSpeakersAndVoiceStopSilencesIt) {
  vireth::testing::X11Session session;
  if (!session.ok) GTEST_SKIP() << "no X11 session: " << session.error;
  const fs::path home = fs::path(::testing::TempDir()) / "ras";
  vireth::testing::LoopbackProgram program(home);
  ::unsetenv("VIRETH_PLATFORM");  // the Linux platform, its audio on the sound server below
  ::setenv("VIRETH_AUDIO", "pulse", 1);
  auto server = platform::testing::SoundServer::start(home / "sound");
  ASSERT_TRUE(server.has_value()) << server.error();
  program.program = installed_program(home / "app").string();
  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  EXPECT_EQ(program.invoke("voice_natural_info", "{}").second.value("status", ""), "ready");

  platform::testing::MonitorRecording speaking(**server, home / "sound" / "speaking.raw");
  ASSERT_TRUE(speaking.started());
  const std::string text = R"({"text":"Hello there, my old friend from school. It is good to see you again after )"
                           R"(all these years, and I hope that the weather stays fine for the whole of the long )"
                           R"(weekend that we have planned together by the sea."})";
  EXPECT_EQ(program.invoke("voice_preview", text), (std::pair{200, vireth::testing::LoopbackProgram::Json(true)}));
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(program.invoke("voice_stop", "{}"), (std::pair{200, vireth::testing::LoopbackProgram::Json(true)}));
  std::this_thread::sleep_for(1500ms);
  speaking.stop();
  const auto heard = speaking.heard();
  EXPECT_GT(peak(heard), 0.01f) << heard.size() << " samples heard while the preview was read";

  platform::testing::MonitorRecording after(**server, home / "sound" / "after.raw");
  ASSERT_TRUE(after.started());
  std::this_thread::sleep_for(1000ms);
  after.stop();
  EXPECT_LT(peak(after.heard()), 0.001f) << after.heard().size() << " samples heard after voice_stop";
  std::ifstream log_file(home / "data" / "vireth" / "logs" / "vireth.log");
  const std::string log{std::istreambuf_iterator<char>(log_file), std::istreambuf_iterator<char>()};
  EXPECT_NE(log.find("Voice: reading 2 pieces (204 chars) with am_michael"), std::string::npos) << log;
  EXPECT_NE(log.find("Voice: first sound after "), std::string::npos) << log;
  program.vireth.expect_quiet_toolkit();
}

}  // namespace
}  // namespace vireth
