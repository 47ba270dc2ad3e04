// Attribute lookup on compiled nodes.
#include "graph.h"

namespace vonnx::detail {

const Attribute* Node::attr(std::string_view key) const {
  for (const auto& [name, value] : attributes) {
    if (name == key) return &value;
  }
  return nullptr;
}

int64_t Node::attr_int(std::string_view key, int64_t fallback) const {
  const Attribute* a = attr(key);
  return a && a->kind == Attribute::Kind::Int ? a->i : fallback;
}

float Node::attr_float(std::string_view key, float fallback) const {
  const Attribute* a = attr(key);
  return a && a->kind == Attribute::Kind::Float ? a->f : fallback;
}

std::string Node::attr_string(std::string_view key, std::string_view fallback) const {
  const Attribute* a = attr(key);
  return a && a->kind == Attribute::Kind::String ? a->s : std::string(fallback);
}

const std::vector<int64_t>* Node::attr_ints(std::string_view key) const {
  const Attribute* a = attr(key);
  return a && a->kind == Attribute::Kind::Ints ? &a->ints : nullptr;
}

const std::vector<float>* Node::attr_floats(std::string_view key) const {
  const Attribute* a = attr(key);
  return a && a->kind == Attribute::Kind::Floats ? &a->floats : nullptr;
}

}  // namespace vonnx::detail
