// Whole dictations with every duration and count setting of the store at the edges of what it
// may hold: each dictation finishes and none of its waits lasts longer than the orderly quit's
// deadline; and a quit asked for during the longest wait a setting allows ends that wait.
#include "dictation_rig.h"

#include <atomic>
#include <regex>

#include "audio/audio_manager/log_target.h"
#include "shell/quit/quit.h"
#include "core/settings/usable_numbers.h"
#include "textops/pasteboard.h"

namespace vireth::dictation_testing {
namespace {

// The milliseconds of the first log line of `target` that `pattern` matches (its one group).
std::optional<std::uint64_t> logged_ms(Rig& rig, std::string_view target, const std::regex& pattern) {
  for (const auto& r : rig.logs.records(target)) {
    std::smatch m;
    if (std::regex_match(r.message, m, pattern)) return std::stoull(m[1].str());
  }
  return std::nullopt;
}

struct Edge {
  const char* key;
  std::vector<std::string> values;
};

const std::string kU8Max = "255", kU32Max = "4294967295", kU64Max = "18446744073709551615", k1e11 = "100000000000";

TEST(DictationLimits, EveryDurationAndCountAtItsEdgesLetsTheDictationFinishWithinTheQuitDeadline) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: nothing would be pasted");
  const auto bound = [](std::uint64_t ms) { return std::to_string(ms); };
  const Edge edges[] = {
      {"paste_delay_ms", {"0", "-1", bound(settings::kMaxPasteDelayMs), kU64Max, k1e11}},
      {"extra_recording_buffer_ms", {"0", "-1", bound(settings::kMaxExtraRecordingBufferMs), kU64Max, k1e11}},
      {"history_limit", {"0", "-1", kU64Max, k1e11}},
      {"command_undo_hints_formatting", {"0", "-1", kU8Max, k1e11}},
      {"command_undo_hints_inline", {"0", "-1", kU8Max, k1e11}},
      {"talk_question_hints", {"0", "-1", kU8Max, k1e11}},
      {"editor_reminder_not_now", {"0", "-1", kU32Max, k1e11}},
      {"editor_reminder_dictations", {"0", "-1", kU32Max, k1e11}},
      {"editor_notice_shown", {"0", "-1", kU32Max, k1e11}},
      {"editor_notice_closed", {"0", "-1", kU32Max, k1e11}},
  };
  const std::regex paste_delay(R"(Using paste method: CtrlV, delay: (\d+)ms)");
  const std::regex extra_buffer(R"(Extra recording buffer: sleeping (\d+)ms before stopping)");
  const auto deadline_ms = static_cast<std::uint64_t>(std::chrono::milliseconds(quit::kQuitDeadline).count());
  std::vector<float> samples;
  for (const auto& edge : edges) {
    for (const auto& value : edge.values) {
      const std::string label = std::string(edge.key) + " = " + value;
      // The waits run on a clock of their own that moves at once: what counts is how long
      // they are, which the log and the clock tell.
      runtime::ManualClock waits;
      Rig rig(true, 0, Rig::StoredValue{edge.key, value}, waits);
      if (samples.empty()) samples = speech(rig.dir, "hello world");
      ASSERT_FALSE(samples.empty());
      rig.dictate(samples);
      // Far above need: a dictation that waits out a setting it should not have waited for
      // never ends.
      ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && rig.rows().size() == 1; }, 60s)) << label;
      // The paste ran, and neither it nor the stop waited as long as the quit may take.
      const auto delay = logged_ms(rig, clipboard::kLogTarget, paste_delay);
      ASSERT_TRUE(delay.has_value()) << label;
      EXPECT_LT(*delay, deadline_ms) << label;
      EXPECT_LT(logged_ms(rig, audio::kManagerLogTarget, extra_buffer).value_or(0), deadline_ms) << label;
      EXPECT_LT(waits.now() - runtime::ManualClock::time_point{}, 2 * quit::kQuitDeadline) << label;
      EXPECT_FALSE(rig.field().empty()) << label;
    }
  }
}

// The quit is asked for while a dictation waits the longest a setting allows: after the stop
// (the extra recording buffer) or before the paste chord (the paste delay). The wait ends, the
// dictation is kept in History and nothing is pasted while the application quits.
TEST(DictationLimits, AQuitDuringTheLongestWaitEndsItAndKeepsTheDictationInHistory) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: nothing would be pasted");
  const struct {
    const char* wait;
    std::uint64_t paste_delay_ms, extra_recording_buffer_ms;
  } cases[] = {
      {"extra recording buffer", 60, settings::kMaxExtraRecordingBufferMs},
      {"paste delay", settings::kMaxPasteDelayMs, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.update([&](settings::AppSettings& s) {
      s.paste_delay_ms = c.paste_delay_ms;
      s.extra_recording_buffer_ms = c.extra_recording_buffer_ms;
    });
    const auto samples = speech(rig.dir, "hello world");
    ASSERT_FALSE(samples.empty());
    // The paste waits on the main thread, which this test runs: the quit comes from another.
    std::atomic<bool> asked{false};
    std::jthread quitter([&](std::stop_token stop) {
      const auto waiting = [&] {
        if (c.extra_recording_buffer_ms > 0)
          return rig.logs.contains(log::Level::debug, audio::kManagerLogTarget,
                                   "Extra recording buffer: sleeping 5000ms before stopping");
        // The dictation is on the clipboard, marked as such: the paste delay runs.
        return textops::pasteboard_data(rig.sim->platform().pasteboard(), platform::kConcealedType).has_value();
      };
      while (!stop.stop_requested() && !waiting()) std::this_thread::sleep_for(5ms);
      if (stop.stop_requested()) return;
      rig.handle->request_quit();
      asked = true;
    });
    rig.dictate(samples);
    ASSERT_TRUE(rig.run_until([&] { return asked && jobs_done(rig) && rig.rows().size() == 1; }, 60s)) << c.wait;
    EXPECT_EQ(rig.field(), "") << c.wait;
    EXPECT_NE(rig.rows()[0].transcription_text, "") << c.wait;
    if (c.extra_recording_buffer_ms > 0) {
      EXPECT_TRUE(rig.logs.contains(log::Level::debug, audio::kManagerLogTarget,
                                    "Recording stop cancelled during extra buffer"));
    }
  }
}

}  // namespace
}  // namespace vireth::dictation_testing
