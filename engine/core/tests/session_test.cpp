// Sessions, the one-shot run's checks and the result getters, on the scripted test row.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "log_capture.h"
#include "test_arch.h"

namespace transcribe {
namespace {

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    model = test::make_scripted_model();
    ASSERT_EQ(transcribe_session_init(model.get(), nullptr, &session), TRANSCRIBE_OK);
    transcribe_run_params_init(&params);
  }
  void TearDown() override { transcribe_session_free(session); }

  std::unique_ptr<test::ScriptedModel> model;
  transcribe_session* session = nullptr;
  transcribe_run_params params{};
  float audio[4] = {0, 0, 0, 0};
};

TEST_F(SessionTest, SessionInitChecks) {
  transcribe_session* s = reinterpret_cast<transcribe_session*>(1);
  EXPECT_EQ(transcribe_session_init(nullptr, nullptr, &s), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(transcribe_session_init(model.get(), nullptr, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  struct Case {
    uint64_t size;
    int32_t threads;
    uint32_t compute;
    int32_t n_ctx;
    transcribe_status want;
  } cases[] = {
      {8, 0, 0, 0, TRANSCRIBE_ERR_STRUCT_SIZE},   {24, -1, 0, 0, TRANSCRIBE_ERR_INVALID_ARGUMENT},
      {24, 0, 3, 0, TRANSCRIBE_ERR_INVALID_ARGUMENT}, {24, 0, 0, -1, TRANSCRIBE_ERR_INVALID_ARGUMENT},
      {16, 0, 0, -1, TRANSCRIBE_OK},  // n_ctx is not read from a 16-byte record
      {24, 4, 2, 128, TRANSCRIBE_OK},
  };
  for (const auto& c : cases) {
    p.struct_size = c.size;
    p.n_threads = c.threads;
    p.compute_type = c.compute;
    p.n_ctx = c.n_ctx;
    EXPECT_EQ(transcribe_session_init(model.get(), &p, &s), c.want) << c.size << " " << c.threads;
    if (c.want == TRANSCRIBE_OK) {
      EXPECT_EQ(s->n_ctx, c.size >= 20 ? c.n_ctx : 0);
      transcribe_session_free(s);
    } else {
      EXPECT_EQ(s, nullptr);
    }
  }
  transcribe_model other;
  EXPECT_EQ(transcribe_session_init(&other, nullptr, &s), TRANSCRIBE_ERR_NOT_IMPLEMENTED);
}

TEST_F(SessionTest, RunArgumentChecksKeepPreviousResult) {
  ASSERT_EQ(transcribe_run(session, audio, 4, nullptr), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(session), "run of 4");
  session->batch_results.resize(2);
  EXPECT_EQ(transcribe_run(session, audio, 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(transcribe_run(session, nullptr, 4, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(transcribe_run(nullptr, audio, 4, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(session->batch_results.size(), 2u);
  EXPECT_STREQ(transcribe_full_text(session), "run of 4");
  params.struct_size = 48;
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_ERR_STRUCT_SIZE);
  EXPECT_TRUE(session->batch_results.empty());  // emptied before the checks once all three are given
  params.struct_size = 56;
  params.arch_param = 7;  // beyond a 56-byte record: not read
  EXPECT_EQ(transcribe_run(session, audio, 3, &params), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(session), "run of 3");
}

TEST_F(SessionTest, ParameterValidationTable) {
  test::LogCapture quiet;
  model->translation_pairs = {"en>de"};
  model->set_target_languages({"de", "fr"});
  struct Case {
    uint32_t task, ts, pnc, itn;
    const char* lang;
    const char* target;
    uint8_t translate;
    transcribe_status want;
  } cases[] = {
      {2, 1, 0, 0, nullptr, nullptr, 0, TRANSCRIBE_ERR_INVALID_ARGUMENT},
      {0, 5, 0, 0, nullptr, nullptr, 0, TRANSCRIBE_ERR_INVALID_ARGUMENT},
      {0, 1, 3, 0, nullptr, nullptr, 0, TRANSCRIBE_ERR_INVALID_ARGUMENT},
      {0, 3, 0, 0, nullptr, nullptr, 0, TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS},  // word on a segment model
      {0, 4, 0, 0, nullptr, nullptr, 0, TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS},
      {0, 2, 0, 0, nullptr, nullptr, 0, TRANSCRIBE_OK},
      {0, 0, 0, 0, nullptr, nullptr, 0, TRANSCRIBE_OK},
      {0, 1, 0, 0, "xx", nullptr, 0, TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE},
      {0, 1, 0, 0, "de", nullptr, 0, TRANSCRIBE_OK},
      {1, 1, 0, 0, nullptr, nullptr, 0, TRANSCRIBE_ERR_UNSUPPORTED_TASK},
      {1, 1, 0, 0, nullptr, "es", 1, TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE},
      {1, 1, 0, 0, nullptr, "fr", 1, TRANSCRIBE_OK},  // no source: the pair is not checked
      {1, 1, 0, 0, "en", "fr", 1, TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE},
      {1, 1, 0, 0, "en", "de", 1, TRANSCRIBE_OK},
  };
  for (const auto& c : cases) {
    transcribe_run_params p;
    transcribe_run_params_init(&p);
    p.task = c.task;
    p.timestamps = c.ts;
    p.pnc = c.pnc;
    p.itn = c.itn;
    p.language = c.lang;
    p.target_language = c.target;
    model->caps.translate = c.translate;
    EXPECT_EQ(transcribe_run(session, audio, 4, &p), c.want) << c.task << " " << c.ts << " " << (c.lang ? c.lang : "-");
  }
  // A model without a language list accepts any code.
  model->set_languages({});
  params.language = "xx";
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_OK);
  // A model that gives kind 1 accepts only the default request.
  model->caps.timestamps = 1;
  params.timestamps = 1;
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_OK);
  params.timestamps = 0;
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS);
  params.timestamps = 2;
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS);
}

TEST_F(SessionTest, PncAndItnRequestsWarnAndRun) {
  test::LogCapture cap;
  params.pnc = 2;
  params.itn = 1;
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_OK);
  EXPECT_TRUE(cap.contains(
      "transcribe_run: caller requested pnc=ON but model 'scripted_test' (variant 'tiny') does not support pnc "
      "control; output will use the model's default behavior. Use transcribe_model_supports(model, "
      "TRANSCRIBE_FEATURE_PNC) to pre-check."));
  EXPECT_TRUE(cap.contains_prefix("transcribe_run: caller requested itn=OFF but model 'scripted_test'"));
  model->features = (1u << TRANSCRIBE_FEATURE_PNC) | (1u << TRANSCRIBE_FEATURE_ITN);
  cap.clear();
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_OK);
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(SessionTest, ExceptionsInsideTheRowBecomeStatuses) {
  test::LogCapture cap;
  std::vector<float> samples(16, 0.0f);
  EXPECT_EQ(transcribe_run(session, samples.data(), test::kThrowingLength, nullptr), TRANSCRIBE_ERR_BACKEND);
  EXPECT_TRUE(cap.contains("transcribe_run: caught backend exception: scripted failure"));
  EXPECT_EQ(transcribe_run(session, samples.data(), test::kOutOfMemoryLength, nullptr), TRANSCRIBE_ERR_OUT_OF_MEMORY);
  EXPECT_TRUE(cap.contains("transcribe_run: out of memory"));
  EXPECT_EQ(transcribe_run(session, samples.data(), 16, nullptr), TRANSCRIBE_OK);  // the session still works
}

TEST_F(SessionTest, RunExtensionMustBeAccepted) {
  transcribe_ext_header ext{16, 0x54534554, 0};  // "TEST": accepted by the row only for streams
  params.ext = &ext;
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  ext.struct_size = 8;
  EXPECT_EQ(transcribe_run(session, audio, 4, &params), TRANSCRIBE_ERR_STRUCT_SIZE);
}

TEST_F(SessionTest, GettersBeforeAndAfterRun) {
  EXPECT_STREQ(transcribe_full_text(session), "");
  EXPECT_STREQ(transcribe_full_text(nullptr), "");
  EXPECT_EQ(transcribe_n_words(session), 0);
  transcribe_timings t;
  transcribe_timings_init(&t);
  ASSERT_EQ(transcribe_get_timings(session, &t), TRANSCRIBE_OK);
  EXPECT_FLOAT_EQ(t.load_ms, 2.5f);
  EXPECT_EQ(t.mel_ms, 0.0f);
  t.struct_size = 16;
  EXPECT_EQ(transcribe_get_timings(session, &t), TRANSCRIBE_ERR_STRUCT_SIZE);

  ASSERT_EQ(transcribe_run(session, audio, 4, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_n_words(session), 2);
  EXPECT_EQ(transcribe_n_segments(session), 1);
  EXPECT_EQ(transcribe_returned_timestamp_kind(session), 2u);
  transcribe_word w;
  transcribe_word_init(&w);
  ASSERT_EQ(transcribe_get_word(session, 1, &w), TRANSCRIBE_OK);
  EXPECT_STREQ(w.text, "of");
  EXPECT_EQ(w.t0_ms, 5);
  ASSERT_EQ(transcribe_get_word(session, 5, &w), TRANSCRIBE_OK);
  EXPECT_EQ(w.text, nullptr);
  EXPECT_EQ(w.t1_ms, 0);
  w.struct_size = 40;
  EXPECT_EQ(transcribe_get_word(session, 0, &w), TRANSCRIBE_ERR_STRUCT_SIZE);
  EXPECT_EQ(transcribe_get_word(session, 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  transcribe_token tok;
  transcribe_token_init(&tok);
  ASSERT_EQ(transcribe_get_token(nullptr, 0, &tok), TRANSCRIBE_OK);
  EXPECT_EQ(tok.text, nullptr);
  ASSERT_EQ(transcribe_get_token(session, 0, &tok), TRANSCRIBE_OK);
  EXPECT_EQ(tok.id, 7);
  EXPECT_FLOAT_EQ(tok.p, 0.5f);
  transcribe_segment seg;
  transcribe_segment_init(&seg);
  ASSERT_EQ(transcribe_get_segment(session, 0, &seg), TRANSCRIBE_OK);
  EXPECT_EQ(seg.n_words, 2);
  ASSERT_EQ(transcribe_get_timings(session, &(t = {24, 0, 0, 0, 0})), TRANSCRIBE_OK);
  EXPECT_FLOAT_EQ(t.mel_ms, 1.5f);
}

TEST(ModelGetters, CapabilitiesCopyAndStrings) {
  auto model = test::make_scripted_model();
  transcribe_capabilities c;
  std::memset(&c, 0xEE, sizeof c);
  c.struct_size = 31;
  ASSERT_EQ(transcribe_model_get_capabilities(model.get(), &c), TRANSCRIBE_OK);
  EXPECT_EQ(c.struct_size, 31u);
  EXPECT_EQ(c.streaming, 1);
  EXPECT_EQ(c.arch_flag, 0xEE);  // byte 31 is beyond the record
  c.struct_size = 30;
  EXPECT_EQ(transcribe_model_get_capabilities(model.get(), &c), TRANSCRIBE_ERR_STRUCT_SIZE);
  struct Big {
    transcribe_capabilities caps;
    char tail[44];
  } big;
  std::memset(&big, 0x11, sizeof big);
  big.caps.struct_size = 100;
  ASSERT_EQ(transcribe_model_get_capabilities(model.get(), &big.caps), TRANSCRIBE_OK);
  EXPECT_EQ(big.caps.struct_size, 100u);
  EXPECT_EQ(big.caps.n_languages, 2);
  EXPECT_STREQ(big.caps.languages[1], "de");
  EXPECT_EQ(big.tail[0], 0x11);
  EXPECT_EQ(transcribe_model_get_capabilities(nullptr, &c), TRANSCRIBE_ERR_INVALID_ARGUMENT);

  EXPECT_STREQ(transcribe_model_arch_string(nullptr), "");
  EXPECT_STREQ(transcribe_model_arch_string(model.get()), "scripted_test");
  EXPECT_STREQ(transcribe_model_variant_string(model.get()), "tiny");
  EXPECT_STREQ(transcribe_model_backend(nullptr), "");
  model->features = 1ull << 63 | 1u << TRANSCRIBE_FEATURE_PNC;
  EXPECT_TRUE(transcribe_model_supports(model.get(), TRANSCRIBE_FEATURE_PNC));
  EXPECT_TRUE(transcribe_model_supports(model.get(), 63));
  EXPECT_FALSE(transcribe_model_supports(model.get(), 64));
  EXPECT_FALSE(transcribe_model_supports(nullptr, 4));
  auto second = test::make_scripted_model();
  EXPECT_NE(second->id, model->id);
}

}  // namespace
}  // namespace transcribe
