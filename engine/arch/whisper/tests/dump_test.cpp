// Whisper runs with tensor dumps on (the executable runs with TRANSCRIBE_DUMP_DIR set): the first
// window's encoder and prompt tensors are written, and decoding takes the per-step graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

TEST(WhisperDump, FirstWindowTensorsAreWritten) {
  const std::filesystem::path dir = std::getenv("TRANSCRIBE_DUMP_DIR");
  std::filesystem::create_directories(dir);
  Loaded l;
  load(fixtures::WhisperSpec{}, "dump", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  std::vector<float> audio(16000);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * static_cast<float>(std::sin(0.1 * double(i)));
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.language = "en";
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
  const struct {
    const char* file;
    uintmax_t bytes;
  } want[] = {{"enc.mel.in.f32", 16u * 3000 * 4}, {"enc.conv2.out.f32", 16u * 1500 * 4}, {"enc.block.1.out.f32", 16u * 1500 * 4},
              {"enc.final.f32", 16u * 1500 * 4}, {"dec.embed_sum.f32", 16u * 3 * 4} /* SOT, language, task */,    {"dec.logits.f32", 0}};
  for (const auto& w : want) {
    ASSERT_TRUE(std::filesystem::exists(dir / w.file)) << w.file;
    if (w.bytes != 0) {
      EXPECT_EQ(std::filesystem::file_size(dir / w.file), w.bytes) << w.file;
    }
  }
  // The random decoder runs past its 20th step: that step's raw logits are written too.
  const WhisperSession& s = *static_cast<const WhisperSession*>(l.session);
  ASSERT_GE(s.perf.count[kStepCompute], 20);
  const auto vocab = fixtures::whisper_vocab(true, {"en", "de", "fr"}).ids.vocab_size;
  ASSERT_TRUE(std::filesystem::exists(dir / "dec.logits_raw.gen20.f32"));
  EXPECT_EQ(std::filesystem::file_size(dir / "dec.logits_raw.gen20.f32"), uintmax_t(vocab) * 4);
}

}  // namespace
}  // namespace transcribe::whisper::test
