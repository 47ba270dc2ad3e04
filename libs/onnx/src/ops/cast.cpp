// Cast, and the conversion routine it shares with the executor.
#include "cast.h"

#include <cmath>
#include <limits>

#include "util.h"

namespace vonnx::detail {
namespace {

template <class T> float widen(T v) {
  if constexpr (std::is_same_v<T, Float16>) return v.to_float();
  else return static_cast<float>(v);
}

template <class To, class From> To convert(From v) {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (std::is_same_v<To, bool>) {
    if constexpr (std::is_same_v<From, Float16>) return v.to_float() != 0.0f;
    else return v != From{};
  } else if constexpr (std::is_same_v<To, Float16>) {
    return Float16::from_float(widen(v));
  } else if constexpr (std::is_same_v<To, float>) {
    return widen(v);
  } else if constexpr (std::is_same_v<From, float> || std::is_same_v<From, Float16>) {
    const double d = widen(v);
    if (std::isnan(d)) return To{0};
    if (d <= static_cast<double>(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
    if (d >= static_cast<double>(std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
    return static_cast<To>(d);
  } else {
    return static_cast<To>(v);  // integer to integer: wraps as two's complement
  }
}

template <class F> Status visit_all(ElementType type, F&& f) {
  return visit_types<float, Float16, int64_t, int32_t, int8_t, uint8_t, bool>(type, std::forward<F>(f));
}

Status cast(KernelContext& ctx) {
  const auto to = static_cast<ElementType>(ctx.node.attr_int("to", 0));
  const Tensor& x = *ctx.in[0];
  if (!is_supported(to)) return fail("cast to " + type_name(to) + " is not supported");
  ctx.out[0] = cast_tensor(x, to);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Cast", cast, 1},
};

}  // namespace

Tensor cast_tensor(const Tensor& t, ElementType to) {
  if (t.type() == to) return t;
  Tensor out = Tensor::zeros(to, t.shape());
  (void)visit_all(t.type(), [&](auto from_tag) -> Status {
    using From = decltype(from_tag);
    return visit_all(to, [&](auto to_tag) -> Status {
      using To = decltype(to_tag);
      const From* src = t.data<From>();
      To* dst = out.mutable_data<To>();
      for (int64_t i = 0; i < t.size(); ++i) dst[i] = convert<To>(src[i]);
      return {};
    });
  });
  return out;
}

std::span<const OpEntry> cast_ops() { return kOps; }

}  // namespace vonnx::detail
