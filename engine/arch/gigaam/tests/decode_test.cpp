// The heads on the host: CTC collapse and ties, RNN-T symbol limit, and the stored result.
#include <gtest/gtest.h>

#include "gigaam_test_util.h"
#include "log_capture.h"

namespace transcribe::gigaam::test {
namespace {

// Classes a = 0, b = 1, blank = 2; the frames are the logits themselves (identity head).
struct CtcFixture {
  GigaamHparams hp;
  GigaamHostDecoder host;
  CtcFixture() {
    hp.head = HeadKind::Ctc;
    hp.d_model = 3;
    hp.head_classes = 3;
    host.ctc_w = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    host.ctc_b = {0, 0, 0};
  }
  // One frame per best class; a tie between two classes when `tie` holds a second one.
  static std::vector<float> frames(const std::vector<std::pair<int, int>>& best) {
    std::vector<float> x;
    for (const auto& [k, tie] : best) {
      float row[3] = {0, 0, 0};
      row[k] = 2.0f;
      if (tie >= 0) row[tie] = 2.0f;
      x.insert(x.end(), row, row + 3);
    }
    return x;
  }
};

TEST(GigaamDecode, CtcCollapse) {
  const CtcFixture f;
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> best;
    std::vector<int32_t> ids, at;
  } cases[] = {
      {"repeats and blanks", {{0, -1}, {0, -1}, {2, -1}, {0, -1}, {1, -1}, {1, -1}}, {0, 0, 1}, {0, 3, 4}},
      {"all blank", {{2, -1}, {2, -1}, {2, -1}}, {}, {}},
      {"tie goes low", {{1, 0}, {2, -1}}, {0}, {0}},
      {"tie with the blank", {{2, 1}, {2, -1}, {2, 0}}, {1, 0}, {0, 2}},
  };
  for (const auto& c : cases) {
    const auto x = CtcFixture::frames(c.best);
    std::vector<int32_t> ids = {9}, at = {9};
    EXPECT_EQ(decode_ctc_greedy(f.host, f.hp, x.data(), static_cast<int32_t>(c.best.size()), ids, at), TRANSCRIBE_OK);
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(at, c.at) << c.what;
  }
}

TEST(GigaamDecode, CtcRefusals) {
  CtcFixture f;
  std::vector<int32_t> ids, at;
  const auto x = CtcFixture::frames({{0, -1}});
  EXPECT_EQ(decode_ctc_greedy(f.host, f.hp, nullptr, 1, ids, at), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(decode_ctc_greedy(f.host, f.hp, x.data(), 0, ids, at), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  f.host.ctc_b.pop_back();
  LogCapture logs;
  EXPECT_EQ(decode_ctc_greedy(f.host, f.hp, x.data(), 1, ids, at), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains("gigaam decoder (ctc): host head shape mismatch (ctc_w=9 expected=9, ctc_b=2 expected=3)"));
}

// An RNN-T head whose joint always prefers class 0 over the blank (class 1) stops at ten symbols
// per frame; one whose joint depends on the last emission follows it.
TEST(GigaamDecode, RnntSymbolLimit) {
  GigaamHparams hp;
  hp.head = HeadKind::Rnnt;
  hp.d_model = 2;
  hp.pred_hidden = 1;
  hp.joint_hidden = 1;
  hp.joint_classes = 2;
  GigaamHostDecoder host;
  host.embed = {0.0f, 0.0f};
  host.wx = {{0, 0, 0, 0}};
  host.wh = {{0, 0, 0, 0}};
  host.lstm_b = {{0, 0, 0, 0}};
  host.enc_w = {0, 0};
  host.enc_b = {0};
  host.pred_w = {0};
  host.pred_b = {0};
  host.out_w = {0, 0};
  host.out_b = {1.0f, 0.0f};
  const std::vector<float> frames = {0.5f, 0.5f, 0.1f, 0.2f};
  std::vector<int32_t> ids, at;
  EXPECT_EQ(decode_rnnt_greedy(host, hp, frames.data(), 2, 10, ids, at), TRANSCRIBE_OK);
  EXPECT_EQ(ids, std::vector<int32_t>(20, 0));
  std::vector<int32_t> expected_at(10, 0);
  expected_at.resize(20, 1);
  EXPECT_EQ(at, expected_at);
  // All blank: nothing emitted.
  host.out_b = {0.0f, 1.0f};
  EXPECT_EQ(decode_rnnt_greedy(host, hp, frames.data(), 2, 10, ids, at), TRANSCRIBE_OK);
  EXPECT_TRUE(ids.empty());
  EXPECT_TRUE(at.empty());
}

// The scripted joint that emits "hello", "world" then the blank, and one that repeats "world":
// the eleventh symbol of a frame moves to the next frame, which starts from the tenth's state.
TEST(GigaamDecode, RnntScriptedJoint) {
  for (const bool blank : {true, false}) {
    GigaamSpec spec = hello_world();
    spec.script_blank = blank;
    Loaded l;
    load(spec, blank ? "script-blank" : "script-repeat", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const GigaamModel& m = gm(l);
    const std::vector<float> frames(3 * 16, 0.1f);
    std::vector<int32_t> ids, at;
    ASSERT_EQ(decode_rnnt_greedy(m.host, m.hparams, frames.data(), 3, 10, ids, at), TRANSCRIBE_OK);
    const int32_t hello = piece(spec, "\xE2\x96\x81hello"), world = piece(spec, "\xE2\x96\x81world");
    if (blank) {
      EXPECT_EQ(ids, (std::vector<int32_t>{hello, world}));
      EXPECT_EQ(at, (std::vector<int32_t>{0, 0}));
      continue;
    }
    ASSERT_EQ(ids.size(), 30u);
    EXPECT_EQ(ids[0], hello);
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], world) << i;
    for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], static_cast<int32_t>(i / 10)) << i;
  }
}

TEST(GigaamDecode, StoredResult) {
  GigaamSpec spec;
  Loaded l;
  load(spec, "result", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const Tokenizer& tok = gm(l).tokenizer_;
  const int32_t hello = piece(spec, "\xE2\x96\x81hello"), space = piece(spec, "\xE2\x96\x81");
  const struct {
    std::vector<int32_t> ids, at;
    std::string text;
  } cases[] = {{{hello}, {12}, "hello"}, {{space, hello}, {0, 1}, " hello"}, {{}, {}, ""}};
  for (const auto& c : cases) {
    GigaamSession& s = gs(l);
    store_result(s, tok, c.ids, c.at);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.has_result, 1);
    EXPECT_EQ(s.returned_timestamps, 4u);
    ASSERT_EQ(s.tokens.size(), c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(s.tokens[i].id, c.ids[i]);
      EXPECT_EQ(s.tokens[i].text, tok.token_piece(c.ids[i]));
      EXPECT_EQ(s.tokens[i].t0_ms, 40 * c.at[i]);
      EXPECT_EQ(s.tokens[i].t1_ms, 40 * c.at[i] + 40);
      EXPECT_EQ(s.tokens[i].word, -1);
    }
  }
  EXPECT_EQ(gs(l).text, "");
  store_result(gs(l), tok, {hello}, {12});
  EXPECT_EQ(gs(l).tokens[0].t0_ms, 480);
  EXPECT_EQ(gs(l).tokens[0].t1_ms, 520);
}

}  // namespace
}  // namespace transcribe::gigaam::test
