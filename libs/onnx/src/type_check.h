// Element type checks of a compiled main graph before it runs: operands that an operator needs to
// share one type are compared wherever their types follow from the declarations, initialisers and
// the nodes before them.
#pragma once

#include <vector>

#include "graph.h"
#include "vonnx/session.h"

namespace vonnx::detail {

// `declared` holds the declared element type of each formal input of `plan`, in order.
Status check_types(const Plan& plan, const std::vector<ElementType>& declared);

}  // namespace vonnx::detail
