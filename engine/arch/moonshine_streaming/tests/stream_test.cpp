// The streaming moonshine session: feeds in pieces of any size commit the frames of one feed and
// end in the whole-utterance transcript; the stable count never shrinks; the decode interval and
// the agreement history; finalize with nothing fed and with frames waiting for lookahead; the
// MSST extension's checks; a stream longer than the position table fails with a status.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "loaded_model.h"
#include "log_capture.h"
#include "moonshine_streaming_model.h"
#include "moonshine_streaming_test_util.h"
#include "row.h"
#include "stream.h"
#include "transcribe_moonshine_streaming.h"

namespace transcribe::moonshine_streaming::test {
namespace {

using fixtures::MoonshineStreamingSpec;
using transcribe::test::Loaded;

transcribe_moonshine_streaming_stream_ext ext(int32_t interval_ms, uint64_t size = 24) {
  transcribe_moonshine_streaming_stream_ext e{};
  e.struct_size = size;
  e.kind = fourcc("MSST");
  e.decode_interval_ms = interval_ms;
  return e;
}

transcribe_stream_params stream_params(const transcribe_moonshine_streaming_stream_ext* e, uint32_t agreement = 0) {
  transcribe_stream_params p{};
  p.struct_size = sizeof p;
  p.ext = reinterpret_cast<const transcribe_ext_header*>(e);
  p.agreement = agreement;
  return p;
}

struct Fed {
  std::vector<int32_t> committed;  // committed frames after each feed
  std::vector<int32_t> stable;     // stable tokens after each feed
  std::string final_text;
  transcribe_stream_update last{};
};

Fed stream(transcribe_session* s, const std::vector<float>& audio, const std::vector<size_t>& pieces,
           const transcribe_stream_params* sp) {
  Fed f;
  EXPECT_EQ(transcribe_stream_begin(s, nullptr, sp), TRANSCRIBE_OK);
  auto& ms = *static_cast<MoonshineStreamingSession*>(s);
  size_t at = 0;
  for (size_t i = 0; at < audio.size(); ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], audio.size() - at);
    transcribe_stream_update u{};
    u.struct_size = sizeof u;
    EXPECT_EQ(transcribe_stream_feed(s, audio.data() + at, static_cast<int32_t>(n), &u), TRANSCRIBE_OK);
    at += n;
    f.committed.push_back(ms.committed_frames);
    f.stable.push_back(ms.stable_tokens);
    EXPECT_EQ(u.pending_ms, u.received_ms - u.processed_ms);
  }
  f.last.struct_size = sizeof f.last;
  EXPECT_EQ(transcribe_stream_finalize(s, &f.last), TRANSCRIBE_OK);
  f.final_text = transcribe_full_text(s);
  transcribe_stream_reset(s);
  return f;
}

TEST(MoonshineStreamingStream, PiecesCommitLikeOneFeedAndEndInTheRunTranscript) {
  Loaded l;
  transcribe::test::load_file(write_fixture(MoonshineStreamingSpec{}, "stream"), l, 2);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = fixtures::noisy_tone(1.17, 330.0, 9);  // 58.5 encoder frames
  ASSERT_NE(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr),
            TRANSCRIBE_ERR_INVALID_ARGUMENT);
  const std::string whole = transcribe_full_text(l.session);
  const auto e = ext(0);
  const auto sp = stream_params(&e);
  const Fed one = stream(l.session, audio, {audio.size()}, &sp);
  EXPECT_EQ(one.final_text, whole);
  const int64_t A = 320;
  const int32_t frames = static_cast<int32_t>(audio.size() / A);
  ASSERT_EQ(one.committed.size(), 1u);
  EXPECT_EQ(one.committed[0], frames - 3);  // three frames of lookahead wait for finalize
  EXPECT_EQ(one.last.processed_ms, one.last.received_ms);
  EXPECT_EQ(one.last.pending_ms, 0);
  for (const std::vector<size_t>& pieces : {std::vector<size_t>{1600}, {123, 1000, 517, 2}, {4000, 7}}) {
    const Fed f = stream(l.session, audio, pieces, &sp);
    EXPECT_EQ(f.final_text, whole) << pieces[0];
    EXPECT_EQ(f.committed.back(), one.committed[0]) << pieces[0];
    EXPECT_TRUE(std::is_sorted(f.committed.begin(), f.committed.end())) << pieces[0];
    EXPECT_TRUE(std::is_sorted(f.stable.begin(), f.stable.end())) << pieces[0];  // never shrinks
    // Commits depend only on the absolute sample count.
    int64_t at = 0;
    for (size_t i = 0; i < f.committed.size(); ++i) {
      at = std::min<int64_t>(at + static_cast<int64_t>(pieces[i % pieces.size()]), static_cast<int64_t>(audio.size()));
      EXPECT_EQ(f.committed[i], std::max<int32_t>(0, static_cast<int32_t>(at / A) - 3)) << pieces[0] << " " << i;
    }
  }
}

TEST(MoonshineStreamingStream, TooLittleAudioCommitsNothing) {
  Loaded l;
  transcribe::test::load_file(write_fixture(MoonshineStreamingSpec{}, "little"), l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = fixtures::noisy_tone(0.07, 300.0);  // 1120 samples: 3 frames, all lookahead
  ASSERT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_OK);
  transcribe_stream_update u{};
  u.struct_size = sizeof u;
  ASSERT_EQ(transcribe_stream_feed(l.session, audio.data(), static_cast<int32_t>(audio.size()), &u), TRANSCRIBE_OK);
  EXPECT_EQ(static_cast<MoonshineStreamingSession*>(l.session)->committed_frames, 0);
  EXPECT_EQ(u.received_ms, 70);
  EXPECT_EQ(u.processed_ms, 0);
  EXPECT_EQ(u.pending_ms, 70);
  transcribe_stream_reset(l.session);
  // Finalize right after begin: nothing to say, one more revision (the slot's own record).
  ASSERT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_OK);
  const uint32_t revision = l.session->revision;
  ASSERT_EQ(stream_finalize(l.session, &u), TRANSCRIBE_OK);
  EXPECT_EQ(u.changed, 0);
  EXPECT_EQ(l.session->revision, revision + 1);
  EXPECT_STREQ(transcribe_full_text(l.session), "");
}

TEST(MoonshineStreamingStream, DecodeIntervalAndAgreement) {
  MoonshineStreamingSpec spec;
  spec.script = {fixtures::kMsStart, fixtures::kMsHello, fixtures::kMsWorld, fixtures::kMsEnd};
  Loaded l;
  transcribe::test::load_file(write_fixture(spec, "interval"), l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  auto& s = *static_cast<MoonshineStreamingSession*>(l.session);
  const auto audio = fixtures::noisy_tone(1.0, 300.0);  // 50 encoder frames
  const struct {
    int32_t interval_ms;
    uint32_t agreement;
    int32_t interval_frames;
    size_t piece;
    std::vector<int32_t> stable;  // after each feed
  } cases[] = {
      {-1, 0, 12, 3200, {0, 0, 0, 0, 0}},       // decodes at 17 and 37 committed frames: two, not three
      {0, 0, 1, 3200, {0, 0, 2, 2, 2}},         // a decode every feed: three agree at the third
      {0, 1, 1, 3200, {2, 2, 2, 2, 2}},         // one decode is enough
      {100, 2, 5, 3200, {0, 2, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    const auto e = ext(c.interval_ms);
    const auto sp = stream_params(&e, c.agreement);
    const Fed f = stream(l.session, audio, {c.piece}, &sp);
    EXPECT_EQ(s.decode_interval, c.interval_frames) << c.interval_ms;
    EXPECT_EQ(f.stable, c.stable) << c.interval_ms << " " << c.agreement;
    EXPECT_EQ(f.final_text, "hello world") << c.interval_ms;
    EXPECT_EQ(f.last.changed, 1);
  }
}

TEST(MoonshineStreamingStream, ExtensionChecksAndLongStreams) {
  Loaded l;
  transcribe::test::load_file(write_fixture(MoonshineStreamingSpec{}, "ext"), l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const struct {
    transcribe_moonshine_streaming_stream_ext e;
    transcribe_status want;
  } cases[] = {{ext(-2), TRANSCRIBE_ERR_INVALID_ARGUMENT},
               {ext(240, 16), TRANSCRIBE_ERR_STRUCT_SIZE},
               {ext(240, 8), TRANSCRIBE_ERR_STRUCT_SIZE},
               {ext(-1), TRANSCRIBE_OK},
               {ext(0), TRANSCRIBE_OK}};
  for (const auto& c : cases) {
    const auto sp = stream_params(&c.e);
    EXPECT_EQ(transcribe_stream_begin(l.session, nullptr, &sp), c.want) << c.e.decode_interval_ms << " " << c.e.struct_size;
    transcribe_stream_reset(l.session);
  }
  auto other = ext(240);
  other.kind = fourcc("WHRN");
  const auto sp = stream_params(&other);
  EXPECT_EQ(transcribe_stream_begin(l.session, nullptr, &sp), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  // 64 positions of the adapter's table: a stream past them fails with a status, never reads on.
  const auto audio = fixtures::noisy_tone(1.5, 300.0);  // 75 encoder frames
  ASSERT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_OK);
  transcribe::test::LogCapture logs;
  EXPECT_EQ(transcribe_stream_feed(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr),
            TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains_prefix("moonshine_streaming adapter: positions 0 to 71 exceed the position table"));
  transcribe_stream_reset(l.session);
}

}  // namespace
}  // namespace transcribe::moonshine_streaming::test
