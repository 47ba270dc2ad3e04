// Stop to text of a 10 s espeak-ng dictation on the simulated computer with the trained model, on
// 2 decode threads: the time from the stop request to the text in the focused field
// (stop_to_text_ms), and that time less the engine's own decode (pipeline_overhead_ms). Runs in a
// temporary home; prints the medians of a few runs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

#include "dictation_rig.h"

namespace vireth::dictation_testing {
namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The engine decode of the latest timing line, in milliseconds.
double logged_decode_ms(const Rig& rig) {
  static const std::regex decode(R"(, decode (\d+) ms,)");
  double ms = 0;
  for (const auto& r : rig.logs.records(actions::kLogTarget)) {
    std::smatch m;
    if (r.message.starts_with("Final text: ") && std::regex_search(r.message, m, decode)) ms = std::stod(m[1]);
  }
  return ms;
}

TEST(DictationBench, StopToText) {
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train");
  std::vector<double> stop_to_text, overhead;
  for (int run = 0; run < 5; ++run) {
    Rig rig(true, 2);
    rig.update([](settings::AppSettings& s) { s.paste_method = settings::PasteMethod::CtrlV; });
    const auto samples = speech(rig.dir,
                                "the quarterly report is ready and the team will meet on monday to talk about "
                                "the budget for the new office",
                                140);
    std::vector<float> ten_s(samples);
    ten_s.resize(160000, 0.0f);
    ASSERT_TRUE(rig.manager->load_model(rig.model_id).has_value());
    rig.press();
    ASSERT_TRUE(rig.recording_started());
    rig.mic->play_into(1, ten_s);
    ASSERT_TRUE(rig.mic->wait_until_played(1, 60s));
    // The text lands in the field during the paste chord, while the main thread is still busy
    // with the chord and what follows it; a thread of its own sees the moment it lands.
    std::atomic<std::chrono::steady_clock::time_point> landed{};
    std::jthread watch([&](std::stop_token stopped) {
      while (!stopped.stop_requested()) {
        if (!rig.field().empty()) {
          landed = std::chrono::steady_clock::now();
          return;
        }
        std::this_thread::sleep_for(200us);
      }
    });
    const auto stop = std::chrono::steady_clock::now();
    rig.release();
    ASSERT_TRUE(rig.run_until([&] { return !rig.field().empty(); }, 60s));
    watch.join();
    const double ms = std::chrono::duration<double, std::milli>(landed.load() - stop).count();
    ASSERT_TRUE(rig.run_until([&] { return actions::open_dictation_jobs().empty(); }, 60s));
    stop_to_text.push_back(ms);
    overhead.push_back(std::max(0.0, ms - logged_decode_ms(rig)));
  }
  std::printf("stop_to_text_ms %.1f\npipeline_overhead_ms %.1f\n", median(stop_to_text), median(overhead));
}

}  // namespace
}  // namespace vireth::dictation_testing

int main(int argc, char** argv) {
  const auto home = std::filesystem::temp_directory_path() / ("dictation-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "tmp");
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) ::setenv(var, home.c_str(), 1);
  ::setenv("TEST_TMPDIR", (home / "tmp").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
