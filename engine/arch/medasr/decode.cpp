// Greedy CTC on the host and the utterance's result with its 40 ms token times.
#include "medasr.h"
#include "tensor/log.h"

namespace transcribe::medasr {

CtcPath ctc_greedy_collapse(const float* logits, int32_t vocab, int32_t t_enc, int32_t blank_id) {
  CtcPath path;
  if (logits == nullptr) return path;
  int32_t prev = -1;
  for (int32_t t = 0; t < t_enc; ++t) {
    const float* row = logits + static_cast<size_t>(t) * static_cast<size_t>(vocab);
    int32_t d = 0;
    for (int32_t c = 1; c < vocab; ++c)
      if (row[c] > row[d]) d = c;
    if (d == blank_id) {
      prev = -1;
      continue;
    }
    if (d != prev && (d < 1 || d > 3)) {
      path.ids.push_back(d);
      path.frames.push_back(t);
    }
    prev = d;
  }
  return path;
}

transcribe_status decode_utterance(MedAsrSession& s, const float* logits, int32_t t_enc) {
  const MedAsrModel& m = s.mmodel();
  const int64_t start = vt::time_us();
  const CtcPath path = ctc_greedy_collapse(logits, m.params.ctc_vocab_size, t_enc, m.params.ctc_blank_id);
  s.decode_us = vt::time_us() - start;
  store_frame_tokens(s, m.tokenizer_, path.ids, path.frames, ms_per_encoder_frame(m.params));
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::medasr
