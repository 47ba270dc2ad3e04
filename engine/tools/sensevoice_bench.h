// The SenseVoice part of moonshine-bench: a synthetic model of the SenseVoice-small dimensions.
#pragma once

namespace transcribe::fixtures {

// Writes, loads and times the model on 10 s of audio with `threads` threads; prints
// "sensevoice_small_rtf_t<threads>" and "sensevoice_small_gemm_bound_rtf_t<threads>". 0, or 1
// when a step fails.
int run_sensevoice_bench(int threads);

}  // namespace transcribe::fixtures
