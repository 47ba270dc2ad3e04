// Contexts and tensors: the metadata every operation works on.
// A context owns its tensors (and, unless made with `no_alloc`, their data). `ne[0]` is the fastest
// dimension; `nb[]` are byte strides. A tensor lives as long as the context that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tensor/types.h"

namespace vt {

inline constexpr int kMaxDims = 4;
inline constexpr int kMaxSrc = 10;
inline constexpr int kMaxName = 64;       // including the terminating zero: names keep 63 characters
inline constexpr int kMaxOpParams = 16;   // 32-bit words of operation parameters

struct Context;
struct Buffer;

// Operations. `None` marks a leaf (weights, inputs); view operations compute nothing.
enum class Op : uint8_t {
  None,
  // views
  View, Reshape, Permute, Transpose,
  // copies and layout
  Cont, Cpy, SetRows, GetRows, Concat, Pad, Fill, Repeat,
  // arithmetic
  Add, Mul, Scale,
  // elementwise functions
  Log, Exp, Sqrt, Relu, Silu, Sigmoid, Tanh, GeluErf, Glu,
  // reductions and normalisation
  Norm, RmsNorm, GroupNorm, SoftMax, LogSoftMax, Argmax,
  // products and attention
  MulMat, FlashAttnExt, RopeExt,
  // convolution
  Im2col, Conv2dDirect, Conv2dDwDirect,
  Count
};

// Name of an operation as logs and the operation table show it ("mul_mat", ...).
std::string_view op_name(Op op);

enum TensorFlag : int32_t {
  kFlagInput = 1,   // written by the caller before compute: its memory is never reused
  kFlagOutput = 2,  // read by the caller after compute: its memory is never reused
  kFlagParam = 4,   // a trainable weight (kept for completeness of the marks)
};

// A tensor: element type, sizes, byte strides, the operation that makes it and its sources.
// Plain data; made only through a context.
struct Tensor {
  Type type = Type::F32;
  int64_t ne[kMaxDims] = {1, 1, 1, 1};  // sizes, fastest first
  size_t nb[kMaxDims] = {0, 0, 0, 0};   // byte strides: nb[0] element (or block) size, nb[i] = nb[i-1]*ne[i-1] when contiguous
  Op op = Op::None;
  int32_t op_params[kMaxOpParams] = {};
  int32_t flags = 0;
  Tensor* src[kMaxSrc] = {};
  Tensor* view_src = nullptr;  // the tensor whose memory this one views (never a view itself)
  size_t view_offs = 0;        // byte offset into view_src's memory
  void* data = nullptr;        // null until allocated (no_alloc contexts) 
  Buffer* buffer = nullptr;    // the back-end buffer holding `data`, when allocated in one
  uint64_t sched_id = 0;       // the scheduler that placed `data` in its compute memory (0: none)
  char name[kMaxName] = {};
};

struct InitParams {
  size_t mem_size = 0;        // bytes for tensor and graph metadata, plus data unless no_alloc
  void* mem_buffer = nullptr; // unused: the context always owns its memory
  bool no_alloc = false;      // true: tensors are made without data (a back end allocates them)
};

// Makes a context; nullptr when the memory cannot be had. Free it with `free`.
Context* init(const InitParams& params);
// Frees the context, its tensors, graphs and (own) data. Null does nothing.
void free(Context* ctx);
// Drops every tensor and graph of the context, keeping its size and mode.
void reset(Context* ctx);

size_t get_mem_size(const Context* ctx);
size_t used_mem(const Context* ctx);
bool get_no_alloc(const Context* ctx);
void set_no_alloc(Context* ctx, bool no_alloc);

// Context bytes one tensor's metadata takes; contexts are sized as n * tensor_overhead() + slack.
size_t tensor_overhead();

// New tensors, contiguous. nullptr (with an error logged) when the context is full, the sizes are
// negative or ne[0] is not a multiple of the type's block size.
Tensor* new_tensor(Context* ctx, Type type, int n_dims, const int64_t* ne);
Tensor* new_tensor_1d(Context* ctx, Type type, int64_t ne0);
Tensor* new_tensor_2d(Context* ctx, Type type, int64_t ne0, int64_t ne1);
Tensor* new_tensor_3d(Context* ctx, Type type, int64_t ne0, int64_t ne1, int64_t ne2);
Tensor* new_tensor_4d(Context* ctx, Type type, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3);
// A new tensor of the same type and shape (contiguous, no data copied).
Tensor* dup_tensor(Context* ctx, const Tensor* a);

// Names: cut at 63 characters. Null tensors pass through.
Tensor* set_name(Tensor* t, std::string_view name);
const char* get_name(const Tensor* t);
// The first tensor of the context with that name, or nullptr.
Tensor* get_tensor(const Context* ctx, std::string_view name);
// Iteration in creation order; nullptr after the last.
Tensor* get_first_tensor(const Context* ctx);
Tensor* get_next_tensor(const Context* ctx, const Tensor* t);
int64_t n_tensors(const Context* ctx);

void set_input(Tensor* t);
void set_output(Tensor* t);
void set_param(Tensor* t);

// Shape facts.
int64_t nelements(const Tensor* t);
int64_t nrows(const Tensor* t);          // ne[1]*ne[2]*ne[3]
size_t nbytes(const Tensor* t);          // bytes from the first to one past the last element
size_t element_size(const Tensor* t);    // bytes per block (element for unquantised types)
int n_dims(const Tensor* t);             // 1 + index of the last dimension above 1
bool is_contiguous(const Tensor* t);
bool is_contiguous_rows(const Tensor* t); // each row contiguous (nb[0] is the element size)
bool is_view(const Tensor* t);
bool are_same_shape(const Tensor* a, const Tensor* b);
// True when b's shape divides a's along every dimension (b can be repeated to a).
bool can_repeat(const Tensor* b, const Tensor* a);

// Views share the source's memory. Offsets and strides are in bytes. nullptr when the view
// would reach outside the source.
Tensor* view_1d(Context* ctx, Tensor* a, int64_t ne0, size_t offset);
Tensor* view_2d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, size_t nb1, size_t offset);
Tensor* view_3d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, size_t nb1,
                size_t nb2, size_t offset);
Tensor* view_4d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3,
                size_t nb1, size_t nb2, size_t nb3, size_t offset);
Tensor* view_tensor(Context* ctx, Tensor* a);

// Reshapes need a contiguous source with the same element count.
Tensor* reshape(Context* ctx, Tensor* a, const Tensor* shape);
Tensor* reshape_1d(Context* ctx, Tensor* a, int64_t ne0);
Tensor* reshape_2d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1);
Tensor* reshape_3d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, int64_t ne2);
Tensor* reshape_4d(Context* ctx, Tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3);

// permute(a, ax0, ax1, ax2, ax3): dimension i of `a` becomes dimension ax_i of the result.
Tensor* permute(Context* ctx, Tensor* a, int ax0, int ax1, int ax2, int ax3);
// Swaps dimensions 0 and 1.
Tensor* transpose(Context* ctx, Tensor* a);
// A contiguous copy (same type) of a possibly strided tensor.
Tensor* cont(Context* ctx, Tensor* a);

// Byte address of element (i0, i1, i2, i3) in host memory.
inline char* element_ptr(const Tensor* t, int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
  return static_cast<char*>(t->data) + i0 * t->nb[0] + i1 * t->nb[1] + i2 * t->nb[2] + i3 * t->nb[3];
}

// Element access for tests and debugging (F32, F16, BF16, I32, I64 tensors with host data).
float get_f32_nd(const Tensor* t, int64_t i0, int64_t i1 = 0, int64_t i2 = 0, int64_t i3 = 0);
void set_f32_nd(Tensor* t, float v, int64_t i0, int64_t i1 = 0, int64_t i2 = 0, int64_t i3 = 0);

}  // namespace vt
