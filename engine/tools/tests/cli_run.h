// What the transcribe-cli tests share: running the tool, temporary paths, a tone and the scripted
// whisper fixture that says "hello world".
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_fixtures.h"
#include "whisper_fixtures.h"

namespace transcribe {

// The exit status of one run of the tool and all it printed.
struct Output {
  int code;
  std::string out;
};

inline Output run_cli(const std::string& args) {
  const std::string cli = (vireth::test_fixtures::binary_dir() / "bin" / "transcribe-cli").string();
  FILE* p = popen((cli + " " + args + " 2>&1").c_str(), "r");
  Output o{-1, {}};
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.out.append(buf.data(), n);
  const int st = pclose(p);
  o.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

inline std::string temp(const char* name) { return (std::filesystem::path(testing::TempDir()) / name).string(); }

// One second of a 440 Hz tone at `rate`.
inline std::string tone_wav(int rate = 16000) {
  const std::string path = temp(("tone" + std::to_string(rate) + ".wav").c_str());
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> s(static_cast<size_t>(rate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * std::sin(2.0 * M_PI * 440.0 * double(i) / double(rate));
  sf_writef_float(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
  return path;
}

// The full-layout multilingual fixture with a scripted decoder that takes its third language
// ("de") and says "hello world" in it, with its vocabulary and that language's id.
struct HelloWorld {
  fixtures::WhisperSpec spec;
  fixtures::WhisperVocab vocab;
  int32_t de;
};
inline HelloWorld hello_world_whisper() {
  const fixtures::WhisperSpec full = fixtures::full_layout_whisper(true);
  auto vocab = fixtures::whisper_vocab(true, full.languages, full.text_pieces);
  const auto piece = [&](const std::string& p) {
    return static_cast<int32_t>(std::find(vocab.pieces.begin(), vocab.pieces.end(), p) - vocab.pieces.begin());
  };
  const int32_t de = vocab.ids.first_language + 2;
  auto spec = fixtures::scripted_whisper({{de, de, de, piece("hello"), piece("\xC4\xA0world"), vocab.ids.eot}, {}, {}}, full);
  return {std::move(spec), std::move(vocab), de};
}

}  // namespace transcribe
