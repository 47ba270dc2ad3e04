// Whisper models in the older single-file format: a fixed header of sizes, the mel filterbank,
// the raw-byte vocabulary and a list of tensors under the checkpoint's own names. The parse reads
// the directory in one forward pass that skips the data; the load maps the names onto the
// canonical catalogue and streams the data slot by slot.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tensor/tensor.h"
#include "transcribe.h"

namespace transcribe::whisper {

inline constexpr uint32_t kLegacyMagic = 0x67676d6c;

struct LegacyTensorRecord {
  std::string name;
  uint32_t ttype = 0;
  uint32_t n_dims = 0;
  int64_t ne[4] = {1, 1, 1, 1};
  uint64_t offset = 0;  // file position of the data
  uint64_t nbytes = 0;
};

struct LegacyWhisperFile {
  std::string path;
  int32_t n_vocab = 0, n_audio_ctx = 0, n_audio_state = 0, n_audio_head = 0, n_audio_layer = 0;
  int32_t n_text_ctx = 0, n_text_state = 0, n_text_head = 0, n_text_layer = 0, n_mels = 0, ftype = 0;
  bool multilingual = false;
  int32_t n_languages = 0;
  int32_t n_mel = 0, n_fft = 0;
  std::vector<float> filterbank;  // n_mel rows of n_fft values
  std::vector<std::string> vocab;
  std::vector<LegacyTensorRecord> tensor_records;
};

// One weight to read: the destination, the data's file position and its byte count.
struct TensorStreamSlot {
  vt::Tensor* dst = nullptr;
  uint64_t offset = 0;
  uint64_t nbytes = 0;
};

// What the name mapping works on during one load.
struct LegacyMapping {
  vt::Context* ctx = nullptr;
  std::unordered_map<std::string, const LegacyTensorRecord*> records;
  std::unordered_set<std::string> mapped;
  std::vector<TensorStreamSlot> slots;
};

// 0; 1 null path; 3 no such file; 5 an unknown geometry; 4 (logged) any other defect.
transcribe_status parse_legacy_whisper(const char* path, LegacyWhisperFile& out);

// The header test: layer counts, mel count, vocabulary size, widths and heads, contexts, weight type.
bool is_known_whisper_geometry(const LegacyWhisperFile& header);

// The model's variant name from the layer and mel counts, ".en" added for English-only files.
std::string legacy_variant(const LegacyWhisperFile& header);

// Bytes of a tensor of type `ttype` and four sizes; 0 when the count is no whole number of
// blocks, the type is unknown or the size does not fit 64 bits.
uint64_t legacy_tensor_nbytes(uint32_t ttype, const int64_t ne[4]);

// Creates the canonical tensor for one legacy record and queues its data: 0 or 4 (logged).
transcribe_status map_legacy_tensor(LegacyMapping& m, const char* legacy_name, const char* canonical_name,
                                    bool flatten);
// The same for one block: both names are formats of the block index.
transcribe_status map_legacy_block_tensor(LegacyMapping& m, const char* legacy_format, const char* canonical_format,
                                          int block);

// Reads every slot's bytes from the file into its tensor: 0 or 4 (logged under `name`).
transcribe_status stream_tensor_data(const char* path, const std::vector<TensorStreamSlot>& slots, const char* name);

// w[i] = 0.5 (1 - cos(2 pi i / n)), in double precision.
std::vector<float> periodic_hann(int n);

}  // namespace transcribe::whisper
