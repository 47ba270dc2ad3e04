// The encoder's input fillers and builder refusals, and the run's token-text rules (special
// tokens, spaces, silence, prompts), each on small exact cases.
#include <gtest/gtest.h>

#include <cmath>

#include "encoder.h"
#include "log_capture.h"
#include "parakeet_model.h"
#include "parakeet_test_util.h"
#include "run.h"

namespace transcribe::parakeet::test {
namespace {

using fixtures::ParakeetSpec;

std::vector<int> allowed(const std::vector<float>& mask, int T, int row) {
  std::vector<int> cols;
  for (int j = 0; j < T; ++j)
    if (mask[static_cast<size_t>(row * T + j)] == 0.0f) cols.push_back(j);
  return cols;
}

std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

TEST(ParakeetEncoder, MaskAndTableFillers) {
  ParakeetHParams hp;
  hp.d_model = 4;
  hp.att_context_style = AttContextStyle::ChunkedLimited;
  hp.att_context_left = 70;
  hp.att_context_right = 13;
  std::vector<float> mask;
  fill_chunked_mask(hp, 30, mask);
  EXPECT_EQ(allowed(mask, 30, 20), range(0, 27));  // chunk 14, five left chunks
  EXPECT_EQ(allowed(mask, 30, 0), range(0, 13));
  fill_window_mask(mask, 6, 2, 2, 1, 5);
  EXPECT_EQ(allowed(mask, 6, 3), range(0, 4));
  EXPECT_EQ(allowed(mask, 6, 4), range(2, 4));
  EXPECT_TRUE(allowed(mask, 6, 5).empty());
  // Regular with contexts: centred on the left context; unlimited: on the middle row.
  hp.att_context_style = AttContextStyle::Regular;
  std::vector<float> table;
  fill_relative_positions(hp, 84, table);
  ASSERT_EQ(table.size(), 84u * 4);
  EXPECT_FLOAT_EQ(table[70 * 4 + 0], 0.0f);  // sin(0) at the row of position 0
  EXPECT_FLOAT_EQ(table[70 * 4 + 1], 1.0f);
  EXPECT_FLOAT_EQ(table[0], std::sin(70.0f));
  hp.att_context_left = hp.att_context_right = -1;
  fill_relative_positions(hp, 59, table);
  EXPECT_FLOAT_EQ(table[29 * 4 + 1], 1.0f);
  EXPECT_NEAR(table[2], std::sin(29.0f * std::exp(2.0f * (-9.2103405f / 4))), 1e-6f);
}

TEST(ParakeetEncoder, PositionalInputLength) {
  ParakeetSpec spec;
  spec.att_left = 70;
  spec.att_right = 13;
  Loaded l;
  load(spec, "enc_positions", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const ParakeetModel*>(l.model);
  vt::Context* ctx = vt::init({size_t(4) << 20, nullptr, true});
  for (int T_mel : {100, 400}) {
    const auto g = build_encoder_graph(ctx, m.tensors, m.hparams, T_mel, 0, "CPU", nullptr, 1, false);
    ASSERT_NE(g.pos_emb_in, nullptr);
    EXPECT_EQ(g.pos_emb_in->ne[1], 84);
  }
  vt::free(ctx);
}

TEST(ParakeetEncoder, BuilderRefusals) {
  struct Case {
    const char* what;
    std::function<void(ParakeetSpec&)> edit;
    std::string message;
  } cases[] = {
      {"subsampling 4",
       [](ParakeetSpec& s) { s.edit_keys = [](vt::gguf::Writer& w) { w.set<uint32_t>("stt.parakeet.encoder.subsampling_factor", 4); }; },
       "parakeet encoder: unsupported subsampling_factor=4 (only 8 implemented)"},
      {"84 mels", [](ParakeetSpec& s) { s.num_mels = 84; }, "parakeet encoder: n_mels=84 not divisible by subsampling_factor=8"},
  };
  for (const auto& c : cases) {
    ParakeetSpec spec;
    c.edit(spec);
    Loaded l;
    load(spec, "enc_refusal", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;  // loading accepts it
    transcribe::test::LogCapture logs;
    const auto audio = tone(0.5, 440.0);
    EXPECT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr),
              TRANSCRIBE_ERR_GGUF_LOAD)
        << c.what;
    EXPECT_TRUE(logs.contains(c.message)) << c.what;
  }
  // The chunk builder drops at most all but one pre-encode frame.
  ParakeetSpec spec;
  spec.style = "chunked_limited";
  spec.att_left = 8;
  spec.att_right = 1;
  Loaded l;
  load(spec, "enc_drop", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const ParakeetModel*>(l.model);
  vt::Context* ctx = vt::init({size_t(16) << 20, nullptr, true});
  vt::Context* caches = vt::init({size_t(1) << 20, nullptr, true});
  ParakeetStreamCacheIO io;
  for (int i = 0; i < m.hparams.n_layers; ++i) {
    io.channel_in.push_back(vt::new_tensor_2d(caches, vt::Type::F32, m.hparams.d_model, 8));
    io.time_in.push_back(vt::new_tensor_2d(caches, vt::Type::F32, 2, m.hparams.d_model));
  }
  transcribe::test::LogCapture logs;
  EXPECT_EQ(build_stream_encoder_graph(ctx, m.tensors, m.hparams, 25, 4, io, 0, "CPU").graph, nullptr);  // 25 → 4 frames
  EXPECT_TRUE(logs.contains("parakeet streaming encoder: drop_extra=4 >= T_pre_enc=4"));
  const auto g = build_stream_encoder_graph(ctx, m.tensors, m.hparams, 25, 3, io, 0, "CPU");
  ASSERT_NE(g.enc_out, nullptr);
  EXPECT_EQ(g.enc_out->ne[1], 1);
  vt::free(caches);
  vt::free(ctx);
}

TEST(ParakeetRunText, SpecialTokensAndSpaces) {
  ParakeetSpec spec;
  Loaded l;
  load(spec, "text_rules", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const Tokenizer& tok = *l.model->tokenizer();
  EXPECT_TRUE(is_special_token(tok, 8));    // <en-US>
  EXPECT_FALSE(is_special_token(tok, 1));   // ▁he
  EXPECT_FALSE(is_special_token(tok, 0));   // <unk>: lower-case letters only, not a control token here
  std::string s = "  hello   world  ";
  collapse_spaces(s);
  EXPECT_EQ(s, "hello world");
  std::vector<float> one_hot;
  EXPECT_TRUE(fill_prompt_one_hot(one_hot, 3, 2, 2, {1}));
  EXPECT_EQ(one_hot, (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_FALSE(fill_prompt_one_hot(one_hot, 3, 2, 1, {3}));
  EXPECT_FALSE(fill_prompt_one_hot(one_hot, 3, 2, 1, {}));
}

TEST(ParakeetRunText, SilenceSpecialTokensAndPrompts) {
  // A scripted chain whose first piece is the language tag: dropped unless special tokens are asked for.
  ParakeetSpec spec;
  spec.script = {{"<en-US>", 1}, {"\xE2\x96\x81hi", 1}};
  Loaded l;
  load(spec, "text_special", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0, 440.0);
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(l.session), "hi");
  EXPECT_EQ(transcribe_n_tokens(l.session), 1);
  p.special_tokens = 1;
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_n_tokens(l.session), 2);
  // A blank that always wins decodes nothing: no segment, no result.
  ParakeetSpec silent;
  silent.script = {};
  silent.tensor_values["joint.out.bias"] = std::vector<float>(fixtures::parakeet_pieces().size() + 6, 0.0f);
  silent.tensor_values["joint.out.bias"][fixtures::parakeet_pieces().size()] = 5.0f;  // blank
  Loaded q;
  load(silent, "text_silent", q);
  ASSERT_EQ(transcribe_run(q.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(q.session), "");
  EXPECT_EQ(transcribe_n_segments(q.session), 0);
  // A prompted model: an unknown language fails before the graph runs; none takes the first id.
  ParakeetSpec prompted;
  prompted.prompt_locales = {{"en", 0}, {"de", 2}};
  Loaded r;
  load(prompted, "text_prompt", r);
  ASSERT_EQ(r.status, TRANSCRIBE_OK);
  transcribe::test::LogCapture logs;
  transcribe_run_params_init(&p);
  p.language = "fr";
  EXPECT_EQ(transcribe_run(r.session, audio.data(), static_cast<int32_t>(audio.size()), &p),
            TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE);
  EXPECT_TRUE(logs.contains("parakeet run: language \"fr\" not in prompt dictionary"));
  p.language = nullptr;
  EXPECT_EQ(transcribe_run(r.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
}

}  // namespace
}  // namespace transcribe::parakeet::test
