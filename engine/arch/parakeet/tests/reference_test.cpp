// Numerical truth: the parakeet encoder and transducer heads against the PyTorch reference
// (engine/core/tests/reference/parakeet.py and parakeet_heads.py) on the same seeded weights.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "parakeet_model.h"
#include "reference_io.h"
#include "parakeet_test_util.h"

namespace transcribe::parakeet::test {
namespace {

using fixtures::ParakeetSpec;

using Array = transcribe::test::RefArray;
using Arrays = transcribe::test::RefArrays;

constexpr auto reference = transcribe::test::run_reference;

float max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float m = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

ParakeetSession& ps(const Loaded& l) { return *static_cast<ParakeetSession*>(l.session); }

// The engine's encoder output of one run and the reference's, for the same features.
void compare_encoder(const ParakeetSpec& spec, const std::string& name, float tol) {
  Loaded l;
  const std::string path = fixture_path(name);
  load(spec, name, l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK) << name;
  const auto audio = tone(1.5, 320.0, 5);
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
  std::vector<float> mel;
  int n_mels = 0, frames = 0;
  ASSERT_EQ(pm(l).frontend->compute(audio.data(), audio.size(), mel, n_mels, frames, 0), TRANSCRIBE_OK);
  const Arrays want = reference("parakeet.py", "run " + path, {{"mel", {{n_mels, frames}, mel}}});
  ASSERT_TRUE(want.count("enc.final")) << name;
  const Array& ref = want.at("enc.final");
  ASSERT_EQ(ref.shape.size(), 3u);
  EXPECT_EQ(ref.shape[1] * ref.shape[2], static_cast<int64_t>(ps(l).enc_host.size())) << name;
  EXPECT_LE(max_abs_diff(ps(l).enc_host, ref.values), tol) << name;
}

TEST(ParakeetReference, EncoderMatchesPyTorch) {
  struct Case {
    const char* name;
    std::function<void(ParakeetSpec&)> edit;
    float tol;
  };
  const std::vector<Case> cases = {
      {"regular", [](ParakeetSpec&) {}, 2e-4f},
      {"window", [](ParakeetSpec& s) { s.att_left = 4, s.att_right = 2; }, 2e-4f},
      {"chunked_limited",
       [](ParakeetSpec& s) {
         s.style = "chunked_limited";
         s.att_left = 8;
         s.att_right = 1;
         s.conv_left = s.conv_kernel - 1;
         s.conv_right = 0;
       },
       2e-4f},
      {"layer_norm_no_bias",
       [](ParakeetSpec& s) {
         s.layer_norm = true;
         s.use_bias = false;
         s.xscaling = false;
       },
       2e-4f},
      {"f16",
       [](ParakeetSpec& s) {
         s.weight_type = vt::Type::F16;
         s.conv_type = vt::Type::F16;
       },
       1e-3f},
      {"q8_0",
       [](ParakeetSpec& s) {
         s.d_model = s.pred_hidden = s.joint_hidden = 32;
         s.d_ff = 64;
         s.channels = 16;
         s.weight_type = vt::Type::Q8_0;
         s.conv_type = vt::Type::F16;
         s.tensor_types["head.ctc.weight"] = vt::Type::F32;  // ne[0] = 1 is no Q8_0 row
       },
       3e-2f},  // narrow Q8_0 products round the activations to 8 bits per block of 32
  };
  for (const auto& c : cases) {
    ParakeetSpec spec;
    spec.head = "ctc";
    spec.conv_kernel = 5;
    c.edit(spec);
    compare_encoder(spec, std::string("ref_enc_") + c.name, c.tol);
  }
}

// The transducer heads: the joint's logits of the start state at every frame, and the whole
// greedy decode (tokens, frames, durations) on the engine's own encoder output.
TEST(ParakeetReference, TransducerHeadsMatchPyTorch) {
  for (const char* head : {"tdt", "rnnt"}) {
    ParakeetSpec spec;
    spec.head = head;
    spec.scale = 0.6f;
    spec.pred_layers = 2;
    std::vector<float> bias(fixtures::parakeet_pieces().size() + 1 + (spec.head == "tdt" ? 5 : 0), 0.0f);
    bias[fixtures::parakeet_pieces().size()] = -0.5f;
    spec.tensor_values["joint.out.bias"] = bias;
    const std::string name = std::string("ref_heads_") + head;
    Loaded l;
    load(spec, name, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const auto audio = tone(2.0, 260.0, 9);
    ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
    const ParakeetSession& s = ps(l);
    const int32_t D = pm(l).hparams.d_model, T = static_cast<int32_t>(s.enc_host.size() / static_cast<size_t>(D));
    const Arrays want = reference("parakeet_heads.py", "decode " + fixture_path(name), {{"enc", {{T, D}, s.enc_host}}});
    ASSERT_TRUE(want.count("tokens") && want.count("joint.start")) << head;

    const ParakeetDecoder& dec = pm(l).decoder;
    DecodeGraphs g;
    ASSERT_TRUE(build_decode_graphs(dec, 2, g));
    std::vector<float> proj, logits, start;
    ASSERT_TRUE(compute_enc_proj(dec, g, s.enc_host.data(), T, D, proj));
    PredState zero, cand;
    reset_pred_state(zero, static_cast<int32_t>(dec.layers.size()), dec.pred_hidden);
    ASSERT_TRUE(pred_step(dec, g, -1, zero, cand));
    for (int32_t t = 0; t < T; ++t) {
      ASSERT_TRUE(joint_step(g, cand.h.back().data(), proj.data() + static_cast<size_t>(t) * dec.joint.joint_hidden, logits));
      start.insert(start.end(), logits.begin(), logits.end());
    }
    EXPECT_LE(max_abs_diff(start, want.at("joint.start").values), 1e-4f) << head;

    const auto& ref = want.at("tokens").values;
    ASSERT_EQ(ref.size(), s.decoded.size() * 3) << head;
    EXPECT_GT(s.decoded.size(), 2u) << head;
    for (size_t i = 0; i < s.decoded.size(); ++i) {
      EXPECT_EQ(s.decoded[i].token, static_cast<int32_t>(ref[3 * i])) << head << " " << i;
      EXPECT_EQ(s.decoded[i].frame, static_cast<int32_t>(ref[3 * i + 1])) << head << " " << i;
      EXPECT_EQ(s.decoded[i].duration, static_cast<int32_t>(ref[3 * i + 2])) << head << " " << i;
    }
  }
}

// Buffered streaming: every window the stream encodes equals the reference's encoder over that
// window with the same window mask (the frames before the valid length).
TEST(ParakeetReference, BufferedWindowsMatchPyTorch) {
  ParakeetSpec spec;
  spec.head = "rnnt";
  spec.style = "chunked_limited_with_rc";
  spec.chunk_left = {4};
  spec.chunk_chunk = {2};
  spec.chunk_right = {1};
  const std::string name = "ref_buffered";
  Loaded l;
  load(spec, name, l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  ASSERT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_OK);
  const ParakeetSession& s = ps(l);
  const auto& st = s.stream;
  const auto audio = tone(2.0, 300.0, 4);
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  size_t fed = 0;
  int compared = 0;
  for (const size_t piece : {3840, 2560, 2560, 2560}) {  // first window C + R, then one chunk each
    ASSERT_EQ(transcribe_stream_feed(l.session, audio.data() + fed, static_cast<int32_t>(piece), &u), TRANSCRIBE_OK);
    fed += piece;
    const int64_t length = st.left_used + st.chunk_used + st.carry, first = st.consumed - length;
    ASSERT_GE(first, 0);
    std::vector<float> mel;
    int n_mels = 0, frames = 0;
    ASSERT_EQ(pm(l).frontend->compute(audio.data() + first, static_cast<size_t>(length), mel, n_mels, frames, 0),
              TRANSCRIBE_OK);
    const int valid = static_cast<int>(length / 1280);
    const Arrays want = reference(
        "parakeet_heads.py", "window " + fixture_path(name),
        {{"mel", {{n_mels, frames}, mel}},
         {"window", {{4}, {float(st.win_left), float(st.win_chunk), float(st.win_right), float(valid)}}}});
    ASSERT_TRUE(want.count("enc.final"));
    const size_t D = static_cast<size_t>(pm(l).hparams.d_model);
    ASSERT_EQ(want.at("enc.final").values.size(), s.enc_host.size());
    const std::vector<float> a(s.enc_host.begin(), s.enc_host.begin() + static_cast<ptrdiff_t>(valid * D));
    const std::vector<float> b(want.at("enc.final").values.begin(),
                               want.at("enc.final").values.begin() + static_cast<ptrdiff_t>(valid * D));
    EXPECT_LE(max_abs_diff(a, b), 2e-4f) << "window " << compared;
    ++compared;
  }
  EXPECT_EQ(compared, 4);
  transcribe_stream_finalize(l.session, &u);
}

// Cache-aware streaming: with chunks aligned to the subsampling (a first chunk of 1 + 8r mel
// frames, as the trained streaming models have) the chunks' encoder outputs, joined, are the
// reference's offline chunked-limited encoder output of the whole audio.
TEST(ParakeetReference, CacheAwareChunksMatchPyTorchOffline) {
  ParakeetSpec spec;
  spec.head = "rnnt";
  spec.style = "chunked_limited";
  spec.att_left = 8;
  spec.att_right = 1;
  spec.conv_kernel = 5;
  spec.conv_left = 4;
  spec.conv_right = 0;
  spec.edit_keys = [](vt::gguf::Writer& w) {
    w.set<int32_t>("stt.parakeet.encoder.streaming.sampling_frames_first", 1);
    w.set_string("stt.frontend.normalize", "none");
  };
  const std::string name = "ref_cache_aware";
  Loaded l;
  load(spec, name, l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  ASSERT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_OK);
  const ParakeetSession& s = ps(l);
  const auto audio = tone(1.6, 280.0, 3);
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  std::vector<float> streamed;
  int32_t chunks = 0;
  const auto take = [&] {
    if (s.stream.chunk_counter == chunks) return;
    ASSERT_EQ(s.stream.chunk_counter, chunks + 1);  // one chunk per piece of one hop
    chunks = s.stream.chunk_counter;
    streamed.insert(streamed.end(), s.enc_host.begin(), s.enc_host.end());
  };
  for (size_t at = 0; at < audio.size(); at += 160) {
    ASSERT_EQ(transcribe_stream_feed(l.session, audio.data() + at, static_cast<int32_t>(std::min<size_t>(160, audio.size() - at)), &u),
              TRANSCRIBE_OK);
    take();
  }
  ASSERT_EQ(transcribe_stream_finalize(l.session, &u), TRANSCRIBE_OK);
  take();
  ASSERT_GT(chunks, 5);
  std::vector<float> mel;
  int n_mels = 0, frames = 0;
  ASSERT_EQ(pm(l).frontend->compute(audio.data(), audio.size(), mel, n_mels, frames, 0), TRANSCRIBE_OK);
  const Arrays want = reference("parakeet.py", "run " + fixture_path(name), {{"mel", {{n_mels, frames}, mel}}});
  ASSERT_TRUE(want.count("enc.final"));
  const auto& ref = want.at("enc.final").values;
  EXPECT_EQ(streamed.size(), ref.size());
  const size_t n = std::min(streamed.size(), ref.size());
  EXPECT_LE(max_abs_diff(std::vector<float>(streamed.begin(), streamed.begin() + static_cast<ptrdiff_t>(n)),
                         std::vector<float>(ref.begin(), ref.begin() + static_cast<ptrdiff_t>(n))),
            2e-4f);
}

}  // namespace
}  // namespace transcribe::parakeet::test
