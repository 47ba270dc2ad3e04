// Back-end resolution, device records, fault hooks, environment switches and tensor loading.
// The test executable runs with the test GPU device registered under the name "Vulkan".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "backend.h"
#include "conformer.h"
#include "env.h"
#include "log_capture.h"
#include "threads.h"
#include "tensor/gguf/file.h"
#include "tensor/gguf/writer.h"

namespace transcribe {
namespace {

struct EnvGuard {
  explicit EnvGuard(const char* name, const char* value) : name_(name) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvGuard() { unsetenv(name_); }
  const char* name_;
};

TEST(Devices, RegistryWithTestGpu) {
  ASSERT_EQ(transcribe_backend_device_count(), 2);
  transcribe_backend_device d;
  transcribe_backend_device_init(&d);
  ASSERT_EQ(transcribe_get_backend_device(0, &d), TRANSCRIBE_OK);
  EXPECT_STREQ(d.name, "Vulkan0");
  EXPECT_STREQ(d.kind, "vulkan");
  EXPECT_EQ(d.device_type, 1u);
  ASSERT_EQ(transcribe_get_backend_device(1, &d), TRANSCRIBE_OK);
  EXPECT_STREQ(d.kind, "cpu");
  EXPECT_EQ(d.device_type, 0u);
  struct Small {
    transcribe_backend_device rec;
  } small;
  std::memset(&small, 0x5A, sizeof small);
  small.rec.struct_size = 32;
  ASSERT_EQ(transcribe_get_backend_device(0, &small.rec), TRANSCRIBE_OK);
  EXPECT_STREQ(small.rec.kind, "vulkan");
  EXPECT_EQ(small.rec.memory_total, 0x5A5A5A5A5A5A5A5Aull);  // beyond 32 bytes: untouched
  EXPECT_TRUE(transcribe_backend_available(TRANSCRIBE_BACKEND_AUTO));
  EXPECT_TRUE(transcribe_backend_available(TRANSCRIBE_BACKEND_VULKAN));
  EXPECT_TRUE(transcribe_backend_available(TRANSCRIBE_BACKEND_CPU_ACCEL));
  EXPECT_FALSE(transcribe_backend_available(TRANSCRIBE_BACKEND_METAL));
  EXPECT_FALSE(transcribe_backend_available(TRANSCRIBE_BACKEND_CUDA));
  EXPECT_STREQ(device_kind_name(9), "unknown");
  EXPECT_EQ(classify_device(nullptr), kKindUnknown);
}

TEST(ResolveBackend, RequestTable) {
  struct Case {
    uint32_t request;
    int32_t gpu_device;
    transcribe_status want;
    int32_t primary_kind;
    size_t n_backends;
    const char* line;
  } cases[] = {
      {0, 0, TRANSCRIBE_OK, kKindVulkan, 2, "t: using vulkan backend: Vulkan0"},
      {3, 0, TRANSCRIBE_OK, kKindVulkan, 2, "t: using vulkan backend: Vulkan0"},
      {1, 0, TRANSCRIBE_OK, kKindCpu, 1, "t: using cpu backend (strict)"},
      {4, 0, TRANSCRIBE_OK, kKindCpu, 1, "t: using cpu backend (with accel)"},
      {2, 0, TRANSCRIBE_ERR_BACKEND, kKindUnknown, 0, "t: metal backend requested but not available"},
      {5, 0, TRANSCRIBE_ERR_BACKEND, kKindUnknown, 0, "t: cuda backend requested but not available"},
      {9, 0, TRANSCRIBE_ERR_INVALID_ARGUMENT, kKindUnknown, 0, "t: invalid transcribe_backend_request value 9"},
      {0, -1, TRANSCRIBE_ERR_INVALID_ARGUMENT, kKindUnknown, 0, "t: gpu_device must be >= 0 (got -1)"},
      {1, 2, TRANSCRIBE_ERR_INVALID_ARGUMENT, kKindUnknown, 0, "t: gpu_device 2 is invalid for a CPU backend request"},
      {0, 2, TRANSCRIBE_ERR_INVALID_ARGUMENT, kKindUnknown, 0, "t: gpu_device 2 out of range [0, 2)"},
      {0, 1, TRANSCRIBE_ERR_INVALID_ARGUMENT, kKindUnknown, 0, "t: gpu_device 1 (CPU) is not a GPU device"},
  };
  for (const auto& c : cases) {
    test::LogCapture cap;
    BackendSet set;
    EXPECT_EQ(resolve_backend_request(c.request, c.gpu_device, "t", &set), c.want) << c.request << "/" << c.gpu_device;
    EXPECT_EQ(set.primary_kind, c.primary_kind) << c.request;
    EXPECT_EQ(set.backends.size(), c.n_backends) << c.request;
    EXPECT_TRUE(cap.contains(c.line)) << c.line;
    if (c.want == TRANSCRIBE_OK) {
      EXPECT_EQ(set.primary, set.backends.front());
      EXPECT_EQ(vt::dev_type(vt::backend_get_device(set.backends.back())), vt::DeviceType::CPU);
    }
  }
}

TEST(ResolveBackend, DeviceInitFaultFallsBackToCpu) {
  for (const char* fault : {"*", "Vulk"}) {
    EnvGuard g("TRANSCRIBE_TEST_DEV_INIT_THROW", fault);
    test::LogCapture cap;
    BackendSet set;
    ASSERT_EQ(resolve_backend_request(0, 0, "parakeet", &set), TRANSCRIBE_OK);
    EXPECT_EQ(set.primary_kind, kKindCpu);
    ASSERT_EQ(set.backends.size(), 1u);
    EXPECT_TRUE(cap.contains(
        "parakeet: device \"Vulkan0\" init threw: TRANSCRIBE_TEST_DEV_INIT_THROW fault injection - skipping it"));
    size_t warnings = 0;
    for (const auto& l : cap.lines()) warnings += l.level == TRANSCRIBE_LOG_WARN;
    EXPECT_EQ(warnings, 1u);
  }
  EnvGuard g("TRANSCRIBE_TEST_DEV_INIT_THROW", "NoSuchDevice");
  BackendSet set;
  test::LogCapture cap;
  ASSERT_EQ(resolve_backend_request(0, 0, "t", &set), TRANSCRIBE_OK);
  EXPECT_EQ(set.primary_kind, kKindVulkan);
}

TEST(ResolveBackend, TeardownFaultIsContained) {
  test::LogCapture cap;
  {
    BackendSet set;
    ASSERT_EQ(resolve_backend_request(1, 0, "t", &set), TRANSCRIBE_OK);
    EnvGuard g("TRANSCRIBE_TEST_TEARDOWN_THROW", "1");
    safe_backend_free(set.backends[0]);
    set.backends.clear();
  }
  EXPECT_TRUE(cap.contains(
      "backend_free threw during teardown (contained; resource may leak): TRANSCRIBE_TEST_TEARDOWN_THROW fault injection"));
  safe_backend_free(nullptr);
  safe_backend_sched_free(nullptr);
}

TEST(SchedThreads, PushedIntoEveryBackend) {
  BackendSet set;
  test::LogCapture cap;
  ASSERT_EQ(resolve_backend_request(0, 0, "t", &set), TRANSCRIBE_OK);
  vt::Sched* sched = vt::sched_new(set.backends.data(), static_cast<int>(set.backends.size()), 64, false, false);
  ASSERT_NE(sched, nullptr);
  EXPECT_EQ(set_sched_threads(sched, 3), 3);
  for (vt::Backend* b : set.backends) EXPECT_EQ(vt::backend_get_n_threads(b), 3);
  transcribe_vireth_set_thread_threads_cap(2);
  EXPECT_EQ(set_sched_threads(sched, 0), 2);
  transcribe_vireth_set_thread_threads_cap(0);
  EXPECT_EQ(set_sched_threads(nullptr, 0), std::min(hardware_threads(), 8));
  safe_backend_sched_free(sched);
}

TEST(Env, FlagsAndSwitches) {
  struct Case {
    const char* value;
    bool flag;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"00", false}, {"0x1", false},
               {"1", true},      {"yes", true}, {"false", true}, {" 0", true}};
  for (const auto& c : cases) {
    EnvGuard g("TRANSCRIBE_TEST_FLAG", c.value);
    EXPECT_EQ(env_flag("TRANSCRIBE_TEST_FLAG"), c.flag) << (c.value ? c.value : "(unset)");
  }
  EXPECT_TRUE(use_direct_pw_conv(nullptr));
  EXPECT_FALSE(use_direct_pw_conv("Vulkan0"));
  {
    EnvGuard on("TRANSCRIBE_CONV_DIRECT_PW", "1");
    EnvGuard off("TRANSCRIBE_CONV_NO_DIRECT_PW", "1");
    EXPECT_TRUE(use_direct_pw_conv("Vulkan0"));
  }
  {
    EnvGuard off("TRANSCRIBE_CONV_NO_DIRECT_PW", "1");
    EXPECT_FALSE(use_direct_pw_conv("CPU"));
    EXPECT_FALSE(env_switch("TRANSCRIBE_X_ON", "TRANSCRIBE_CONV_NO_DIRECT_PW", true));
  }
  EXPECT_FALSE(env_switch("TRANSCRIBE_X_ON", "TRANSCRIBE_X_OFF", false));
  EXPECT_TRUE(env_switch("TRANSCRIBE_X_ON", "TRANSCRIBE_X_OFF", true));
  EXPECT_EQ(env_get("TRANSCRIBE_X_ON"), nullptr);
}

TEST(Env, FlashSwitches) {
  bool enc = false, dec = true;
  read_flash_attn_env(&enc, &dec);
  EXPECT_FALSE(enc);
  EXPECT_TRUE(dec);
  {
    EnvGuard no("TRANSCRIBE_NO_FLASH", "1");
    EnvGuard force("TRANSCRIBE_FORCE_FLASH", "1");
    read_flash_attn_env(&enc, &dec);
    EXPECT_TRUE(enc && dec);
  }
  {
    EnvGuard force("TRANSCRIBE_FORCE_FLASH", "0");
    EnvGuard no("TRANSCRIBE_NO_FLASH", "1");
    read_flash_attn_env(&enc, &dec);
    EXPECT_FALSE(enc || dec);
  }
}

class TensorFile : public testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::path(testing::TempDir()) / "tensors.gguf").string();
    vt::gguf::Writer w;
    w.set_string("general.architecture", "test");
    std::vector<float> a(1024), b(8);
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(i);
    for (size_t i = 0; i < b.size(); ++i) b[i] = -float(i);
    const int64_t ne_a[] = {1024, 1}, ne_b[] = {4, 2};
    ASSERT_TRUE(w.add_tensor("a", vt::Type::F32, ne_a, {reinterpret_cast<uint8_t*>(a.data()), a.size() * 4}));
    ASSERT_TRUE(w.add_tensor("b", vt::Type::F32, ne_b, {reinterpret_cast<uint8_t*>(b.data()), b.size() * 4}));
    ASSERT_TRUE(w.write_file(path));
    auto f = vt::gguf::open(path);
    ASSERT_TRUE(f.has_value());
    file.emplace(std::move(*f));
  }
  std::string path;
  std::optional<vt::gguf::File> file;
};

TEST_F(TensorFile, RequireTensorChecks) {
  vt::Context* ctx = vt::init({16 * vt::tensor_overhead(), nullptr, true});
  vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, 1024, 1), "w");
  vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, 1024, 2), "w2");
  const vt::Type f32[] = {vt::Type::F32}, f16q[] = {vt::Type::F16, vt::Type::Q8_0};
  const int64_t ne[] = {1024}, ne2[] = {1024, 2, 1, 1, 1};
  test::LogCapture cap;
  EXPECT_NE(require_tensor(ctx, "w", f32, 1, ne, 1, "t"), nullptr);
  EXPECT_EQ(require_tensor(ctx, "w2", f32, 1, ne, 1, "t"), nullptr);
  EXPECT_TRUE(cap.contains("t: tensor \"w2\" has unexpected non-1 ne[1]=2 (rank too high)"));
  EXPECT_EQ(require_tensor(ctx, "nope", f32, 1, ne, 1, "t"), nullptr);
  EXPECT_TRUE(cap.contains("t: missing tensor \"nope\""));
  EXPECT_EQ(require_tensor(ctx, "w", f16q, 2, ne, 1, "t"), nullptr);
  EXPECT_TRUE(cap.contains("t: tensor \"w\" type mismatch: expected one of {f16,q8_0}, got f32"));
  EXPECT_EQ(require_tensor(ctx, "w2", f32, 1, ne2, 5, "t"), nullptr);
  EXPECT_TRUE(cap.contains("t: bad expected_ne size 5 for \"w2\""));
  const int64_t wrong[] = {1000};
  EXPECT_EQ(require_tensor(ctx, "w", f32, 1, wrong, 1, "t"), nullptr);
  EXPECT_TRUE(cap.contains("t: tensor \"w\" shape mismatch: expected ne[0]=1000, got 1024"));
  vt::free(ctx);
}

TEST_F(TensorFile, LoadTensorDataIntoBackendBuffers) {
  vt::Context* ctx = vt::init({8 * vt::tensor_overhead(), nullptr, true});
  vt::Tensor* b = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, 4, 2), "b");
  vt::Tensor* a = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::F32, 1024), "a");
  vt::Backend* cpu = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
  vt::Buffer* buf = vt::backend_alloc_ctx_tensors(ctx, cpu);
  ASSERT_NE(buf, nullptr);
  ASSERT_EQ(load_tensor_data(path, *file, ctx, "t"), TRANSCRIBE_OK);
  float got[8];
  vt::backend_tensor_get(b, got, 0, sizeof got);
  EXPECT_EQ(got[7], -7.0f);
  vt::backend_tensor_get(a, got, 4000, 4);
  EXPECT_EQ(got[0], 1000.0f);
  vt::set_name(vt::new_tensor_1d(ctx, vt::Type::F32, 4), "missing");
  test::LogCapture cap;
  EXPECT_EQ(load_tensor_data(path, *file, ctx, "t"), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(cap.contains("t: tensor \"missing\" not in gguf data"));
  EXPECT_EQ(load_tensor_data("/nonexistent", *file, ctx, "t"), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(cap.contains("t: failed to reopen /nonexistent for tensor data"));
  safe_backend_buffer_free(buf);
  safe_backend_free(cpu);
  vt::free(ctx);
}

TEST_F(TensorFile, LoadHostF32) {
  std::vector<float> out;
  test::LogCapture cap;
  EXPECT_EQ(load_host_f32(*file, path, "b", 8, "t", out), 0);
  EXPECT_EQ(out[3], -3.0f);
  EXPECT_EQ(load_host_f32(*file, path, "zz", 0, "t", out), 1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(load_host_f32(*file, path, "b", 9, "t", out), 3);
  EXPECT_TRUE(cap.contains("t: tensor \"b\" has 8 elements, expected 9"));
  EXPECT_EQ(load_host_f32(*file, "/nonexistent", "a", 0, "t", out), 4);
  EXPECT_TRUE(cap.contains("t: failed to open /nonexistent for tensor \"a\""));
}

}  // namespace
}  // namespace transcribe

namespace transcribe {
namespace {

TEST(PromoteConv, F16WeightsBecomeF32OnTheCpu) {
  test::LogCapture cap;
  BackendSet set;
  ASSERT_EQ(resolve_backend_request(1, 0, "t", &set), TRANSCRIBE_OK);
  vt::Context* ctx = vt::init({4 * vt::tensor_overhead(), nullptr, true});
  vt::Tensor* w = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, 4, 2), "pw");
  vt::Buffer* buf = vt::backend_alloc_ctx_tensors(ctx, set.primary);
  const uint16_t halves[8] = {0x3C00, 0x4000, 0xBC00, 0x0000, 0x3800, 0x4200, 0x3C00, 0x3C00};  // 1 2 −1 0 .5 3 1 1
  vt::backend_tensor_set(w, halves, 0, sizeof halves);
  vt::Tensor* slot = w;
  vt::Context* pctx = nullptr;
  vt::Buffer* pbuf = nullptr;
  ASSERT_EQ(promote_conv_pw_f16(set, {{&slot, w}}, "parakeet", &pctx, &pbuf), TRANSCRIBE_OK);
  ASSERT_NE(slot, w);
  EXPECT_EQ(slot->type, vt::Type::F32);
  EXPECT_STREQ(slot->name, "pw");
  float got[8];
  vt::backend_tensor_get(slot, got, 0, sizeof got);
  EXPECT_EQ(std::vector<float>(got, got + 8), (std::vector<float>{1, 2, -1, 0, 0.5f, 3, 1, 1}));
  EXPECT_TRUE(cap.contains("parakeet: promoted 1 conv pointwise weights from F16 → F32 for CPU backend"));
  safe_backend_buffer_free(pbuf);
  vt::free(pctx);

  BackendSet gpu;
  ASSERT_EQ(resolve_backend_request(0, 0, "t", &gpu), TRANSCRIBE_OK);  // test GPU primary: nothing changes
  vt::Tensor* untouched = w;
  EXPECT_EQ(promote_conv_pw_f16(gpu, {{&untouched, w}}, "parakeet", &pctx, &pbuf), TRANSCRIBE_OK);
  EXPECT_EQ(untouched, w);
  safe_backend_buffer_free(buf);
  vt::free(ctx);
}

// The blocks' form: each block's F16 pointwise weights are promoted, an F32 one is left in place,
// and the count covers every block.
TEST(PromoteConv, OnlyTheBlocksF16PointwiseWeightsArePromoted) {
  struct Block {
    ConformerLayerWeights w;
  };
  test::LogCapture cap;
  BackendSet set;
  ASSERT_EQ(resolve_backend_request(1, 0, "t", &set), TRANSCRIBE_OK);
  vt::Context* ctx = vt::init({8 * vt::tensor_overhead(), nullptr, true});
  std::vector<Block> blocks(2);
  blocks[0].w.pointwise1_w = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, 4, 2), "b0.pw1");
  blocks[0].w.pointwise2_w = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, 4, 2), "b0.pw2");
  blocks[1].w.pointwise1_w = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, 4, 2), "b1.pw1");
  blocks[1].w.pointwise2_w = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, 4, 2), "b1.pw2");
  vt::Buffer* buf = vt::backend_alloc_ctx_tensors(ctx, set.primary);
  const uint16_t halves[8] = {0x3C00, 0x4000, 0xBC00, 0x0000, 0x3800, 0x4200, 0x3C00, 0x3C00};  // 1 2 −1 0 .5 3 1 1
  for (vt::Tensor* t : {blocks[0].w.pointwise1_w, blocks[1].w.pointwise1_w, blocks[1].w.pointwise2_w})
    vt::backend_tensor_set(t, halves, 0, sizeof halves);
  vt::Tensor* kept = blocks[0].w.pointwise2_w;
  vt::Context* pctx = nullptr;
  vt::Buffer* pbuf = nullptr;
  ASSERT_EQ(promote_block_pointwise_f16(blocks, set, "canary", &pctx, &pbuf), TRANSCRIBE_OK);
  EXPECT_EQ(blocks[0].w.pointwise2_w, kept);
  for (vt::Tensor* t : {blocks[0].w.pointwise1_w, blocks[1].w.pointwise1_w, blocks[1].w.pointwise2_w}) {
    SCOPED_TRACE(t->name);
    EXPECT_EQ(t->type, vt::Type::F32);
    float got[8];
    vt::backend_tensor_get(t, got, 0, sizeof got);
    EXPECT_EQ(std::vector<float>(got, got + 8), (std::vector<float>{1, 2, -1, 0, 0.5f, 3, 1, 1}));
  }
  EXPECT_STREQ(blocks[1].w.pointwise2_w->name, "b1.pw2");
  EXPECT_TRUE(cap.contains("canary: promoted 3 conv pointwise weights from F16 → F32 for CPU backend"));
  safe_backend_buffer_free(pbuf);
  vt::free(pctx);
  safe_backend_buffer_free(buf);
  vt::free(ctx);
}

}  // namespace
}  // namespace transcribe
