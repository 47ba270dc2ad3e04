// The voice model's float convolutions: rewrites a quantised ONNX model in memory so that each
// 8-bit ConvInteger becomes a float Conv over its weights minus their zero points, with the Casts
// (and the Sub of the activation zero point) in front and the consumers of its former integer
// result adapted. Works on the wire format; every field it does not change keeps its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vireth::voice {

struct DequantizedModel {
  std::vector<std::uint8_t> bytes;  // the model to load
  std::size_t converted = 0;        // ConvInteger nodes replaced; 0: `bytes` is the input unchanged
};

// Errors: "no graph", "graph", "truncated field", "truncated varint", "varint too long",
// "wire type {}". No partial result. Keeps no state between calls.
std::expected<DequantizedModel, std::string> dequantize_voice_model(std::span<const std::uint8_t> model);

}  // namespace vireth::voice
