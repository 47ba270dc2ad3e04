// Streaming moonshine whole-utterance runs: the adapter and decoder against the PyTorch reference
// (log-probabilities over a forced prefix through the cache, greedy tokens), scripted decoders for
// exact token paths with the generation budget and the position cap, the adapter's checks, the
// serial batch (missing samples, truncated utterances keep their text) and the abort hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "decoder.h"
#include "fixtures.h"
#include "greedy.h"
#include "loaded_model.h"
#include "log_capture.h"
#include "moonshine_streaming_fixtures.h"
#include "moonshine_streaming_test_util.h"
#include "reference_io.h"
#include "row.h"

namespace transcribe::moonshine_streaming::test {
namespace {

using fixtures::MoonshineStreamingSpec;
using transcribe::test::Loaded;

// Log-probabilities of the decoder for `tokens`, one cached step at a time.
std::vector<float> cached_log_probs(MoonshineStreamingSession& s, const std::vector<int32_t>& tokens) {
  std::vector<float> out;
  for (int32_t p = 0; p < static_cast<int32_t>(tokens.size()); ++p) {
    vt::Context* ctx = vt::init({size_t{4} << 20, nullptr, true});
    const DecoderGraph g = build_decoder_graph(ctx, s.smodel(), s.kv, 1, p, s.kv.n_cross, false, s.dec_flash);
    EXPECT_NE(g.graph, nullptr);
    vt::sched_reset(s.sched);
    EXPECT_TRUE(vt::sched_alloc_graph(s.sched, g.graph));
    vt::backend_tensor_set(g.token_ids, &tokens[static_cast<size_t>(p)], 0, 4);
    vt::backend_tensor_set(g.pos_ids, &p, 0, 4);
    EXPECT_EQ(vt::sched_graph_compute(s.sched, g.graph), vt::Status::Success);
    std::vector<float> row(static_cast<size_t>(g.out->ne[0]));
    vt::backend_tensor_get(g.out, row.data(), 0, row.size() * 4);
    out.insert(out.end(), row.begin(), row.end());
    vt::free(ctx);
  }
  return out;
}

std::vector<int32_t> token_ids(const transcribe_session* s) {
  std::vector<int32_t> ids;
  for (const auto& t : s->tokens) ids.push_back(t.id);
  return ids;
}

TEST(MoonshineStreamingReference, DecoderMatchesPyTorch) {
  const struct {
    const char* what;
    void (*edit)(MoonshineStreamingSpec&);
    bool flash;
    float tol;
  } cases[] = {
      {"plain", [](MoonshineStreamingSpec&) {}, true, 2e-5f},
      {"no flash", [](MoonshineStreamingSpec&) {}, false, 2e-5f},
      {"padded heads, full rotation",
       [](MoonshineStreamingSpec& s) {
         s.edit_keys = [](vt::gguf::Writer& w) {
           w.set<uint32_t>("stt.moonshine_streaming.pad_head_dim_to_multiple_of", 24);
           w.set<float>("stt.moonshine_streaming.partial_rotary_factor", 1.0f);
         };
       },
       true, 2e-5f},
      {"projection to a wider decoder",
       [](MoonshineStreamingSpec& s) {
         s.adapter_proj = true;
         s.dec_d_model = 48;
         s.dec_heads = 3;
       },
       false, 2e-5f},
      // The reference reads the rounded half weights; products are accumulated in single precision.
      {"half weights",
       [](MoonshineStreamingSpec& s) {
         s.weight_type = vt::Type::F16;
         s.conv_type = vt::Type::F16;
       },
       true, 1e-4f},
  };
  const auto audio = fixtures::noisy_tone(0.5, 280.0, 7);
  const std::vector<int32_t> forced = {fixtures::kMsStart, 5, 7, 4, 6};
  for (const auto& c : cases) {
    MoonshineStreamingSpec spec;
    c.edit(spec);
    const std::string path = write_fixture(spec, std::string("dec_") + std::to_string(&c - cases));
    Loaded l;
    transcribe::test::load_file(path, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    auto& s = *static_cast<MoonshineStreamingSession*>(l.session);
    s.dec_flash = c.flash;
    const auto st = transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
    ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what;
    const auto run_tokens = token_ids(l.session);
    std::vector<float> tokens(forced.begin(), forced.end());
    const auto want = transcribe::test::run_reference(
        "moonshine_streaming.py", "run " + path,
        {{"audio", {{static_cast<int64_t>(audio.size())}, audio}},
         {"tokens", {{static_cast<int64_t>(tokens.size())}, tokens}},
         {"greedy", {{1}, {6.0f}}}});
    ASSERT_TRUE(want.count("dec.logits") && want.count("greedy")) << c.what;
    transcribe::test::expect_close(cached_log_probs(s, forced), want.at("dec.logits"), c.tol);
    // The run's tokens: the reference's greedy ones up to its end token, or its first six.
    std::vector<int32_t> greedy(want.at("greedy").values.begin(), want.at("greedy").values.end());
    const auto end = std::find(greedy.begin(), greedy.end(), fixtures::kMsEnd);
    const bool ended = end != greedy.end();
    greedy.erase(end, greedy.end());
    const size_t n = ended ? run_tokens.size() : std::min(greedy.size(), run_tokens.size());
    EXPECT_EQ(std::vector<int32_t>(run_tokens.begin(), run_tokens.begin() + static_cast<ptrdiff_t>(n)), greedy)
        << c.what;
    EXPECT_EQ(st, ended ? TRANSCRIBE_OK : TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what;
  }
}

MoonshineStreamingSpec scripted(std::vector<int32_t> tokens, int max_positions = 64) {
  MoonshineStreamingSpec spec;
  spec.script = {fixtures::kMsStart};
  spec.script.insert(spec.script.end(), tokens.begin(), tokens.end());
  spec.max_positions = max_positions;
  return spec;
}

TEST(MoonshineStreamingRun, ScriptedTokenPathsBudgetAndCap) {
  using fixtures::kMsEnd, fixtures::kMsHello, fixtures::kMsWorld, fixtures::kMsSpace;
  const struct {
    const char* what;
    std::vector<int32_t> tokens;
    int max_positions;
    double seconds;
    transcribe_status status;
    size_t n_tokens;
    const char* text;
    const char* warning;
  } cases[] = {
      {"hello world", {kMsHello, kMsWorld, kMsEnd}, 64, 0.5, TRANSCRIBE_OK, 2, "hello world", nullptr},
      {"end at once", {kMsEnd}, 64, 0.5, TRANSCRIBE_OK, 0, "", nullptr},
      {"two blanks lose one", {kMsSpace, kMsHello, kMsEnd}, 64, 0.5, TRANSCRIBE_OK, 2, " hello", nullptr},
      // 0.5 s: 25 encoder frames, a budget of 3 + 24 tokens.
      {"generation budget", {kMsHello, kMsWorld}, 64, 0.5, TRANSCRIBE_ERR_OUTPUT_TRUNCATED, 27, nullptr,
       "moonshine run: output truncated at 27 tokens \xE2\x80\x94 decode reached the generation budget (27) before "
       "end-of-stream; the transcript may be incomplete. See transcribe_capabilities.max_audio_ms."},
      {"position cap", {kMsHello, kMsWorld}, 20, 0.2, TRANSCRIBE_ERR_OUTPUT_TRUNCATED, 20, nullptr,
       "moonshine run: output truncated at 20 tokens \xE2\x80\x94 decode reached the position cap (20) before "
       "end-of-stream; the transcript may be incomplete. See transcribe_capabilities.max_audio_ms."},
  };
  for (const auto& c : cases) {
    Loaded l;
    transcribe::test::load_file(write_fixture(scripted(c.tokens, c.max_positions), "scripted"), l, 1);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    const auto audio = fixtures::noisy_tone(c.seconds, 300.0);
    transcribe::test::LogCapture logs;
    EXPECT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), c.status)
        << c.what;
    EXPECT_EQ(l.session->tokens.size(), c.n_tokens) << c.what;
    if (c.text != nullptr) {
      EXPECT_STREQ(transcribe_full_text(l.session), c.text) << c.what;
    }
    EXPECT_EQ(transcribe_n_segments(l.session), c.n_tokens > 0 ? 1 : 0) << c.what;
    if (c.warning != nullptr) {
      EXPECT_TRUE(logs.contains(c.warning)) << c.what;
    }
    EXPECT_EQ(l.session->truncated, c.status == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what;
    if (c.n_tokens > 0) {
      EXPECT_EQ(l.session->tokens[0].word, -1);
      EXPECT_EQ(l.session->segments[0].n_tokens, static_cast<int32_t>(c.n_tokens));
    }
  }
}

TEST(MoonshineStreamingRun, BudgetTable) {
  MoonshineStreamingHParams hp;
  const struct {
    int32_t frame_len, P, T_enc, budget;
  } cases[] = {{80, 448, 500, 89}, {80, 89, 500, 89}, {80, 50, 500, 50}, {80, 448, 0, 24}, {0, 448, 500, 448},
               {80, 0, 500, 89}};
  for (const auto& c : cases) {
    hp.frame_len = c.frame_len;
    hp.max_position_embeddings = c.P;
    EXPECT_EQ(token_budget(hp, c.T_enc), c.budget) << c.frame_len << " " << c.P << " " << c.T_enc;
  }
}

TEST(MoonshineStreamingRun, AdapterChecks) {
  Loaded l;
  transcribe::test::load_file(write_fixture(MoonshineStreamingSpec{}, "adapter"), l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  auto& s = *static_cast<MoonshineStreamingSession*>(l.session);
  std::vector<float> frames(32 * 10, 0.1f), memory;
  transcribe::test::LogCapture logs;
  EXPECT_EQ(run_adapter(s, frames.data(), 10, 54, false, memory), TRANSCRIBE_OK);
  EXPECT_EQ(memory.size(), 320u);
  EXPECT_EQ(run_adapter(s, frames.data(), 10, 55, false, memory), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains(
      "moonshine_streaming adapter: positions 55 to 64 exceed the position table (max_position_embeddings=64)"));
  EXPECT_EQ(run_adapter(s, frames.data(), 0, 0, false, memory), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  // 20 s of audio gives 1000 encoder frames, past the 64 rows of the table: refused, not read.
  const auto long_audio = fixtures::noisy_tone(20.0, 200.0);
  EXPECT_EQ(transcribe_run(l.session, long_audio.data(), static_cast<int32_t>(long_audio.size()), nullptr),
            TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains(
      "moonshine_streaming adapter: positions 0 to 999 exceed the position table (max_position_embeddings=64)"));
  // Different widths need the projection.
  MoonshineStreamingSpec wide;
  wide.dec_d_model = 48;
  wide.dec_heads = 3;
  Loaded w;
  transcribe::test::load_file(write_fixture(wide, "adapter_wide"), w, 1);
  ASSERT_EQ(w.status, TRANSCRIBE_OK);
  EXPECT_EQ(run_adapter(*static_cast<MoonshineStreamingSession*>(w.session), frames.data(), 10, 0, false, memory),
            TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(logs.contains("moonshine_streaming adapter: enc_h (32) != dec_h (48) but adapter_has_proj=false"));
  auto& ws = *static_cast<MoonshineStreamingSession*>(w.session);
  EXPECT_EQ(greedy_decode(ws, 10, false), TRANSCRIBE_ERR_INVALID_ARGUMENT);  // no cross part yet
}

int32_t abort_after(void* user) {
  auto* left = static_cast<int*>(user);
  return (*left)-- <= 0 ? 1 : 0;
}

TEST(MoonshineStreamingRun, SerialBatchAndAbort) {
  using fixtures::kMsHello, fixtures::kMsWorld;
  Loaded l;
  transcribe::test::load_file(write_fixture(scripted({kMsHello, kMsWorld}), "batch"), l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = fixtures::noisy_tone(0.5, 250.0), b = fixtures::noisy_tone(0.7, 420.0);
  const float* samples[] = {a.data(), nullptr, b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), 100, static_cast<int32_t>(b.size())};
  l.session->batch_results.clear();
  ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
  const auto& r = l.session->batch_results;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(r[2].status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_EQ(r[0].tokens.size(), 27u);
  EXPECT_EQ(r[2].tokens.size(), 28u);  // 0.7 s: 35 frames, 4 + 24 tokens
  EXPECT_EQ(r[0].text.rfind("hello world world", 0), 0u);
  EXPECT_TRUE(r[1].text.empty());
  int left = 0;
  transcribe_set_abort_callback(l.session, &abort_after, &left);
  EXPECT_EQ(transcribe_run(l.session, a.data(), static_cast<int32_t>(a.size()), nullptr), TRANSCRIBE_ERR_ABORTED);
  left = 5;  // during the decode of the first utterance: its result carries 13, then the call ends
  l.session->batch_results.clear();
  EXPECT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_ERR_ABORTED);
  ASSERT_EQ(l.session->batch_results.size(), 1u);
  EXPECT_EQ(l.session->batch_results[0].status, TRANSCRIBE_ERR_ABORTED);
  EXPECT_TRUE(l.session->batch_results[0].text.empty());
  left = 0;
  l.session->batch_results.clear();
  EXPECT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_ERR_ABORTED);
  EXPECT_TRUE(l.session->batch_results.empty());
  transcribe_set_abort_callback(l.session, nullptr, nullptr);
}

}  // namespace
}  // namespace transcribe::moonshine_streaming::test
