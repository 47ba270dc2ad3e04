// Decoding on the host: proposal counts, the prompt, the padded audio, the cache growth, the
// segment end, speculative proposals and the transcript of the ids.
#include <gtest/gtest.h>

#include <algorithm>

#include "vrt_test_util.h"

namespace transcribe::voxtral_realtime::test {
namespace {

TEST(VoxtralRealtimeDecode, ProposalCount) {
  EXPECT_EQ(proposal_count(nullptr), 1);
  const struct {
    uint64_t size;
    int32_t param, want;
  } cases[] = {{64, -1, 1}, {64, 0, 0}, {64, 1, 1}, {64, 5, 5}, {64, 8, 8}, {64, 20, 8},
               {64, -5, 1}, {60, 0, 0}, {56, 0, 1}};  // a struct shorter than 60 bytes has no count
  for (const auto& c : cases) {
    transcribe_run_params p{};
    p.struct_size = c.size;
    p.arch_param = c.param;
    EXPECT_EQ(proposal_count(&p), c.want) << c.size << " " << c.param;
  }
}

TEST(VoxtralRealtimeDecode, PromptAudioLayoutCacheAndSegment) {
  Held h;
  load_held(write_fixture({}, "decode"), h, false);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  for (const int32_t delay : {0, 6}) {
    const auto ids = build_prompt(h.m(), delay);
    ASSERT_EQ(ids.size(), static_cast<size_t>(33 + delay));
    EXPECT_EQ(ids[0], 1);
    EXPECT_TRUE(std::all_of(ids.begin() + 1, ids.end(), [](int32_t id) { return id == 32; }));
  }
  // 5 samples in embeddings of 4: 32 of silence, 2 of audio, delay + 11 of silence.
  const std::vector<float> in = {1, 2, 3, 4, 5};
  const auto a = padded_audio(in.data(), 5, 4, 32, 1);
  ASSERT_EQ(a.size(), 4u * (32 + 2 + 12));
  EXPECT_TRUE(std::all_of(a.begin(), a.begin() + 128, [](float x) { return x == 0.0f; }));
  EXPECT_TRUE(std::equal(in.begin(), in.end(), a.begin() + 128));
  EXPECT_TRUE(std::all_of(a.begin() + 133, a.end(), [](float x) { return x == 0.0f; }));

  const std::pair<int32_t, int32_t> caps[] = {{100, 2048}, {2047, 2048}, {2048, 4096}, {4096, 8192}};
  for (const auto& [n, want] : caps) EXPECT_EQ(kv_capacity_for(n), want) << n;
  EXPECT_EQ(segment_end_ms(24000, 16000), 1500);
  EXPECT_EQ(segment_end_ms(24000, 0), 0);
}

TEST(VoxtralRealtimeDecode, ProposalsFollowTheHistory) {
  Proposer p;
  p.seed({1, 5, 6, 7});
  const struct {
    const char* what;
    int32_t current, d;
    std::vector<int32_t> want;
  } cases[] = {
      {"seen only in the prompt", 5, 3, {6, 7, 32}},
      {"last of the history", 7, 2, {32, 32}},
      {"never seen", 99, 3, {32, 32, 32}},
  };
  for (const auto& c : cases) EXPECT_EQ(p.propose(c.current, c.d), c.want) << c.what;
  // An accepted token moves its last occurrence: 6 now follows the newer 5.
  p.accept(5);
  p.accept(9);
  EXPECT_EQ(p.propose(5, 2), (std::vector<int32_t>{9, 32}));
}

TEST(VoxtralRealtimeDecode, TextDropsControlTokensAndTrims) {
  Held h;
  load_held(write_fixture({}, "text"), h, false);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const Tokenizer& tok = h.m().tokenizer_;
  const int32_t space = tok.token_to_id("\xC4\xA0"), hello = tok.token_to_id("hello"), world = tok.token_to_id("\xC4\xA0world");
  ASSERT_GE(space, 0);
  ASSERT_GE(hello, 0);
  ASSERT_GE(world, 0);
  const struct {
    const char* what;
    std::vector<int32_t> ids;
    std::string want;
  } cases[] = {
      {"pads, a control token and the end", {space, 32, hello, 5, world, space, 2}, "hello world"},
      {"nothing but control tokens", {32, 32, 2}, ""},
      {"blanks only", {space, space}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_to_text(h.m(), c.ids), c.want) << c.what;
}

}  // namespace
}  // namespace transcribe::voxtral_realtime::test
