// The streaming Moonshine speech model: five components ("frontend", "encoder", "adapter",
// "cross_kv", "decoder_kv"), "streaming_config.json" and the token list "tokenizer.bin". A run
// feeds the recording through the front end in 1,280-sample chunks carrying its state, encodes all
// frames at once, turns them into decoder memory and its cross-attention keys and values, and
// decodes greedily one token a step over a growing self-attention cache. Text only. The loaded
// model is only read; one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

// The values of "streaming_config.json".
struct StreamingConfig {
  std::uint64_t encoder_dim = 0;       // values per feature frame and per encoded frame
  std::uint64_t decoder_dim = 0;       // values per memory row
  std::uint64_t depth = 0;             // decoder layers of the caches
  std::uint64_t nheads = 0;            // attention heads of the caches
  std::uint64_t head_dim = 0;          // values per head of the caches
  std::uint64_t vocab_size = 0;        // scores per decoder step that take part in the choice
  std::uint64_t bos_id = 0;            // the first decoder input
  std::uint64_t eos_id = 0;            // the token that ends decoding
  std::uint64_t frame_len = 0;         // kept, not used by the run
  std::uint64_t total_lookahead = 0;   // kept, not used by the run
  std::uint64_t d_model_frontend = 0;  // channels of the front end's first convolution state
  std::uint64_t c1 = 0;                // channels of the front end's second convolution state
  std::uint64_t c2 = 0;                // kept, not used by the run
  std::uint64_t max_seq_len = 0;       // upper bound on decoded tokens (448 when the file gives 0)
};

// Samples the front end keeps back between chunks, and samples a chunk.
inline constexpr std::size_t kStreamingSampleBuffer = 79;
inline constexpr std::size_t kStreamingChunk = 1280;

// The working state of one run, made fresh by every call. The caches are laid out
// [depth, 1, nheads, positions, head_dim]; `sample_len` and `frame_count` belong to the front end
// model and are carried without interpretation.
struct StreamingRunState {
  std::vector<float> sample_buffer;  // always kStreamingSampleBuffer values
  std::vector<float> conv1_buffer;   // d_model_frontend × 4 values
  std::vector<float> conv2_buffer;   // c1 × 4 values
  std::vector<float> features;       // feature_frames rows, in time order
  std::vector<float> memory;         // memory_frames rows of decoder_dim values
  vonnx::Tensor k_self, v_self;      // self_len positions
  vonnx::Tensor k_cross, v_cross;    // cross_len positions
  std::int64_t sample_len = 0;
  std::int64_t frame_count = 0;
  std::int64_t feature_frames = 0;
  std::int64_t memory_frames = 0;
  std::int64_t self_len = 0;
  std::int64_t cross_len = 0;
};

// "tokenizer.bin": records without header or count, record i being token i: a length (one byte
// below 128; else two, b1 × 128 + b0 − 128) and that many bytes. A record cut off by the end of the
// file is dropped with everything after it; no complete record is Config "No tokens found in
// tokenizer.bin".
OnnxResult<std::vector<std::string>> load_streaming_tokens(const std::filesystem::path& dir);

// The session of component `name`: the first of "{name}.ort", "{name}.onnx" (None), or of
// "{name}.{label}.ort", "{name}.ort", "{name}.{label}.onnx", "{name}.onnx" (label fp16, int8 or
// int4) that exists; ModelNotFound with the first candidate when none does. The executor reads
// ONNX files only: a chosen ".ort" file is Inference "unsupported model format: .ort file {path}".
OnnxResult<vonnx::Session> load_streaming_component(const std::filesystem::path& dir, Quantization quantization,
                                                    std::string_view name);

// min(max_seq_len, ceil(seconds × 6.5)) in 32-bit floats.
std::uint64_t streaming_max_tokens(std::size_t sample_count, std::uint64_t max_seq_len);

// The text of kept pieces: empty pieces and pieces of three or more bytes from "<" to ">" left
// out, the rest joined, decoded as UTF-8 (U+FFFD for invalid sequences), every "▁" made a space and
// Unicode white space trimmed at both ends.
std::string streaming_pieces_to_text(std::span<const std::string> pieces);

class MoonshineStreamingOnnx {
 public:
  // Reads the configuration first (a failure there opens no component), then the five components
  // in order, then the token list. Every precision is accepted; the transcription manager passes None.
  static OnnxResult<MoonshineStreamingOnnx> load(const std::filesystem::path& dir, Quantization quantization);

  // The text of the recording; empty audio, or audio that gives no feature frame, gives "".
  OnnxResult<TranscriptionResult> transcribe(std::span<const float> samples);
  // The chosen token ids of the recording (end token and guard stop excluded).
  OnnxResult<std::vector<std::int64_t>> step(std::span<const float> samples);

  // The run's parts, in order, on a state from new_run_state(); any failure ends the run.
  StreamingRunState new_run_state() const;
  // One front end step: its new frames appended, its state carried.
  OnnxResult<void> run_frontend_chunk(StreamingRunState& state, std::span<const float> chunk);
  // The encoder and the adapter over all feature frames (at least one): the memory rows.
  OnnxResult<void> encode_features(StreamingRunState& state);
  // The cross-attention keys and values of the whole memory.
  OnnxResult<void> cross_kv(StreamingRunState& state);
  // Greedy decoding from bos_id within the budget of `sample_count` samples.
  OnnxResult<std::vector<std::int64_t>> decode_streaming_tokens(StreamingRunState& state, std::size_t sample_count);

  // The pieces of the ids that name a token, in order.
  std::vector<std::string> token_pieces(std::span<const std::int64_t> ids) const;
  // streaming_pieces_to_text of token_pieces.
  std::string streaming_tokens_to_text(std::span<const std::int64_t> ids) const;

  const StreamingConfig& config() const { return config_; }
  const std::vector<std::string>& tokens() const { return tokens_; }

 private:
  MoonshineStreamingOnnx(std::vector<vonnx::Session> sessions, std::vector<std::string> tokens, const StreamingConfig& config);

  vonnx::Session frontend_;
  vonnx::Session encoder_;
  vonnx::Session adapter_;
  vonnx::Session cross_kv_;
  vonnx::Session decoder_kv_;
  std::vector<std::string> tokens_;
  StreamingConfig config_;
};

}  // namespace onnx_speech
