// Einsum: any equation of explicit or implicit form, with ellipses and repeated labels
// (diagonals). Two-operand products (the forms attention uses) run as batched matrix products;
// everything else as a sum over the labels missing from the output.
#include <cctype>
#include <map>
#include <optional>

#include "gemm.h"
#include "movement.h"

namespace vonnx::detail {
namespace {

// Labels are characters; ellipsis dimensions get the codes 1, 2, ... (counted from the right).
using Labels = std::vector<int>;

Result<Labels> parse_term(const std::string& term, size_t rank, size_t& ellipsis_rank) {
  Labels labels;
  const size_t dots = term.find("...");
  const size_t letters = term.size() - (dots == std::string::npos ? 0 : 3);
  if (dots == std::string::npos ? letters != rank : letters > rank) {
    return fail("term '" + term + "' does not match an operand of rank " + std::to_string(rank));
  }
  for (size_t i = 0; i < term.size(); ++i) {
    if (i == dots) {
      const size_t n = rank - letters;
      ellipsis_rank = std::max(ellipsis_rank, n);
      for (size_t k = n; k > 0; --k) labels.push_back(static_cast<int>(k));
      i += 2;
      continue;
    }
    const char c = term[i];
    if (!std::isalpha(static_cast<unsigned char>(c))) return fail("invalid character in equation term '" + term + "'");
    labels.push_back(c);
  }
  return labels;
}

// Two float operands whose labels split into batch (both operands and the output), rows (first
// operand and output), columns (second operand and output) and contracted (both operands only)
// form batched matrix products; nullopt when the equation has another shape.
std::optional<Result<Tensor>> as_matmul(const Tensor& a, const Tensor& b, const Labels& la, const Labels& lb,
                                        const Labels& out, const std::map<int, int64_t>& sizes) {
  if (a.type() != ElementType::Float) return std::nullopt;
  auto has = [](const Labels& l, int x) { return std::find(l.begin(), l.end(), x) != l.end(); };
  auto unique = [](Labels l) {
    std::sort(l.begin(), l.end());
    return std::adjacent_find(l.begin(), l.end()) == l.end();
  };
  if (!unique(la) || !unique(lb) || !unique(out)) return std::nullopt;
  Labels batch, rows, cols, inner;
  for (const auto& [l, n] : sizes) {
    const bool ia = has(la, l), ib = has(lb, l), io = has(out, l);
    if (ia && ib && io) batch.push_back(l);
    else if (ia && !ib && io) rows.push_back(l);
    else if (!ia && ib && io) cols.push_back(l);
    else if (ia && ib) inner.push_back(l);
    else return std::nullopt;  // summed over one operand only
  }
  for (size_t d = 0; d < la.size(); ++d) {
    if (a.shape()[d] != sizes.at(la[d])) return std::nullopt;  // broadcast dimensions
  }
  for (size_t d = 0; d < lb.size(); ++d) {
    if (b.shape()[d] != sizes.at(lb[d])) return std::nullopt;
  }
  auto order = [](const Labels& from, std::initializer_list<const Labels*> groups) {
    std::vector<int64_t> perm;
    for (const Labels* g : groups) {
      for (int l : *g) perm.push_back(std::find(from.begin(), from.end(), l) - from.begin());
    }
    return perm;
  };
  auto count = [&](const Labels& g) {
    int64_t n = 1;
    for (int l : g) n *= sizes.at(l);
    return n;
  };
  auto pa = permute(a, order(la, {&batch, &rows, &inner}));
  auto pb = permute(b, order(lb, {&batch, &inner, &cols}));
  if (!pa) return std::unexpected(pa.error());
  if (!pb) return std::unexpected(pb.error());
  const int64_t nb = count(batch), m = count(rows), n = count(cols), k = count(inner);
  Shape dims;
  Labels produced;
  for (const Labels* g : {&batch, &rows, &cols}) {
    for (int l : *g) {
      dims.push_back(sizes.at(l));
      produced.push_back(l);
    }
  }
  auto made = make_tensor(ElementType::Float, dims);
  if (!made) return std::unexpected(made.error());
  Tensor c = std::move(*made);
  for (int64_t i = 0; i < nb; ++i) {
    sgemm(false, false, m, n, k, 1.0f, pa->data<float>() + i * m * k, k, pb->data<float>() + i * k * n, n, 0.0f,
          c.mutable_data<float>() + i * m * n, n);
  }
  return permute(c, order(produced, {&out}));
}

Status einsum(KernelContext& ctx) {
  std::string eq;
  for (char c : ctx.node.attr_string("equation", "")) {
    if (c != ' ') eq += c;
  }
  const size_t arrow = eq.find("->");
  const std::string lhs = eq.substr(0, arrow);
  std::vector<std::string> terms;
  for (size_t pos = 0;;) {
    const size_t comma = lhs.find(',', pos);
    terms.push_back(lhs.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (terms.size() != ctx.input_count()) return fail("equation has " + std::to_string(terms.size()) + " operands");
  const Tensor& first = *ctx.in[0];
  std::vector<Labels> inputs;
  size_t ellipsis_rank = 0;
  std::map<int, int64_t> sizes;
  std::map<int, int> counts;
  for (size_t i = 0; i < terms.size(); ++i) {
    const Tensor& t = *ctx.in[i];
    if (t.type() != first.type()) return fail("operands differ in type");
    auto labels = parse_term(terms[i], t.rank(), ellipsis_rank);
    if (!labels) return std::unexpected(labels.error());
    for (size_t d = 0; d < labels->size(); ++d) {
      const int l = (*labels)[d];
      const int64_t n = t.shape()[d];
      auto [it, fresh] = sizes.emplace(l, n);
      if (!fresh && it->second != n) {
        if (it->second == 1 && l < 32) it->second = n;  // ellipsis dimensions broadcast
        else if (!(n == 1 && l < 32)) return fail("label sizes disagree in '" + eq + "'");
      }
      ++counts[l];
    }
    inputs.push_back(std::move(*labels));
  }
  Labels output;
  if (arrow != std::string::npos) {
    size_t unused = 0;
    const std::string rhs = eq.substr(arrow + 2);
    const size_t letters = rhs.size() - (rhs.find("...") == std::string::npos ? 0 : 3);
    auto labels = parse_term(rhs, letters + (rhs.find("...") == std::string::npos ? 0 : ellipsis_rank), unused);
    if (!labels) return std::unexpected(labels.error());
    output = std::move(*labels);
    for (int l : output) {
      if (!sizes.contains(l)) return fail("output label does not appear in the operands");
    }
  } else {
    for (size_t k = ellipsis_rank; k > 0; --k) output.push_back(static_cast<int>(k));
    for (const auto& [l, n] : counts) {
      if (l >= 32 && n == 1) output.push_back(l);
    }
  }
  if (inputs.size() == 2) {
    if (auto product = as_matmul(first, *ctx.in[1], inputs[0], inputs[1], output, sizes)) {
      if (!*product) return std::unexpected(product->error());
      ctx.out[0] = std::move(**product);
      return {};
    }
  }
  Labels summed;
  for (const auto& [l, n] : sizes) {
    if (std::find(output.begin(), output.end(), l) == output.end()) summed.push_back(l);
  }
  // Stride of every label in every operand (repeated labels add up: diagonals); 0 when broadcast.
  auto strides_for = [&](const Labels& walk) {
    std::vector<std::vector<int64_t>> s(inputs.size(), std::vector<int64_t>(walk.size(), 0));
    for (size_t i = 0; i < inputs.size(); ++i) {
      const auto st = strides_of(ctx.in[i]->shape());
      for (size_t d = 0; d < inputs[i].size(); ++d) {
        if (ctx.in[i]->shape()[d] == 1) continue;
        for (size_t w = 0; w < walk.size(); ++w) {
          if (walk[w] == inputs[i][d]) s[i][w] += st[d];
        }
      }
    }
    return s;
  };
  const auto out_strides = strides_for(output);
  const auto sum_strides = strides_for(summed);
  Shape out_shape, sum_shape;
  for (int l : output) out_shape.push_back(sizes[l]);
  for (int l : summed) sum_shape.push_back(sizes[l]);
  auto out = make_tensor(first.type(), out_shape);
  if (!out) return std::unexpected(out.error());
  const int64_t sum_count = element_count(sum_shape);
  return visit_types<float, int64_t, int32_t>(first.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    using Acc = std::conditional_t<std::is_same_v<T, float>, double, int64_t>;
    T* dst = out->template mutable_data<T>();
    std::vector<int64_t> base(inputs.size(), 0), off(inputs.size(), 0);
    std::vector<int64_t> oi(output.size(), 0), si(summed.size(), 0);
    for (int64_t o = 0; o < out->size(); ++o) {
      Acc acc{};
      off = base;
      std::fill(si.begin(), si.end(), 0);
      for (int64_t s = 0; s < sum_count; ++s) {
        Acc p = 1;
        for (size_t i = 0; i < inputs.size(); ++i) p *= static_cast<Acc>(ctx.in[i]->template data<T>()[off[i]]);
        acc += p;
        for (size_t d = summed.size(); d-- > 0;) {
          for (size_t i = 0; i < inputs.size(); ++i) off[i] += sum_strides[i][d];
          if (++si[d] < sum_shape[d]) break;
          for (size_t i = 0; i < inputs.size(); ++i) off[i] -= sum_strides[i][d] * sum_shape[d];
          si[d] = 0;
        }
      }
      dst[o] = static_cast<T>(acc);
      for (size_t d = output.size(); d-- > 0;) {
        for (size_t i = 0; i < inputs.size(); ++i) base[i] += out_strides[i][d];
        if (++oi[d] < out_shape[d]) break;
        for (size_t i = 0; i < inputs.size(); ++i) base[i] -= out_strides[i][d] * out_shape[d];
        oi[d] = 0;
      }
    }
    ctx.out[0] = std::move(*out);
    return {};
  });
}

constexpr OpEntry kOps[] = {
    {"", "Einsum", einsum, 1, true},
};

}  // namespace

std::span<const OpEntry> einsum_ops() { return kOps; }

}  // namespace vonnx::detail
