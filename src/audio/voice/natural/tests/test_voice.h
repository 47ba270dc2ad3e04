// The test voice for the voice model's tests: where the build wrote it (scripts/make_test_voice.py),
// PyTorch's samples for its reference pieces, and private copies of its folder.
#pragma once

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio/voice/bench/padded_model.h"
#include "audio/voice/files/voice_files.h"
#include "audio/voice/natural/dequant/proto_wire.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "test_fixtures.h"

namespace vireth::voice::test_voice {

inline std::filesystem::path folder() {
  return test_fixtures::from_environment("VIRETH_TEST_VOICE", test_fixtures::binary_dir() / "test-voice");
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<float> read_floats(const std::filesystem::path& path) {
  const auto bytes = read_bytes(path);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);  // little-endian host
  return out;
}

// A fresh, empty folder of the given name under the test's temporary folder.
inline std::filesystem::path scratch(const std::string& name) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  const auto dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("voice-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A private copy of the test voice's model and style tables.
inline std::filesystem::path copy(const std::string& name) {
  const auto dir = scratch(name);
  for (const VoiceFile& file : VOICE_FILES) std::filesystem::copy_file(folder() / file.name, dir / file.name);
  return dir;
}

// A private copy of the test voice as installed: its model padded to the installed model's size.
inline std::filesystem::path installed_copy(const std::string& name) {
  const auto dir = copy(name);
  const auto model = read_bytes(dir / kVoiceModelFile);
  write_bytes(dir / kVoiceModelFile, padded_model(model, VOICE_FILES[0].size));
  return dir;
}

// Unloads the process-wide voice: each test of the slot starts and ends with it empty.
inline void empty_voice_slot() {
  auto held = NATURAL_VOICE.lock();
  ASSERT_TRUE(held);
  unload_natural_voice(*held);
}

// One of PyTorch's reference pieces: the voice and style row it was run with, its ids, its samples.
struct ReferenceCase {
  std::string name, voice;
  std::size_t row = 0;
  std::vector<std::int64_t> ids;
  std::vector<float> samples;
};

inline std::vector<ReferenceCase> reference_cases() {
  std::vector<ReferenceCase> cases;
  std::ifstream in(folder() / "reference" / "cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ReferenceCase c;
    std::string ids;
    fields >> c.name >> c.voice >> c.row >> ids;
    std::istringstream list(ids);
    for (std::string id; std::getline(list, id, ',');) c.ids.push_back(std::stoll(id));
    c.samples = read_floats(folder() / "reference" / (c.name + ".bin"));
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace vireth::voice::test_voice
