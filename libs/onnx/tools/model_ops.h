// The operators a model's graphs use (subgraphs included), for the developer tools.
#pragma once

#include <set>
#include <string>
#include <utility>

#include <onnx/onnx_pb.h>

namespace vonnx::tools {

// (domain as written, operator) pairs of every node of `g` and of the graphs in its attributes.
inline void collect_ops(const onnx::GraphProto& g, std::set<std::pair<std::string, std::string>>& ops) {
  for (const auto& n : g.node()) {
    ops.emplace(n.domain(), n.op_type());
    for (const auto& a : n.attribute()) {
      if (a.has_g()) collect_ops(a.g(), ops);
      for (const auto& sub : a.graphs()) collect_ops(sub, ops);
    }
  }
}

}  // namespace vonnx::tools
