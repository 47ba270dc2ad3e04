// The families' networks as PyTorch exported them (tools/make_fixtures.py): the executor's scores
// for the saved inputs against PyTorch's, and the decoded ids against the arg-max of PyTorch's
// scores under each family's rule.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "onnx-speech/decode/ctc.h"
#include "onnx-speech/decode/greedy.h"
#include "onnx-speech/onnx/canary.h"
#include "onnx-speech/onnx/cohere.h"
#include "onnx-speech/onnx/gigaam.h"
#include "onnx-speech/onnx/moonshine.h"
#include "onnx-speech/onnx/moonshine_streaming.h"
#include "onnx-speech/onnx/parakeet.h"
#include "onnx-speech/onnx/sense_voice.h"
#include "test_fixtures.h"

namespace onnx_speech {
namespace {

std::filesystem::path numeric_folder(const std::string& family) {
  return vireth::test_fixtures::binary_dir() / "onnx-speech-fixtures" / "numeric" / family;
}

// One case of manifest.txt: its inputs as tensors and its outputs as float arrays.
struct SavedCase {
  std::vector<vonnx::NamedTensor> inputs;
  std::map<std::string, OutputArray<float>> outputs;
};

SavedCase read_case(const std::filesystem::path& folder, const std::string& wanted) {
  SavedCase saved;
  std::ifstream manifest(folder / "manifest.txt");
  EXPECT_TRUE(manifest.good()) << folder;
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name_of_case, role, name, dtype, dims, file;
    fields >> name_of_case >> role >> name >> dtype >> dims >> file;
    if (name_of_case != wanted) continue;
    vonnx::Shape shape;
    std::istringstream dim_list(dims);
    for (std::string d; dims != "-" && std::getline(dim_list, d, ',');) shape.push_back(std::stoll(d));
    std::ifstream data(folder / file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    const auto type = dtype == "float32" ? vonnx::ElementType::Float
                      : dtype == "int32"   ? vonnx::ElementType::Int32
                      : dtype == "bool"    ? vonnx::ElementType::Bool
                                           : vonnx::ElementType::Int64;
    vonnx::Tensor tensor = vonnx::Tensor::uninitialized(type, shape);
    EXPECT_EQ(bytes.size(), tensor.byte_size()) << file;
    std::memcpy(tensor.mutable_raw(), bytes.data(), std::min(bytes.size(), tensor.byte_size()));
    if (role == "input") {
      saved.inputs.push_back({name, std::move(tensor)});
    } else if (type == vonnx::ElementType::Float) {
      const auto v = tensor.values<float>();
      saved.outputs[name] = {shape, std::vector<float>(v.begin(), v.end())};
    } else {
      const auto v = tensor.values<std::int64_t>();
      saved.outputs[name] = {shape, std::vector<float>(v.begin(), v.end())};
    }
  }
  return saved;
}

// Every value within 1e-4 of PyTorch's, relative to the largest magnitude.
void expect_values_match(std::span<const float> got, std::span<const float> expected) {
  ASSERT_EQ(got.size(), expected.size());
  float largest = 0;
  for (float v : expected) largest = std::max(largest, std::fabs(v));
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-4f * std::max(largest, 1.0f)) << "at " << i;
}

// Every saved output within 1e-4 of PyTorch's, relative to the largest magnitude.
void expect_saved_outputs(const vonnx::RunOutputs& outputs, const SavedCase& saved) {
  ASSERT_FALSE(saved.outputs.empty());
  for (const auto& [name, expected] : saved.outputs) {
    SCOPED_TRACE(name);
    auto got = output_floats(outputs, name);
    if (!got) {
      auto ints = output_ints(outputs, name);
      ASSERT_TRUE(ints.has_value()) << ints.error().message();
      got = OutputArray<float>{ints->shape, std::vector<float>(ints->values.begin(), ints->values.end())};
    }
    ASSERT_EQ(got->shape, expected.shape);
    expect_values_match(got->values, expected.values);
  }
}

// The session run on the saved inputs, its outputs as above.
void expect_outputs_match(vonnx::Session& session, const SavedCase& saved) {
  auto outputs = run_session(session, saved.inputs);
  ASSERT_TRUE(outputs.has_value()) << outputs.error().message();
  expect_saved_outputs(*outputs, saved);
}

// "<mark><id>" words of greedy.txt's ids, as the families' text gives them.
std::string greedy_words(const std::filesystem::path& folder, const std::string& mark) {
  std::ifstream greedy(folder / "greedy.txt");
  std::string words;
  for (int id; greedy >> id;) words += (words.empty() ? "" : " ") + mark + std::to_string(id);
  return words;
}

std::vector<std::uint64_t> collapsed_argmax(const OutputArray<float>& scores, std::uint64_t blank) {
  const auto view = LogitsView::row_major(scores.values.data(), static_cast<std::size_t>(scores.shape[0]),
                                          static_cast<std::size_t>(scores.shape[1]), static_cast<std::size_t>(scores.shape[2]));
  const auto decoded = ctc_greedy_decode(view, view.shape[1], blank);
  return decoded.empty() ? std::vector<std::uint64_t>{} : decoded.front().tokens;
}

TEST(NumericTest, TheCtcFamiliesScoreAsPyTorchDoes) {
  struct Case {
    std::string family;
    std::string model_file;
    std::string scores;
    std::uint64_t blank;
  } cases[] = {{"sense_voice", "model.onnx", "logits", 0}, {"gigaam", "model.onnx", "log_probs", 34}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const auto folder = numeric_folder(c.family);
    auto session = build_session(folder / c.model_file);
    ASSERT_TRUE(session.has_value()) << session.error().message();
    const auto saved = read_case(folder, "run");
    expect_outputs_match(*session, saved);
    auto outputs = run_session(*session, saved.inputs);
    ASSERT_TRUE(outputs.has_value());
    auto ours = output_floats(*outputs, c.scores);
    ASSERT_TRUE(ours.has_value());
    const auto expected_ids = collapsed_argmax(saved.outputs.at(c.scores), c.blank);
    EXPECT_FALSE(expected_ids.empty());
    EXPECT_EQ(collapsed_argmax(*ours, c.blank), expected_ids);
  }
  // The families load these folders as they are.
  EXPECT_TRUE(SenseVoiceOnnx::load(numeric_folder("sense_voice")).has_value());
  EXPECT_TRUE(GigaamOnnx::load(numeric_folder("gigaam")).has_value());
}

TEST(NumericTest, ParakeetEncoderJointAndGreedyDecodingMatchPyTorch) {
  const auto folder = numeric_folder("parakeet");
  for (const auto& [file, name] : {std::pair{"encoder-model.onnx", "encoder"}, std::pair{"decoder_joint-model.onnx", "joint"}}) {
    SCOPED_TRACE(name);
    auto session = build_session(folder / file);
    ASSERT_TRUE(session.has_value()) << session.error().message();
    expect_outputs_match(*session, read_case(folder, name));
  }

  auto model = ParakeetOnnx::load(folder);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  const auto encoder = read_case(folder, "encoder");
  const vonnx::Tensor& features = encoder.inputs.at(0).value;
  const auto flat = features.reshaped({1, features.size()});
  auto results = model->recognize(flat, vonnx::Tensor::from(std::vector<std::int64_t>{features.size()}, {1}));
  ASSERT_TRUE(results.has_value()) << results.error().message();
  ASSERT_EQ(results->size(), 1u);
  std::ifstream greedy(folder / "greedy.txt");
  std::vector<std::string> expected;
  for (int id; greedy >> id;) expected.push_back(" k" + std::to_string(id));
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(results->front().tokens, expected);
}

TEST(NumericTest, MoonshineEncoderAndEveryCachedDecoderStepMatchPyTorch) {
  const auto folder = numeric_folder("moonshine");
  {
    auto encoder = build_session(folder / "encoder_model.onnx");
    ASSERT_TRUE(encoder.has_value()) << encoder.error().message();
    expect_outputs_match(*encoder, read_case(folder, "encoder"));
  }
  // The merged decoder on the inputs PyTorch's loop fed it: the first step without the cache, the
  // others with the cache of the steps before.
  auto decoder = build_session(folder / "decoder_model_merged.onnx");
  ASSERT_TRUE(decoder.has_value()) << decoder.error().message();
  for (int step = 0; step < 6; ++step) {
    SCOPED_TRACE(step);
    expect_outputs_match(*decoder, read_case(folder, "step" + std::to_string(step)));
  }

  auto model = MoonshineOnnx::load(folder);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  const auto samples = read_case(folder, "encoder").inputs.at(0).value;
  auto result = model->transcribe(samples.values<float>());
  ASSERT_TRUE(result.has_value()) << result.error().message();
  std::ifstream greedy(folder / "greedy.txt");
  std::string expected;
  for (int id; greedy >> id;) expected += (expected.empty() ? "m" : " m") + std::to_string(id);
  EXPECT_EQ(expected.size() > 0, true);
  EXPECT_EQ(result->text, expected);
}

TEST(NumericTest, StreamingMoonshineChunksComponentsAndDecoderStepsMatchPyTorch) {
  const auto folder = numeric_folder("moonshine_streaming");
  auto model = MoonshineStreamingOnnx::load(folder, Quantization::None);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  EXPECT_EQ(model->config().max_seq_len, 10u);

  // The recording fed chunk by chunk, the front end's state carried by the model.
  const auto frontend = read_case(folder, "frontend");
  const auto samples = frontend.inputs.at(0).value.values<float>();
  StreamingRunState state = model->new_run_state();
  for (std::size_t at = 0; at < samples.size(); at += kStreamingChunk) {
    auto done = model->run_frontend_chunk(state, samples.subspan(at, std::min(kStreamingChunk, samples.size() - at)));
    ASSERT_TRUE(done.has_value()) << done.error().message();
  }
  const auto& features = frontend.outputs.at("features");
  EXPECT_EQ(state.feature_frames, features.shape[1]);
  expect_values_match(state.features, features.values);

  // Each component on the inputs PyTorch's run gave it; the decoder at each of its ten steps.
  std::vector<std::string> cases{"encoder", "adapter", "cross_kv"};
  for (int step = 0; step < 10; ++step) cases.push_back("step" + std::to_string(step));
  for (const auto& name : cases) {
    SCOPED_TRACE(name);
    const std::string file = name.starts_with("step") ? "decoder_kv.onnx" : name + ".onnx";
    auto session = build_session(folder / file);
    ASSERT_TRUE(session.has_value()) << session.error().message();
    expect_outputs_match(*session, read_case(folder, name));
  }

  // The whole run chooses PyTorch's arg-max ids (ten: the configuration's limit).
  std::ifstream greedy(folder / "greedy.txt");
  std::vector<std::int64_t> expected;
  for (std::int64_t id; greedy >> id;) expected.push_back(id);
  ASSERT_EQ(expected.size(), 10u);
  for (int step = 0; step < 10; ++step) {
    const auto saved = read_case(folder, "step" + std::to_string(step));
    EXPECT_EQ(greedy_argmax(saved.outputs.at("logits").values), expected[static_cast<std::size_t>(step)]) << step;
  }
  auto tokens = model->step(samples);
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message();
  EXPECT_EQ(*tokens, expected);
  std::string text;
  for (const std::int64_t id : expected) text += (text.empty() ? "s" : " s") + std::to_string(id);
  auto result = model->transcribe(samples);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, text);
}

TEST(NumericTest, CanaryStagesAndEveryDecoderStepMatchPyTorch) {
  const auto folder = numeric_folder("canary");
  for (const auto& [file, name] : {std::pair{"nemo128.onnx", "preprocessor"}, std::pair{"encoder-model.onnx", "encoder"}}) {
    SCOPED_TRACE(name);
    auto session = build_session(folder / file);
    ASSERT_TRUE(session.has_value()) << session.error().message();
    expect_outputs_match(*session, read_case(folder, name));
  }
  // The decoder on the inputs of PyTorch's loop: the whole prompt over an empty cache, then one
  // token a step over the cache the step before returned.
  auto decoder = build_session(folder / "decoder-model.onnx");
  ASSERT_TRUE(decoder.has_value()) << decoder.error().message();
  for (int step = 0; step < 6; ++step) {
    SCOPED_TRACE(step);
    expect_outputs_match(*decoder, read_case(folder, "step" + std::to_string(step)));
  }

  auto model = CanaryOnnx::load(folder);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  const auto samples = read_case(folder, "preprocessor").inputs.at(0).value;
  CanaryTask task;
  task.max_tokens = 9 + 6;  // the prompt and six steps, as PyTorch ran
  auto result = model->transcribe(samples.values<float>(), task);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const std::string expected = greedy_words(folder, "w");
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(result->text, expected);
}

TEST(NumericTest, CohereEncoderAndEveryStepOverTheFixedCachesMatchPyTorch) {
  const auto folder = numeric_folder("cohere");
  auto encoder = build_session(folder / "onnx" / "encoder_model.int8.onnx");
  ASSERT_TRUE(encoder.has_value()) << encoder.error().message();
  const auto encoded_case = read_case(folder, "encoder");
  auto encoded = run_session(*encoder, encoded_case.inputs);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
  expect_saved_outputs(*encoded, encoded_case);

  // Each step's caches are the step before's outputs as the executor gave them; the tokens fed
  // and the offset are PyTorch's.
  auto decoder = build_session(folder / "onnx" / "decoder_model_merged.int8.onnx");
  ASSERT_TRUE(decoder.has_value()) << decoder.error().message();
  const vonnx::Shape cache_shape{8, 1, 8, 1024, 128};
  vonnx::Tensor self_k = vonnx::Tensor::zeros(vonnx::ElementType::Float, cache_shape);
  vonnx::Tensor self_v = vonnx::Tensor::zeros(vonnx::ElementType::Float, cache_shape);
  std::int64_t offset = 0;
  for (int step = 0; step < 7; ++step) {  // six words, then the end
    SCOPED_TRACE(step);
    const auto saved = read_case(folder, "step" + std::to_string(step));
    ASSERT_EQ(saved.inputs.size(), 1u);
    const vonnx::Tensor& tokens = saved.inputs.front().value;
    const vonnx::NamedTensor inputs[] = {{"tokens", tokens},
                                         {"in_n_layer_self_k_cache", self_k},
                                         {"in_n_layer_self_v_cache", self_v},
                                         {"n_layer_cross_k", *encoded->find("n_layer_cross_k")},
                                         {"n_layer_cross_v", *encoded->find("n_layer_cross_v")},
                                         {"offset", vonnx::Tensor::scalar<std::int64_t>(offset)}};
    auto outputs = run_session(*decoder, inputs);
    ASSERT_TRUE(outputs.has_value()) << outputs.error().message();
    expect_saved_outputs(*outputs, saved);
    ASSERT_EQ(outputs->find("out_n_layer_self_k_cache")->shape(), cache_shape);
    self_k = *outputs->find("out_n_layer_self_k_cache");
    self_v = *outputs->find("out_n_layer_self_v_cache");
    offset += tokens.size();
  }

  auto model = CohereOnnx::load(folder);
  ASSERT_TRUE(model.has_value()) << model.error().message();
  auto result = model->transcribe(encoded_case.inputs.at(0).value.values<float>(), std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const std::string expected = greedy_words(folder, "c");
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(result->text, expected);
}

}  // namespace
}  // namespace onnx_speech
