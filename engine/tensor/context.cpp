// Contexts, tensor creation, names, marks, shape facts and the view operations.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tensor/context_impl.h"
#include "tensor/fp16.h"
#include "tensor/log.h"

namespace vt {

void AlignedFree::operator()(void* p) const { std::free(p); }

namespace {
constexpr size_t kDataAlign = 64;

TensorSlot* slot_of(const Tensor* t) {
  // Tensor is the first member of the standard-layout TensorSlot.
  return reinterpret_cast<TensorSlot*>(const_cast<Tensor*>(t));
}

void set_contiguous_strides(Tensor* t) {
  t->nb[0] = type_size(t->type);
  t->nb[1] = t->nb[0] * static_cast<size_t>(t->ne[0] / block_size(t->type));
  for (int i = 2; i < kMaxDims; ++i) t->nb[i] = t->nb[i - 1] * static_cast<size_t>(t->ne[i - 1]);
}

Tensor* make_tensor(Context* ctx, Type type, const int64_t ne[4], Tensor* view_of, size_t offset) {
  if (!ctx) return nullptr;
  const TypeTraits* tr = type_traits(type);
  if (!tr) {
    log(LogLevel::Error, "new_tensor: unknown type %u", static_cast<unsigned>(type));
    return nullptr;
  }
  for (int i = 0; i < kMaxDims; ++i) {
    if (ne[i] < 0) {
      log(LogLevel::Error, "new_tensor: negative size ne[%d]=%lld", i, static_cast<long long>(ne[i]));
      return nullptr;
    }
  }
  if (ne[0] % tr->block_size != 0) {
    log(LogLevel::Error, "new_tensor: ne[0]=%lld is not a multiple of the %s block size %lld",
        static_cast<long long>(ne[0]), tr->name.data(), static_cast<long long>(tr->block_size));
    return nullptr;
  }
  // Sizes from files may be hostile: the byte size of the whole tensor must be representable.
  size_t bytes = type_size(type) * static_cast<size_t>(ne[0] / tr->block_size);
  for (int i = 1; i < kMaxDims; ++i) {
    if (__builtin_mul_overflow(bytes, static_cast<size_t>(ne[i]), &bytes) || bytes > (SIZE_MAX >> 2)) {
      log(LogLevel::Error, "new_tensor: [%lld, %lld, %lld, %lld] of %s is too large",
          static_cast<long long>(ne[0]), static_cast<long long>(ne[1]), static_cast<long long>(ne[2]),
          static_cast<long long>(ne[3]), tr->name.data());
      return nullptr;
    }
  }
  if (!context_take(ctx, tensor_overhead())) {
    log(LogLevel::Error, "new_tensor: context of %zu bytes is full", ctx->mem_size);
    return nullptr;
  }
  auto slot = std::make_unique<TensorSlot>();
  slot->owner = ctx;
  slot->index = ctx->tensors.size();
  Tensor* t = &slot->tensor;
  t->type = type;
  std::copy(ne, ne + kMaxDims, t->ne);
  set_contiguous_strides(t);
  if (view_of) {
    t->view_src = view_of->view_src ? view_of->view_src : view_of;
    t->view_offs = (view_of->view_src ? view_of->view_offs : 0) + offset;
    t->buffer = t->view_src->buffer;
    resolve_view_data(t);
  } else if (!ctx->no_alloc) {
    const size_t bytes = align_up(nbytes(t), kDataAlign);
    const size_t start = align_up(ctx->used, kDataAlign);
    if (start + bytes > ctx->mem_size) {
      ctx->used -= tensor_overhead();
      log(LogLevel::Error, "new_tensor: context of %zu bytes has no room for %zu data bytes",
          ctx->mem_size, bytes);
      return nullptr;
    }
    ctx->used = start + bytes;
    t->data = ctx->data.get() + start;
  }
  ctx->tensors.push_back(std::move(slot));
  return t;
}

bool view_fits(const Tensor* v) {
  return nelements(v) == 0 || v->view_offs + nbytes(v) <= nbytes(v->view_src);
}

}  // namespace

bool context_take(Context* ctx, size_t bytes) {
  if (ctx->used + bytes > ctx->mem_size) return false;
  ctx->used += bytes;
  return true;
}

Tensor* new_op_tensor(Context* ctx, Type type, const int64_t ne[4], Op op) {
  Tensor* t = make_tensor(ctx, type, ne, nullptr, 0);
  if (t) t->op = op;
  return t;
}

Tensor* new_view(Context* ctx, Tensor* a, Type type, const int64_t ne[4], size_t offset, Op op) {
  Tensor* t = make_tensor(ctx, type, ne, a, offset);
  if (t) {
    t->op = op;
    t->src[0] = a;
  }
  return t;
}

void resolve_view_data(Tensor* t) {
  if (t->view_src && t->view_src->data && !t->data) {
    t->data = static_cast<char*>(t->view_src->data) + t->view_offs;
    t->buffer = t->view_src->buffer;
  }
}

Context* init(const InitParams& params) {
  auto* ctx = new (std::nothrow) Context;
  if (!ctx) return nullptr;
  ctx->mem_size = params.mem_size;
  ctx->no_alloc = params.no_alloc;
  if (!params.no_alloc && params.mem_size > 0) {
    void* p = std::aligned_alloc(kDataAlign, align_up(params.mem_size, kDataAlign));
    if (!p) {
      delete ctx;
      log(LogLevel::Error, "init: cannot allocate %zu bytes", params.mem_size);
      return nullptr;
    }
    ctx->data.reset(static_cast<char*>(p));
  }
  return ctx;
}

void free(Context* ctx) { delete ctx; }

void reset(Context* ctx) {
  if (!ctx) return;
  ctx->tensors.clear();
  ctx->graphs.clear();
  ctx->used = 0;
}

size_t get_mem_size(const Context* ctx) { return ctx ? ctx->mem_size : 0; }
size_t used_mem(const Context* ctx) { return ctx ? ctx->used : 0; }
bool get_no_alloc(const Context* ctx) { return ctx && ctx->no_alloc; }
void set_no_alloc(Context* ctx, bool no_alloc) {
  if (ctx && (no_alloc || ctx->data)) ctx->no_alloc = no_alloc;
}

size_t tensor_overhead() { return align_up(sizeof(TensorSlot), 16); }

Tensor* new_tensor(Context* ctx, Type type, int n_dims, const int64_t* ne) {
  if (n_dims < 1 || n_dims > kMaxDims) {
    log(LogLevel::Error, "new_tensor: %d dimensions (1 to 4 allowed)", n_dims);
    return nullptr;
  }
  int64_t full[4] = {1, 1, 1, 1};
  std::copy(ne, ne + n_dims, full);
  return make_tensor(ctx, type, full, nullptr, 0);
}

Tensor* new_tensor_1d(Context* ctx, Type type, int64_t ne0) { return new_tensor(ctx, type, 1, &ne0); }
Tensor* new_tensor_2d(Context* ctx, Type type, int64_t ne0, int64_t ne1) {
  const int64_t ne[] = {ne0, ne1};
  return new_tensor(ctx, type, 2, ne);
}
Tensor* new_tensor_3d(Context* ctx, Type type, int64_t ne0, int64_t ne1, int64_t ne2) {
  const int64_t ne[] = {ne0, ne1, ne2};
  return new_tensor(ctx, type, 3, ne);
}
Tensor* new_tensor_4d(Context* ctx, Type type, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3) {
  const int64_t ne[] = {ne0, ne1, ne2, ne3};
  return new_tensor(ctx, type, 4, ne);
}
Tensor* dup_tensor(Context* ctx, const Tensor* a) {
  return a ? make_tensor(ctx, a->type, a->ne, nullptr, 0) : nullptr;
}

Tensor* set_name(Tensor* t, std::string_view name) {
  if (!t) return nullptr;
  const size_t n = std::min(name.size(), static_cast<size_t>(kMaxName - 1));
  std::memcpy(t->name, name.data(), n);
  t->name[n] = 0;
  return t;
}

const char* get_name(const Tensor* t) { return t ? t->name : ""; }

Tensor* get_tensor(const Context* ctx, std::string_view name) {
  if (!ctx) return nullptr;
  for (const auto& s : ctx->tensors)
    if (name == s->tensor.name) return &s->tensor;
  return nullptr;
}

Tensor* get_first_tensor(const Context* ctx) {
  return ctx && !ctx->tensors.empty() ? &ctx->tensors.front()->tensor : nullptr;
}

Tensor* get_next_tensor(const Context* ctx, const Tensor* t) {
  if (!ctx || !t) return nullptr;
  const size_t next = slot_of(t)->index + 1;
  return next < ctx->tensors.size() ? &ctx->tensors[next]->tensor : nullptr;
}

int64_t n_tensors(const Context* ctx) { return ctx ? static_cast<int64_t>(ctx->tensors.size()) : 0; }

void set_input(Tensor* t) { if (t) t->flags |= kFlagInput; }
void set_output(Tensor* t) { if (t) t->flags |= kFlagOutput; }
void set_param(Tensor* t) { if (t) t->flags |= kFlagParam; }

int64_t nelements(const Tensor* t) { return t->ne[0] * t->ne[1] * t->ne[2] * t->ne[3]; }
int64_t nrows(const Tensor* t) { return t->ne[1] * t->ne[2] * t->ne[3]; }

size_t nbytes(const Tensor* t) {
  for (int i = 0; i < kMaxDims; ++i)
    if (t->ne[i] <= 0) return 0;
  const int64_t bs = block_size(t->type);
  size_t bytes = type_size(t->type);
  if (bs == 1) {
    for (int i = 0; i < kMaxDims; ++i) bytes += static_cast<size_t>(t->ne[i] - 1) * t->nb[i];
  } else {
    bytes = static_cast<size_t>(t->ne[0] / bs) * t->nb[0];
    for (int i = 1; i < kMaxDims; ++i) bytes += static_cast<size_t>(t->ne[i] - 1) * t->nb[i];
  }
  return bytes;
}

size_t element_size(const Tensor* t) { return type_size(t->type); }

int n_dims(const Tensor* t) {
  for (int i = kMaxDims - 1; i >= 1; --i)
    if (t->ne[i] > 1) return i + 1;
  return 1;
}

bool is_contiguous(const Tensor* t) {
  const int64_t bs = block_size(t->type);
  if (t->ne[0] > bs && t->nb[0] != type_size(t->type)) return false;
  size_t expect = type_size(t->type) * static_cast<size_t>(t->ne[0] / bs);
  for (int i = 1; i < kMaxDims; ++i) {
    if (t->ne[i] != 1 && t->nb[i] != expect) return false;
    expect *= static_cast<size_t>(t->ne[i]);
  }
  return true;
}

bool is_contiguous_rows(const Tensor* t) { return t->nb[0] == type_size(t->type) || t->ne[0] == 1; }

bool is_view(const Tensor* t) { return t->view_src != nullptr; }

bool are_same_shape(const Tensor* a, const Tensor* b) {
  return a->ne[0] == b->ne[0] && a->ne[1] == b->ne[1] && a->ne[2] == b->ne[2] && a->ne[3] == b->ne[3];
}

bool can_repeat(const Tensor* b, const Tensor* a) {
  for (int i = 0; i < kMaxDims; ++i)
    if (b->ne[i] == 0 ? a->ne[i] != 0 : a->ne[i] % b->ne[i] != 0) return false;
  return true;
}

namespace {

Tensor* strided_view(Context* ctx, Tensor* a, const int64_t ne[4], const size_t nb[4], size_t offset,
                     const char* what) {
  if (!a) return nullptr;
  Tensor* t = new_view(ctx, a, a->type, ne, offset, Op::View);
  if (!t) return nullptr;
  for (int i = 1; i < kMaxDims; ++i)
    if (nb[i]) t->nb[i] = nb[i];
  if (!view_fits(t)) {
    log(LogLevel::Error, "%s: view of %zu bytes at offset %zu exceeds the %zu bytes of \"%s\"", what,
        nbytes(t), t->view_offs, nbytes(t->view_src), t->view_src->name);
    return nullptr;
  }
  return t;
}

}  // namespace

Tensor* view_1d(Context* ctx, Tensor* a, int64_t ne0, size_t offset) {
  const int64_t ne[] = {ne0, 1, 1, 1};
  const size_t nb[] = {0, 0, 0, 0};
  return strided_view(ctx, a, ne, nb, offset, "view_1d");
}
Tensor* view_2d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, size_t nb1, size_t offset) {
  const int64_t ne[] = {ne0, ne1, 1, 1};
  const size_t nb[] = {0, nb1, nb1 * static_cast<size_t>(ne1), nb1 * static_cast<size_t>(ne1)};
  return strided_view(ctx, a, ne, nb, offset, "view_2d");
}
Tensor* view_3d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, size_t nb1, size_t nb2,
                size_t offset) {
  const int64_t ne[] = {ne0, ne1, ne2, 1};
  const size_t nb[] = {0, nb1, nb2, nb2 * static_cast<size_t>(ne2)};
  return strided_view(ctx, a, ne, nb, offset, "view_3d");
}
Tensor* view_4d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3, size_t nb1,
                size_t nb2, size_t nb3, size_t offset) {
  const int64_t ne[] = {ne0, ne1, ne2, ne3};
  const size_t nb[] = {0, nb1, nb2, nb3};
  return strided_view(ctx, a, ne, nb, offset, "view_4d");
}
Tensor* view_tensor(Context* ctx, Tensor* a) {
  if (!a) return nullptr;
  return strided_view(ctx, a, a->ne, a->nb, 0, "view_tensor");
}

Tensor* reshape_4d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3) {
  if (!a) return nullptr;
  if (!is_contiguous(a) || nelements(a) != ne0 * ne1 * ne2 * ne3) {
    log(LogLevel::Error, "reshape: \"%s\" of %lld elements (%s) cannot take [%lld, %lld, %lld, %lld]",
        a->name, static_cast<long long>(nelements(a)), is_contiguous(a) ? "contiguous" : "not contiguous",
        static_cast<long long>(ne0), static_cast<long long>(ne1), static_cast<long long>(ne2),
        static_cast<long long>(ne3));
    return nullptr;
  }
  const int64_t ne[] = {ne0, ne1, ne2, ne3};
  return new_view(ctx, a, a->type, ne, 0, Op::Reshape);
}
Tensor* reshape(Context* ctx, Tensor* a, const Tensor* shape) {
  return shape ? reshape_4d(ctx, a, shape->ne[0], shape->ne[1], shape->ne[2], shape->ne[3]) : nullptr;
}
Tensor* reshape_1d(Context* ctx, Tensor* a, int64_t ne0) { return reshape_4d(ctx, a, ne0, 1, 1, 1); }
Tensor* reshape_2d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1) { return reshape_4d(ctx, a, ne0, ne1, 1, 1); }
Tensor* reshape_3d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, int64_t ne2) {
  return reshape_4d(ctx, a, ne0, ne1, ne2, 1);
}

Tensor* permute(Context* ctx, Tensor* a, int ax0, int ax1, int ax2, int ax3) {
  if (!a) return nullptr;
  const int ax[] = {ax0, ax1, ax2, ax3};
  bool seen[4] = {};
  for (int i : ax) {
    if (i < 0 || i > 3 || seen[i]) {
      log(LogLevel::Error, "permute: axes %d %d %d %d are not a permutation of 0..3", ax0, ax1, ax2, ax3);
      return nullptr;
    }
    seen[i] = true;
  }
  int64_t ne[4];
  size_t nb[4];
  for (int i = 0; i < 4; ++i) {
    ne[ax[i]] = a->ne[i];
    nb[ax[i]] = a->nb[i];
  }
  Tensor* t = new_view(ctx, a, a->type, ne, 0, Op::Permute);
  if (!t) return nullptr;
  std::copy(nb, nb + 4, t->nb);
  std::copy(ax, ax + 4, t->op_params);
  return t;
}

Tensor* transpose(Context* ctx, Tensor* a) {
  Tensor* t = permute(ctx, a, 1, 0, 2, 3);
  if (t) t->op = Op::Transpose;
  return t;
}

float get_f32_nd(const Tensor* t, int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
  const char* p = element_ptr(t, i0, i1, i2, i3);
  switch (t->type) {
    case Type::F32: { float v; std::memcpy(&v, p, 4); return v; }
    case Type::F16: { uint16_t v; std::memcpy(&v, p, 2); return fp16_to_fp32(v); }
    case Type::BF16: { uint16_t v; std::memcpy(&v, p, 2); return bf16_to_fp32(v); }
    case Type::I32: { int32_t v; std::memcpy(&v, p, 4); return static_cast<float>(v); }
    case Type::I64: { int64_t v; std::memcpy(&v, p, 8); return static_cast<float>(v); }
    default: return 0.0f;
  }
}

void set_f32_nd(Tensor* t, float v, int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
  char* p = element_ptr(t, i0, i1, i2, i3);
  switch (t->type) {
    case Type::F32: std::memcpy(p, &v, 4); break;
    case Type::F16: { const uint16_t h = fp32_to_fp16(v); std::memcpy(p, &h, 2); break; }
    case Type::BF16: { const uint16_t h = fp32_to_bf16(v); std::memcpy(p, &h, 2); break; }
    case Type::I32: { const int32_t x = static_cast<int32_t>(v); std::memcpy(p, &x, 4); break; }
    case Type::I64: { const int64_t x = static_cast<int64_t>(v); std::memcpy(p, &x, 8); break; }
    default: break;
  }
}

}  // namespace vt
