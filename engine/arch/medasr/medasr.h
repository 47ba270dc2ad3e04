// The medasr family: a conformer CTC model. Log-mel features pass a subsampling front (a dense
// layer, two stride-2 convolutions without padding, a dense layer: 40 ms frames at 10 ms hops),
// conformer blocks with weighted residuals, rotary self-attention and a batch norm folded at
// load, and a linear CTC head decoded greedily on the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "gguf_kv.h"
#include "mel.h"
#include "tensor/graph.h"
#include "tokenizer.h"

namespace transcribe::medasr {

// The row's entry points; its session_init slot is init_context.
::transcribe::row::Load load;
::transcribe::row::SessionInit init_context;
::transcribe::row::Run run;
::transcribe::row::RunBatch run_batch;

struct MedAsrFrontendParams {
  std::string type;
  int32_t sample_rate = 0, num_mels = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize, pad_mode, mel_norm;
  float log_clamp_min = 0.0f, mel_lower_hz = 0.0f, mel_upper_hz = 0.0f;
};

struct MedAsrParams {
  int32_t n_layers = 0, hidden = 0, n_heads = 0, n_kv_heads = 0, head_dim = 0, intermediate = 0;
  std::string hidden_act;
  int32_t conv_kernel = 0;
  float conv_residual_w0 = 1.0f, conv_residual_w1 = 1.0f, ff_residual_w0 = 1.0f, ff_residual_w1 = 1.0f;
  float layer_norm_eps = 1e-5f;
  int32_t max_pos_emb = 0;
  float batch_norm_momentum = 0.0f, rope_theta = 10000.0f;
  std::string rope_type;
  int32_t num_mel_bins = 0, sub_kernel = 0, sub_stride = 0, sub_channels = 0, sub_n_layers = 0;
  int32_t ctc_vocab_size = 0, ctc_blank_id = 0;
  MedAsrFrontendParams fe;
};

struct MedAsrBlockWeights {
  vt::Tensor *norm_ff1 = nullptr, *norm_attn = nullptr, *norm_conv = nullptr, *norm_ff2 = nullptr,
             *norm_post = nullptr;
  vt::Tensor *ff1_up = nullptr, *ff1_down = nullptr, *ff2_up = nullptr, *ff2_down = nullptr;
  vt::Tensor *attn_q = nullptr, *attn_k = nullptr, *attn_v = nullptr, *attn_o = nullptr;
  vt::Tensor *conv_pointwise1 = nullptr, *conv_depthwise = nullptr, *conv_pointwise2 = nullptr;
  vt::Tensor *bn_weight = nullptr, *bn_bias = nullptr, *bn_mean = nullptr, *bn_var = nullptr;
};

struct MedAsrWeights {
  vt::Tensor *mel_filterbank = nullptr, *window = nullptr;
  vt::Tensor *dense_0_w = nullptr, *dense_0_b = nullptr, *conv_0_w = nullptr, *conv_0_b = nullptr;
  vt::Tensor *conv_1_w = nullptr, *conv_1_b = nullptr, *dense_1_w = nullptr, *dense_1_b = nullptr;
  std::vector<MedAsrBlockWeights> blocks;
  vt::Tensor* out_norm = nullptr;
  vt::Tensor *ctc_w = nullptr, *ctc_b = nullptr;
};

// One block's batch-norm tensors as the file stores them; owned by the load in progress.
struct RawBatchNorm {
  vt::Tensor *weight = nullptr, *bias = nullptr, *mean = nullptr, *var = nullptr;
};

class MedAsrModel : public ArchModel {
 public:
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  MedAsrParams params;
  MedAsrWeights weights;
  // Per block: the folded batch norm, H values each, handed to every graph as inputs.
  std::vector<std::vector<float>> bn_scale, bn_shift;
  std::optional<FrontendConfig> frontend_config;
  std::optional<MelFrontend> frontend;
};

class MedAsrSession : public ArchSession {
 public:
  explicit MedAsrSession(MedAsrModel* m) : ArchSession(m) {}
  const MedAsrModel& mmodel() const { return *static_cast<const MedAsrModel*>(model); }

  vt::Tensor* ctc_logits = nullptr;  // "enc.ctc_logits.raw" of the last single run
  std::vector<float> features;       // frame-major, num_mels per frame
  std::vector<float> enc_out;        // host copy of the encoder output (debug dumps only)
  std::vector<float> logits;         // Vc per encoder frame, utterance by utterance
};

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, MedAsrParams& p);
transcribe_status bind_tensors(const vt::Context* ctx, const MedAsrParams& p, MedAsrWeights& w,
                               std::vector<RawBatchNorm>& raw_bn);
// scale = weight / sqrt(var + 1e-5), shift = bias − mean · scale, per block and channel.
transcribe_status fuse_batch_norm(const MedAsrParams& p, std::vector<RawBatchNorm>& raw_bn, MedAsrModel& m);
int64_t ms_per_encoder_frame(const MedAsrParams& p);
int64_t max_audio_ms(const MedAsrParams& p);

// Encoder frames of `frames` feature frames: two unpadded convolutions of stride 2.
int32_t encoder_frames(int32_t frames, int32_t kernel);

// The encoder graph (encoder.cpp).
struct MedAsrGraph {
  vt::Tensor* mel_in = nullptr;
  vt::Tensor* subsampling_out = nullptr;
  vt::Tensor* positions = nullptr;
  vt::Tensor *attn_pad_mask = nullptr, *conv_pad_mask = nullptr;
  std::vector<vt::Tensor*> bn_scale, bn_shift;
  vt::Tensor *post_ff1 = nullptr, *post_attn = nullptr, *post_conv = nullptr, *post_ff2 = nullptr;
  std::vector<vt::Tensor*> block_out;
  vt::Tensor* out_norm = nullptr;
  vt::Tensor *ctc_logits_raw = nullptr, *ctc_logits = nullptr;
  bool flash = false;
  vt::Graph* graph = nullptr;
};

MedAsrGraph build_encoder_graph(vt::Context* ctx, const MedAsrWeights& w, const MedAsrParams& p, int32_t T,
                                const char* backend_name, int32_t N, bool lengths_differ);

// Decoding (decode.cpp).
struct CtcPath {
  std::vector<int32_t> ids;
  std::vector<int32_t> frames;
};

// Greedy CTC over T_enc rows of Vc logits: the first best class per frame; a blank resets the
// previous class; classes 1–3 are never emitted but count as the previous class.
CtcPath ctc_greedy_collapse(const float* logits, int32_t vocab, int32_t t_enc, int32_t blank_id);

// The session's result from `t_enc` frames of logits.
transcribe_status decode_utterance(MedAsrSession& s, const float* logits, int32_t t_enc);

}  // namespace transcribe::medasr
