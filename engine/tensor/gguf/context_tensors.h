// The tensors of a GGUF file as tensors of a context without data, ready for a back end to
// allocate and for DataReader to fill.
#pragma once

#include "tensor/gguf/file.h"
#include "tensor/gguf/result.h"
#include "tensor/tensor.h"

namespace vt::gguf {

// A new no_alloc context with one tensor per tensor info of `file`, in file order, each with the
// info's type, sizes and name and null data. The caller owns the context and frees it with vt::free.
Result<Context*> make_context(const File& file);

}  // namespace vt::gguf
