// The pre-warm in the real program on the simulated computer (on mains power) with the trained
// model selected: the first start measures the speed and the decode-cost table and keeps both in
// the settings, the next one only warms the model up; neither start makes GLib or GTK complain.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/settings/store.h"
#include "loopback_program.h"
#include "test_fixtures.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the program's log (its standard output) into `log` until a line holds `text`; the time it
// took, or none after `limit`.
std::optional<std::chrono::milliseconds> wait_for_log(testing::LoopbackProgram& program, std::string& log,
                                                      std::string_view text, std::chrono::seconds limit) {
  const auto start = std::chrono::steady_clock::now();
  if (log.find(text) != std::string::npos) return std::chrono::milliseconds(0);
  while (std::chrono::steady_clock::now() - start < limit) {
    const auto line = program.vireth.line(std::chrono::seconds(1));
    if (!line) continue;
    log += *line + "\n";
    if (line->find(text) != std::string::npos)
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  return std::nullopt;
}

// The sim computer's data folder with the trained model selected, and its resources with the clip.
void seed(const testing::LoopbackProgram& program) {
  const auto data = program.data_folder();
  fs::create_directories(data / "models");
  fs::copy_file(test_fixtures::trained_model(), data / "models" / "vireth-ctc-small-en.gguf");
  settings::SettingsStore store(settings::StoreContext{data, {}, 1, nullptr});
  ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
    s.selected_model = "vireth-ctc-small-en";
    return true;
  }));
  const auto resources = program.home_ / "tmp" / "vireth-sim" / "resources";
  fs::create_directories(resources);
  fs::copy_file(test_fixtures::source_dir() / "resources" / "self_test_speech.wav", resources / "self_test_speech.wav");
}

TEST(PrewarmLoopback, TheFirstStartMeasuresAndTheNextWarmsUp) {
  VIRETH_SKIP_WITHOUT_FIXTURE(test_fixtures::trained_model());
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  const auto home = fs::path(::testing::TempDir()) / "prewarm";
  const auto kept = fs::path(::testing::TempDir()) / "prewarm-kept";
  {
    testing::LoopbackProgram program(home);
    setenv("VIRETH_LOG", "info", 1);
    seed(program);
    ASSERT_TRUE(program.start()) << program.vireth.error_output();
    std::string out;
    const auto table = wait_for_log(program, out, "Speed self-test table (", 120s);
    ASSERT_TRUE(table) << out << program.vireth.error_output();
    // On the CPU alone the chosen row is an Auto row: the model is loaded once more, on the same
    // back end, whose speed was just measured (so it is not measured again).
    const auto reloaded = wait_for_log(program, out, "Speed self-test: reloaded on CPU for the chosen configuration", 60s);
    ASSERT_TRUE(reloaded) << out;
    const auto pass = *table + *reloaded;
    std::printf("first start: the pre-warm pass ended %lld ms after the program's windows were up\n",
                static_cast<long long>(pass.count()));
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      if (out.compare(at, end - at, "self_test") != 0 && out.substr(at, end - at).find("::self_test]") != std::string::npos)
        std::printf("%s\n", out.substr(at, end - at).c_str());
    EXPECT_NE(out.find("Speed self-test: measured "), std::string::npos) << out;
    EXPECT_NE(out.find(" threads); model load "), std::string::npos) << out;
    EXPECT_NE(out.find("Speed self-test table (cores physical 4, logical 4; thread cap 3; today's 3 threads): CPU 3 threads "),
              std::string::npos)
        << out;
    settings::SettingsStore store(settings::StoreContext{program.data_folder(), {}, 8, nullptr});
    const auto s = store.get_settings();
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->decode_costs.size(), 1u);
    EXPECT_EQ(s->decode_costs[0].model_id, "vireth-ctc-small-en");
    ASSERT_EQ(s->measured_speeds.size(), 1u);
    ASSERT_TRUE(s->measured_speeds[0].fingerprint);
    EXPECT_EQ(s->measured_speeds[0].fingerprint, s->decode_costs[0].fingerprint);
    EXPECT_TRUE(s->measured_speeds[0].fingerprint->find(" linux-x86_64 cpu Sim CPU cores 4/4 mem ") != std::string::npos)
        << *s->measured_speeds[0].fingerprint;
    program.vireth.expect_quiet_toolkit();
    program.vireth.stop();
    fs::remove_all(kept);
    fs::copy(program.data_folder(), kept, fs::copy_options::recursive);
  }
  testing::LoopbackProgram program(home);
  setenv("VIRETH_LOG", "info", 1);
  fs::create_directories(program.data_folder().parent_path());
  fs::copy(kept, program.data_folder(), fs::copy_options::recursive);
  const auto resources = program.home_ / "tmp" / "vireth-sim" / "resources";
  fs::create_directories(resources);
  fs::copy_file(test_fixtures::source_dir() / "resources" / "self_test_speech.wav", resources / "self_test_speech.wav");
  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  std::string out;
  ASSERT_TRUE(wait_for_log(program, out, "Pre-warm: model ready (load ", 120s)) << out << program.vireth.error_output();
  EXPECT_NE(out.find("s), warm-up decode "), std::string::npos) << out;
  std::printf("next start: %s", out.substr(out.rfind('\n', out.size() - 2) + 1).c_str());
  EXPECT_EQ(out.find("Speed self-test: measured "), std::string::npos) << "nothing was due: " << out;
  program.vireth.expect_quiet_toolkit();
  program.vireth.stop();
  unsetenv("VIRETH_LOG");
}

}  // namespace
}  // namespace vireth
