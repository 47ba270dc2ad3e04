// Synthesis on the test voice through a test channel in place of the worker, and its cutting rules.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "audio/voice/natural/g2p/phonemize/phonemize.h"
#include "audio/voice/natural/synthesis/synthesis.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "audio/voice/natural/tests/test_voice.h"
#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"

namespace vireth::voice::synthesis_test {

using Texts = std::vector<std::string>;

TEST(VoiceSplitFirstChunk, AShortHeadForTheFirstSound) {
  const std::pair<Texts, Texts> cases[] = {
      {{}, {}},
      {{"one two three four five", "next"}, {"one two three four five", "next"}},
      {{"one two three four five six", "next"}, {"one two three four", "five six", "next"}},
      {{"Well, this is a short test"}, {"Well,", "this is a short test"}},
      {{"a b c d: e f g"}, {"a b c d:", "e f g"}},
      {{"a b c d e; f"}, {"a b c d", "e; f"}},
      {{"so - it goes on now"}, {"so -", "it goes on now"}},
      {{"wait\u2014 then we go there now"}, {"wait\u2014", "then we go there now"}},
      {{"a\tb\n c  d e\u00A0f"}, {"a b c d", "e f"}},
      {{"first", "one two three four five six seven"}, {"first", "one two three four five six seven"}},
  };
  for (const auto& [pieces, expected] : cases) EXPECT_EQ(split_first_chunk(pieces), expected) << pieces.size();
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(VoiceSplitPhonemePieces, AtMostFiveHundredTokens) {
  const std::string five_hundred = repeat("aaaa ", 99) + "aaaaa";
  ASSERT_EQ(phonemes_to_ids(five_hundred).size(), 500u);
  EXPECT_EQ(split_phoneme_pieces(five_hundred), Texts{five_hundred});
  // Characters outside the vocabulary do not count.
  EXPECT_EQ(split_phoneme_pieces(five_hundred + "xxxx").size(), 1u);

  // 501 tokens: at the last clause mark within the first 500 characters, even before a later space.
  const std::string head = repeat("a", 200) + ", " + repeat("a", 100) + ";";
  const std::string tail = repeat("b", 100) + " " + repeat("b", 97);
  ASSERT_EQ(phonemes_to_ids(head + tail).size(), 501u);
  EXPECT_EQ(split_phoneme_pieces(head + tail), (Texts{head, tail}));
  // Else before the last space; else at 500 characters.
  const std::string spaced = repeat("a", 450) + " " + repeat("b", 50);
  EXPECT_EQ(split_phoneme_pieces(spaced), (Texts{repeat("a", 450), repeat("b", 50)}));
  EXPECT_EQ(split_phoneme_pieces(repeat("a", 501)), (Texts{repeat("a", 500), "a"}));
  EXPECT_EQ(split_phoneme_pieces(repeat("\u0259", 1001)), (Texts{repeat("\u0259", 500), repeat("\u0259", 500), "\u0259"}));
  // A space at the very start is no place to cut (that piece would be empty and the next the same).
  EXPECT_EQ(split_phoneme_pieces(" " + repeat("a", 600)), (Texts{repeat("a", 499), repeat("a", 101)}));
  EXPECT_TRUE(split_phoneme_pieces("").empty());
  EXPECT_TRUE(split_phoneme_pieces("   ").empty());
}

TEST(VoicePhonemesToIds, VocabularySymbolsOnly) {
  EXPECT_EQ(phonemes_to_ids("h\u02C8\u025BlO"), (std::vector<std::int64_t>{50, 156, 86, 54, 31}));
  EXPECT_EQ(phonemes_to_ids("xhx\u0262"), (std::vector<std::int64_t>{50}));
  EXPECT_TRUE(phonemes_to_ids("").empty());
  EXPECT_TRUE(phonemes_to_ids("xgr\u0262").empty());
}

// A table whose row r holds r everywhere.
std::vector<float> numbered_rows(std::size_t rows) {
  std::vector<float> table(rows * 256);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i / 256);
  return table;
}

TEST(VoiceInputs, FramedIdsTheRowOfThePieceLengthAndSpeedOne) {
  const std::vector<std::int64_t> three = {50, 83, 54};
  const auto inputs = voice_inputs(three, numbered_rows(510));
  EXPECT_EQ(inputs[0].name, "input_ids");
  EXPECT_EQ(inputs[0].value.shape(), (vonnx::Shape{1, 5}));
  const auto ids = inputs[0].value.values<std::int64_t>();
  EXPECT_EQ(std::vector<std::int64_t>(ids.begin(), ids.end()), (std::vector<std::int64_t>{0, 50, 83, 54, 0}));
  EXPECT_EQ(inputs[1].name, "style");
  EXPECT_EQ(inputs[1].value.shape(), (vonnx::Shape{1, 256}));
  EXPECT_EQ(inputs[2].name, "speed");
  EXPECT_EQ(inputs[2].value.shape(), (vonnx::Shape{1}));
  EXPECT_EQ(inputs[2].value.values<float>()[0], 1.0f);

  const std::pair<std::size_t, std::pair<std::size_t, float>> rows[] = {
      {3, {1, 0.0f}}, {500, {1, 0.0f}}, {30, {510, 30.0f}}, {500, {510, 500.0f}}, {509, {510, 509.0f}},
      {600, {510, 509.0f}}, {0, {510, 0.0f}}};
  for (const auto& [n, table] : rows) {
    const auto made = voice_inputs(std::vector<std::int64_t>(n, 43), numbered_rows(table.first));
    const auto style = made[1].value.values<float>();
    EXPECT_EQ(style.front(), table.second) << n << " tokens, " << table.first << " rows";
    EXPECT_EQ(style.back(), table.second);
  }
}

struct Received {
  std::vector<WorkerAudio> audio;
  std::vector<WorkerDone> done;
  bool done_last = false;
};

class VoiceSynthesis : public ::testing::Test {
 protected:
  VoiceSynthesis() {
    sim_.state().memory_bytes = std::uint64_t{8} << 30;  // the quantised model, as stored
    sim_.state().online_processors = 4;
  }
  void SetUp() override { test_voice::empty_voice_slot(); }
  void TearDown() override { test_voice::empty_voice_slot(); }

  SynthesisJob job(Texts pieces, std::string_view voice = "am_michael", bool british = false) {
    SynthesisJob j;
    j.worker = runtime::make_channel<WorkerMsg>();
    j.model_folder = test_voice::folder().string();
    j.pieces = std::move(pieces);
    j.lexicon_path = (test_fixtures::source_dir() / "resources/voice/lexicon.txt").string();
    j.voice = voice;
    j.british = british;
    j.reading = READING_COUNTER.load();
    j.facts = &facts_;
    return j;
  }

  static Received run(SynthesisJob j) {
    const auto channel = j.worker;
    const std::uint64_t reading = j.reading;
    synthesize_speech(std::move(j));
    Received got;
    while (auto message = channel->try_receive()) {
      got.done_last = false;
      if (auto* audio = std::get_if<WorkerAudio>(&*message)) {
        EXPECT_EQ(audio->reading, reading);
        got.audio.push_back(std::move(*audio));
      } else {
        got.done.push_back(std::get<WorkerDone>(*message));
        EXPECT_EQ(got.done.back().reading, reading);
        got.done_last = true;
      }
    }
    EXPECT_EQ(got.done.size(), 1u);
    EXPECT_TRUE(got.done_last);
    // Finishing released the lock.
    EXPECT_TRUE(NATURAL_VOICE.try_lock());
    return got;
  }

  static std::optional<std::string_view> reason(const Received& got) {
    return got.done.empty() ? std::optional<std::string_view>("(none sent)") : got.done.front().reason;
  }

  // The samples of every piece of a reading, computed straight from the model file.
  static std::vector<std::vector<float>> expected_samples(const Texts& pieces, std::string_view voice, bool british) {
    auto session = vonnx::Session::from_file(test_voice::folder() / "model_quantized.onnx");
    EXPECT_TRUE(session);
    const auto table = test_voice::read_floats(test_voice::folder() / (std::string(voice) + ".bin"));
    std::vector<std::vector<float>> out;
    for (const auto& chunk : split_first_chunk(pieces))
      for (const auto& piece : split_phoneme_pieces(phonemize(chunk, british))) {
        const auto ids = phonemes_to_ids(piece);
        if (ids.empty()) continue;
        const auto outputs = session->run(voice_inputs(ids, table));
        const auto values = outputs->at(0).value.values<float>();
        out.emplace_back(values.begin(), values.end());
      }
    return out;
  }

  platform::SimPlatform sim_;
  machine_facts::ComputerFacts facts_{sim_.platform().machine(), "0.1.0"};
};

TEST_F(VoiceSynthesis, SendsEachPieceAsItIsMade) {
  const std::pair<std::string_view, bool> voices[] = {{"am_michael", false}, {"bf_emma", true}};
  for (const auto& [voice, british] : voices) {
    const Texts pieces = {"Hello there, how are you today, my friend?", "Goodbye for now."};
    FIRST_PIECE_MS.store(0);
    log::Capture capture;
    const auto got = run(job(pieces, voice, british));
    EXPECT_EQ(reason(got), std::nullopt);
    const auto expected = expected_samples(pieces, voice, british);
    ASSERT_EQ(expected.size(), 3u);  // "Hello there,", the rest of the first text, the second text
    ASSERT_EQ(got.audio.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got.audio[i].samples, expected[i]) << voice << i;
    EXPECT_GE(FIRST_PIECE_MS.load(), 1u);
    std::size_t first_piece_lines = 0;
    for (const auto& record : capture.records(kNaturalLogTarget))
      if (record.message.starts_with("Voice: first piece ") && record.message.ends_with(" ms")) ++first_piece_lines;
    EXPECT_EQ(first_piece_lines, 1u);
    auto held = NATURAL_VOICE.lock();
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->voice());  // the voice stays loaded for the next reading
  }
}

TEST_F(VoiceSynthesis, TextWithoutVocabularySymbolsSendsNoAudio) {
  const Texts pieces = {"", "\U0001F600"};
  for (const auto& piece : pieces) ASSERT_TRUE(phonemes_to_ids(phonemize(piece, false)).empty()) << piece;
  const auto got = run(job(pieces));
  EXPECT_TRUE(got.audio.empty());
  EXPECT_EQ(reason(got), std::nullopt);
}

TEST_F(VoiceSynthesis, RefusalsAndFailuresEndWithTheirReason) {
  {
    auto j = job({"Hello there."});
    j.stop_check = [] { return true; };
    const auto got = run(std::move(j));
    EXPECT_EQ(reason(got), "recording");
    EXPECT_TRUE(got.audio.empty());
    EXPECT_FALSE(NATURAL_VOICE.lock()->voice());  // nothing was loaded
  }
  {
    auto j = job({"Hello there."});
    j.reading = READING_COUNTER.load() + 1;  // an older reading
    const auto got = run(std::move(j));
    EXPECT_EQ(reason(got), std::nullopt);
    EXPECT_TRUE(got.audio.empty());
  }
  {
    auto j = job({"Hello there."});
    j.model_folder = test_voice::scratch("no-voice").string();
    EXPECT_EQ(reason(run(std::move(j))), "load");
  }
  {
    const auto got = run(job({"Hello there."}, "xx_nobody"));
    EXPECT_EQ(reason(got), "voice");
    EXPECT_TRUE(got.audio.empty());
  }
}

// Poisoning lasts for the process, so this runs in a child of its own.
TEST_F(VoiceSynthesis, APoisonedSlotEndsWithLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread([] {
          try {
            auto held = NATURAL_VOICE.lock();
            throw std::runtime_error("failed while holding the voice");
          } catch (const std::exception&) {
          }
        }).join();
        auto j = job({"Hello there."});
        const auto channel = j.worker;
        synthesize_speech(std::move(j));
        const auto message = channel->try_receive();
        const bool lock = message && std::holds_alternative<WorkerDone>(*message) &&
                          std::get<WorkerDone>(*message).reason == std::optional<std::string_view>("lock");
        std::exit(lock && !channel->try_receive() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(VoiceSynthesis, AModelWithoutFloatSamplesEndsWithSynth) {
  auto j = job({"Hello there."});
  j.model_folder = (test_voice::folder() / "int_output").string();
  log::Capture capture;
  const auto got = run(std::move(j));
  EXPECT_EQ(reason(got), "synth");
  EXPECT_TRUE(got.audio.empty());
  const auto records = capture.records(kNaturalLogTarget);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().level, log::Level::warn);
  EXPECT_TRUE(records.back().message.starts_with("Voice: output: ")) << records.back().message;
}

TEST_F(VoiceSynthesis, StoppingDuringTheReadingSendsNoFurtherAudio) {
  // The stop check is asked before the lock, once the lock is held, and before every piece.
  {
    auto j = job({"one two three four five six", "seven eight"});
    auto calls = std::make_shared<int>(0);
    j.stop_check = [calls] { return ++*calls >= 4; };  // true from the second piece on
    const auto got = run(std::move(j));
    EXPECT_EQ(got.audio.size(), 1u);
    EXPECT_EQ(reason(got), std::nullopt);
  }
  // A newer reading that starts while a piece is being made: that piece is dropped.
  {
    auto j = job({"one two three four five six"});
    auto calls = std::make_shared<int>(0);
    j.stop_check = [calls] {
      if (++*calls == 3) READING_COUNTER.fetch_add(1);
      return false;
    };
    const auto got = run(std::move(j));
    EXPECT_TRUE(got.audio.empty());
    EXPECT_EQ(reason(got), std::nullopt);
  }
  // A worker that is gone ends the reading quietly.
  {
    auto j = job({"one two three four five six"});
    j.worker->close();
    const auto channel = j.worker;
    synthesize_speech(std::move(j));
    EXPECT_FALSE(channel->try_receive());
    EXPECT_TRUE(NATURAL_VOICE.try_lock());
  }
}

}  // namespace vireth::voice::synthesis_test
