// The name re-check of a stitched piece over the engine's own rescoring hook (no scripted
// scorer): a scripted RNN-T parakeet model under the accepted model name decodes "hello world",
// the hook captures the word the dictionary does not know together with the engine's decoder
// snapshot, and the re-check of the piece leaves the heard text standing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "binding.h"
#include "transcription/name_check/capture.h"
#include "transcription/name_check/hook.h"
#include "transcription/name_check/name_list.h"
#include "transcription/name_check/name_run.h"
#include "parakeet_fixtures.h"
#include "core/settings/english.h"
#include "transcription/stitcher/stitched_session.h"

namespace vireth::stitcher {
namespace {

namespace tb = transcribe::binding;

TEST(EngineRescoringHook, CapturesAndScoresThroughTheRealEngine) {
  settings::set_english_dictation(false);
  transcribe::fixtures::ParakeetSpec spec;
  spec.name = std::string(name_check::kAcceptedModel);
  spec.head = "rnnt";
  spec.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
  const auto path = std::filesystem::path(::testing::TempDir()) / "accepted-rnnt.gguf";
  ASSERT_TRUE(transcribe::fixtures::write_parakeet(spec, path.string()).has_value());
  auto model = tb::Model::load(path.string(), tb::BackendKind::Cpu, 0);
  ASSERT_TRUE(model.has_value()) << model.error().text();
  auto session = model->new_session({});
  ASSERT_TRUE(session.has_value());

  name_check::register_rescore_hook();
  name_check::clear_piece_tables();
  name_check::set_name_list(std::make_shared<name_check::NameList>(name_check::NameList{{name_check::make_name_entry("Worlds")}, {}}));
  name_check::install_known_word_filter([](std::string_view w) { return w != "world"; });
  name_check::reset_scoring_rate();
  ASSERT_TRUE(name_check::name_check_available());

  int runs = 0;
  const Decoder decoder = [&](std::span<const float> samples) -> DecodeResult {
    ++runs;
    tb::RunOptions options;
    auto r = session->run(samples, options);
    if (!r) return std::unexpected(r.error().text());
    Decoded out{r->text, std::vector<DecodedWord>{}};
    for (const auto& w : r->words) out.words->push_back({w.text, w.t0_ms, w.t1_ms});
    return out;
  };
  std::vector<float> audio(32000);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * static_cast<float>(std::sin(0.17 * static_cast<double>(i)));
  StitchedSession stitched(nullptr, false);
  ASSERT_TRUE(stitched.stitch_segments(audio, decoder));
  ASSERT_TRUE(stitched.stitch_rolling_result(decoder));
  EXPECT_GE(runs, 1);
  EXPECT_EQ(stitched.name_check().suspicious_words, 1u);  // captured by the engine's hook
  EXPECT_TRUE(stitched.name_check().fixes.empty());
  const auto text = stitched.rolling_text();
  EXPECT_NE(text.find("world"), std::string::npos) << text;
  EXPECT_EQ(text.find("Worlds"), std::string::npos) << text;
  EXPECT_FALSE(name_check::take_capture());  // nothing left in the slot

  name_check::install_known_word_filter(nullptr);
  name_check::set_name_list(nullptr);
}

}  // namespace
}  // namespace vireth::stitcher
