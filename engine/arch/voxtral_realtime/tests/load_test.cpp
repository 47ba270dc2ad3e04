// Loading realtime voxtral files: the keys and their checks, the decoding constants, the front-end
// tables, the catalogue, sessions and the delay-conditioned ada scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "fixture_edits.h"
#include "log_capture.h"
#include "tensor/backend.h"
#include "vrt_test_util.h"
#include "voxtral_fixtures.h"

namespace transcribe::voxtral_realtime::test {
namespace {

using E = fixtures::Edits<VoxtralRealtimeSpec>;
using transcribe::test::LogCapture;
const std::string kEnc = "stt.voxtral_realtime.encoder.", kDec = "stt.voxtral_realtime.decoder.";

TEST(VoxtralRealtimeLoad, RefusesBrokenFiles) {
  const int n_pieces = static_cast<int>(fixtures::voxtral_realtime_pieces({}).size());
  const std::string vocab_msg = "voxtral_realtime: tokenizer vocab (" + std::to_string(n_pieces) +
                                ") != decoder vocab_size (" + std::to_string(n_pieces - 1) + ")";
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"pad id as INT32", E::set<int32_t>("stt.voxtral_realtime.streaming_pad_token_id", 32),
       "voxtral_realtime: streaming_pad_token_id wrong type"},
      {"grouped encoder heads", E::set<uint32_t>(kEnc + "n_kv_heads", 1),
       "voxtral_realtime: encoder expects full MHA (n_heads==n_kv_heads)"},
      {"untied head", E::set<bool>(kDec + "tie_word_embeddings", false), "voxtral_realtime: decoder expects tied lm_head"},
      {"tie flag retyped", E::set<uint32_t>(kDec + "tie_word_embeddings", 1),
       "voxtral_realtime: optional KV \"stt.voxtral_realtime.decoder.tie_word_embeddings\" has wrong type"},
      {"projector activation", E::str("stt.voxtral_realtime.projector.hidden_act", "silu"),
       "voxtral_realtime: unsupported projector hidden_act \"silu\""},
      {"encoder activation", E::str(kEnc + "hidden_act", "gelu"),
       "voxtral_realtime: unsupported encoder hidden_act \"gelu\""},
      {"decoder activation", E::str(kDec + "hidden_act", "gelu"),
       "voxtral_realtime: unsupported decoder hidden_act \"gelu\" (only silu/swish)"},
      {"one token too many", E::set<uint32_t>(kDec + "vocab_size", static_cast<uint32_t>(n_pieces - 1)), vocab_msg},
      {"missing key", E::omit("stt.voxtral_realtime.time.ada_hidden"),
       "voxtral_realtime: required KV \"stt.voxtral_realtime.time.ada_hidden\" missing or wrong type"},
      {"missing mel maximum", E::omit("stt.frontend.global_log_mel_max"),
       "voxtral_realtime: required KV \"stt.frontend.global_log_mel_max\" missing or wrong type"},
      {"zero window", E::set<uint32_t>(kEnc + "sliding_window", 0), "voxtral_realtime: encoder hparams must be positive"},
      {"projector width", E::set<uint32_t>("stt.voxtral_realtime.projector.input_dim", 48),
       "voxtral_realtime: projector input_dim (48) != enc_d_model*downsample (64)"},
      {"decoder heads", E::set<uint32_t>(kDec + "n_kv_heads", 3),
       "voxtral_realtime: n_heads (2) not divisible by n_kv_heads (3)"},
      {"time width", E::set<uint32_t>("stt.voxtral_realtime.time.embed_dim", 8),
       "voxtral_realtime: time_embed_dim (8) != dec_hidden (16)"},
      {"front-end type", E::str("stt.frontend.type", "fbank"), "voxtral_realtime: unsupported frontend type \"fbank\""},
      {"no padding unit", E::set<uint32_t>("stt.voxtral_realtime.projector.audio_length_per_tok", 0),
       "voxtral_realtime: audio_length_per_tok x hop_length must be positive"},
      {"encoder gate/up types", E::type("enc.blocks.0.ffn.up.weight", vt::Type::F16),
       "voxtral_realtime: enc ffn gate/up dtype mismatch at layer 0"},
      {"decoder gate/up types", E::type("dec.blocks.1.ffn.gate.weight", vt::Type::F16),
       "voxtral_realtime: dec ffn gate/up dtype mismatch at layer 1"},
      {"ada projection", E::drop("dec.blocks.1.ada.linear_2.weight"),
       "voxtral_realtime: missing tensor \"dec.blocks.1.ada.linear_2.weight\""},
      {"final norm", E::drop("enc.final_norm.weight"), "voxtral_realtime: missing tensor \"enc.final_norm.weight\""},
  };
  for (const auto& c : cases) {
    VoxtralRealtimeSpec spec;
    c.edit(spec);
    LogCapture logs;
    transcribe_model* m = nullptr;
    EXPECT_EQ(load_direct(write_fixture(spec, "broken"), &m), TRANSCRIBE_ERR_GGUF_LOAD) << c.what;
    EXPECT_EQ(m, nullptr) << c.what;
    EXPECT_TRUE(logs.contains(c.message)) << c.what << ": wanted\n  " << c.message << "\nlast line\n  "
                                          << (logs.lines().empty() ? "" : logs.lines().back().text);
    transcribe_model_free(m);
  }
}

TEST(VoxtralRealtimeLoad, ReadsKeysConstantsAndCapabilities) {
  const struct {
    const char* what;
    E::Edit edit;
    int32_t pad_id;
  } cases[] = {
      {"as written", [](VoxtralRealtimeSpec&) {}, 32},
      {"no pad key", E::omit("stt.voxtral_realtime.streaming_pad_token_id"), 32},
      {"pad key 40", E::set<uint32_t>("stt.voxtral_realtime.streaming_pad_token_id", 40), 40},
      {"tie key absent", E::omit(kDec + "tie_word_embeddings"), 32},
      {"swish decoder", E::str(kDec + "hidden_act", "swish"), 32},
  };
  for (const auto& c : cases) {
    VoxtralRealtimeSpec spec;
    c.edit(spec);
    Held h;
    load_held(write_fixture(spec, "keys"), h, false);
    ASSERT_EQ(h.status, TRANSCRIBE_OK) << c.what;
    const Model& m = h.m();
    EXPECT_EQ(m.streaming_pad_id, c.pad_id) << c.what;
    EXPECT_EQ(m.hparams.streaming_pad_token_id, c.pad_id) << c.what;
    EXPECT_TRUE(m.hparams.tie_word_embeddings) << c.what;
    EXPECT_EQ(m.bos_id, 1) << c.what;
    EXPECT_EQ(m.eos_id, 2) << c.what;
    EXPECT_EQ(m.n_left_pad_tokens, 32) << c.what;
  }
  Held h;
  load_held(write_fixture({}, "caps"), h, false);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const Model& m = h.m();
  EXPECT_EQ(m.variant, "voxtral-mini-4b-realtime-2602");
  EXPECT_EQ(m.caps.sample_rate, 16000);
  EXPECT_EQ(m.caps.streaming, 1);
  EXPECT_EQ(m.caps.translate, 0);
  EXPECT_EQ(m.caps.arch_flag, 1);
  EXPECT_EQ(m.caps.max_audio_ms, 0);
  EXPECT_EQ(m.caps.timestamps, 0);
  EXPECT_NE(m.features & 8u, 0u);
  EXPECT_EQ(m.hparams.enc_sliding_window, 8);
  EXPECT_EQ(m.hparams.default_num_delay_tokens, 6);
  EXPECT_FLOAT_EQ(m.frontend_config->global_log_mel_max, 1.5f);
  EXPECT_EQ(m.weights.ada.size(), 2u);
  for (const auto& l : m.weights.dec) EXPECT_NE(l.gate_up, nullptr);

  VoxtralRealtimeSpec named;
  named.variant = "rt-small";
  Held n;
  load_held(write_fixture(named, "variant"), n, false);
  ASSERT_EQ(n.status, TRANSCRIBE_OK);
  EXPECT_EQ(n.m().variant, "rt-small");
}

TEST(VoxtralRealtimeLoad, FrontEndTablesAreOptionalButMustFit) {
  const struct {
    const char* what;
    bool tables;
    E::Edit edit;
    transcribe_status status;
    size_t bank, window;
  } cases[] = {
      {"absent", false, [](VoxtralRealtimeSpec&) {}, TRANSCRIBE_OK, 0, 0},
      {"present", true, [](VoxtralRealtimeSpec&) {}, TRANSCRIBE_OK, 16u * 201u, 400},
      {"filterbank one mel short", true, E::shape("frontend.mel_filterbank", {201, 15}), TRANSCRIBE_ERR_GGUF_LOAD, 0, 0},
      {"window too long", true, E::shape("frontend.window", {512}), TRANSCRIBE_ERR_GGUF_LOAD, 0, 0},
  };
  for (const auto& c : cases) {
    VoxtralRealtimeSpec spec;
    spec.frontend_tables = c.tables;
    c.edit(spec);
    Held h;
    load_held(write_fixture(spec, "tables"), h, false);
    ASSERT_EQ(h.status, c.status) << c.what;
    if (c.status != TRANSCRIBE_OK) {
      EXPECT_EQ(h.model, nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(h.m().frontend_config->mel_filterbank.size(), c.bank) << c.what;
    EXPECT_EQ(h.m().frontend_config->window_values.size(), c.window) << c.what;
  }
}

struct EnvGuard {
  ~EnvGuard() {
    unsetenv("TRANSCRIBE_NO_FLASH");
    unsetenv("TRANSCRIBE_FORCE_FLASH");
  }
};

TEST(VoxtralRealtimeSession, FlashFlagsCacheAndWrongModel) {
  const std::string path = write_fixture({}, "session");
  const struct {
    const char* no_flash;
    const char* force_flash;
    bool flash;
  } cases[] = {{nullptr, nullptr, true}, {"1", nullptr, false}, {nullptr, "1", true}, {"1", "1", true}};
  for (const auto& c : cases) {
    EnvGuard guard;
    if (c.no_flash) setenv("TRANSCRIBE_NO_FLASH", c.no_flash, 1);
    if (c.force_flash) setenv("TRANSCRIBE_FORCE_FLASH", c.force_flash, 1);
    Held h;
    load_held(path, h);
    ASSERT_EQ(h.status, TRANSCRIBE_OK);
    EXPECT_EQ(h.s().enc_flash, c.flash);
    EXPECT_EQ(h.s().dec_flash, c.flash);
    EXPECT_EQ(h.s().kv.n_ctx, kSessionKvPositions);
    EXPECT_EQ(h.s().ada_delay, -1);
  }

  // A model of another family is refused.
  const std::string other = testing::TempDir() + "/vrt-other.gguf";
  ASSERT_TRUE(fixtures::write_voxtral({}, other).has_value());
  transcribe_model* m = nullptr;
  ASSERT_EQ(transcribe_model_load_file(other.c_str(), nullptr, &m), TRANSCRIBE_OK);
  transcribe_session* s = nullptr;
  EXPECT_EQ(init_context(m, nullptr, &s), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(s, nullptr);
  transcribe_model_free(m);
}

std::vector<float> host(const vt::Tensor* t) {
  std::vector<float> v(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, v.data(), 0, v.size() * sizeof(float));
  return v;
}

// (1 + W2 · gelu(W1 · t)) ⊙ norm_ffn for decoder layer j, in double precision.
std::vector<double> expected_scale(const Model& m, int j, int32_t delay) {
  const int H = m.hparams.hidden_size, A = m.hparams.ada_hidden;
  const auto t = time_embedding(host(m.weights.inv_freq), delay);
  const auto w1 = host(m.weights.ada[static_cast<size_t>(j)].linear_1);  // ne = {H, A}
  const auto w2 = host(m.weights.ada[static_cast<size_t>(j)].linear_2);  // ne = {A, H}
  const auto norm = host(m.weights.dec[static_cast<size_t>(j)].norm_ffn);
  std::vector<double> hid(static_cast<size_t>(A)), out(static_cast<size_t>(H));
  for (int a = 0; a < A; ++a) {
    double x = 0;
    for (int i = 0; i < H; ++i) x += double{w1[static_cast<size_t>(a * H + i)]} * t[static_cast<size_t>(i)];
    hid[static_cast<size_t>(a)] = 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0)));
  }
  for (int i = 0; i < H; ++i) {
    double u = 0;
    for (int a = 0; a < A; ++a) u += double{w2[static_cast<size_t>(i * A + a)]} * hid[static_cast<size_t>(a)];
    out[static_cast<size_t>(i)] = (1.0 + u) * norm[static_cast<size_t>(i)];
  }
  return out;
}

TEST(VoxtralRealtimeSession, AdaScaleIsComputedOncePerDelay) {
  Held h;
  load_held(write_fixture({}, "ada"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  Session& s = h.s();
  const struct {
    int32_t delay;
    int computations;
  } steps[] = {{6, 1}, {6, 1}, {1, 2}, {1, 2}, {6, 3}};
  for (const auto& st : steps) {
    ASSERT_EQ(update_ada_scale(s, h.m(), st.delay), TRANSCRIBE_OK);
    EXPECT_EQ(s.ada_computations, st.computations) << st.delay;
    EXPECT_EQ(s.ada_delay, st.delay);
    ASSERT_NE(s.ada_scale, nullptr);
    EXPECT_STREQ(s.ada_scale->name, "ada.scale_all");
    const auto got = host(s.ada_scale);
    const int H = h.m().hparams.hidden_size;
    ASSERT_EQ(got.size(), static_cast<size_t>(H * 2));
    for (int j = 0; j < 2; ++j) {
      const auto want = expected_scale(h.m(), j, st.delay);
      for (int i = 0; i < H; ++i)
        EXPECT_NEAR(got[static_cast<size_t>(j * H + i)], want[static_cast<size_t>(i)],
                    1e-4 * std::max(1.0, std::abs(want[static_cast<size_t>(i)])))
            << "delay " << st.delay << " layer " << j << " channel " << i;
    }
  }
  // The delay changes the scale: the time embedding is not constant.
  ASSERT_EQ(update_ada_scale(s, h.m(), 30), TRANSCRIBE_OK);
  const auto at30 = host(s.ada_scale);
  ASSERT_EQ(update_ada_scale(s, h.m(), 0), TRANSCRIBE_OK);
  EXPECT_NE(host(s.ada_scale), at30);
}

TEST(VoxtralRealtimeSession, TimeEmbeddingPutsCosinesFirst) {
  const auto t = time_embedding({1.0f, 0.5f}, 2);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_FLOAT_EQ(t[0], static_cast<float>(std::cos(2.0)));
  EXPECT_FLOAT_EQ(t[1], static_cast<float>(std::cos(1.0)));
  EXPECT_FLOAT_EQ(t[2], static_cast<float>(std::sin(2.0)));
  EXPECT_FLOAT_EQ(t[3], static_cast<float>(std::sin(1.0)));
}

}  // namespace
}  // namespace transcribe::voxtral_realtime::test
