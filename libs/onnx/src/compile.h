// Turns a GraphProto into a Plan: resolves names to slots (outer names of subgraphs become
// captures), checks operators and inputs, orders the nodes, folds constant subgraphs and
// computes buffer lifetimes.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <onnx/onnx_pb.h>

#include "graph.h"
#include "kernel.h"

namespace vonnx::detail {

struct CompileOptions {
  bool fold_constants = true;
  bool fuse = true;  // fusions of node chains into single kernels (needs folded constants)
  bool prepack = true;  // constant weights packed at load for the products that read them (with fuse)
  const std::filesystem::path* model_dir = nullptr;  // nullptr for a model held in memory
  std::map<std::string, int64_t> opsets;              // imported domain -> version ("" default)
};

// Compiles the model's main graph. Graph inputs that have an initialiser are constants and are
// not formal inputs; `inputs` and `outputs` receive the declarations of the formal ones.
Result<std::shared_ptr<const Plan>> compile_main_graph(const onnx::GraphProto& graph, const CompileOptions& options,
                                                       std::vector<ValueInfo>& inputs, std::vector<ValueInfo>& outputs);

}  // namespace vonnx::detail
