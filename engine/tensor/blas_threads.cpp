// The process's one setting of OpenBLAS's thread count.
#include "tensor/blas_threads.h"

#include <cblas.h>

#include <mutex>

namespace vt {

bool blas_single_threaded() {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
  return openblas_get_num_threads() == 1;
}

}  // namespace vt
