// The main page's recovery offer with the program on the Linux platform and the loopback page
// host, its microphone a WAV file: a recording under way (and one being saved) is not a recording
// left behind, so the page neither lists it nor dismisses or recovers it; a file that an earlier
// run left is offered throughout.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_toolkit/wav.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "loopback_program.h"
#include "parakeet_fixtures.h"
#include "scripted_speech.h"
#include "test_fixtures.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr const char* kLeftover = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::vector<float> tone(double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
  return samples;
}

// The session ids of the page's listing.
std::vector<std::string> listed(testing::LoopbackProgram& program) {
  const auto [status, answer] = program.invoke("list_recovery_sessions", "{}");
  std::vector<std::string> ids;
  EXPECT_EQ(status, 200) << answer.dump();
  if (answer.is_array())
    for (const auto& s : answer) ids.push_back(s.value("session_id", ""));
  return ids;
}

// The id of the one "session_<id>.wav" in `folder` other than the leftover's, once it has its header.
std::string live_recovery_id(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const auto name = e.path().filename().string();
    if (!name.starts_with("session_") || !name.ends_with(".wav") || name.find(kLeftover) != std::string::npos) continue;
    if (fs::file_size(e.path(), ec) > 0 && !ec) return name.substr(8, name.size() - 12);
  }
  return "";
}

TEST(RecoveryOfferLoopback, TheRecordingUnderWayIsNotOfferedAndItsSaveLeavesNothingToRecover) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  // Short, whatever the build folder: the accessibility bus's socket under the runtime folder must
  // fit a socket address (108 bytes).
  char pattern[] = "/tmp/vireth-rol-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const fs::path home = pattern;
  struct Remove {
    fs::path home;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(home, ignored);
    }
  } remove{home};
  testing::LoopbackProgram program(home);
  ::unsetenv("VIRETH_PLATFORM");  // the Linux platform, its microphone the WAV below
  ::setenv("VIRETH_AUDIO", "portaudio", 1);
  const fs::path data = home / "data" / "vireth";
  fs::create_directories(data / "models");
  fs::create_directories(data / "recovery");
  testing::prepare_scripted_speech(data);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(audio::save_wav_file(home / "speech.wav", tone(20)).has_value());
  ::setenv("VIRETH_TEST_MICROPHONE", (home / "speech.wav").c_str(), 1);
  // What an earlier run left behind.
  ASSERT_TRUE(audio::save_wav_file(data / "recovery" / (std::string("session_") + kLeftover + ".wav"), tone(1)).has_value());

  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  ::unsetenv("VIRETH_TEST_MICROPHONE");
  EXPECT_EQ(listed(program), std::vector<std::string>{kLeftover});

  ASSERT_EQ(kill(program.vireth.pid(), SIGUSR2), 0);
  std::string live;
  for (int i = 0; i < 200 && (live = live_recovery_id(data / "recovery")).empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(live.empty()) << "SIGUSR2 started no recording with a recovery file:\n" << program.vireth.error_output();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(listed(program), std::vector<std::string>{kLeftover});
  for (const char* name : {"dismiss_recovered_session", "transcribe_recovered_session"}) {
    const auto [status, answer] = program.invoke(name, Json{{"sessionId", live}}.dump());
    EXPECT_EQ(status, 400) << name << ": " << answer.dump();
    EXPECT_NE(answer.dump().find("still being made or saved"), std::string::npos) << name << ": " << answer.dump();
  }
  EXPECT_TRUE(fs::exists(data / "recovery" / ("session_" + live + ".wav")));

  // Stopped: while it is transcribed and saved it is still not offered, and once saved its file goes.
  ASSERT_EQ(kill(program.vireth.pid(), SIGUSR2), 0);
  const auto file = data / "recovery" / ("session_" + live + ".wav");
  bool gone = false;
  for (int i = 0; i < 600 && !(gone = !fs::exists(file)); ++i) {
    const auto ids = listed(program);
    ASSERT_EQ(ids, std::vector<std::string>{kLeftover}) << "the dictation being finished was offered";
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone) << "the dictation's recovery file stayed:\n" << program.vireth.error_output();
  EXPECT_EQ(listed(program), std::vector<std::string>{kLeftover});
  const auto [status, page] = program.invoke("get_history_entries", R"({"cursor":null,"limit":10,"query":null})");
  EXPECT_EQ(status, 200) << page.dump();
  EXPECT_EQ(page.value("entries", Json::array()).size(), 1u) << page.dump();
  program.vireth.stop();
}

}  // namespace
}  // namespace vireth
