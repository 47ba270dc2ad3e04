// The streaming interface: states, the agreement rule, UTF-8 cuts, commit modes and finalize.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_arch.h"

namespace transcribe {
namespace {

class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    model = test::make_scripted_model();
    ASSERT_EQ(transcribe_session_init(model.get(), nullptr, &session), TRANSCRIBE_OK);
    transcribe_stream_params_init(&sp);
    transcribe_stream_update_init(&update);
  }
  void TearDown() override { transcribe_session_free(session); }

  transcribe_status feed() { return transcribe_stream_feed(session, audio, 160, &update); }
  std::string committed() const {
    transcribe_stream_text t;
    transcribe_stream_text_init(&t);
    EXPECT_EQ(transcribe_stream_get_text(session, &t), TRANSCRIBE_OK);
    return std::string(t.committed, t.committed_len);
  }
  std::string tentative() const {
    transcribe_stream_text t;
    transcribe_stream_text_init(&t);
    EXPECT_EQ(transcribe_stream_get_text(session, &t), TRANSCRIBE_OK);
    return std::string(t.tentative, t.tentative_len);
  }

  std::unique_ptr<test::ScriptedModel> model;
  transcribe_session* session = nullptr;
  transcribe_stream_params sp{};
  transcribe_stream_update update{};
  float audio[160] = {};
};

TEST_F(StreamTest, StateMachineRefusals) {
  EXPECT_EQ(feed(), TRANSCRIBE_ERR_INVALID_ARGUMENT);  // no begin yet
  EXPECT_EQ(transcribe_stream_finalize(session, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(transcribe_run(session, audio, 160, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(session->stream_state, 1);
  ASSERT_EQ(transcribe_stream_finalize(session, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_stream_finalize(session, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(transcribe_run(session, audio, 160, nullptr), TRANSCRIBE_OK);
}

TEST_F(StreamTest, BeginChecks) {
  transcribe_run_params rp;
  transcribe_run_params_init(&rp);
  rp.task = 1;
  model->caps.translate = 1;
  EXPECT_EQ(transcribe_stream_begin(session, &rp, nullptr), TRANSCRIBE_ERR_UNSUPPORTED_TASK);
  rp.task = 0;
  rp.struct_size = 48;
  EXPECT_EQ(transcribe_stream_begin(session, &rp, nullptr), TRANSCRIBE_ERR_STRUCT_SIZE);
  sp.struct_size = 24;
  sp.agreement = 33;
  EXPECT_EQ(transcribe_stream_begin(session, nullptr, &sp), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  sp.struct_size = 16;  // agreement and commit_mode are not read from 16 bytes
  sp.commit_mode = 9;
  EXPECT_EQ(transcribe_stream_begin(session, nullptr, &sp), TRANSCRIBE_OK);
  EXPECT_EQ(session->agreement, 0u);
  EXPECT_EQ(session->commit_mode, 0u);
  transcribe_stream_reset(session);
  transcribe_ext_header ext{16, 0x584F4F46, 0};  // not the row's tag
  transcribe_stream_params_init(&sp);
  sp.ext = &ext;
  EXPECT_EQ(transcribe_stream_begin(session, nullptr, &sp), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  ext.kind = fourcc("TEST");
  EXPECT_EQ(transcribe_stream_begin(session, nullptr, &sp), TRANSCRIBE_OK);
  transcribe_stream_reset(session);
  model->caps.streaming = 0;
  EXPECT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_ERR_NOT_IMPLEMENTED);
}

TEST_F(StreamTest, AgreementOfThreeCommitsCommonPrefix) {
  model->hypotheses = {"hello wor", "hello world", "hello wort", "hello world again"};
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "");
  EXPECT_EQ(tentative(), "hello wor");
  EXPECT_EQ(update.changed, 1);
  EXPECT_EQ(update.revision, 1u);
  EXPECT_EQ(update.committed_changed, 0);
  EXPECT_EQ(update.tentative_changed, 1);
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "");
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "hello wor");
  EXPECT_EQ(tentative(), "t");
  EXPECT_EQ(update.committed_changed, 1);
  EXPECT_EQ(update.revision, 3u);
  EXPECT_EQ(update.received_ms, 30);
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "hello wor");  // "hello wort" disagrees after "hello wor"
  EXPECT_EQ(tentative(), "ld again");
}

TEST_F(StreamTest, UnchangedHypothesisKeepsRevision) {
  model->hypotheses = {"same", "same"};
  sp.agreement = 5;
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, &sp), TRANSCRIBE_OK);
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  EXPECT_EQ(update.changed, 0);
  EXPECT_EQ(update.revision, 1u);
}

TEST_F(StreamTest, StableLengthNeverEndsInsideACharacter) {
  // "aé" is 61 C3 A9; the next hypotheses share 61 C3 only.
  model->hypotheses = {"a\xC3\xA9", "a\xC3\xA8", "a\xC3\xA9"};
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(feed(), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "a");
  EXPECT_EQ(tentative(), "\xC3\xA9");
}

TEST_F(StreamTest, AgreementOneCommitsAtOnce) {
  model->hypotheses = {"one", "one two"};
  sp.agreement = 1;
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, &sp), TRANSCRIBE_OK);
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "one");
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "one two");
  EXPECT_EQ(tentative(), "");
}

TEST_F(StreamTest, CommitModeOneCommitsOnlyAtFinalize) {
  model->hypotheses = {"a b", "a b", "a b", "a b c"};
  model->use_final = true;
  model->final_text = "a b c d";
  sp.commit_mode = 1;
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, &sp), TRANSCRIBE_OK);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(feed(), TRANSCRIBE_OK);
    EXPECT_EQ(committed(), "");
    EXPECT_EQ(update.processed_ms, 0);
  }
  ASSERT_EQ(transcribe_stream_finalize(session, &update), TRANSCRIBE_OK);
  EXPECT_EQ(update.final, 1);
  EXPECT_EQ(committed(), "a b c d");
  EXPECT_EQ(tentative(), "");
}

TEST_F(StreamTest, FinalizeAppendsTheRestOfAMatchingHypothesis) {
  model->hypotheses = {"we will", "we will", "we will"};
  model->use_final = true;
  model->final_text = "we will go";
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(feed(), TRANSCRIBE_OK);
  ASSERT_EQ(committed(), "we will");
  ASSERT_EQ(transcribe_stream_finalize(session, &update), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "we will go");
}

// The committed part stays when the final hypothesis rewrites it, and the end of the utterance is
// not dropped.
TEST_F(StreamTest, FinalizeKeepsCommittedAndTheEndOfTheUtterance) {
  model->hypotheses = {"the cat sat", "the cat sat", "the cat sat"};
  model->use_final = true;
  model->final_text = "a cat sat on the mat";
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(feed(), TRANSCRIBE_OK);
  ASSERT_EQ(committed(), "the cat sat");
  ASSERT_EQ(transcribe_stream_finalize(session, &update), TRANSCRIBE_OK);
  EXPECT_EQ(committed(), "the cat sat on the mat");
  EXPECT_EQ(update.committed_changed, 1);
}

TEST_F(StreamTest, FinalizeWithoutOverlapAppendsTheWordsAfterTheCommittedOnes) {
  struct Case {
    const char* committed_hyp;
    const char* final_text;
    const char* want;
  } cases[] = {
      {"hello there", "goodbye friend and more", "hello there and more"},
      {"hello there", "goodbye friend", "hello there"},
      {"we will go", "we shall go now", "we will go now"},
  };
  for (const auto& c : cases) {
    transcribe_stream_reset(session);
    model->hypotheses = {c.committed_hyp, c.committed_hyp, c.committed_hyp};
    model->use_final = true;
    model->final_text = c.final_text;
    ASSERT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(feed(), TRANSCRIBE_OK);
    ASSERT_EQ(committed(), c.committed_hyp);
    ASSERT_EQ(transcribe_stream_finalize(session, &update), TRANSCRIBE_OK);
    EXPECT_EQ(committed(), c.want) << c.final_text;
  }
}

TEST_F(StreamTest, FailedFeedFailsTheStream) {
  model->feed_status = TRANSCRIBE_ERR_BACKEND;
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(feed(), TRANSCRIBE_ERR_BACKEND);
  EXPECT_EQ(session->stream_state, 3);
  EXPECT_EQ(session->stream_error, int32_t(TRANSCRIBE_ERR_BACKEND));
  EXPECT_EQ(feed(), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(transcribe_run(session, audio, 160, nullptr), TRANSCRIBE_OK);
}

TEST_F(StreamTest, UpdateAndTextRecordSizes) {
  model->hypotheses = {"x"};
  sp.agreement = 1;
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, &sp), TRANSCRIBE_OK);
  transcribe_stream_update small;
  std::memset(&small, 0x77, sizeof small);
  small.struct_size = 40;
  ASSERT_EQ(transcribe_stream_feed(session, audio, 160, &small), TRANSCRIBE_OK);
  EXPECT_EQ(small.changed, 1);
  EXPECT_EQ(small.committed_changed, 0x77);
  EXPECT_EQ(small.tentative_changed, 0x77);
  small.struct_size = 39;
  EXPECT_EQ(transcribe_stream_feed(session, audio, 160, &small), TRANSCRIBE_ERR_STRUCT_SIZE);
  transcribe_stream_text t;
  transcribe_stream_text_init(&t);
  t.struct_size = 56;
  EXPECT_EQ(transcribe_stream_get_text(session, &t), TRANSCRIBE_ERR_STRUCT_SIZE);
  t.struct_size = 64;
  ASSERT_EQ(transcribe_stream_get_text(nullptr, &t), TRANSCRIBE_OK);
  EXPECT_STREQ(t.text, "");
  EXPECT_EQ(t.committed_bytes, 0u);
}

TEST_F(StreamTest, ResetClearsEverything) {
  model->hypotheses = {"x"};
  ASSERT_EQ(transcribe_stream_begin(session, nullptr, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(feed(), TRANSCRIBE_OK);
  transcribe_stream_reset(session);
  EXPECT_EQ(session->stream_state, 0);
  EXPECT_STREQ(transcribe_full_text(session), "");
  EXPECT_TRUE(session->history.empty());
  transcribe_stream_reset(nullptr);
}

}  // namespace
}  // namespace transcribe
