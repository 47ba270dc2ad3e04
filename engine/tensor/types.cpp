// Block layouts of the element types (the public GGUF layouts).
#include "types.h"

#include <array>

namespace vt {
namespace {

constexpr std::array<TypeTraits, 20> kTraits = {{
    {Type::F32, "f32", 1, 4, false},
    {Type::F16, "f16", 1, 2, false},
    {Type::Q4_0, "q4_0", kQK, 2 + kQK / 2, true},
    {Type::Q4_1, "q4_1", kQK, 2 + 2 + kQK / 2, true},
    {Type::Q5_0, "q5_0", kQK, 2 + 4 + kQK / 2, true},
    {Type::Q5_1, "q5_1", kQK, 2 + 2 + 4 + kQK / 2, true},
    {Type::Q8_0, "q8_0", kQK, 2 + kQK, true},
    {Type::Q8_1, "q8_1", kQK, 2 + 2 + kQK, true},
    {Type::Q2_K, "q2_K", kQK_K, kQK_K / 16 + kQK_K / 4 + 2 + 2, true},
    {Type::Q3_K, "q3_K", kQK_K, kQK_K / 8 + kQK_K / 4 + 12 + 2, true},
    {Type::Q4_K, "q4_K", kQK_K, 2 + 2 + 12 + kQK_K / 2, true},
    {Type::Q5_K, "q5_K", kQK_K, 2 + 2 + 12 + kQK_K / 8 + kQK_K / 2, true},
    {Type::Q6_K, "q6_K", kQK_K, kQK_K / 2 + kQK_K / 4 + kQK_K / 16 + 2, true},
    {Type::Q8_K, "q8_K", kQK_K, 4 + kQK_K + kQK_K / 16 * 2, true},
    {Type::I8, "i8", 1, 1, false},
    {Type::I16, "i16", 1, 2, false},
    {Type::I32, "i32", 1, 4, false},
    {Type::I64, "i64", 1, 8, false},
    {Type::F64, "f64", 1, 8, false},
    {Type::BF16, "bf16", 1, 2, false},
}};

}  // namespace

const TypeTraits* type_traits(Type t) {
  for (const auto& tr : kTraits) {
    if (tr.type == t) return &tr;
  }
  return nullptr;
}

std::string_view type_name(Type t) {
  const TypeTraits* tr = type_traits(t);
  return tr ? tr->name : std::string_view("unknown");
}

int64_t block_size(Type t) {
  const TypeTraits* tr = type_traits(t);
  return tr ? tr->block_size : 0;
}

size_t type_size(Type t) {
  const TypeTraits* tr = type_traits(t);
  return tr ? tr->type_size : 0;
}

size_t row_size(Type t, int64_t n) {
  const TypeTraits* tr = type_traits(t);
  if (!tr || n < 0) return 0;
  return tr->type_size * static_cast<size_t>(n / tr->block_size);
}

}  // namespace vt
