// Device registry, buffers and transfers, the scheduler's memory reuse and callbacks, abort,
// thread pools and the test GPU device.
#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tensor/backend.h"
#include "tensor/ops.h"
#include "tensor/sched.h"

namespace vt {
namespace {

TEST(Registry, CpuDeviceIsPresentWithItsProcedures) {
  Device* cpu = dev_by_type(DeviceType::CPU);
  ASSERT_NE(cpu, nullptr);
  EXPECT_STREQ(dev_name(cpu), "CPU");
  DeviceProps props;
  dev_get_props(cpu, &props);
  EXPECT_EQ(props.type, DeviceType::CPU);
  EXPECT_STREQ(props.name, "CPU");
  Registry* reg = dev_backend_reg(cpu);
  EXPECT_STREQ(reg_name(reg), "CPU");
  for (const char* proc : {"backend_set_n_threads", "backend_set_abort_callback", "threadpool_new", "threadpool_free",
                           "backend_cpu_set_threadpool"})
    EXPECT_NE(reg_get_proc_address(reg, proc), nullptr) << proc;
  EXPECT_EQ(reg_get_proc_address(reg, "no_such_procedure"), nullptr);
  bool found = false;
  for (size_t i = 0; i < dev_count(); ++i) found |= dev_get(i) == cpu;
  EXPECT_TRUE(found);
  EXPECT_EQ(dev_get(dev_count()), nullptr);
}

// Weights in a buffer, a graph built in a metadata-only context: the engine's pattern.
class SchedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu_ = backend_init_by_type(DeviceType::CPU, nullptr);
    wctx_ = init({8 * tensor_overhead() + 256, nullptr, true});
    w_ = set_name(new_tensor_2d(wctx_, Type::F32, 16, 16), "w");
    weights_ = backend_alloc_ctx_tensors(wctx_, cpu_);
    ASSERT_NE(weights_, nullptr);
    backend_buffer_set_usage(weights_, BufferUsage::Weights);
    std::vector<float> wv(256);
    for (int i = 0; i < 256; ++i) wv[i] = static_cast<float>((i * 7) % 13) / 13.0f - 0.5f;
    ASSERT_TRUE(backend_tensor_set(w_, wv.data(), 0, wv.size() * 4));
    gctx_ = init({size_t{4} << 20, nullptr, true});
  }
  void TearDown() override {
    vt::free(gctx_);
    backend_buffer_free(weights_);
    vt::free(wctx_);
    backend_free(cpu_);
  }
  // A chain of `layers` products x <- relu(w x) over 16 x 8 activations.
  Graph* chain(int layers) {
    x_ = set_name(new_tensor_2d(gctx_, Type::F32, 16, 8), "x");
    set_input(x_);
    Tensor* h = x_;
    for (int i = 0; i < layers; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "h%d", i);
      h = set_name(relu(gctx_, mul_mat(gctx_, w_, h)), name);
    }
    set_output(h);
    out_ = h;
    Graph* g = new_graph_custom(gctx_, 1024, false);
    build_forward_expand(g, h);
    return g;
  }
  std::vector<float> reference(int layers) {
    std::vector<float> w(256), x(128), y(128);
    backend_tensor_get(w_, w.data(), 0, 1024);
    for (int i = 0; i < 128; ++i) x[i] = static_cast<float>(i % 5) - 2.0f;
    for (int l = 0; l < layers; ++l) {
      for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 16; ++r) {
          double s = 0;
          for (int k = 0; k < 16; ++k) s += w[r * 16 + k] * x[c * 16 + k];
          y[c * 16 + r] = s > 0 ? static_cast<float>(s) : 0.0f;
        }
      x = y;
    }
    return x;
  }
  // The chain's output equals the reference of `layers` layers.
  void expect_out(int layers) {
    std::vector<float> got(128);
    ASSERT_TRUE(backend_tensor_get(out_, got.data(), 0, 512));
    const std::vector<float> want = reference(layers);
    for (int i = 0; i < 128; ++i) ASSERT_NEAR(got[i], want[i], 1e-4 * (1 + std::fabs(want[i]))) << i;
  }
  void set_x() {
    std::vector<float> x(128);
    for (int i = 0; i < 128; ++i) x[i] = static_cast<float>(i % 5) - 2.0f;
    ASSERT_TRUE(backend_tensor_set(x_, x.data(), 0, 512));
  }

  Backend* cpu_ = nullptr;
  Context* wctx_ = nullptr;
  Context* gctx_ = nullptr;
  Tensor* w_ = nullptr;
  Tensor* x_ = nullptr;
  Tensor* out_ = nullptr;
  Buffer* weights_ = nullptr;
};

TEST_F(SchedTest, ComputesWithMemoryReusedByLiveness) {
  Sched* s = sched_new(&cpu_, 1, 16384, false, true);
  Graph* g = chain(20);
  ASSERT_TRUE(sched_alloc_graph(s, g));
  // 40 intermediate results of 512 bytes each would need 20 KiB without reuse.
  EXPECT_LE(sched_get_compute_size(s), size_t{4} * 512);
  set_x();
  ASSERT_EQ(sched_graph_compute(s, g), Status::Success);
  expect_out(20);
  sched_free(s);
}

// A graph kept across a larger one (a decoder step kept while a longer utterance grows the encoder
// graph): the larger graph replaces the compute buffer, and the kept graph's tensors must move into
// the new one when it is computed again instead of reading and writing the freed memory.
TEST_F(SchedTest, AGraphKeptAcrossALargerOneIsPlacedAgain) {
  Sched* s = sched_new(&cpu_, 1, 16384, false, true);
  Graph* small = chain(3);
  Tensor* small_x = x_;
  Tensor* small_out = out_;
  ASSERT_TRUE(sched_alloc_graph(s, small));
  set_x();
  ASSERT_EQ(sched_graph_compute(s, small), Status::Success);
  const size_t small_size = sched_get_compute_size(s);

  Tensor* wide = new_tensor_2d(gctx_, Type::F32, 16, 4096);
  set_input(wide);
  Tensor* big_out = relu(gctx_, mul_mat(gctx_, w_, relu(gctx_, mul_mat(gctx_, w_, wide))));
  set_output(big_out);
  Graph* big = new_graph_custom(gctx_, 1024, false);
  build_forward_expand(big, big_out);
  ASSERT_TRUE(sched_alloc_graph(s, big));
  ASSERT_GT(sched_get_compute_size(s), small_size);
  std::vector<float> ones(16 * 4096, 1.0f);
  ASSERT_TRUE(backend_tensor_set(wide, ones.data(), 0, ones.size() * 4));
  ASSERT_EQ(sched_graph_compute(s, big), Status::Success);

  x_ = small_x;
  out_ = small_out;
  ASSERT_TRUE(sched_alloc_graph(s, small));
  set_x();
  ASSERT_EQ(sched_graph_compute(s, small), Status::Success);
  EXPECT_EQ(small_out->buffer, big_out->buffer);
  EXPECT_EQ(small_x->buffer, big_out->buffer);
  expect_out(3);
  sched_free(s);
}

// A graph computed by one scheduler and then, after that one was freed, by another: its tensors
// point into the freed scheduler's memory and are placed again by the new one.
TEST_F(SchedTest, AGraphOfAFreedSchedulerIsPlacedAgain) {
  Graph* g = chain(3);
  Sched* first = sched_new(&cpu_, 1, 16384, false, true);
  ASSERT_TRUE(sched_alloc_graph(first, g));
  const uint64_t first_id = out_->sched_id;
  EXPECT_NE(first_id, 0u);
  sched_free(first);
  Sched* second = sched_new(&cpu_, 1, 16384, false, true);
  ASSERT_TRUE(sched_alloc_graph(second, g));
  EXPECT_NE(out_->sched_id, first_id);
  EXPECT_EQ(x_->sched_id, out_->sched_id);
  set_x();
  ASSERT_EQ(sched_graph_compute(second, g), Status::Success);
  expect_out(3);
  sched_free(second);
}

// Views of intermediate results read long after them, copies into views of intermediate results,
// and several outputs: the scheduler's reused memory must give what separate memory gives.
Tensor* tangled_graph(Context* ctx, Tensor* w, Tensor* x, Tensor** second) {
  Tensor* a = relu(ctx, mul_mat(ctx, w, x));                 // [16, 8]
  Tensor* at = transpose(ctx, a);                            // view of a, read at the very end
  Tensor* h = x;
  for (int i = 0; i < 6; ++i) h = silu(ctx, mul_mat(ctx, w, h));
  Tensor* canvas = fill(ctx, h, 0.0f);                       // [16, 8]
  Tensor* top = view_2d(ctx, canvas, 16, 4, canvas->nb[1], 0);
  Tensor* written = cpy(ctx, view_2d(ctx, h, 16, 4, h->nb[1], 4 * h->nb[1]), top);
  Tensor* joined = concat(ctx, cont(ctx, at), cont(ctx, transpose(ctx, h)), 1);  // [8, 32]
  Tensor* out = add(ctx, joined, reshape_2d(ctx, cont(ctx, transpose(ctx, cont(ctx, transpose(ctx, joined)))), 8, 32));
  set_output(out);
  *second = mul(ctx, written, top);
  set_output(*second);
  return out;
}

TEST_F(SchedTest, ReusedMemoryGivesWhatSeparateMemoryGives) {
  std::vector<float> xv(128);
  for (int i = 0; i < 128; ++i) xv[i] = static_cast<float>((i * 5) % 11) / 11.0f - 0.4f;
  // Reference: every tensor with its own memory.
  Context* dctx = init({size_t{8} << 20, nullptr, false});
  Tensor* dw = new_tensor_2d(dctx, Type::F32, 16, 16);
  backend_tensor_get(w_, dw->data, 0, 1024);
  Tensor* dx = new_tensor_2d(dctx, Type::F32, 16, 8);
  std::memcpy(dx->data, xv.data(), 512);
  Tensor* dsecond = nullptr;
  Tensor* dout = tangled_graph(dctx, dw, dx, &dsecond);
  Graph* dg = new_graph(dctx);
  build_forward_expand(dg, dout);
  build_forward_expand(dg, dsecond);
  ASSERT_EQ(backend_graph_compute(cpu_, dg), Status::Success);

  x_ = new_tensor_2d(gctx_, Type::F32, 16, 8);
  set_input(x_);
  Tensor* second = nullptr;
  Tensor* out = tangled_graph(gctx_, w_, x_, &second);
  Graph* g = new_graph(gctx_);
  build_forward_expand(g, out);
  build_forward_expand(g, second);
  Sched* s = sched_new(&cpu_, 1, 16384, false, true);
  ASSERT_TRUE(sched_alloc_graph(s, g));
  ASSERT_TRUE(backend_tensor_set(x_, xv.data(), 0, 512));
  ASSERT_EQ(sched_graph_compute(s, g), Status::Success);
  for (auto [got_t, want_t] : {std::pair{out, dout}, std::pair{second, dsecond}}) {
    std::vector<float> got(static_cast<size_t>(nelements(got_t)));
    ASSERT_TRUE(backend_tensor_get(got_t, got.data(), 0, got.size() * 4));
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<float*>(want_t->data)[i]) << i;
  }
  sched_free(s);
  vt::free(dctx);
}

struct EvalLog {
  std::vector<std::string> asked, shown;
  std::string stop_at;
  float h3_first = 0;
};

bool eval_cb(Tensor* t, bool ask, void* user) {
  auto* log = static_cast<EvalLog*>(user);
  const std::string name = t->name;
  const bool wanted = name.rfind("h", 0) == 0 && t->op == Op::Relu;
  if (ask) {
    log->asked.push_back(name);
    return wanted;
  }
  log->shown.push_back(name);
  if (name == "h3") log->h3_first = static_cast<float*>(t->data)[0];
  return name != log->stop_at;
}

TEST_F(SchedTest, EvalCallbackAsksForEveryNodeAndShowsTheWantedOnes) {
  Sched* s = sched_new(&cpu_, 1, 16384, false, true);
  Graph* g = chain(5);
  EvalLog log;
  sched_set_eval_callback(s, eval_cb, &log);
  ASSERT_TRUE(sched_alloc_graph(s, g));
  set_x();
  ASSERT_EQ(sched_graph_compute(s, g), Status::Success);
  EXPECT_EQ(log.asked.size(), 10u);
  EXPECT_EQ(log.shown, (std::vector<std::string>{"h0", "h1", "h2", "h3", "h4"}));
  EXPECT_NEAR(log.h3_first, reference(4)[0], 1e-5);

  log = EvalLog{};
  log.stop_at = "h2";
  sched_reset(s);
  ASSERT_TRUE(sched_alloc_graph(s, g));
  set_x();
  EXPECT_EQ(sched_graph_compute(s, g), Status::Aborted);
  EXPECT_EQ(log.shown, (std::vector<std::string>{"h0", "h1", "h2"}));
  sched_free(s);
}

// OpenBLAS's thread count is process-wide: the layer sets it once and its compute threads leave
// it alone, so another user's count survives a computation, and products stay right under it.
TEST_F(SchedTest, OpenBlasThreadCountOfAnotherUserIsKept) {
  Sched* s = sched_new(&cpu_, 1, 16384, false, true);
  Graph* g = chain(6);  // products of 8 columns: the sgemm path
  backend_set_n_threads(cpu_, 4);
  ASSERT_TRUE(sched_alloc_graph(s, g));
  set_x();
  ASSERT_EQ(sched_graph_compute(s, g), Status::Success);
  EXPECT_EQ(openblas_get_num_threads(), 1);
  openblas_set_num_threads(3);
  set_x();
  ASSERT_EQ(sched_graph_compute(s, g), Status::Success);
  EXPECT_EQ(openblas_get_num_threads(), 3);
  openblas_set_num_threads(1);
  expect_out(6);
  sched_free(s);
}

TEST_F(SchedTest, AbortCallbackStopsTheComputation) {
  struct Count {
    int calls = 0, abort_at = 0;
  } count{0, 3};
  using SetAbort = void (*)(Backend*, AbortCallback, void*);
  auto set_abort = reinterpret_cast<SetAbort>(
      reg_get_proc_address(dev_backend_reg(backend_get_device(cpu_)), "backend_set_abort_callback"));
  ASSERT_NE(set_abort, nullptr);
  set_abort(cpu_, [](void* u) {
    auto* c = static_cast<Count*>(u);
    return ++c->calls >= c->abort_at;
  }, &count);
  Sched* s = sched_new(&cpu_, 1, 16384, false, true);
  Graph* g = chain(10);
  ASSERT_TRUE(sched_alloc_graph(s, g));
  set_x();
  EXPECT_EQ(sched_graph_compute(s, g), Status::Aborted);
  EXPECT_EQ(count.calls, 3);
  backend_set_abort_callback(cpu_, nullptr, nullptr);
  EXPECT_EQ(sched_graph_compute(s, g), Status::Success);
  sched_free(s);
}

TEST_F(SchedTest, ThreadCountsAndAnOutsidePoolGiveTheSameResult) {
  const std::vector<float> want = reference(6);
  Registry* reg = dev_backend_reg(backend_get_device(cpu_));
  using SetThreads = void (*)(Backend*, int);
  using PoolNew = ThreadPool* (*)(const ThreadPoolParams*);
  using PoolFree = void (*)(ThreadPool*);
  using SetPool = void (*)(Backend*, ThreadPool*);
  auto set_threads = reinterpret_cast<SetThreads>(reg_get_proc_address(reg, "backend_set_n_threads"));
  auto pool_new = reinterpret_cast<PoolNew>(reg_get_proc_address(reg, "threadpool_new"));
  auto pool_free = reinterpret_cast<PoolFree>(reg_get_proc_address(reg, "threadpool_free"));
  auto set_pool = reinterpret_cast<SetPool>(reg_get_proc_address(reg, "backend_cpu_set_threadpool"));
  Sched* s = sched_new(&cpu_, 1, 16384, false, true);
  Graph* g = chain(6);
  ThreadPoolParams params = threadpool_params_default(3);
  params.poll = 50;
  ThreadPool* pool = pool_new(&params);
  ASSERT_NE(pool, nullptr);
  for (int mode = 0; mode < 4; ++mode) {
    set_threads(cpu_, mode == 0 ? 1 : mode == 1 ? 4 : 3);
    set_pool(cpu_, mode >= 2 ? pool : nullptr);
    sched_reset(s);
    ASSERT_TRUE(sched_alloc_graph(s, g));
    set_x();
    ASSERT_EQ(sched_graph_compute(s, g), Status::Success) << mode;
    std::vector<float> got(128);
    backend_tensor_get(out_, got.data(), 0, 512);
    for (int i = 0; i < 128; ++i) ASSERT_NEAR(got[i], want[i], 1e-4 * (1 + std::fabs(want[i]))) << mode;
  }
  set_pool(cpu_, nullptr);
  pool_free(pool);
  EXPECT_EQ(threadpool_new(&(params.n_threads = 0, params)), nullptr);
  sched_free(s);
}

TEST_F(SchedTest, TransfersOutsideATensorAreRefused) {
  std::vector<char> buf(2048);
  EXPECT_TRUE(backend_tensor_set(w_, buf.data(), 1000, 24));
  EXPECT_FALSE(backend_tensor_set(w_, buf.data(), 1000, 25));
  EXPECT_FALSE(backend_tensor_get(w_, buf.data(), SIZE_MAX - 4, 8));
  Tensor* no_data = new_tensor_1d(gctx_, Type::F32, 4);
  EXPECT_FALSE(backend_tensor_get(no_data, buf.data(), 0, 4));
  EXPECT_FALSE(backend_tensor_copy(w_, no_data));
  backend_buffer_clear(weights_, 0);
  float v = 1;
  ASSERT_TRUE(backend_tensor_get(w_, &v, 60, 4));
  EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(backend_buffer_is_host(weights_));
  EXPECT_EQ(backend_buffer_get_usage(weights_), BufferUsage::Weights);
}

TEST_F(SchedTest, ComputeRefusesTensorsWithoutData) {
  Graph* g = chain(2);
  EXPECT_EQ(backend_graph_compute(cpu_, g), Status::Failed);  // never allocated
}

// Runs only in the test executable's second registration, which sets TRANSCRIBE_TEST_GPU.
TEST(TestGpu, ComputesLikeTheCpuUnderItsRegistryName) {
  const char* v = std::getenv("TRANSCRIBE_TEST_GPU");
  if (!v) {
    EXPECT_EQ(dev_by_type(DeviceType::GPU), nullptr);
    GTEST_SKIP() << "TRANSCRIBE_TEST_GPU is not set";
  }
  Device* gpu = dev_by_type(DeviceType::GPU);
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(std::string(reg_name(dev_backend_reg(gpu))).rfind(v, 0), 0u);
  Backend* backends[] = {dev_init(gpu, nullptr), backend_init_by_type(DeviceType::CPU, nullptr)};
  ASSERT_NE(backends[0], nullptr);
  EXPECT_EQ(dev_get(0), gpu);
  Context* ctx = init({size_t{1} << 20, nullptr, true});
  Tensor* a = new_tensor_2d(ctx, Type::F32, 32, 4);
  Tensor* b = new_tensor_2d(ctx, Type::F32, 32, 3);
  Buffer* wb = backend_alloc_ctx_tensors(ctx, backends[0]);
  EXPECT_FALSE(backend_buffer_is_host(wb));
  std::vector<float> av(128), bv(96);
  for (int i = 0; i < 128; ++i) av[i] = static_cast<float>(i % 9) * 0.25f;
  for (int i = 0; i < 96; ++i) bv[i] = static_cast<float>(i % 4) - 1.5f;
  backend_tensor_set(a, av.data(), 0, 512);
  backend_tensor_set(b, bv.data(), 0, 384);
  Context* gctx = init({size_t{1} << 20, nullptr, true});
  Tensor* y = soft_max(gctx, mul_mat(gctx, a, b));
  Graph* g = new_graph(gctx);
  build_forward_expand(g, y);
  std::vector<float> results[2];
  for (int which = 0; which < 2; ++which) {
    Sched* s = sched_new(backends + which, 2 - which, 16384, false, true);
    ASSERT_TRUE(sched_alloc_graph(s, g));
    ASSERT_EQ(sched_graph_compute(s, g), Status::Success);
    results[which].resize(12);
    backend_tensor_get(y, results[which].data(), 0, 48);
    sched_free(s);
  }
  EXPECT_EQ(results[0], results[1]);
  vt::free(gctx);
  backend_buffer_free(wb);
  vt::free(ctx);
  backend_free(backends[0]);
  backend_free(backends[1]);
}

TEST(TestGpu, RegistryNameIsTheVariableWhenItIsAWord) {
  const char* v = std::getenv("TRANSCRIBE_TEST_GPU");
  if (!v) GTEST_SKIP() << "TRANSCRIBE_TEST_GPU is not set";
  EXPECT_STREQ(reg_name(dev_backend_reg(dev_by_type(DeviceType::GPU))), v);
}

}  // namespace
}  // namespace vt
