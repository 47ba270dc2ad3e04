// Debug tensor dumps: when "TRANSCRIBE_DUMP_DIR" names a directory, selected tensors are written
// there as "<name>.f32" (raw floats) and "<name>.json" (a description), for comparison with a
// reference implementation. Off unless the variable is set when debug_dump_init first runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tensor/tensor.h"

namespace transcribe {

// Initialises once per process; returns whether dumping is on.
bool debug_dump_init();
bool debug_dump_enabled();

// The top of the stage stack prefixes every dump's file name.
void debug_stage_push(const char* prefix);
void debug_stage_pop();

// Marks `t` as a graph output while dumping is on (so its memory is kept); returns it.
vt::Tensor* debug_dump_tag(vt::Tensor* t);

// Writes a computed F32 graph tensor.
void dump_tensor(const char* name, const vt::Tensor* t, const char* stage);

// Writes an encoder's block outputs as "enc.block.<i>.out" (stage "encoder.block<i>.out"), only
// those for which `keep(i, n)` holds when it is given, then its output as "enc.final" (stage
// "encoder.final").
void dump_encoder_blocks(const std::vector<vt::Tensor*>& block_outs, const vt::Tensor* final,
                         bool (*keep)(size_t i, size_t n) = nullptr);

// Writes a host float array with the caller's shape (outermost first).
void dump_host_f32(const char* name, const float* data, int64_t n, const int64_t* shape, int n_dims,
                   const char* stage);

}  // namespace transcribe
