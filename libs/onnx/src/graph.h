// The executable form of a graph: nodes in execution order over numbered value slots, the constant
// slots, and for every node the slots released once it has run. Built by compile.cpp, run by
// executor.cpp; immutable once built, so a plan may be shared by runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vonnx/tensor.h"

namespace vonnx::detail {

struct Plan;
struct OpEntry;

struct Attribute {
  enum class Kind { Float, Int, String, Tensor, Graph, Floats, Ints, Strings, Tensors, Graphs, Other };
  Kind kind = Kind::Other;
  float f = 0;
  int64_t i = 0;
  std::string s;
  Tensor t;
  std::vector<float> floats;
  std::vector<int64_t> ints;
  std::vector<std::string> strings;
  std::shared_ptr<const Plan> graph;
  // For a graph attribute: for each capture of the subgraph, its index in the node's implicit inputs.
  std::vector<int> capture_index;
};

struct Node {
  std::string name;
  std::string op_type;
  std::string domain;
  int64_t opset = 0;  // version of the node's operator set imported by the model
  const OpEntry* op = nullptr;
  std::vector<std::pair<std::string, Attribute>> attributes;
  std::vector<int> inputs;           // slot per input position, -1 when absent
  std::vector<int> outputs;          // slot per output position, -1 when not wanted
  std::vector<int> implicit_inputs;  // outer values read by the node's subgraphs
  std::string label;                 // "node 'name' (Op)", used to prefix errors

  const Attribute* attr(std::string_view key) const;
  int64_t attr_int(std::string_view key, int64_t fallback) const;
  float attr_float(std::string_view key, float fallback) const;
  std::string attr_string(std::string_view key, std::string_view fallback) const;
  // The ints of `key`, or nullptr when absent.
  const std::vector<int64_t>* attr_ints(std::string_view key) const;
  const std::vector<float>* attr_floats(std::string_view key) const;
};

struct Plan {
  std::string name;
  int slot_count = 0;
  std::vector<std::string> slot_names;
  std::vector<std::pair<int, Tensor>> constants;  // slot and value
  std::vector<int> input_slots;    // formal inputs, in order
  std::vector<int> output_slots;   // outputs, in order
  std::vector<ElementType> output_types;  // declared element type of each output (Undefined if none)
  std::vector<int> capture_slots;  // filled from the owning node's implicit inputs
  std::vector<std::string> capture_names;
  std::vector<Node> nodes;         // in execution order
  std::vector<std::vector<int>> release_after;  // per node: slots whose last reader it is
};

}  // namespace vonnx::detail
