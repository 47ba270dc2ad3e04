// A copy of a model brought to an exact size by a doc_string (ModelProto field 6) at its end, which
// the model's readers and the float rewrite carry along unchanged: the installed model's size
// without its weights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/voice/natural/dequant/proto_wire.h"

namespace vireth::voice {

inline std::vector<std::uint8_t> padded_model(std::vector<std::uint8_t> model, std::size_t size) {
  std::size_t length = 0;
  for (std::size_t varint_bytes = 1; varint_bytes <= 5; ++varint_bytes) {
    length = size - model.size() - 1 - varint_bytes;
    std::vector<std::uint8_t> probe;
    write_varint(probe, length);
    if (probe.size() == varint_bytes) break;
  }
  write_bytes_field(model, 6, std::string(length, ' '));
  return model;
}

}  // namespace vireth::voice
