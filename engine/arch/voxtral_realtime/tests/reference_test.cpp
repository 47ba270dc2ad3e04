// Numerical truth: the realtime voxtral encoder's layer outputs, the projector, the prompt's scores
// and greedy decoding against the float64 PyTorch reference
// (engine/core/tests/reference/voxtral_realtime.py) on the same seeded weights. The program runs
// with TRANSCRIBE_DUMP_DIR set, so a run dumps its tensors and runs the teacher-forced pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "debug_dump.h"
#include "reference_io.h"
#include "vrt_test_util.h"

namespace transcribe::voxtral_realtime::test {
namespace {

using transcribe::test::relative_error;

TEST(VoxtralRealtimeReference, EncoderProjectorPromptScoresAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  VoxtralRealtimeSpec spec;
  spec.enc_layers = 2;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "reference");
  const auto audio = tone(1.0);
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  ASSERT_TRUE(transcribe::test::open_for_reference(path, model, session));
  Held h;  // frees both
  h.model = model;
  h.session = session;
  ASSERT_TRUE(debug_dump_init());
  ASSERT_TRUE(debug_dump_enabled());
  std::string text;
  std::vector<int32_t> greedy;
  ASSERT_EQ(run_one(h.s(), h.m(), audio.data(), static_cast<int32_t>(audio.size()), h.m().hparams.default_num_delay_tokens,
                    true, 0, text, &greedy),
            TRANSCRIBE_OK);
  const std::vector<int32_t> prompt = build_prompt(h.m(), h.m().hparams.default_num_delay_tokens);
  transcribe::test::RefArrays in;
  const int64_t M = h.m().hparams.num_mel_bins, frames = static_cast<int64_t>(h.s().mel.size()) / M;
  in["mel"] = {{M, frames}, h.s().mel};
  in["prompt"] = {{static_cast<int64_t>(prompt.size())}, std::vector<float>(prompt.begin(), prompt.end())};
  in["budget"] = {{1}, {0.0f}};
  const auto want = transcribe::test::run_reference("voxtral_realtime.py", "run " + path, in);
  for (const char* name : {"enc.block.0.out", "enc.block.1.out", "enc.out", "proj.out", "dec.logits_raw"}) {
    ASSERT_EQ(want.count(name), 1u) << name;
    const auto got = transcribe::test::read_float_dump(name);
    ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
    EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name;
  }
  // The dumped mel is the one handed to the reference.
  EXPECT_EQ(transcribe::test::read_float_dump("enc.mel.in"), h.s().mel);
  std::vector<int32_t> tokens;
  for (float t : want.at("tokens").values) tokens.push_back(static_cast<int32_t>(std::lround(t)));
  EXPECT_GT(tokens.size(), 5u) << "the seeded model writes some tokens";
  EXPECT_EQ(greedy, tokens);
  EXPECT_EQ(text, tokens_to_text(h.m(), tokens));
  // "dec.logits_raw" above came from the teacher-forced pass over all A positions, which dumps
  // every position's final hidden state.
  EXPECT_EQ(transcribe::test::read_float_dump("dec.out_before_head").size(),
            static_cast<size_t>(h.s().enc_host.size()));
}

}  // namespace
}  // namespace transcribe::voxtral_realtime::test
