// tensor-bench: speed of the tensor layer's matrix products and of one transformer encoder block,
// each beside its OpenBLAS baseline measured in the same run. Prints `name value unit` lines.
//   tensor-bench [--threads N]   (default 4)
// Also the round trip of an empty job on a pool, back to back and waking sleeping workers.
#include <cblas.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tensor/backend.h"
#include "tensor/log.h"
#include "tensor/ops.h"
#include "tensor/quant.h"
#include "tensor/sched.h"
#include "tensor/threadpool_impl.h"

namespace {

using namespace vt;

// Best wall time of `runs` calls after one warm-up, in milliseconds (the best run is the one least
// disturbed by other processes on the machine); each call's time into `each` if given.
double best_ms(int runs, const std::function<void()>& fn, std::vector<double>* each = nullptr) {
  fn();
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const int64_t t0 = time_us();
    fn();
    const double ms = static_cast<double>(time_us() - t0) / 1000.0;
    if (each) each->push_back(ms);
    best = std::min(best, ms);
  }
  return best;
}

void fill_random(Tensor* t, std::mt19937& rng, float amp = 1.0f) {
  std::uniform_real_distribution<float> dist(-amp, amp);
  const int64_t n = t->ne[0];
  std::vector<float> row(static_cast<size_t>(n));
  for (int64_t r = 0; r < nrows(t); ++r) {
    for (float& v : row) v = dist(rng);
    get_type_traits(t->type)->from_float(row.data(), static_cast<char*>(t->data) + r * t->nb[1], n);
  }
}

// OpenBLAS's own threads keep spinning for a while after a call; measurements of the layer
// start after they have gone to sleep, so that the two do not share the cores. The baselines run
// OpenBLAS with the bench's threads; the layer expects it single-threaded (its own threads each
// make single-threaded calls), so the count goes back to one.
void let_blas_threads_sleep() {
  openblas_set_num_threads(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void print(const char* name, double value, const char* unit, int decimals = 3) {
  std::printf("%s %.*f %s\n", name, decimals, value, unit);
}

struct Bench {
  int threads = 4;
  Backend* cpu = nullptr;
  std::mt19937 rng{42};

  // Time of mul_mat(a of `type` [k, m], b F32 [k, n]) through the graph and back end.
  // With huge_weights, a's data is moved to memory in 2 MiB pages (physically contiguous runs).
  double mul_mat_ms(Type type, int64_t m, int64_t n, int64_t k, int runs, std::vector<double>* each = nullptr,
                    bool huge_weights = false) {
    Context* ctx = init({row_size(type, k) * m + k * n * 4 + m * n * 4 + (size_t{1} << 20), nullptr, false});
    Tensor* a = new_tensor_2d(ctx, type, k, m);
    Tensor* b = new_tensor_2d(ctx, Type::F32, k, n);
    fill_random(a, rng);
    fill_random(b, rng);
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t a_bytes = (row_size(type, k) * m + kHuge - 1) / kHuge * kHuge;
    void* huge = huge_weights ? std::aligned_alloc(kHuge, a_bytes) : nullptr;
    if (huge) {
      madvise(huge, a_bytes, MADV_HUGEPAGE);
      std::memcpy(huge, a->data, row_size(type, k) * m);
      a->data = huge;
    }
    Graph* g = new_graph(ctx);
    build_forward_expand(g, mul_mat(ctx, a, b));
    const double ms = best_ms(runs, [&] { backend_graph_compute(cpu, g); }, each);
    vt::free(ctx);
    std::free(huge);
    return ms;
  }

  // Times of mul_mat(Q4_K weights [k, m], F32 b [k, n]) for the two widths n of `widths`, both
  // over the same weights, measured alternately: a warm-up of each, then `runs` rounds of one
  // product of each width (in turn first and second), each width its best (as best_ms). Both
  // widths of a pair thus see the same phases of the machine: whole stretches of products run
  // slower or faster (the host moving or sharing the vCPUs), which one width's runs after the
  // other's would split between them.
  void mul_mat_pair_ms(int64_t m, int64_t k, const int64_t (&widths)[2], int runs, double (&ms)[2]) {
    const Type type = Type::Q4_K;
    Context* ctx = init({row_size(type, k) * m + (k + m) * (widths[0] + widths[1]) * 4 + (size_t{1} << 20), nullptr, false});
    Tensor* a = new_tensor_2d(ctx, type, k, m);
    fill_random(a, rng);
    Graph* g[2];
    for (int w = 0; w < 2; ++w) {
      Tensor* b = new_tensor_2d(ctx, Type::F32, k, widths[w]);
      fill_random(b, rng);
      g[w] = new_graph(ctx);
      build_forward_expand(g[w], mul_mat(ctx, a, b));
    }
    for (int w = 0; w < 2; ++w) {
      backend_graph_compute(cpu, g[w]);
      ms[w] = 1e30;
    }
    for (int i = 0; i < runs; ++i)
      for (int turn = 0; turn < 2; ++turn) {
        const int w = (i + turn) % 2;
        const int64_t t0 = time_us();
        backend_graph_compute(cpu, g[w]);
        ms[w] = std::min(ms[w], static_cast<double>(time_us() - t0) / 1000.0);
      }
    vt::free(ctx);
  }

  // GB/s (bytes read plus bytes written) of cont(transpose(a)) for an F32 a [n0, n1].
  double cont_transpose_gbps(int64_t n0, int64_t n1) {
    Context* ctx = init({static_cast<size_t>(n0 * n1) * 8 + (size_t{1} << 20), nullptr, false});
    Tensor* a = new_tensor_2d(ctx, Type::F32, n0, n1);
    fill_random(a, rng);
    Graph* g = new_graph(ctx);
    build_forward_expand(g, cont(ctx, transpose(ctx, a)));
    const double ms = best_ms(20, [&] { backend_graph_compute(cpu, g); });
    vt::free(ctx);
    return static_cast<double>(n0 * n1) * 8 / ms / 1e6;
  }

  // Median microseconds of an empty job on a pool of the bench's threads: back to back (the
  // workers still spinning) or after the workers went to sleep (the wake-up).
  double empty_job_us(bool asleep) {
    ThreadPool pool(threadpool_params_default(threads));
    std::vector<double> us;
    for (int i = 0; i < (asleep ? 50 : 2000); ++i) {
      if (asleep) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto t0 = std::chrono::steady_clock::now();
      pool.run(threads, [](int, int) {});
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
  }

  double encoder_block_ms() {
    const int64_t d = 512, heads = 8, t = 1500, ff = 2048, hd = d / heads;
    Context* wctx = init({size_t{64} << 20, nullptr, false});
    auto weight = [&](int64_t in, int64_t out) {
      Tensor* w = new_tensor_2d(wctx, Type::F16, in, out);
      fill_random(w, rng, 0.05f);
      return w;
    };
    auto vec = [&](int64_t n, float amp) {
      Tensor* v = new_tensor_1d(wctx, Type::F32, n);
      fill_random(v, rng, amp);
      return v;
    };
    Tensor *wq = weight(d, d), *wk = weight(d, d), *wv = weight(d, d), *wo = weight(d, d);
    Tensor *w1 = weight(d, ff), *w2 = weight(ff, d);
    Tensor *bq = vec(d, 0.1f), *bv = vec(d, 0.1f), *bo = vec(d, 0.1f), *b1 = vec(ff, 0.1f), *b2 = vec(d, 0.1f);
    Tensor *g1 = vec(d, 1.0f), *n1 = vec(d, 0.1f), *g2 = vec(d, 1.0f), *n2 = vec(d, 0.1f);

    Context* ctx = init({size_t{16} << 20, nullptr, true});
    Tensor* input = new_tensor_2d(ctx, Type::F32, d, t);
    set_input(input);
    Tensor* x = input;
    auto split = [&](Tensor* y) { return permute(ctx, reshape_3d(ctx, y, hd, heads, t), 0, 2, 1, 3); };
    Tensor* h = add(ctx, mul(ctx, norm(ctx, x, 1e-5f), g1), n1);
    Tensor* q = split(add(ctx, mul_mat(ctx, wq, h), bq));
    Tensor* k = cast(ctx, split(mul_mat(ctx, wk, h)), Type::F16);
    Tensor* v = cast(ctx, split(add(ctx, mul_mat(ctx, wv, h), bv)), Type::F16);
    Tensor* attn = reshape_2d(ctx, flash_attn_ext(ctx, q, k, v, nullptr, 1.0f / 8.0f, 0.0f, 0.0f), d, t);
    x = add(ctx, x, add(ctx, mul_mat(ctx, wo, attn), bo));
    Tensor* h2 = add(ctx, mul(ctx, norm(ctx, x, 1e-5f), g2), n2);
    Tensor* f = add(ctx, mul_mat(ctx, w2, gelu_erf(ctx, add(ctx, mul_mat(ctx, w1, h2), b1))), b2);
    Tensor* out = add(ctx, x, f);
    set_output(out);
    Graph* g = new_graph(ctx);
    build_forward_expand(g, out);
    Sched* sched = sched_new(&cpu, 1, 16384, false, true);
    double ms = -1;
    if (sched_alloc_graph(sched, g)) {
      std::vector<float> in(static_cast<size_t>(d * t));
      std::uniform_real_distribution<float> dist(-1, 1);
      for (float& v0 : in) v0 = dist(rng);
      backend_tensor_set(input, in.data(), 0, in.size() * 4);
      ms = best_ms(5, [&] { sched_graph_compute(sched, g); });
    }
    sched_free(sched);
    vt::free(ctx);
    vt::free(wctx);
    return ms;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Bench b;
  int narrow_detail = 0;  // --narrow-detail N: only the narrow products, N products of each width, every run shown
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      b.threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--narrow-detail") == 0 && i + 1 < argc) {
      narrow_detail = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: tensor-bench [--threads N] [--narrow-detail PRODUCTS]\n");
      return 2;
    }
  }
  if (b.threads < 1) b.threads = 1;
  b.cpu = backend_init_by_type(DeviceType::CPU, nullptr);
  backend_set_n_threads(b.cpu, b.threads);
  openblas_set_num_threads(b.threads);
  if (narrow_detail > 0) {
    // Each product's ms per column, run by run, in the order they ran: whether a slow width is
    // slow in every run of one product (its buffers) or from run to run (its threads).
    const int nv = 4096;
    // Then the same with the weights in 2 MiB pages: whether it is where the weights lie.
    for (bool huge : {false, true})
    for (int cols : {63, 64}) {
      for (int product = 0; product < narrow_detail; ++product) {
        std::vector<double> each;
        b.mul_mat_ms(Type::Q4_K, nv, cols, nv, 10, &each, huge);
        std::printf("mul_mat_q4_k_n%d%s product %d:", cols, huge ? " huge pages" : "", product);
        for (double ms : each) std::printf(" %.3f", ms / cols);
        std::printf("\n");
      }
    }
    backend_free(b.cpu);
    return 0;
  }

  const int n = 1024;
  std::vector<float> a(n * n), x(n * n), c(n * n);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (float& v : a) v = dist(b.rng);
  for (float& v : x) v = dist(b.rng);
  const double flops = 2.0 * n * n * n;
  const double blas_ms = best_ms(10, [&] {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, n, 1.0f, x.data(), n, a.data(), n, 0.0f, c.data(), n);
  });
  const double blas_gflops = flops / blas_ms / 1e6;
  print("blas_sgemm_f32", blas_gflops, "gflops");
  let_blas_threads_sleep();
  const struct {
    const char* name;
    Type type;
  } gemms[] = {{"mul_mat_f32", Type::F32}, {"mul_mat_f16", Type::F16}, {"mul_mat_q8_0", Type::Q8_0},
               {"mul_mat_q4_0", Type::Q4_0}, {"mul_mat_q4_k", Type::Q4_K}};
  for (const auto& gm : gemms) print(gm.name, flops / b.mul_mat_ms(gm.type, n, n, n, 10) / 1e6, "gflops");

  const int nv = 4096;
  std::vector<float> m(static_cast<size_t>(nv) * nv), v(nv), y(nv);
  for (float& e : m) e = dist(b.rng);
  for (float& e : v) e = dist(b.rng);
  openblas_set_num_threads(b.threads);
  print("blas_sgemv_f32",
        best_ms(20, [&] { cblas_sgemv(CblasRowMajor, CblasNoTrans, nv, nv, 1.0f, m.data(), nv, v.data(), 1, 0.0f, y.data(), 1); }),
        "ms");
  let_blas_threads_sleep();
  const struct {
    const char* name;
    Type type;
  } gemvs[] = {{"mul_mat_vec_f16", Type::F16},   {"mul_mat_vec_bf16", Type::BF16}, {"mul_mat_vec_q8_0", Type::Q8_0},
               {"mul_mat_vec_q4_0", Type::Q4_0},  {"mul_mat_vec_q4_1", Type::Q4_1}, {"mul_mat_vec_q5_0", Type::Q5_0},
               {"mul_mat_vec_q5_1", Type::Q5_1},  {"mul_mat_vec_q4_k", Type::Q4_K}, {"mul_mat_vec_q5_k", Type::Q5_K},
               {"mul_mat_vec_q6_k", Type::Q6_K}};
  for (const auto& gv : gemvs) print(gv.name, b.mul_mat_ms(gv.type, nv, 1, nv, 20), "ms");
  // Narrow products (batched decoding, beams, short chunks): milliseconds per column, each width
  // beside the one a column short of it, the two measured alternately; a column more changes the
  // time per column by a few percent only, so the figures keep a digit more than the others, and
  // each is the best of 20 products (the best of 10 still varied by about as much from run to run).
  for (int64_t cols : {8, 16, 32, 64}) {
    const int64_t widths[2] = {cols - 1, cols};
    double ms[2];
    b.mul_mat_pair_ms(nv, nv, widths, 20, ms);
    for (int w = 0; w < 2; ++w) {
      const std::string name = "mul_mat_q4_k_n" + std::to_string(widths[w]);
      print(name.c_str(), ms[w] / static_cast<double>(widths[w]), "ms", 4);
    }
  }
  print("cont_transpose_f32", b.cont_transpose_gbps(1024, 1500), "GB/s");
  print("pool_job_us", b.empty_job_us(false), "us");
  print("pool_wake_us", b.empty_job_us(true), "us");

  // One encoder block: its matrix products (four projections, two feed-forward layers, and the
  // two attention products) at the measured sgemm rate give the bound.
  const double d = 512, t = 1500, ff = 2048, heads = 8, hd = 64;
  const double block_flops = 4 * 2 * d * d * t + 2 * 2 * d * ff * t + 2 * 2 * t * t * hd * heads;
  print("encoder_block_ms", b.encoder_block_ms(), "ms");
  print("encoder_block_gemm_bound_ms", block_flops / (blas_gflops * 1e9) * 1e3, "ms");
  backend_free(b.cpu);
  return 0;
}
