// The trained parakeet model recognises speech: espeak-ng speaks held-out utterances of its
// training recipe (heldout.tsv), the engine (transcribe-cli run) transcribes them, and the word
// error rate is printed and held to at most 15 %.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_fixtures.h"

namespace transcribe {
namespace {

std::string shell(const std::string& cmd, int* code) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int st = pclose(p);
  *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  return out;
}

size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string trained_model() { return vireth::test_fixtures::trained_model().string(); }

TEST(Recognition, TrainedModelTranscribesUnseenSentences) {
  const std::string model = trained_model();
  if (model.empty()) GTEST_SKIP() << "no trained model in engine/tools/train yet";
  const std::string cli = std::string(std::getenv("VIRETH_BINARY_DIR")) + "/bin/transcribe-cli";
  // A handful of the held-out utterances (sentences and voices the training never saw).
  std::ifstream list(std::filesystem::path(model).parent_path() / "heldout.tsv");
  ASSERT_TRUE(list.is_open()) << "heldout.tsv missing beside the model";
  size_t errors = 0, total = 0;
  std::string line;
  for (int i = 0; i < 8 && std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string text, voice, speed, pitch;
    std::getline(row, text, '\t');
    std::getline(row, voice, '\t');
    std::getline(row, speed, '\t');
    std::getline(row, pitch, '\t');
    const std::string wav = testing::TempDir() + "/spoken" + std::to_string(i++) + ".wav";
    int code = 0;
    shell("espeak-ng -v " + voice + " -s " + speed + " -p " + pitch + " --stdout '" + text +
              "' | sox -t wav - -r 16000 -c 1 -b 16 " + wav + " 2>&1",
          &code);
    ASSERT_EQ(code, 0) << "espeak-ng or sox failed";
    const std::string heard = shell(cli + " run " + model + " " + wav + " 2>/dev/null", &code);
    ASSERT_EQ(code, 0) << heard;
    const auto ref = words(text), hyp = words(heard);
    std::printf("said: %s\nheard: %s", text.c_str(), heard.c_str());
    errors += edit_distance(ref, hyp);
    total += ref.size();
  }
  ASSERT_GT(total, 0u);
  const double wer = 100.0 * static_cast<double>(errors) / static_cast<double>(total);
  std::printf("held-out word error rate (engine): %.1f %% (%zu errors in %zu words)\n", wer, errors, total);
  EXPECT_LE(wer, 15.0);
}

}  // namespace
}  // namespace transcribe
