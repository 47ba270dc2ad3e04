// OpenBLAS's thread count. It is process-wide (0.3.21 has no per-call or per-thread setting), so
// the process keeps it at one: every user of OpenBLAS here (the tensor layer's compute threads,
// the ONNX executor's kernels) splits its products over its own pool, each thread making
// single-threaded calls, and no two sets of threads spin against each other.
#pragma once

namespace vt {

// Sets the count to one the first time it is called in the process and never again (a program
// that deliberately gives OpenBLAS more threads later keeps them); tells whether it is one now.
// Called on a thread that asks for work, never by a compute thread.
bool blas_single_threaded();

}  // namespace vt
