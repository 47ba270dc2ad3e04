// Writing whisper models in the older single-file format: the header of hyper-parameters, the
// mel filterbank, the text pieces as raw bytes, then tensor records under the checkpoint's own
// names. Shared by the hub converter and the test fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tensor/types.h"

namespace transcribe::convert {

// The header values in file order: n_vocab, n_audio_ctx, n_audio_state, n_audio_head,
// n_audio_layer, n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype.
using LegacyHeader = std::array<int64_t, 11>;

// Everything before the tensor records: magic, header, the filterbank (`n_mels` rows of 201
// values) and the text pieces, each spelled with the byte-level characters and written as the
// bytes they stand for.
std::string legacy_whisper_head(const LegacyHeader& header, const std::vector<float>& filterbank,
                                const std::vector<std::string>& text_pieces);

// The bytes a byte-level piece stands for (a character outside the byte table becomes '?').
std::string raw_piece(const std::string& piece);

// The canonical tensor name under the checkpoint's own naming of the legacy format.
std::string legacy_tensor_name(const std::string& canonical);

// One tensor record: sizes (fastest first), name and F32 values converted to `type`.
std::string legacy_tensor_record(const std::string& name, vt::Type type, const std::vector<int64_t>& ne,
                                 const std::vector<float>& values);

}  // namespace transcribe::convert
