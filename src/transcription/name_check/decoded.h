// What a decode gives the rolling assemblers: the text and, when the model times its words, the
// words with start and end in milliseconds from the first sample decoded; and the decode
// operation the assemblers call, which runs the speech engine on a slice of 16 kHz samples. It
// sits with the name check, which reads decodes too, below the assemblers; its names are the
// assemblers' (namespace stitcher).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vireth::stitcher {

inline constexpr std::uint64_t kSampleRate = 16000;

struct DecodedWord {
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

struct Decoded {
  std::string text;
  std::optional<std::vector<DecodedWord>> words;
};

using DecodeResult = std::expected<Decoded, std::string>;
// Must not throw; errors are values.
using Decoder = std::function<DecodeResult(std::span<const float> samples)>;

// Samples to milliseconds, truncated.
constexpr std::int64_t samples_to_ms(std::uint64_t samples) {
  return static_cast<std::int64_t>(samples * 1000 / kSampleRate);
}

}  // namespace vireth::stitcher
