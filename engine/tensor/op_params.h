// Reading and writing the float parameters kept in a node's op_params words.
#pragma once

#include <cstring>

#include "tensor/tensor.h"

namespace vt {

inline void set_param_f32(Tensor* t, int i, float v) { std::memcpy(&t->op_params[i], &v, sizeof v); }
inline float param_f32(const Tensor* t, int i) {
  float v;
  std::memcpy(&v, &t->op_params[i], sizeof v);
  return v;
}

}  // namespace vt
