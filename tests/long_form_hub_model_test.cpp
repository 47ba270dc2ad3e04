// A recording of over a minute and a half through the program with the hub's whisper-base: the
// English human test speech joined with pauses (scripts/human_speech.py long), decoded by
// `vireth -f` as a whole file and through the live rolling-pieces path the program takes for a
// model that does not stream, against the hub implementation's own long-form decoding of the same
// recording (engine/tools/tests/reference/whisper-base-long.json): the whole file within 0.5 word
// error points of it, the pieces at most 3 points worse than the whole file (long_form.py prints
// all three). Without the hub this fails in CI (CI=true) and skips elsewhere, naming the command
// that fetches the model.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_fixtures.h"
#include "vireth_program.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;

// Runs `command` with what it prints in `log`: its exit status and that output.
struct Ran {
  int code;
  std::string out;
};
Ran run_logged(const std::string& command, const fs::path& log) {
  const int raw = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test_fixtures::read_text(log)};
}

std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

TEST(LongFormWithTheHubModel, TheRollingPiecesHearALongRecordingAsTheWholeFileAndTheReferenceDo) {
  const fs::path src = test_fixtures::source_dir(), bin = test_fixtures::binary_dir();
  const fs::path work = fs::path(testing::TempDir()) / "long-form";
  fs::remove_all(work);
  fs::create_directories(work);
  const Ran fetched = run_logged((src / "scripts" / "fetch-models").string() + " --convert f32 openai/whisper-base", work / "fetch.out");
  VIRETH_REQUIRE_HUB_MODEL(fetched.code, fetched.out, "scripts/fetch-models --convert f32 openai/whisper-base");
  const Ran made = run_logged("python3 " + (src / "scripts" / "human_speech.py").string() + " long " + (work / "clips").string(), work / "long.out");
  ASSERT_EQ(made.code, 0) << made.out;
  const fs::path wav = last_line(made.out);
  ASSERT_TRUE(fs::exists(wav)) << made.out;
  const Ran py = run_logged((src / "scripts" / "python-env").string() + " " + bin.string(), work / "python-env.out");
  ASSERT_EQ(py.code, 0) << py.out;

  // The converted file as a model of the user's own.
  const fs::path home = work / "home", models = home / "data" / "vireth" / "models";
  fs::create_directories(models);
  fs::create_symlink(last_line(fetched.out), models / "whisper-base-f32.gguf");
  std::string outputs;
  for (const char* path : {"", " --pieces"}) {
    SCOPED_TRACE(*path ? path : "whole file");
    const auto run = test_fixtures::run_vireth(home, "-f '" + wav.string() + "' --model whisper-base-f32 --json" + path);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path out = work / (*path ? "rolling.json" : "whole.json");
    std::FILE* f = std::fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(run.out.c_str(), f);
    std::fclose(f);
    outputs += " " + out.string();
  }
  const Ran compared = run_logged(last_line(py.out) + " " + (src / "engine/tools/tests/long_form.py").string() + " " +
                                     (src / "engine/tools/tests/reference/whisper-base-long.json").string() + outputs,
                                 work / "compared.out");
  std::printf("%s", compared.out.c_str());
  EXPECT_EQ(compared.code, 0) << compared.out;
}

}  // namespace
}  // namespace vireth
