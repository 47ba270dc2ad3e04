// The interface of the two rolling assemblers (fixed windows and stitched pieces): hand over
// audio, finish at the stop, read the text and a one-line summary for the dictation log.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "transcription/name_check/decoded.h"

namespace vireth::stitcher {

class RollingAssembler {
 public:
  virtual ~RollingAssembler() = default;
  // The next chunk of audio: a sealed segment for stitched pieces, any chunk for windows.
  virtual std::expected<void, std::string> add_audio(std::span<const float> samples, const Decoder& decoder) = 0;
  virtual std::expected<void, std::string> finish(const Decoder& decoder) = 0;
  virtual std::string text() = 0;
  virtual std::string seam_summary() const = 0;
};

}  // namespace vireth::stitcher
