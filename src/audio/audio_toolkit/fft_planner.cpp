// The FFT planner's thread-safe mode, switched on once per process.
#include "audio/audio_toolkit/fft_planner.h"

#include <fftw3.h>

#include <mutex>

namespace vireth::audio {

void make_fft_planner_thread_safe() {
  static std::once_flag once;
  std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

}  // namespace vireth::audio
