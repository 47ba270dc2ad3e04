// Writers of tiny GGUF model files for tests: metadata, a small vocabulary and tensors filled
// with seeded random values, so that every run of a test sees the same weights.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"

namespace transcribe::fixtures {

struct TensorSpec {
  std::string name;
  std::vector<int64_t> ne;  // fastest dimension first
  float scale = 0.1f;       // values are uniform in [−scale, scale]
};

struct ModelSpec {
  std::string architecture;
  std::string name = "tiny-test-model";
  std::string variant;  // "stt.variant", omitted when empty
  std::vector<std::string> languages;
  std::vector<std::string> vocabulary;  // "tokenizer.ggml.tokens" (byte-level pieces), omitted when empty
  std::vector<std::string> merges;      // "tokenizer.ggml.merges"
  std::vector<TensorSpec> tensors;
  uint32_t seed = 1;
};

// `count` values uniform in [−scale, scale] from a generator seeded with `seed`.
std::vector<float> seeded_values(size_t count, uint32_t seed, float scale);

// `seconds` of a 16 kHz tone of amplitude 0.4 with a little seeded noise.
std::vector<float> noisy_tone(double seconds, double hz, unsigned seed = 1);

// Fills the writer from the model description (F32 tensors); tensor i uses seed + i.
vt::gguf::Result<void> fill_writer(const ModelSpec& spec, vt::gguf::Writer& w);

vt::gguf::Result<void> write_model(const ModelSpec& spec, const std::string& path);

// A tiny byte-level vocabulary for "hello world" with its merges, and its fixture.
ModelSpec tokenizer_fixture(const std::string& architecture);

}  // namespace transcribe::fixtures
