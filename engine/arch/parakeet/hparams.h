// Parakeet hyper-parameters: the record every parakeet stage reads, filled from the model file's
// "stt.parakeet." and "stt.frontend." keys with every check the loader makes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gguf_kv.h"
#include "transcribe.h"

namespace transcribe::parakeet {

enum class ParakeetHeadKind : int32_t { Tdt = 0, Rnnt = 1, Ctc = 2 };
enum class AttContextStyle : int32_t { Regular = 0, ChunkedLimited = 1, ChunkedLimitedWithRc = 2 };
enum class ConvNormType : int32_t { BatchNorm = 0, LayerNorm = 1 };

struct ParakeetHParams {
  ParakeetHeadKind head_kind = ParakeetHeadKind::Tdt;
  int32_t n_layers = 0, d_model = 0, n_heads = 0, d_ff = 0, conv_kernel = 0;
  int32_t subsampling_factor = 0, subsampling_channels = 0;
  int32_t pos_emb_max_len = 0;  // stored; nothing reads it
  bool use_bias = false;
  bool xscaling = false;
  int32_t att_context_left = -1, att_context_right = -1;
  std::vector<std::pair<int32_t, int32_t>> att_context_size_choices;
  std::vector<int32_t> att_chunk_left_choices, att_chunk_chunk_choices, att_chunk_right_choices;
  AttContextStyle att_context_style = AttContextStyle::Regular;
  int32_t conv_context_left = -1, conv_context_right = -1;
  ConvNormType conv_norm_type = ConvNormType::BatchNorm;
  int32_t pre_encode_cache_size = 0, drop_extra_pre_encoded = 0, sampling_frames_first = 0;
  int32_t pred_hidden = 0, pred_layers = 0, pred_vocab = 0;
  int32_t joint_hidden = 0, joint_extra_outputs = 0;
  std::string joint_activation;
  std::vector<int32_t> tdt_durations;
  int32_t max_symbols = 10;
  std::string frontend_type, window, normalize;
  int32_t num_mels = 0, sample_rate = 0, n_fft = 0, win_length = 0, hop_length = 0;
  float dither = 0.0f, pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;
  int32_t ctc_outputs = 0;  // written by bind_tensors for CTC models
  bool has_prompt = false;
  int32_t num_prompts = 0, prompt_hidden = 0;
  std::string prompt_field, prompt_activation;
  std::vector<std::string> prompt_locales;
  std::vector<int32_t> prompt_indices;
  int32_t prompt_auto_id = -1;
};

// Reads and checks every key: 1 for a null handle, 4 on any failure (logged), 0 otherwise.
transcribe_status load_hparams(const GgufFile* gguf, ParakeetHParams& hp);

// The prompt id for a language name (exact, case-sensitive), the automatic id for none, or -1.
int32_t prompt_id_for_language(const ParakeetHParams& hp, const char* language);

// Milliseconds of one encoder frame: subsampling × 1000 × hop / sample rate.
double ms_per_frame(const ParakeetHParams& hp);

}  // namespace transcribe::parakeet
