// Computing the sensevoice encoder for one utterance or a padded batch on the session's
// scheduler; the graph's tensors stay readable until the session's next computation.
#pragma once

#include <vector>

#include "graph.h"
#include "sensevoice_model.h"

namespace transcribe::sensevoice {

struct EncodeRequest {
  const float* features = nullptr;  // I × T × B, each utterance's frames first, zeros after
  int T = 0;                        // frames of the longest utterance
  int B = 1;
  const std::vector<int>* lengths = nullptr;  // T_i + 4 per utterance when the lengths differ
  int32_t lid_row = 0;
  int32_t textnorm_row = 0;
  const char* compute_failed = nullptr;  // the caller's message, with the status as %d
};

// 0, 7 when memory runs out, 4 for a graph or computation that fails (each logged).
transcribe_status encode(SenseVoiceSession& s, const EncodeRequest& r, EncoderGraph& g);

}  // namespace transcribe::sensevoice
