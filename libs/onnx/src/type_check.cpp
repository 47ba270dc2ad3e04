// Element type propagation over the main graph's nodes, reporting operands that disagree.
#include "type_check.h"

#include <string_view>

#include "kernel.h"

namespace vonnx::detail {
namespace {

enum class Rule {
  Same,     // the listed operands share a type; the output has it
  Compare,  // the listed operands share a type; the output is bool
  Follow,   // the output has the type of operand 0
};

struct TypeRule {
  std::string_view op;
  Rule rule;
  int first, last;  // operand positions that must agree (last -1: through the last operand)
};

constexpr TypeRule kRules[] = {
    {"Add", Rule::Same, 0, 1},          {"Sub", Rule::Same, 0, 1},
    {"Mul", Rule::Same, 0, 1},          {"Div", Rule::Same, 0, 1},
    {"Max", Rule::Same, 0, -1},         {"Min", Rule::Same, 0, -1},
    {"MatMul", Rule::Same, 0, 1},       {"Gemm", Rule::Same, 0, 2},
    {"Concat", Rule::Same, 0, -1},      {"Where", Rule::Same, 1, 2},
    {"And", Rule::Same, 0, 1},          {"Or", Rule::Same, 0, 1},
    {"Equal", Rule::Compare, 0, 1},     {"Greater", Rule::Compare, 0, 1},
    {"Less", Rule::Compare, 0, 1},      {"GreaterOrEqual", Rule::Compare, 0, 1},
    {"LessOrEqual", Rule::Compare, 0, 1},
    {"Identity", Rule::Follow, 0, 0},   {"Neg", Rule::Follow, 0, 0},
    {"Relu", Rule::Follow, 0, 0},       {"Abs", Rule::Follow, 0, 0},
    {"Sqrt", Rule::Follow, 0, 0},       {"Exp", Rule::Follow, 0, 0},
    {"Log", Rule::Follow, 0, 0},        {"Sigmoid", Rule::Follow, 0, 0},
    {"Tanh", Rule::Follow, 0, 0},       {"Reshape", Rule::Follow, 0, 0},
    {"Squeeze", Rule::Follow, 0, 0},    {"Unsqueeze", Rule::Follow, 0, 0},
    {"Transpose", Rule::Follow, 0, 0},  {"Flatten", Rule::Follow, 0, 0},
    {"Slice", Rule::Follow, 0, 0},      {"Gather", Rule::Follow, 0, 0},
    {"Pad", Rule::Follow, 0, 0},        {"Expand", Rule::Follow, 0, 0},
    {"Softmax", Rule::Follow, 0, 0},    {"LogSoftmax", Rule::Follow, 0, 0},
    {"Conv", Rule::Same, 0, 2},         {"ConvTranspose", Rule::Same, 0, 2},
    {"LSTM", Rule::Same, 0, 2},         {"Einsum", Rule::Same, 0, -1},
    {"LayerNormalization", Rule::Same, 0, 2},
    {"BatchNormalization", Rule::Follow, 0, 0},
    {"InstanceNormalization", Rule::Same, 0, 2},
    {"Erf", Rule::Follow, 0, 0},        {"Sin", Rule::Follow, 0, 0},
    {"Cos", Rule::Follow, 0, 0},        {"Floor", Rule::Follow, 0, 0},
    {"Ceil", Rule::Follow, 0, 0},       {"Round", Rule::Follow, 0, 0},
    {"Reciprocal", Rule::Follow, 0, 0}, {"Softplus", Rule::Follow, 0, 0},
    {"LeakyRelu", Rule::Follow, 0, 0},  {"Clip", Rule::Same, 0, 2},
    {"Pow", Rule::Follow, 0, 0},        {"Tile", Rule::Follow, 0, 0},
    {"ReduceMean", Rule::Follow, 0, 0}, {"ReduceSum", Rule::Follow, 0, 0},
    {"ReduceMax", Rule::Follow, 0, 0},  {"CumSum", Rule::Follow, 0, 0},
    {"Trilu", Rule::Follow, 0, 0},      {"Dropout", Rule::Follow, 0, 0},
    {"Resize", Rule::Follow, 0, 0},     {"GatherElements", Rule::Follow, 0, 0},
    {"Mod", Rule::Same, 0, 1},          {"Atan", Rule::Follow, 0, 0},
    {"Sign", Rule::Follow, 0, 0},       {"GatherND", Rule::Follow, 0, 0},
};

const TypeRule* rule_for(std::string_view op) {
  for (const auto& r : kRules) {
    if (r.op == op) return &r;
  }
  return nullptr;
}

}  // namespace

Status check_types(const Plan& plan, const std::vector<ElementType>& declared) {
  std::vector<ElementType> types(static_cast<size_t>(plan.slot_count), ElementType::Undefined);
  for (const auto& [slot, value] : plan.constants) types[static_cast<size_t>(slot)] = value.type();
  for (size_t i = 0; i < plan.input_slots.size() && i < declared.size(); ++i) {
    types[static_cast<size_t>(plan.input_slots[i])] = declared[i];
  }
  for (const Node& node : plan.nodes) {
    auto out = ElementType::Undefined;
    if (node.op_type == "Cast") {
      out = static_cast<ElementType>(node.attr_int("to", 0));
    } else if (node.op_type == "Shape" || node.op_type == "Size") {
      out = ElementType::Int64;
    } else if (const TypeRule* r = node.domain.empty() ? rule_for(node.op_type) : nullptr) {
      const auto last = r->last < 0 ? static_cast<int>(node.inputs.size()) - 1 : r->last;
      ElementType seen = ElementType::Undefined;
      for (int k = r->first; k <= last && k < static_cast<int>(node.inputs.size()); ++k) {
        const int slot = node.inputs[static_cast<size_t>(k)];
        const ElementType t = slot < 0 ? ElementType::Undefined : types[static_cast<size_t>(slot)];
        if (t == ElementType::Undefined) continue;
        if (seen != ElementType::Undefined && t != seen) {
          return fail(node.label + ": operand types " + type_name(seen) + " and " + type_name(t) + " differ");
        }
        seen = t;
      }
      out = r->rule == Rule::Compare ? ElementType::Bool : seen;
    }
    if (!node.outputs.empty() && node.outputs[0] >= 0) types[static_cast<size_t>(node.outputs[0])] = out;
  }
  return {};
}

}  // namespace vonnx::detail
