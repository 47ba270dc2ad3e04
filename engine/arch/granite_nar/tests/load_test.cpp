// Loading non-autoregressive granite_speech files: capabilities, the optional keys and the BPE
// head, the audio length limit, the batch-norm fusion, and every refusal with its message.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture_edits.h"
#include "granite_nar_test_util.h"
#include "load_errors.h"
#include "log_capture.h"

namespace transcribe::granite_nar::test {
namespace {

using E = fixtures::Edits<GraniteNarSpec>;
namespace ed = fixtures::edits;
const std::string kEnc = "stt.granite_nar.encoder.", kPrj = "stt.granite_nar.projector.";

TEST(GraniteNarLoad, CapabilitiesAndVariant) {
  Loaded l;
  load(write_fixture(GraniteNarSpec{}, "caps"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_capabilities caps;
  transcribe_capabilities_init(&caps);
  ASSERT_EQ(transcribe_model_get_capabilities(l.model, &caps), TRANSCRIBE_OK);
  EXPECT_EQ(caps.sample_rate, 16000);
  EXPECT_EQ(caps.timestamps, TRANSCRIBE_TIMESTAMPS_NONE);
  EXPECT_EQ(caps.translate, 0);
  EXPECT_TRUE(transcribe_model_supports(l.model, 3));
  EXPECT_EQ(std::string(transcribe_model_variant_string(l.model)), "granite-speech-nar");
  EXPECT_EQ(std::string(transcribe_model_arch_string(l.model)), "granite_speech_nar");
  EXPECT_EQ(nm(l).hparams.text_eos_id, 1);
  EXPECT_EQ(caps.max_audio_ms, static_cast<int64_t>(max_audio_ms(nm(l).hparams)));
}

TEST(GraniteNarLoad, OptionalKeysAndHead) {
  struct Case {
    const char* what;
    std::function<void(GraniteNarSpec&)> edit;
    std::vector<int32_t> indices;
    int32_t blank;
    bool bpe_head;
    const char* logged;  // a line loading must log, or null
  } cases[] = {
      {"no layer indices, one projector layer", [](GraniteNarSpec& s) { s.write_layer_indices = false; }, {-1}, 0, true,
       nullptr},
      {"two layer indices", [](GraniteNarSpec& s) { s.layer_indices = {1, -1}; }, {1, -1}, 0, true, nullptr},
      {"no blank id", [](GraniteNarSpec& s) { s.write_bpe_blank_id = false; s.bpe_blank_id = 5; }, {-1}, 0, true,
       "granite_nar: required KV \"stt.granite_nar.encoder.bpe_blank_id\" missing or wrong type"},
      {"blank id 3", [](GraniteNarSpec& s) { s.bpe_blank_id = 3; }, {-1}, 3, true, nullptr},
      {"no BPE head and none of its tensors", [](GraniteNarSpec& s) { s.bpe_classes = 0; }, {-1}, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    GraniteNarSpec spec;
    c.edit(spec);
    transcribe::test::LogCapture logs;
    Loaded l;
    load(write_fixture(spec, "optional"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    EXPECT_EQ(nm(l).hparams.layer_indices, c.indices) << c.what;
    EXPECT_EQ(nm(l).hparams.bpe_blank_id, c.blank) << c.what;
    EXPECT_EQ(nm(l).weights.ctc_bpe_w != nullptr, c.bpe_head) << c.what;
    EXPECT_EQ(nm(l).weights.ctc_bpe_b != nullptr, c.bpe_head) << c.what;
    if (c.logged != nullptr) {
      EXPECT_TRUE(logs.contains(c.logged)) << c.what;
    }
  }
}

TEST(GraniteNarLoad, MaxAudioMs) {
  struct Case {
    int positions, window, downsample, hop, rate;
    uint64_t ms;
  } cases[] = {
      {256, 4, 2, 160, 16000, 0},
      {200, 4, 2, 160, 16000, 0},
      {257, 4, 2, 160, 16000, uint64_t{4} * 160 * (1 / 2) * 2000 / 16000},
      {4096, 4, 2, 160, 16000, uint64_t{4} * 160 * ((4096 - 256) / 2) * 2000 / 16000},
      {4096, 6, 0, 160, 16000, uint64_t{6} * 160 * ((4096 - 256) / 3) * 2000 / 16000},  // D = 0: three queries
      {4096, 2, 4, 160, 16000, 0},                                                     // W < D
      {4096, 0, 2, 160, 16000, 0},
      {4096, 4, 2, 0, 16000, 0},
      {4096, 4, 2, 160, 0, 0},
  };
  for (const Case& c : cases) {
    GraniteNarParams hp;
    hp.text_max_position_embeddings = c.positions;
    hp.prj_block_size = c.window;
    hp.prj_downsample_rate = c.downsample;
    hp.hop_length = c.hop;
    hp.sample_rate = c.rate;
    EXPECT_EQ(max_audio_ms(hp), c.ms) << c.positions << " " << c.window << "/" << c.downsample;
  }
}

TEST(GraniteNarLoad, BatchNormFusionWithZeroVariance) {
  GraniteNarSpec spec;
  spec.tensor_values["enc.blocks.0.conv_bn.running_var"] = 0.0f;
  spec.tensor_values["enc.blocks.0.conv_bn.running_mean"] = 0.5f;
  Loaded l;
  load(write_fixture(spec, "bn"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const EncoderBlock& b = nm(l).weights.enc.blocks[0];
  const size_t n = static_cast<size_t>(vt::nelements(b.bn_w));
  std::vector<float> w(n), bias(n), scale(n), shift(n);
  vt::backend_tensor_get(b.bn_w, w.data(), 0, n * sizeof(float));
  vt::backend_tensor_get(b.bn_b, bias.data(), 0, n * sizeof(float));
  vt::backend_tensor_get(b.fused.bn_scale, scale.data(), 0, n * sizeof(float));
  vt::backend_tensor_get(b.fused.bn_shift, shift.data(), 0, n * sizeof(float));
  for (size_t c = 0; c < n; ++c) {
    EXPECT_NEAR(scale[c], w[c] / std::sqrt(0.00001f), 1e-3f * std::abs(scale[c])) << c;
    EXPECT_NEAR(shift[c], bias[c] - 0.5f * scale[c], 1e-3f * std::abs(scale[c])) << c;
  }
}

TEST(GraniteNarLoad, RefusedFiles) {
  using Edit = std::function<void(GraniteNarSpec&)>;
  const struct {
    const char* what;
    Edit edit;
    std::string message;
  } cases[] = {
      {"no layer indices, two projector layers",
       ed::both([](GraniteNarSpec& s) { s.write_layer_indices = false; }, ed::u32(kPrj + "num_encoder_layers", 2)),
       "granite_nar: prj_num_encoder_layers (2) != len(enc_layer_indices) (1)"},
      {"layer indices of floats", ed::list<float>(kEnc + "layer_indices", {1.0f}),
       "granite_nar: encoder.layer_indices wrong type"},
      {"ctc chars of numbers", ed::list<int32_t>("stt.granite_nar.ctc_chars", {1, 2}), "granite_nar: ctc_chars wrong type"},
      {"one encoder block", [](GraniteNarSpec& s) { s.enc_layers = 1; },
       "granite_nar: encoder n_layers (1) < 2: no self-conditioning block"},
      {"block size not a multiple of the downsample rate", [](GraniteNarSpec& s) { s.block_size = 5; },
       "granite_nar: prj_block_size (5) is not a multiple of prj_downsample_rate (2)"},
      {"input dim not twice the mels", ed::u32(kEnc + "input_dim", 30),
       "granite_nar: encoder input_dim (30) != 2 * num_mels (32)"},
      {"llm dim not the text hidden", ed::u32(kPrj + "llm_dim", 8), "granite_nar: dec_hidden (16) != prj_llm_dim (8)"},
      {"vocab size not the pieces", ed::u32("stt.granite_nar.text.vocab_size", 15),
       "granite_nar: tokenizer vocab (16) != dec_vocab_size (15)"},
      {"required key missing", E::omit(kEnc + "bpe_pool_window"),
       "granite_nar: required KV \"stt.granite_nar.encoder.bpe_pool_window\" missing or wrong type"},
      {"window positions missing", E::drop("prj.window_positions"),
       "granite_nar: missing tensor \"prj.window_positions\""},
  };
  transcribe::test::expect_load_errors(cases, write_fixture);
}

}  // namespace
}  // namespace transcribe::granite_nar::test
