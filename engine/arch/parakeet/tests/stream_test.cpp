// Parakeet streams: cache-aware (chunked limited) and buffered (chunked limited with right
// context) on scripted and seeded fixtures, their options, and the bounded buffered history.
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "parakeet_model.h"
#include "parakeet_test_util.h"
#include "stream.h"

namespace transcribe::parakeet::test {
namespace {

using fixtures::ParakeetSpec;

ParakeetSpec cache_aware_spec() { return fixtures::cache_aware_streaming_spec(); }

ParakeetSpec buffered_spec() {
  ParakeetSpec s;
  s.head = "rnnt";
  s.style = "chunked_limited_with_rc";
  s.chunk_left = {4, 8};
  s.chunk_chunk = {2};
  s.chunk_right = {0, 1};
  return s;
}

ParakeetSpec seeded(ParakeetSpec s) {
  s.scale = 0.5f;
  std::vector<float> bias(fixtures::parakeet_pieces().size() + 1, 0.0f);
  bias.back() = -0.8f;  // blank; some frames emit
  s.tensor_values["joint.out.bias"] = bias;
  // Features of the growing buffer are not normalised over it, so that chunks do not depend on
  // how much audio had arrived when they were cut (as with real cache-aware models).
  s.edit_keys = [](vt::gguf::Writer& w) { w.set_string("stt.frontend.normalize", "none"); };
  return s;
}

struct StreamRun {
  transcribe_status status = TRANSCRIBE_OK;
  std::vector<std::string> revisions;  // "committed|tentative" at each changed update
  std::string final_text;
  int64_t processed_ms = 0;
};

StreamRun stream(transcribe_session* s, const std::vector<float>& audio, size_t piece,
                 const transcribe_stream_params* sp = nullptr) {
  StreamRun r;
  if ((r.status = transcribe_stream_begin(s, nullptr, sp)) != TRANSCRIBE_OK) return r;
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  transcribe_stream_text t;
  transcribe_stream_text_init(&t);
  for (size_t at = 0; at < audio.size(); at += piece) {
    const int32_t n = static_cast<int32_t>(std::min(piece, audio.size() - at));
    if ((r.status = transcribe_stream_feed(s, audio.data() + at, n, &u)) != TRANSCRIBE_OK) return r;
    if (u.changed && transcribe_stream_get_text(s, &t) == TRANSCRIBE_OK)
      r.revisions.push_back(std::string(t.committed) + "|" + t.tentative);
    r.processed_ms = u.processed_ms;
  }
  if ((r.status = transcribe_stream_finalize(s, &u)) != TRANSCRIBE_OK) return r;
  transcribe_stream_get_text(s, &t);
  r.final_text = t.committed;
  return r;
}

TEST(ParakeetStream, ScriptedStreamsInEachChunkedStyle) {
  for (ParakeetSpec spec : {cache_aware_spec(), buffered_spec()}) {
    spec.script = hello_world_script();
    Loaded l;
    load(spec, "stream_scripted_" + spec.style, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << spec.style;
    const auto r = stream(l.session, tone(2.0, 440.0), 1600);
    ASSERT_EQ(r.status, TRANSCRIBE_OK) << spec.style;
    ASSERT_FALSE(r.revisions.empty()) << spec.style;
    EXPECT_EQ(r.revisions.front(), "hello world|") << spec.style;
    EXPECT_EQ(r.final_text, "hello world") << spec.style;
    EXPECT_GT(r.processed_ms, 0) << spec.style;
  }
}

// Where a stream cuts its chunks depends on the audio, never on the sizes of the pieces fed; a
// second stream on the same session starts from zeroed caches and decoder state.
TEST(ParakeetStream, ResultDoesNotDependOnFeedPieces) {
  for (const ParakeetSpec& spec : {seeded(cache_aware_spec()), seeded(buffered_spec())}) {
    Loaded l;
    load(spec, "stream_seeded_" + spec.style, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const auto audio = tone(3.0, 350.0, 7);
    const auto a = stream(l.session, audio, 1600), b = stream(l.session, audio, 4000), c = stream(l.session, audio, 1600);
    ASSERT_EQ(a.status, TRANSCRIBE_OK) << spec.style;
    EXPECT_FALSE(a.final_text.empty()) << spec.style;
    EXPECT_EQ(a.final_text, b.final_text) << spec.style;
    EXPECT_EQ(a.final_text, c.final_text) << spec.style;
    EXPECT_EQ(a.revisions, c.revisions) << spec.style;
  }
}

TEST(ParakeetStream, CacheAwareChunkGeometry) {
  ParakeetSpec spec = cache_aware_spec();
  spec.script = hello_world_script();
  Loaded l;
  load(spec, "stream_geometry", l);
  ASSERT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_OK);
  const auto& st = static_cast<ParakeetSession*>(l.session)->stream;
  EXPECT_EQ(st.first_chunk_frames, 16);  // 8 + 8·1
  EXPECT_EQ(st.chunk_frames, 16);
  EXPECT_EQ(st.chunk_total, 25);  // 9 cached
  EXPECT_EQ(st.drop_extra, 2);
  vt::Buffer* caches = st.cache_buffer;
  // Too little audio for a first chunk plus the window's lookahead: nothing is committed yet.
  const auto audio = tone(0.1, 440.0);
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  ASSERT_EQ(transcribe_stream_feed(l.session, audio.data(), static_cast<int32_t>(audio.size()), &u), TRANSCRIBE_OK);
  EXPECT_EQ(u.processed_ms, 0);
  EXPECT_EQ(u.changed, 0);
  ASSERT_EQ(transcribe_stream_finalize(l.session, &u), TRANSCRIBE_OK);
  transcribe_stream_reset(l.session);
  ASSERT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(st.cache_buffer, caches);  // reused, zeroed
  ASSERT_EQ(transcribe_stream_finalize(l.session, &u), TRANSCRIBE_OK);
  EXPECT_EQ(u.changed, 0);  // finalize right after start: no text
}

TEST(ParakeetStream, OptionsAndRefusals) {
  struct PkbsExt {
    transcribe_ext_header h;
    int32_t left_ms, chunk_ms, right_ms, pad;
  };
  struct PkstExt {
    transcribe_ext_header h;
    int32_t right, pad;
  };
  Loaded regular, cache, buffered;
  ParakeetSpec r;
  r.head = "rnnt";
  load(r, "stream_regular", regular);
  load(cache_aware_spec(), "stream_cache", cache);
  load(buffered_spec(), "stream_buffered", buffered);
  EXPECT_EQ(transcribe_stream_begin(regular.session, nullptr, nullptr), TRANSCRIBE_ERR_NOT_IMPLEMENTED);

  transcribe_stream_params sp;
  transcribe_stream_params_init(&sp);
  PkbsExt bs{{sizeof(PkbsExt), fourcc("PKBS"), 0}, -1, -1, -1, 0};
  PkstExt ks{{sizeof(PkstExt), fourcc("PKST"), 0}, 0, 0};
  sp.ext = &bs.h;
  EXPECT_EQ(transcribe_stream_begin(cache.session, nullptr, &sp), TRANSCRIBE_ERR_INVALID_ARGUMENT);  // wrong tag
  ASSERT_EQ(transcribe_stream_begin(buffered.session, nullptr, &sp), TRANSCRIBE_OK);
  const auto& bst = static_cast<ParakeetSession*>(buffered.session)->stream;
  EXPECT_EQ(bst.win_left, 8);  // -1 everywhere: the largest menu entries
  EXPECT_EQ(bst.win_right, 1);
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  transcribe_stream_finalize(buffered.session, &u);
  struct Case {
    int32_t l, c, r;
    transcribe_status want;
    std::string message;
  } cases[] = {
      {320, 160, 0, TRANSCRIBE_OK, ""},
      {40, -1, -1, TRANSCRIBE_ERR_INVALID_ARGUMENT,
       "parakeet buffered: requested (L, C, R)_ms = (40, -1, -1) is invalid. Use -1 on any field to select the model "
       "default; otherwise the value must be 0 or a positive exact multiple of the 80 ms encoder frame."},
      {160, -1, -1, TRANSCRIBE_ERR_INVALID_ARGUMENT,
       "parakeet buffered: requested (L, C, R) = (2, 2, 1) encoder frames not in model menu. Allowed L=4,8, C=2, R=0,1,"},
  };
  for (const auto& c : cases) {
    transcribe::test::LogCapture logs;
    bs.left_ms = c.l;
    bs.chunk_ms = c.c;
    bs.right_ms = c.r;
    EXPECT_EQ(transcribe_stream_begin(buffered.session, nullptr, &sp), c.want) << c.l;
    if (!c.message.empty()) EXPECT_TRUE(logs.contains(c.message)) << c.message;
    if (c.want == TRANSCRIBE_OK) transcribe_stream_finalize(buffered.session, &u);
  }
  sp.ext = &ks.h;
  ASSERT_EQ(transcribe_stream_begin(cache.session, nullptr, &sp), TRANSCRIBE_OK);
  EXPECT_EQ(static_cast<ParakeetSession*>(cache.session)->stream.ctx_right, 0);
  transcribe_stream_finalize(cache.session, &u);
  ks.right = 5;
  transcribe::test::LogCapture logs;
  EXPECT_EQ(transcribe_stream_begin(cache.session, nullptr, &sp), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains("parakeet: requested att_context_right=5 not in model's training menu; available: 1 0 "));
  // A stream needs an RNN-T head.
  ParakeetSpec tdt = buffered_spec();
  tdt.head = "tdt";
  Loaded t;
  load(tdt, "stream_tdt", t);
  ASSERT_EQ(transcribe_stream_begin(t.session, nullptr, nullptr), TRANSCRIBE_OK);
  const auto audio = tone(1.0, 440.0);
  EXPECT_EQ(transcribe_stream_feed(t.session, audio.data(), static_cast<int32_t>(audio.size()), &u),
            TRANSCRIBE_ERR_NOT_IMPLEMENTED);
}

// The buffered mode keeps one window of history behind what it consumed, however long the stream.
TEST(ParakeetStream, BufferedHistoryIsBounded) {
  Loaded l;
  load(seeded(buffered_spec()), "stream_bounded", l);
  ASSERT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_OK);
  const auto& st = static_cast<ParakeetSession*>(l.session)->stream;
  const auto piece = tone(0.1, 440.0);
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  size_t largest = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(transcribe_stream_feed(l.session, piece.data(), static_cast<int32_t>(piece.size()), &u), TRANSCRIBE_OK);
    largest = std::max(largest, st.audio.size());
  }
  EXPECT_EQ(buffered_history_bound(st), (8 + 2 + 1) * 1280);
  EXPECT_LE(largest, static_cast<size_t>(buffered_history_bound(st) + st.chunk_s + st.right_s) + piece.size());
  EXPECT_GT(st.samples_dropped, 0);
  ASSERT_EQ(transcribe_stream_finalize(l.session, &u), TRANSCRIBE_OK);
}

}  // namespace
}  // namespace transcribe::parakeet::test
