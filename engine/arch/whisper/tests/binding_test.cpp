// The binding's whisper options on a whisper fixture: unset options keep the engine's defaults,
// set ones reach the run (a refused prompt, a fixed seed), and an interior NUL is refused.
#include <gtest/gtest.h>

#include <cmath>

#include "binding.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

using namespace transcribe::binding;

TEST(WhisperBinding, OptionsReachTheRun) {
  const std::string path = write_fixture(fixtures::WhisperSpec{}, "binding");
  auto model = Model::load(path, BackendKind::Cpu, 0);
  ASSERT_TRUE(model.has_value());
  auto session = model->new_session({});
  ASSERT_TRUE(session.has_value());
  std::vector<float> audio(16000);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * static_cast<float>(std::sin(0.2 * double(i)));
  RunOptions o;
  o.language = "en";
  o.whisper = WhisperOptions{};
  o.whisper->initial_prompt = "a <|endoftext|> b";
  auto refused = session->run(audio, o);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidArgument);
  o.whisper->initial_prompt = std::string("a\0b", 3);
  auto nul = session->run(audio, o);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind, ErrorKind::InteriorNul);
  o.whisper = WhisperOptions{};
  o.whisper->temperature = 0.8f;
  o.whisper->temperature_increment = 0.0f;
  o.whisper->seed = 77;
  o.whisper->initial_prompt = "hello world";
  auto first = session->run(audio, o);
  auto second = session->run(audio, o);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->text, second->text);
}

}  // namespace
}  // namespace transcribe::whisper::test
