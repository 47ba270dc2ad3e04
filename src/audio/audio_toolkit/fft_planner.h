// The FFT library's planner is process-wide state shared by every module that plans
// single-precision transforms; this switches on its own thread-safe mode, once.
#pragma once

namespace vireth::audio {

void make_fft_planner_thread_safe();

}  // namespace vireth::audio
