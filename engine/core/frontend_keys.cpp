// The check of a model file's front-end sizes.
#include "frontend_keys.h"

#include "log.h"

namespace transcribe {
namespace {

constexpr int kMaxSampleRate = 384000;
// The longest FFT and hop a front end takes: about a second at 16 kHz, many times what speech
// front ends use, and small enough that a filterbank over all its bins stays a table in memory.
constexpr int kMaxFrontendSamples = 16384;

}  // namespace

transcribe_status check_frontend_sizes(const char* family, const FrontendSizes& s) {
  // In order: each range needs only the keys checked before it.
  const struct {
    const char* key;
    int value, low, high;
  } ranges[] = {{"stt.frontend.sample_rate", s.sample_rate, 1, kMaxSampleRate},
                {"stt.frontend.n_fft", s.n_fft, 2, kMaxFrontendSamples},
                {"stt.frontend.win_length", s.win_length, 1, s.n_fft},
                {"stt.frontend.hop_length", s.hop_length, 1, kMaxFrontendSamples},
                {"stt.frontend.num_mels", s.num_mels, 1, s.n_fft / 2 + 1}};
  for (const auto& r : ranges)
    if (r.value < r.low || r.value > r.high)
      return refuse_file("%s: \"%s\" is %d, out of range [%d, %d]", family, r.key, r.value, r.low, r.high);
  return TRANSCRIBE_OK;
}

}  // namespace transcribe
