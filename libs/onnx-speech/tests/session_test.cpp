// Model file choice, session creation with the accelerator preference, the error messages and
// the output readers.
#include "onnx-speech/onnx/session.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "onnx/tests/model_builder.h"

namespace onnx_speech {
namespace {

using testing::LogCapture;
using vonnx::ElementType;
using vonnx::testing::ModelBuilder;

// y = x + 1 over float [1, n], written to `path`.
std::filesystem::path write_add_model(const std::filesystem::path& path) {
  ModelBuilder b;
  b.input("x", ElementType::Float, {1, "n"}).output("y", ElementType::Float, {1, "n"});
  b.initializer("one", {1.0f}, {1});
  b.node("Add", {"x", "one"}, {"y"});
  return b.write(path);
}

std::filesystem::path fresh_dir(const std::string& name) {
  const auto dir = vonnx::testing::scratch_dir("onnx-speech-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Puts the preference back to Auto after each test that changes it.
class SessionTest : public ::testing::Test {
 protected:
  void TearDown() override { ORT_ACCELERATOR.store(0); }
};

TEST_F(SessionTest, ResolveChoosesTheQuantizedFileOrFallsBack) {
  const auto dir = fresh_dir("resolve");
  {
    LogCapture log;
    EXPECT_EQ(resolve_model_file(dir, "model", Quantization::Int8), dir / "model.onnx");
    EXPECT_EQ(log.messages(LogLevel::Warn),
              std::vector<std::string>{"int8 model not found at " + (dir / "model.int8.onnx").string() +
                                       ", falling back to model.onnx"});
  }
  write_add_model(dir / "model.onnx");
  {
    LogCapture log;
    EXPECT_EQ(resolve_model_file(dir, "model", Quantization::Int8), dir / "model.onnx");
    EXPECT_EQ(log.messages(LogLevel::Warn).size(), 1u);
  }
  write_add_model(dir / "model.int8.onnx");
  write_add_model(dir / "model.fp16.onnx");
  struct Case {
    Quantization quantization;
    std::string file;
    std::string info;  // "" when nothing is logged
  } cases[] = {
      {Quantization::Int8, "model.int8.onnx", "Loading int8 model: "},
      {Quantization::Int4, "model.int8.onnx", "Loading int8 model: "},
      {Quantization::Fp16, "model.fp16.onnx", "Loading fp16 model: "},
      {Quantization::None, "model.onnx", ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(resolve_model_file(dir, "model", c.quantization), dir / c.file) << c.file;
    const auto info = log.messages(LogLevel::Info);
    if (c.info.empty()) {
      EXPECT_TRUE(log.taken().empty());
    } else {
      EXPECT_EQ(info, std::vector<std::string>{c.info + (dir / c.file).string()});
    }
  }
  // None never looks at the disk.
  EXPECT_EQ(resolve_model_file(dir / "absent", "encoder", Quantization::None), dir / "absent" / "encoder.onnx");
}

TEST_F(SessionTest, MissingFileIsAnInferenceErrorNamingThePath) {
  const auto dir = fresh_dir("missing");
  const auto path = resolve_model_file(dir, "model", Quantization::Int8);
  auto session = build_session(path);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), OnnxModelError::Kind::Inference);
  EXPECT_EQ(session.error().message(), "inference error: File at `" + path.string() + "` does not exist");
}

TEST_F(SessionTest, ExecutorFailureIsAnInferenceError) {
  const auto dir = fresh_dir("broken");
  std::ofstream(dir / "model.onnx") << "not a model";
  auto session = build_session(dir / "model.onnx");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), OnnxModelError::Kind::Inference);
  EXPECT_TRUE(session.error().message().starts_with("inference error: ")) << session.error().message();
  EXPECT_NE(session.error().message().find("not a valid ONNX protobuf"), std::string::npos);
}

TEST_F(SessionTest, AcceleratorPreferenceWarnsOncePerSessionAndRunsOnTheCpu) {
  const auto path = write_add_model(fresh_dir("accelerator") / "model.onnx");
  const std::string rocm = "Accelerator set to ROCm but ort-rocm feature is not enabled; falling back to CPU";
  struct Case {
    std::uint8_t value;
    std::string warning;  // "" for none
  } cases[] = {
      {0, ""},
      {1, ""},
      {2, "Accelerator set to CUDA but ort-cuda feature is not enabled; falling back to CPU"},
      {3, "Accelerator set to DirectML but ort-directml feature is not enabled; falling back to CPU"},
      {4, rocm},
      {7, rocm},
      {255, rocm},
  };
  for (const auto& c : cases) {
    ORT_ACCELERATOR.store(c.value);
    LogCapture log;
    auto session = build_session(path);
    ASSERT_TRUE(session) << session.error().message();
    const auto warnings = log.messages(LogLevel::Warn);
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << int(c.value);
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << int(c.value);
    }
    // The declarations are logged, inputs first, with the executor's type text.
    EXPECT_EQ(log.messages(LogLevel::Info), (std::vector<std::string>{"Model input: name=x, type=tensor(float)[1,n]",
                                                                      "Model output: name=y, type=tensor(float)[1,n]"}));
    for (const auto& r : log.taken()) EXPECT_EQ(r.target, "onnx_speech::onnx::session");
    const std::vector<vonnx::NamedTensor> inputs{{"x", vonnx::Tensor::from<float>({1.5f, -2.0f}, {1, 2})}};
    auto outputs = run_session(*session, inputs);
    ASSERT_TRUE(outputs) << outputs.error().message();
    auto y = output_floats(*outputs, "y");
    ASSERT_TRUE(y) << y.error().message();
    EXPECT_EQ(y->shape, (vonnx::Shape{1, 2}));
    EXPECT_EQ(y->values, (std::vector<float>{2.5f, -1.0f}));
  }
}

TEST_F(SessionTest, ThreadCountsAreAccepted) {
  const auto path = write_add_model(fresh_dir("threads") / "model.onnx");
  for (std::optional<std::uint32_t> threads : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0u},
                                               std::optional<std::uint32_t>{2u}}) {
    auto session = build_session(path, threads);
    ASSERT_TRUE(session) << session.error().message();
    const std::vector<vonnx::NamedTensor> inputs{{"x", vonnx::Tensor::from<float>({1.0f}, {1, 1})}};
    auto outputs = run_session(*session, inputs);
    ASSERT_TRUE(outputs);
    EXPECT_EQ(output_floats(*outputs, "y")->values, std::vector<float>{2.0f});
  }
}

TEST_F(SessionTest, RunAndOutputFailuresAreInferenceErrors) {
  ModelBuilder b;
  b.input("x", ElementType::Int64, {2}).output("y", ElementType::Int64, {2}).output("z", ElementType::Bool, {2});
  b.node("Identity", {"x"}, {"y"});
  b.initializer_i64("zero", {0}, {1});
  b.node("Greater", {"x", "zero"}, {"z"});
  const auto path = b.write(fresh_dir("outputs") / "model.onnx");
  auto session = build_session(path);
  ASSERT_TRUE(session) << session.error().message();

  const std::vector<vonnx::NamedTensor> wrong{{"x", vonnx::Tensor::from<float>({1.0f, 2.0f}, {2})}};
  auto failed = run_session(*session, wrong);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), OnnxModelError::Kind::Inference);
  EXPECT_TRUE(failed.error().message().starts_with("inference error: input 'x'")) << failed.error().message();

  const std::vector<vonnx::NamedTensor> inputs{{"x", vonnx::Tensor::from<std::int64_t>({-4, 9}, {2})}};
  auto outputs = run_session(*session, inputs);
  ASSERT_TRUE(outputs) << outputs.error().message();
  EXPECT_EQ(output_ints(*outputs, "y")->values, (std::vector<std::int64_t>{-4, 9}));
  EXPECT_EQ(output_ints(*outputs, "z")->values, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(output_floats(*outputs, "absent").error().message(), "inference error: Missing output: absent");
  EXPECT_EQ(output_ints(*outputs, "absent").error().message(), "inference error: Missing output: absent");
  EXPECT_EQ(output_floats(*outputs, "y").error().message(), "inference error: output 'y' is int64, expected a float tensor");
}

TEST(OnnxModelErrorTest, EachVariantShowsItsMessage) {
  struct Case {
    OnnxModelError error;
    OnnxModelError::Kind kind;
    std::string message;
  } cases[] = {
      {OnnxModelError::model_not_found("/m/sv"), OnnxModelError::Kind::ModelNotFound, "model not found: /m/sv"},
      {OnnxModelError::inference("Missing output: logits"), OnnxModelError::Kind::Inference,
       "inference error: Missing output: logits"},
      {OnnxModelError::audio("too short"), OnnxModelError::Kind::Audio, "audio error: too short"},
      {OnnxModelError::config("bad lfr_m"), OnnxModelError::Kind::Config, "config error: bad lfr_m"},
      {OnnxModelError::io(std::make_error_code(std::errc::no_such_file_or_directory)), OnnxModelError::Kind::Io,
       "No such file or directory"},
      {OnnxModelError::other("anything"), OnnxModelError::Kind::Other, "anything"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

}  // namespace
}  // namespace onnx_speech
