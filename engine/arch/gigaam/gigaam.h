// The gigaam family: a conformer encoder with rotary self-attention over log-mel features of its
// own front end (the file's window and filterbank, subsampling by 4 to 40 ms frames) and one of
// two heads evaluated on the host: a per-frame classifier collapsed greedily (CTC) or an LSTM
// prediction network with a joint network decoded greedily (RNN-T).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "conformer.h"
#include "gguf_kv.h"
#include "tensor/graph.h"
#include "tokenizer.h"

namespace transcribe::gigaam {

TRANSCRIBE_ROW_ENTRY_POINTS;

enum class HeadKind { Ctc, Rnnt };

struct GigaamHparams {
  HeadKind head = HeadKind::Rnnt;
  int32_t n_layers = 0, d_model = 0, n_heads = 0, d_ff = 0, conv_kernel = 0;
  int32_t subsampling_factor = 0, subs_kernel_size = 0, pos_emb_max_len = 0, feat_in = 0;
  std::string self_attention_model, conv_norm_type;
  int32_t pred_hidden = 0, pred_layers = 0, pred_vocab = 0, joint_hidden = 0, joint_classes = 0;
  std::string joint_activation;
  int32_t head_feat_in = 0, head_classes = 0;
  std::string frontend_type;
  int32_t num_mels = 0, sample_rate = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize;
  float dither = 0.0f, pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;
  bool center = false;
  std::string mel_norm;
  float log_clamp_min = 1e-9f, log_clamp_max = 1e9f;

  // The classes of the head (the last is the blank).
  int32_t n_classes() const { return head == HeadKind::Ctc ? head_classes : joint_classes; }
};

// The 34 tensors of one block; `w` holds them in the core's conformer layout.
using GigaamLayerWeights = ConformerLayerWeights;

struct GigaamLstmLayer {
  vt::Tensor *wx = nullptr, *wh = nullptr, *bias = nullptr;
};

struct GigaamWeights {
  vt::Tensor *mel_filterbank = nullptr, *window = nullptr;
  vt::Tensor *conv0_w = nullptr, *conv0_b = nullptr, *conv2_w = nullptr, *conv2_b = nullptr;
  std::vector<GigaamLayerWeights> blocks;
  vt::Tensor *ctc_w = nullptr, *ctc_b = nullptr;
  vt::Tensor* embed = nullptr;
  std::vector<GigaamLstmLayer> lstm;
  vt::Tensor *joint_enc_w = nullptr, *joint_enc_b = nullptr, *joint_pred_w = nullptr, *joint_pred_b = nullptr,
             *joint_out_w = nullptr, *joint_out_b = nullptr;
};

// Row-major host copies of the head's weights.
struct GigaamHostDecoder {
  std::vector<float> ctc_w, ctc_b;
  std::vector<float> embed;
  std::vector<std::vector<float>> wx, wh, lstm_b;
  std::vector<float> enc_w, enc_b, pred_w, pred_b, out_w, out_b;
};

struct GigaamFrontend {
  int32_t n_bins = 0, n_mels = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::vector<float> window;      // win_length values
  std::vector<float> filterbank;  // n_mels rows of n_bins
};

class GigaamModel : public ArchModel {
 public:
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  GigaamHparams hparams;
  GigaamWeights weights;
  GigaamFrontend frontend;
  GigaamHostDecoder host;
};

class GigaamSession : public ArchSession {
 public:
  explicit GigaamSession(GigaamModel* m) : ArchSession(m) {}
  GigaamModel& gmodel() const { return *static_cast<GigaamModel*>(model); }

  std::vector<float> mel;
  std::vector<float> encoded;
};

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, GigaamHparams& hp);
void set_capabilities(GigaamModel& m);
transcribe_status load_tensors(const vt::Context* ctx, const GigaamHparams& hp, GigaamWeights& w);
transcribe_status load_decoder_host_weights(const GigaamWeights& w, const GigaamHparams& hp, GigaamHostDecoder& host);
// The tensor's values as floats (dequantised); empty for an absent tensor or a type without a conversion.
void tensor_to_host_f32(const vt::Tensor* t, std::vector<float>& out);
void init_frontend(GigaamFrontend& fe, const GigaamHparams& hp, const GigaamWeights& w);

// Front end (frontend.cpp).
// Complex spectrum of N reals: `frame` needs N floats of scratch after its N inputs, `out` 4N
// complex values stored as (re, im) pairs.
void fft(float* frame, int32_t N, float* out);
transcribe_status compute_log_mel(const GigaamFrontend& fe, const float* samples, int32_t n_samples,
                                  std::vector<float>& out, int32_t& out_n_frames);
// Encoder frames of `n` mel frames: two stride-2 convolutions.
inline int32_t encoded_length(int32_t n) { return (((n - 1) / 2 + 1) - 1) / 2 + 1; }

// Encoder (encoder.cpp).
struct GigaamEncoderOutputs {
  vt::Tensor* mel_in = nullptr;
  vt::Tensor *mask_s1 = nullptr, *mask_s2 = nullptr;
  vt::Tensor* subsample_out = nullptr;
  vt::Tensor *attn_pad_mask = nullptr, *conv_pad_mask = nullptr;
  vt::Tensor* positions = nullptr;
  vt::Tensor *block0_after_attn = nullptr, *block0_after_conv = nullptr, *block0_out = nullptr;
  vt::Tensor *mid_out = nullptr, *last_out = nullptr;
  vt::Tensor* encoded = nullptr;
  vt::Tensor* out = nullptr;
  int32_t mid_index = -1, last_index = -1;
  bool flash = false;
  vt::Graph* graph = nullptr;
};

GigaamEncoderOutputs build_encoder_graph(vt::Context* ctx, const GigaamWeights& w, const GigaamHparams& hp, int32_t T,
                                         const char* backend_name, int32_t B, bool padded);
void fill_subsample_mask(int32_t batch_size, const std::vector<int>& frame_counts, vt::Tensor* mask, int stage);

// Decoding (decode.cpp).
transcribe_status decode_ctc_greedy(const GigaamHostDecoder& host, const GigaamHparams& hp, const float* frames,
                                    int32_t T, std::vector<int32_t>& ids, std::vector<int32_t>& at);
transcribe_status decode_rnnt_greedy(const GigaamHostDecoder& host, const GigaamHparams& hp, const float* frames,
                                     int32_t T, int32_t max_symbols, std::vector<int32_t>& ids,
                                     std::vector<int32_t>& at);
transcribe_status decode_encoded(GigaamSession& s, const GigaamModel& m, const float* frames, int32_t T, int32_t D,
                                 int32_t index);
// The session's result from decoded ids: the text with one leading blank removed, a token per id
// at 40 ms per encoder frame.
void store_result(GigaamSession& s, const Tokenizer& tok, const std::vector<int32_t>& ids,
                  const std::vector<int32_t>& at);

// Runs (run.cpp).
transcribe_status run_batch_encode(GigaamSession& s, const GigaamModel& m, const std::vector<std::vector<float>>& feats,
                                   const std::vector<int>& frames, int32_t n_mels, int32_t T, int64_t feature_us);

}  // namespace transcribe::gigaam
