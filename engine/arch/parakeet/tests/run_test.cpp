// Offline parakeet runs on scripted fixtures (exact tokens, words and times for each head),
// batched runs against single runs, an abort that keeps the finished part, and the rescoring hook.
#include <gtest/gtest.h>

#include <cstring>

#include "model.h"
#include "parakeet_test_util.h"
#include "vireth_rescore.h"

namespace transcribe::parakeet::test {
namespace {

using fixtures::ParakeetSpec;

struct Word {
  std::string text;
  int64_t t0, t1;
};

std::vector<Word> words_of(transcribe_session* s) {
  std::vector<Word> out;
  for (int32_t i = 0; i < transcribe_n_words(s); ++i) {
    transcribe_word w;
    transcribe_word_init(&w);
    EXPECT_EQ(transcribe_get_word(s, i, &w), TRANSCRIBE_OK);
    out.push_back({w.text, w.t0_ms, w.t1_ms});
  }
  return out;
}

bool operator==(const Word& a, const Word& b) { return a.text == b.text && a.t0 == b.t0 && a.t1 == b.t1; }

// A CTC head over an encoder whose only non-zero path is one convolution module: the first
// frame (no left neighbour) reads as "▁he", the last (no right neighbour) as "▁world", the rest blank.
ParakeetSpec ctc_script() {
  ParakeetSpec s;
  s.head = "ctc";
  s.n_layers = 1;
  s.script = {{"\xE2\x96\x81he", 1}};  // scripted (zero) weights; the head is set below
  const int D = s.d_model, K = s.conv_kernel;
  const int V = static_cast<int>(fixtures::parakeet_pieces().size()) + 1;
  std::vector<float> pw1(2 * D, 0.0f), dw(K * D, 0.0f), pw2(D * D, 0.0f), ones(D, 1.0f), ctc(V * D, 0.0f);
  pw1[0] = pw1[1] = 1.0f;
  pw1[D] = pw1[D + 1] = 10.0f;
  dw[0 * K + 0] = 1.0f;      // channel 0 reads the previous frame
  dw[1 * K + K - 1] = 1.0f;  // channel 1 reads the next frame
  pw2[0] = pw2[D + 1] = 1.0f;
  const auto row = [&](int piece, float a, float b) {
    ctc[piece * D + 0] = a;
    ctc[piece * D + 1] = b;
  };
  row(1, -2.0f, 2.0f);     // ▁he
  row(3, 2.0f, -2.0f);     // ▁world
  row(V - 1, 1.0f, 1.0f);  // blank
  s.tensor_values = {{"enc.blocks.0.conv.pointwise1.bias", pw1}, {"enc.blocks.0.conv.depthwise.weight", dw},
                     {"enc.blocks.0.conv.pointwise2.weight", pw2}, {"enc.blocks.0.conv.bn.weight", ones},
                     {"enc.blocks.0.norm_out.weight", ones},      {"head.ctc.weight", ctc}};
  return s;
}

TEST(ParakeetRun, ScriptedHeadsGiveTheirWordsAndTimes) {
  struct Case {
    const char* name;
    ParakeetSpec spec;
    std::string text;
    std::vector<Word> words;
  };
  ParakeetSpec tdt;
  tdt.script = hello_world_script();
  ParakeetSpec rnnt = tdt;
  rnnt.head = "rnnt";
  const std::vector<Case> cases = {
      // TDT: durations 2, 1, 2 move the frame between tokens (80 ms a frame).
      {"tdt", tdt, "hello world", {{"hello", 0, 240}, {"world", 240, 400}}},
      // RNN-T: every symbol of the chain at frame 0, then blanks.
      {"rnnt", rnnt, "hello world", {{"hello", 0, 80}, {"world", 0, 80}}},
      {"ctc", ctc_script(), "he world", {{"he", 0, 80}, {"world", 960, 1040}}},
  };
  const auto audio = tone(1.0, 440.0);
  for (const auto& c : cases) {
    Loaded l;
    load(c.spec, std::string("scripted_") + c.name, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.name;
    ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK)
        << c.name;
    EXPECT_STREQ(transcribe_full_text(l.session), c.text.c_str()) << c.name;
    EXPECT_EQ(words_of(l.session), c.words) << c.name;
    EXPECT_EQ(transcribe_n_segments(l.session), 1) << c.name;
  }
}

// The word marker decoded on its own ("▁", which shows nothing) is no word: every word has its
// text, the marker's time is not the word's, and the marker's token belongs to a word.
TEST(ParakeetRun, AMarkerAloneIsNoWord) {
  const std::string marker = "\xE2\x96\x81";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> script;
    std::string text;
    std::vector<Word> words;
  };
  const std::vector<Case> cases = {
      {"between words", {{marker + "he", 2}, {"llo", 1}, {marker, 1}, {marker + "world", 2}}, "hello world",
       {{"hello", 0, 240}, {"world", 320, 480}}},
      {"first", {{marker, 1}, {marker + "he", 2}, {"llo", 1}}, "hello", {{"hello", 80, 320}}},
      {"last", {{marker + "he", 2}, {"llo", 1}, {marker, 2}}, "hello", {{"hello", 0, 240}}},
      {"alone", {{marker, 2}}, "", {}},
  };
  const auto audio = tone(1.0, 440.0);
  for (const auto& c : cases) {
    ParakeetSpec spec;
    spec.script = c.script;
    Loaded l;
    load(spec, std::string("marker_") + c.name, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.name;
    ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK)
        << c.name;
    EXPECT_STREQ(transcribe_full_text(l.session), c.text.c_str()) << c.name;
    EXPECT_EQ(words_of(l.session), c.words) << c.name;
    // Every token belongs to a word once there is one.
    for (int32_t i = 0; i < transcribe_n_tokens(l.session); ++i) {
      transcribe_token t;
      transcribe_token_init(&t);
      ASSERT_EQ(transcribe_get_token(l.session, i, &t), TRANSCRIBE_OK);
      EXPECT_EQ(t.word >= 0, !c.words.empty()) << c.name << " token " << i;
    }
  }
}

TEST(ParakeetRun, TimestampKindsTrimTheResult) {
  ParakeetSpec spec;
  spec.script = hello_world_script();
  Loaded l;
  load(spec, "scripted_ts", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0, 440.0);
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  struct Case {
    transcribe_timestamp_kind kind;
    int tokens, words;
  } cases[] = {{TRANSCRIBE_TIMESTAMPS_DEFAULT, 3, 2}, {TRANSCRIBE_TIMESTAMPS_TOKEN, 3, 2}, {TRANSCRIBE_TIMESTAMPS_WORD, 0, 2},
               {TRANSCRIBE_TIMESTAMPS_SEGMENT, 0, 0}};
  for (const auto& c : cases) {
    p.timestamps = c.kind;
    ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
    EXPECT_EQ(transcribe_n_tokens(l.session), c.tokens) << c.kind;
    EXPECT_EQ(transcribe_n_words(l.session), c.words) << c.kind;
    EXPECT_STREQ(transcribe_full_text(l.session), "hello world");
  }
}

// Batched runs pad and mask; each item must equal its own single run.
TEST(ParakeetRun, BatchedEqualsSingle) {
  for (const char* head : {"tdt", "rnnt", "ctc"}) {
    ParakeetSpec spec;
    spec.head = head;
    spec.scale = 0.5f;
    const int V = static_cast<int>(fixtures::parakeet_pieces().size()) + 1;
    if (spec.head != "ctc") {  // a blank that does not win every frame
      std::vector<float> bias(static_cast<size_t>(V + (spec.head == "tdt" ? 5 : 0)), 0.0f);
      bias[static_cast<size_t>(V - 1)] = -4.0f;
      spec.tensor_values["joint.out.bias"] = bias;
    }
    Loaded l;
    load(spec, std::string("batch_") + head, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const std::vector<std::vector<float>> audio = {tone(1.3, 300.0, 1), tone(0.7, 900.0, 2), tone(1.0, 500.0, 3)};
    std::vector<std::string> single;
    std::vector<std::vector<Word>> single_words;
    for (const auto& a : audio) {
      ASSERT_EQ(transcribe_run(l.session, a.data(), static_cast<int32_t>(a.size()), nullptr), TRANSCRIBE_OK);
      single.push_back(transcribe_full_text(l.session));
      single_words.push_back(words_of(l.session));
    }
    const float* ptrs[3] = {audio[0].data(), audio[1].data(), audio[2].data()};
    const int32_t counts[3] = {int32_t(audio[0].size()), int32_t(audio[1].size()), int32_t(audio[2].size())};
    transcribe_run_params p;
    transcribe_run_params_init(&p);
    l.session->batch_results.clear();
    ASSERT_EQ(l.model->ops->run_batch(l.session, ptrs, counts, 3, &p), TRANSCRIBE_OK);
    ASSERT_EQ(l.session->batch_results.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const auto& r = l.session->batch_results[i];
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.text, single[i]) << head << " item " << i;
      ASSERT_EQ(r.words.size(), single_words[i].size()) << head << " item " << i;
      for (size_t w = 0; w < r.words.size(); ++w)
        EXPECT_TRUE((Word{r.words[w].text, r.words[w].t0_ms, r.words[w].t1_ms} == single_words[i][w]));
    }
    EXPECT_FALSE(single[0].empty() && single[1].empty() && single[2].empty()) << head << ": nothing decoded";
    // An empty item falls back to single runs; it alone fails.
    const int32_t bad_counts[3] = {counts[0], 0, counts[2]};
    l.session->batch_results.clear();
    ASSERT_EQ(l.model->ops->run_batch(l.session, ptrs, bad_counts, 3, &p), TRANSCRIBE_OK);
    ASSERT_EQ(l.session->batch_results.size(), 3u);
    EXPECT_EQ(l.session->batch_results[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(l.session->batch_results[0].text, single[0]);
    EXPECT_EQ(l.session->batch_results[2].text, single[2]);
  }
}

int g_calls = 0, g_fire_at = -1;
int32_t counting_abort(void*) { return ++g_calls == g_fire_at ? 1 : 0; }

// An abort while the decoder runs ends the run with 13 and keeps the words decoded so far.
TEST(ParakeetRun, AbortInDecoderKeepsFinishedWords) {
  ParakeetSpec spec;
  spec.script = hello_world_script();
  Loaded l;
  load(spec, "scripted_abort", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = tone(5.0, 440.0);
  transcribe_vireth_set_thread_abort(&counting_abort, nullptr);
  g_calls = 0;
  g_fire_at = -1;
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
  const int total = g_calls;  // encoder node polls, then one per 16 decoder iterations
  ASSERT_GT(total, 2);
  g_calls = 0;
  g_fire_at = total - 1;  // the decoder's second-last poll
  EXPECT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_ERR_ABORTED);
  EXPECT_STREQ(transcribe_full_text(l.session), "hello world");
  EXPECT_EQ(transcribe_n_words(l.session), 2);
  g_calls = 0;
  g_fire_at = 1;  // the first encoder node: nothing finished
  EXPECT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_ERR_ABORTED);
  EXPECT_STREQ(transcribe_full_text(l.session), "");
  transcribe_vireth_set_thread_abort(nullptr, nullptr);
}

struct HookSeen {
  int calls = 0;
  std::vector<int32_t> tokens, frames;
  RescoreSnapshot* snapshot = nullptr;
};
int32_t accept_all(void*, const char*) { return 1; }
void hook(void* user, const RescoreContext* ctx) {
  auto* seen = static_cast<HookSeen*>(user);
  ++seen->calls;
  seen->tokens.assign(ctx->tokens, ctx->tokens + ctx->n_tokens);
  seen->frames.assign(ctx->frames, ctx->frames + ctx->n_tokens);
  seen->snapshot = vireth_rescore_snapshot(ctx);
}

// A single RNN-T run hands its decode to the rescoring hook; the snapshot scores candidates.
TEST(ParakeetRun, RnntRunFeedsTheRescoringHook) {
  ParakeetSpec spec;
  spec.head = "rnnt";
  spec.script = hello_world_script();
  Loaded l;
  load(spec, "scripted_rescore", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  HookSeen seen;
  vireth_rescore_set_hook(&accept_all, &hook, &seen);
  const auto audio = tone(1.0, 440.0);
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
  vireth_rescore_set_hook(nullptr, nullptr, nullptr);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.tokens, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(seen.frames, (std::vector<int32_t>{0, 0, 0}));
  ASSERT_NE(seen.snapshot, nullptr);
  int32_t ids[8];
  ASSERT_EQ(vireth_rescore_encode(seen.snapshot, "s", ids, 8), 2);  // "▁" and "s"
  EXPECT_EQ(ids[0], 7);
  EXPECT_EQ(ids[1], 6);
  const int32_t lengths[2] = {2, 1};
  const int32_t cand[3] = {2, 3, 4};  // "llo ▁world" against "▁hi"
  RescoreGroupInput g{1, 0, 12, 2, lengths, cand};
  float scores[2] = {0, 0}, lm[2] = {0, 0};
  ASSERT_EQ(vireth_rescore_score(seen.snapshot, &g, 1, scores, lm, nullptr, 0), 0);
  EXPECT_GT(scores[0], scores[1]);  // the chain the model decoded scores higher
  vireth_rescore_snapshot_free(seen.snapshot);
}

}  // namespace
}  // namespace transcribe::parakeet::test
