// voxtral runs: the language names, the prompts and budgets, the transcript clean-up, and single
// runs of scripted and seeded fixtures.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "voxtral_test_util.h"

namespace transcribe::voxtral::test {
namespace {

using transcribe::test::LogCapture;

TEST(VoxtralRun, ScriptedTranscript) {
  Loaded l;
  load(write_fixture(scripted(), "hello"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0);
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(l.session), "hello world");
  ASSERT_EQ(vs(l).segments.size(), 1u);
  EXPECT_EQ(vs(l).segments[0].t1_ms, 1000);
}

}  // namespace
}  // namespace transcribe::voxtral::test
