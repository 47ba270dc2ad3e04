// Scripted models of the ONNX families for the tests: graphs whose scores are a constant table
// (cut to the input's length where the family needs it), so that tokens, frames and times are
// exact, and the files of a model folder around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "onnx/tests/model_builder.h"

namespace onnx_speech::testing {

using vonnx::ElementType;
using vonnx::testing::ModelBuilder;

// An empty folder for one test's model files.
inline std::filesystem::path model_folder(const std::string& name) {
  const auto dir = vonnx::testing::scratch_dir("onnx-speech-families") / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A [frames, vocabulary] score table: 1 at the winner of each frame, 0 elsewhere; frames without a
// winner of their own take `fallback`.
inline std::vector<float> score_table(std::int64_t frames, std::int64_t vocabulary, const std::map<std::int64_t, std::int64_t>& winners,
                                      std::int64_t fallback) {
  std::vector<float> table(static_cast<std::size_t>(frames * vocabulary), 0.0f);
  for (std::int64_t t = 0; t < frames; ++t) {
    const auto found = winners.find(t);
    const std::int64_t id = found == winners.end() ? fallback : found->second;
    table[static_cast<std::size_t>(t * vocabulary + id)] = 1.0f;
  }
  return table;
}

// "nemo128.onnx" that hands the waveform and its length on as the features and their length.
inline void write_passthrough_preprocessor(const std::filesystem::path& path) {
  ModelBuilder b;
  b.input("waveforms", ElementType::Float, {1, "n"}).input("waveforms_lens", ElementType::Int64, {1});
  b.output("features", ElementType::Float, {1, "n"}).output("features_lens", ElementType::Int64, {1});
  b.node("Identity", {"waveforms"}, {"features"});
  b.node("Identity", {"waveforms_lens"}, {"features_lens"});
  b.write(path);
}

inline void cast_to(onnx::NodeProto& node, onnx::TensorProto::DataType type) { vonnx::testing::set_int(node, "to", type); }

}  // namespace onnx_speech::testing
