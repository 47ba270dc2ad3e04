// The Silero VAD v4 model on the ONNX executor: inputs "input" [1, 480], "sr" [1], "h" and "c"
// [2, 1, 64]; outputs "output" (the probability first), "hn" and "cn" (the next states).
#include "vad/silero_vad.h"

#include <cmath>

#include "vonnx/session.h"

namespace vireth::vad {
namespace {

const vonnx::Tensor* float_output(const vonnx::RunOutputs& outputs, std::string_view name) {
  const vonnx::Tensor* t = outputs.find(name);
  return t && t->type() == vonnx::ElementType::Float ? t : nullptr;
}

}  // namespace

SileroVad::SileroVad(std::unique_ptr<vonnx::Session> session, float threshold)
    : session_(std::move(session)), threshold_(threshold) {}

SileroVad::~SileroVad() = default;

VadResult<std::unique_ptr<SileroVad>> SileroVad::create(const std::filesystem::path& model, float threshold) {
  vonnx::SessionOptions options;
  options.optimization = vonnx::OptimizationLevel::Layout;
  options.intra_op_threads = 1;
  options.inter_op_threads = 1;
  auto session = vonnx::Session::from_file(model, options);
  if (!session) return std::unexpected("Failed to create VAD: " + session.error().message);
  return std::unique_ptr<SileroVad>(
      new SileroVad(std::make_unique<vonnx::Session>(std::move(*session)), threshold));
}

VadResult<float> SileroVad::probability(std::span<const float> frame) {
  const vonnx::Shape state_shape = {2, 1, 64};
  auto outputs = session_->run({
      {"input", vonnx::Tensor::from(frame, {1, static_cast<std::int64_t>(frame.size())})},
      {"sr", vonnx::Tensor::from(std::span<const std::int64_t>(&sample_rate_, 1), {1})},
      {"h", vonnx::Tensor::from(std::span<const float>(h_), state_shape)},
      {"c", vonnx::Tensor::from(std::span<const float>(c_), state_shape)},
  });
  if (!outputs) return std::unexpected(outputs.error().message);
  // A model that breaks the contract (a missing or non-float output, an empty probability) fails
  // the step like a failed run.
  for (auto [name, state] : {std::pair{"hn", &h_}, std::pair{"cn", &c_}}) {
    const vonnx::Tensor* t = float_output(*outputs, name);
    if (!t) return std::unexpected(std::string("model output \"") + name + "\" is missing or not float");
    if (t->size() != static_cast<std::int64_t>(kStateValues))
      return std::unexpected(std::string("model output \"") + name + "\" holds " + std::to_string(t->size()) +
                             " values, expected 128");
    std::copy_n(t->data<float>(), kStateValues, state->begin());
  }
  const vonnx::Tensor* p = float_output(*outputs, "output");
  if (!p || p->size() < 1) return std::unexpected(std::string("model output \"output\" holds no probability"));
  return p->data<float>()[0];
}

VadResult<bool> SileroVad::is_speech(std::span<const float> frame) {
  if (frame.size() != kFrameSamples)
    return std::unexpected("expected " + std::to_string(kFrameSamples) + " samples, got " + std::to_string(frame.size()));
  auto p = probability(frame);
  if (!p) return std::unexpected("Silero VAD error: " + p.error());
  return *p > threshold_;  // not a number compares false: silence
}

VadResult<FrameVerdict> SileroVad::feed_frame(std::span<const float> frame) {
  auto speech = is_speech(frame);
  if (!speech) return std::unexpected(speech.error());
  return *speech ? FrameVerdict::speech(frame) : FrameVerdict::silence();
}

void SileroVad::reset() {
  h_.fill(0.0f);
  c_.fill(0.0f);
}

}  // namespace vireth::vad
