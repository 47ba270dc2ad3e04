// Signal operators: DFT and STFT (real or complex input, one-sided or full spectra, inverse DFT),
// the Hann window and the mel filter bank matrix; the fused form of a convolution whose filters
// are a windowed Fourier basis.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>

#include "../fuse.h"
#include "broadcast.h"
#include "cast.h"
#include "conv_geometry.h"

namespace vonnx::detail {
namespace {

// Discrete Fourier transforms of one length and kind through an FFTW plan in double precision,
// made once per length and kind and shared by every call (executing a plan is thread-safe,
// making one is not): a real forward transform when not `complex`, else a complex forward or
// inverse one.
class Transform {
 public:
  Transform(int64_t size, bool complex, bool inverse)
      : size_(size), complex_(complex), inverse_(complex && inverse), plan_(plan(size, complex_, inverse_)) {}

  // The transform of n samples (im ignored by a real transform, null for zeros), zero-padded or
  // cut to the length; writes `bins` interleaved (re, im) values, scaled by 1 / length when inverse.
  void run(const double* re, const double* im, int64_t n, int64_t bins, float* out) const {
    n = std::min(n, size_);
    const auto len = static_cast<size_t>(size_);
    const double scale = inverse_ ? 1.0 / static_cast<double>(size_) : 1.0;
    // Complex values as (re, im) pairs of doubles, the layout of fftw_complex.
    thread_local std::vector<double> in, spectrum;
    if (!complex_) {  // real forward: half the spectrum, the rest by conjugate symmetry
      in.assign(len, 0.0);
      spectrum.resize(2 * (len / 2 + 1));
      std::copy_n(re, n, in.data());
      fftw_execute_dft_r2c(plan_, in.data(), reinterpret_cast<fftw_complex*>(spectrum.data()));
      for (int64_t f = 0; f < bins; ++f) {
        const bool mirrored = f > size_ / 2;
        const double* v = spectrum.data() + 2 * (mirrored ? size_ - f : f);
        out[2 * f] = static_cast<float>(v[0]);
        out[2 * f + 1] = static_cast<float>(mirrored ? -v[1] : v[1]);
      }
      return;
    }
    in.assign(2 * len, 0.0);
    spectrum.resize(2 * len);
    for (int64_t k = 0; k < n; ++k) {
      in[static_cast<size_t>(2 * k)] = re[k];
      if (im) in[static_cast<size_t>(2 * k + 1)] = im[k];
    }
    fftw_execute_dft(plan_, reinterpret_cast<fftw_complex*>(in.data()), reinterpret_cast<fftw_complex*>(spectrum.data()));
    for (int64_t f = 0; f < bins; ++f) {
      out[2 * f] = static_cast<float>(spectrum[static_cast<size_t>(2 * f)] * scale);
      out[2 * f + 1] = static_cast<float>(spectrum[static_cast<size_t>(2 * f + 1)] * scale);
    }
  }

  // The real forward transform of exactly `length` samples into its length / 2 + 1 bins,
  // interleaved (re, im).
  void real(const double* samples, double* spectrum) const {
    fftw_execute_dft_r2c(plan_, const_cast<double*>(samples), reinterpret_cast<fftw_complex*>(spectrum));
  }

 private:
  static fftw_plan plan(int64_t size, bool complex, bool inverse) {
    struct Key {
      int64_t size;
      int kind;
      bool operator<(const Key& o) const { return size != o.size ? size < o.size : kind < o.kind; }
    };
    static std::mutex mu;
    // Lives as long as the process (never destroyed, so no call can outlive it); lengths come from models.
    static auto& plans = *new std::map<Key, fftw_plan>;
    const Key key{size, complex ? (inverse ? 2 : 1) : 0};
    std::lock_guard lock(mu);
    if (auto it = plans.find(key); it != plans.end()) return it->second;
    const auto n = static_cast<int>(size);
    const auto len = static_cast<size_t>(size);
    // Planned on scratch arrays; calls run the plan on their own (unaligned) arrays.
    std::vector<fftw_complex> a(len), b(len);
    std::vector<double> r(len);
    const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
    fftw_plan p = complex ? fftw_plan_dft_1d(n, a.data(), b.data(), inverse ? FFTW_BACKWARD : FFTW_FORWARD, flags)
                          : fftw_plan_dft_r2c_1d(n, r.data(), b.data(), flags);
    plans.emplace(key, p);
    return p;
  }

  int64_t size_;
  bool complex_, inverse_;
  fftw_plan plan_;
};

Result<int64_t> scalar_int(const Tensor* t, const char* what) {
  if (!t) return fail(std::string(what) + " is missing");
  auto v = int_values(*t);
  if (!v || v->size() != 1) return fail(std::string(what) + " must be a single integer");
  return (*v)[0];
}

Status dft(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float signal, got " + type_name(x.type()));
  const auto rank = static_cast<int64_t>(x.rank());
  if (rank < 2 || (x.shape().back() != 1 && x.shape().back() != 2)) return fail("the last dimension must hold 1 or 2 components");
  // From operator set 20 on the axis is an input (default -2), before it an attribute (default 1).
  int64_t axis = ctx.node.attr_int("axis", 1);
  if (ctx.opset() >= 20) {
    axis = -2;
    if (const Tensor* a = ctx.input(2); a && a->size() > 0) {
      auto v = scalar_int(a, "axis");
      if (!v) return std::unexpected(v.error());
      axis = *v;
    }
  }
  if (axis < 0) axis += rank;
  if (axis < 0 || axis >= rank - 1) return fail("axis is out of range");
  const auto a = static_cast<size_t>(axis);
  const int64_t n_in = x.shape()[a];
  int64_t size = n_in;
  if (const Tensor* l = ctx.input(1); l && l->size() > 0) {
    auto v = scalar_int(l, "dft_length");
    if (!v) return std::unexpected(v.error());
    size = *v;
  }
  if (size <= 0) return fail("dft_length must be positive");
  const bool inverse = ctx.node.attr_int("inverse", 0) != 0;
  const bool onesided = ctx.node.attr_int("onesided", 0) != 0;
  const int64_t bins = onesided ? size / 2 + 1 : size;
  const int64_t comps = x.shape().back();
  const int64_t outer = span_size(x.shape(), 0, a);
  const int64_t inner = span_size(x.shape(), a + 1, x.rank() - 1);
  Shape out_shape = x.shape();
  out_shape[a] = bins;
  out_shape.back() = 2;
  auto out = make_tensor(ElementType::Float, out_shape, false);  // every bin is written
  if (!out) return std::unexpected(out.error());
  if (size > std::numeric_limits<int>::max()) return fail("dft_length is too large");
  const Transform transform(size, comps == 2 || inverse, inverse);
  const int64_t n = std::min(n_in, size);
  const float* src = x.data<float>();
  float* dst = out->mutable_data<float>();
  parallel_for(outer * inner, std::max<int64_t>(kElementGrain / (size + 1), 1), [&](int64_t s0, int64_t s1) {
    std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    std::vector<float> spectrum(static_cast<size_t>(2 * bins));
    for (int64_t s = s0; s < s1; ++s) {
      const int64_t o = s / inner, i = s % inner;
      for (int64_t k = 0; k < n; ++k) {
        const float* p = src + ((o * n_in + k) * inner + i) * comps;
        re[static_cast<size_t>(k)] = p[0];
        im[static_cast<size_t>(k)] = comps == 2 ? p[1] : 0.0;
      }
      transform.run(re.data(), comps == 2 ? im.data() : nullptr, n, bins, spectrum.data());
      for (int64_t f = 0; f < bins; ++f) {
        float* q = dst + ((o * bins + f) * inner + i) * 2;
        q[0] = spectrum[static_cast<size_t>(2 * f)];
        q[1] = spectrum[static_cast<size_t>(2 * f + 1)];
      }
    }
  });
  ctx.out[0] = std::move(*out);
  return {};
}

Status stft(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float signal, got " + type_name(x.type()));
  // A real signal may also come without its last axis, as [batch, length].
  const bool real_2d = x.rank() == 2;
  if (!real_2d && (x.rank() != 3 || (x.shape()[2] != 1 && x.shape()[2] != 2))) {
    return fail("signal must be [batch, length, 1 or 2] or [batch, length]");
  }
  auto step = scalar_int(ctx.input(1), "frame_step");
  if (!step) return std::unexpected(step.error());
  const Tensor* window = ctx.input(2);
  if (window && (window->type() != ElementType::Float || window->rank() != 1)) return fail("window must be a float vector");
  int64_t frame = window ? window->size() : 0;
  if (const Tensor* l = ctx.input(3)) {
    auto v = scalar_int(l, "frame_length");
    if (!v) return std::unexpected(v.error());
    if (window && *v != frame) return fail("frame_length differs from the window length");
    frame = *v;
  }
  const int64_t batch = x.shape()[0], length = x.shape()[1], comps = real_2d ? 1 : x.shape()[2];
  if (*step <= 0 || frame <= 0 || frame > length) return fail("frame_step and frame_length must fit the signal");
  const bool onesided = ctx.node.attr_int("onesided", 1) != 0;
  const int64_t bins = onesided ? frame / 2 + 1 : frame;
  const int64_t frames = (length - frame) / *step + 1;
  auto out = make_tensor(ElementType::Float, {batch, frames, bins, 2}, false);  // every bin is written
  if (!out) return std::unexpected(out.error());
  if (frame > std::numeric_limits<int>::max()) return fail("frame_length is too large");
  const Transform transform(frame, comps == 2, false);
  const float* src = x.data<float>();
  float* dst = out->mutable_data<float>();
  parallel_for(batch * frames, std::max<int64_t>(kElementGrain / (frame + 1), 1), [&](int64_t s0, int64_t s1) {
    std::vector<double> re(static_cast<size_t>(frame)), im(static_cast<size_t>(frame));
    for (int64_t s = s0; s < s1; ++s) {
      const int64_t b = s / frames, f = s % frames;
      for (int64_t k = 0; k < frame; ++k) {
        const double w = window ? window->data<float>()[k] : 1.0;
        const float* p = src + (b * length + f * *step + k) * comps;
        re[static_cast<size_t>(k)] = p[0] * w;
        im[static_cast<size_t>(k)] = comps == 2 ? p[1] * w : 0.0;
      }
      transform.run(re.data(), comps == 2 ? im.data() : nullptr, frame, bins, dst + s * bins * 2);
    }
  });
  ctx.out[0] = std::move(*out);
  return {};
}

// Inputs x [batch, 1, length] and the window w [n]; the Conv's attributes and "sine": +1 when the
// filters' second half holds -w(t) sin(2 pi k t / n), -1 when it holds +w(t) sin(...). Writes the
// Conv's result [batch, 2 (n / 2 + 1), positions]: each position's frame, windowed and transformed
// in double precision, its real parts then its imaginary parts (times -sine).
Status fourier_conv(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const Tensor& window = *ctx.in[1];
  if (x.type() != ElementType::Float) return fail("Conv needs float tensors");
  const int64_t frame = window.size(), bins = frame / 2 + 1;
  auto g = conv_geometry(ctx.node, x.shape(), Shape{2 * bins, 1, frame});
  if (!g) return std::unexpected(g.error());
  if (g->spatial != 1 || g->group != 1 || g->dilation[2] != 1) return fail("a Fourier convolution is 1-D and plain");
  if (frame > std::numeric_limits<int>::max()) return fail("the filters are too long");
  auto out = make_tensor(ElementType::Float, g->out_shape(), false);  // every element is written
  if (!out) return std::unexpected(out.error());
  const float sine = ctx.node.attr_int("sine", 1) < 0 ? -1.0f : 1.0f;
  const int64_t length = g->in[2], positions = g->out[2], step = g->stride[2], pad = g->pad_begin[2];
  const Transform transform(frame, false, false);
  const float* src = x.data<float>();
  const float* w = window.data<float>();
  float* dst = out->mutable_data<float>();
  // Positions are transformed a tile at a time, so that each filter's row of the result is
  // written a tile of positions at once.
  constexpr int64_t kTile = 16;
  const int64_t tiles = (positions + kTile - 1) / kTile;
  parallel_for(g->batch * tiles, std::max<int64_t>(kElementGrain / ((frame + 1) * kTile), 1), [&](int64_t s0, int64_t s1) {
    std::vector<double> samples(static_cast<size_t>(frame)), spectrum(static_cast<size_t>(2 * bins));
    std::vector<float> block(static_cast<size_t>(2 * bins * kTile));  // [row][position in the tile]
    for (int64_t s = s0; s < s1; ++s) {
      const int64_t b = s / tiles, p0 = s % tiles * kTile, count = std::min(kTile, positions - p0);
      const float* signal = src + b * length;
      for (int64_t j = 0; j < count; ++j) {
        const int64_t start = (p0 + j) * step - pad;
        double* in = samples.data();
        if (start >= 0 && start + frame <= length) {
          const float* at = signal + start;
          for (int64_t t = 0; t < frame; ++t) in[t] = static_cast<double>(at[t]) * w[t];
        } else {
          for (int64_t t = 0; t < frame; ++t) {
            const int64_t at = start + t;
            in[t] = at >= 0 && at < length ? static_cast<double>(signal[at]) * w[t] : 0.0;
          }
        }
        transform.real(in, spectrum.data());
        float* column = block.data() + j;
        for (int64_t k = 0; k < bins; ++k) {
          column[k * kTile] = static_cast<float>(spectrum[static_cast<size_t>(2 * k)]);
          column[(bins + k) * kTile] = sine * static_cast<float>(spectrum[static_cast<size_t>(2 * k + 1)]);
        }
      }
      float* o = dst + b * 2 * bins * positions + p0;
      for (int64_t r = 0; r < 2 * bins; ++r) std::copy_n(block.data() + r * kTile, count, o + r * positions);
    }
  });
  ctx.out[0] = std::move(*out);
  return {};
}

// Converts a float result to the operator's output_datatype (float or float16).
Status typed_output(KernelContext& ctx, Tensor values) {
  const auto type = static_cast<ElementType>(ctx.node.attr_int("output_datatype", 1));
  if (type != ElementType::Float && type != ElementType::Float16) return fail("output_datatype " + type_name(type) + " is not supported");
  ctx.out[0] = cast_tensor(values, type);
  return {};
}

Status hann_window(KernelContext& ctx) {
  auto size = scalar_int(ctx.in[0], "size");
  if (!size) return std::unexpected(size.error());
  if (*size < 0) return fail("size must not be negative");
  const bool periodic = ctx.node.attr_int("periodic", 1) != 0;
  const double denominator = static_cast<double>(periodic ? *size : *size - 1);
  auto w = make_tensor(ElementType::Float, {*size});
  if (!w) return std::unexpected(w.error());
  for (int64_t i = 0; i < *size; ++i) {
    w->mutable_data<float>()[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / denominator));
  }
  return typed_output(ctx, std::move(*w));
}

Result<double> scalar_float(const Tensor& t) {
  if (t.size() != 1 || t.type() != ElementType::Float) return fail("expected a single float");
  return t.data<float>()[0];
}

Status mel_weight_matrix(KernelContext& ctx) {
  auto mels = scalar_int(ctx.in[0], "num_mel_bins");
  auto dft_length = scalar_int(ctx.in[1], "dft_length");
  auto rate = scalar_int(ctx.in[2], "sample_rate");
  auto low = scalar_float(*ctx.in[3]);
  auto high = scalar_float(*ctx.in[4]);
  if (!mels || !dft_length || !rate || !low || !high) return fail("invalid mel filter parameters");
  if (*mels <= 0 || *dft_length <= 0 || *rate <= 0 || *low < 0 || *high <= *low) return fail("invalid mel filter parameters");
  const int64_t spectrum = *dft_length / 2 + 1;
  auto to_mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
  const double low_mel = to_mel(*low);
  const double step = (to_mel(*high) - low_mel) / static_cast<double>(*mels + 2);
  std::vector<int64_t> edges(static_cast<size_t>(*mels + 2));
  for (size_t i = 0; i < edges.size(); ++i) {
    const double hz = 700.0 * (std::pow(10.0, (static_cast<double>(i) * step + low_mel) / 2595.0) - 1.0);
    edges[i] = static_cast<int64_t>(std::floor(static_cast<double>(*dft_length + 1) * hz / static_cast<double>(*rate)));
  }
  auto w = make_tensor(ElementType::Float, {spectrum, *mels});
  if (!w) return std::unexpected(w.error());
  float* dst = w->mutable_data<float>();
  auto set = [&](int64_t bin, int64_t mel, double v) {
    if (bin >= 0 && bin < spectrum) dst[bin * *mels + mel] = static_cast<float>(v);
  };
  for (int64_t m = 0; m < *mels; ++m) {
    const int64_t left = edges[static_cast<size_t>(m)], centre = edges[static_cast<size_t>(m + 1)], right = edges[static_cast<size_t>(m + 2)];
    if (centre == left) {
      set(centre, m, 1.0);
    } else {
      for (int64_t j = left; j <= centre; ++j) set(j, m, static_cast<double>(j - left) / static_cast<double>(centre - left));
    }
    for (int64_t j = centre; j < right; ++j) set(j, m, static_cast<double>(right - j) / static_cast<double>(right - centre));
  }
  return typed_output(ctx, std::move(*w));
}

constexpr OpEntry kOps[] = {
    {"", "DFT", dft, 1, true},
    {"", "STFT", stft, 2, true},
    {"", "HannWindow", hann_window, 1},
    {"", "MelWeightMatrix", mel_weight_matrix, 5},
};

// Made by the fusions only (see fourier_conv).
constexpr OpEntry kFourierConv = {"vireth.fused", "FourierConv", fourier_conv, 2, true};

}  // namespace

std::span<const OpEntry> spectral_ops() { return kOps; }
const OpEntry& fourier_conv_op() { return kFourierConv; }

}  // namespace vonnx::detail
